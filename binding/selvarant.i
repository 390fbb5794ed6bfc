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


for _class in list(globals().values()):
    if isinstance(_class, type) and _class.__module__ == __name__:
        _class.__setattr__ = _set_attribute
del _class
%}
