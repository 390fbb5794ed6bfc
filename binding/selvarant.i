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
%include "rsgwrappers.i"
%include "scenario.i"
%include "calculations.i"
%include "payofflanguage.i"
%include "conditions.i"
%include "dictionaries.i"
%include "coupons.i"
%include "legs.i"
