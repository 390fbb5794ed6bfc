/*
 The _selvarant module: the core's classes only. QuantLib's own classes come
 from Debian's QuantLib module; importing its interface files makes both
 modules share one type table, so QuantLib proxies pass in and come back.
*/

%module selvarant

%pythonbegin %{
from QuantLib import *
%}

%{
#include <ql/errors.hpp>
#include <ql/time/calendars/all.hpp>
#include <ql/time/date.hpp>
#include <ql/time/period.hpp>
#include <ql/timegrid.hpp>
#include <ql/version.hpp>
#include <stdexcept>
using namespace QuantLib;
%}

%import(module="QuantLib") "common.i"
%import(module="QuantLib") "types.i"
%import(module="QuantLib") "vectors.i"
%import(module="QuantLib") "date.i"
%import(module="QuantLib") "calendars.i"
%import(module="QuantLib") "grid.i"
%import(module="QuantLib") "interestrate.i"
%import(module="QuantLib") "quantlibtypes.i"
%import(module="QuantLib") "linearalgebra.i"
%import(module="QuantLib") "observer.i"
%import(module="QuantLib") "daycounters.i"
%import(module="QuantLib") "quantlibcashflowtypes.i"

%include "conventions.i"
%include "nestedvectors.i"
%include "version.i"
%include "timegrids.i"
%include "curveoptions.i"
%include "marketconventions.i"
%include "yieldcurves.i"
%include "processmodels.i"
%include "calibration.i"
%include "rsgwrappers.i"
%include "scenario.i"
%include "payofflanguage.i"
%include "conditions.i"
%include "dictionaries.i"
%include "calculations.i"
%include "coupons.i"
%include "legs.i"

/* 'this' holds the wrapped object alone: a proxy there (itself, or one that
   leads back) would send QuantLib's own conversions, which this module
   cannot guard, round in circles. */
%pythoncode %{
def _set_attribute(self, name, value, _set=object.__setattr__):
    if name == "this" and type(value).__name__ != "SwigPyObject":
        raise TypeError("'this' must be a wrapped object")
    _set(self, name, value)


# SWIG opens each class's help with the C++ class it wraps ("Proxy of C++
# RsgPtr class."), which Python cannot reach: it names the class as Python
# sees it instead, and a help written for the class opens with its name
def _own_name(cls, _proxy=__import__("re").compile(r"Proxy of C\+\+ .+? class\.")):
    doc = (cls.__doc__ or "").strip("\n")
    if _proxy.match(doc):
        return _proxy.sub(cls.__name__ + ": proxy of a C++ object of the core.", doc, count=1)
    return doc if doc.startswith(cls.__name__) else cls.__name__ + ":\n\n" + doc


for _class in list(globals().values()):
    if isinstance(_class, type) and _class.__module__ == __name__:
        _class.__setattr__ = _set_attribute
        _class.__doc__ = _own_name(_class)
del _class
%}
