/*
 Time-date grids and the user calendar. Grids are QuantLib TimeGrids in
 Python; functions of the core taking a dated grid (TimeGridExt) accept a
 plain QuantLib.TimeGrid too, as a grid without dates.
*/

%{
#include <selvarant/time/timedategrid.hpp>
#include <selvarant/time/usercalendar.hpp>
%}

%typemap(in) const QuantLib::TimeGridExt& (QuantLib::TimeGridExt converted, void* argp = 0, int res = 0) {
    res = SWIG_ConvertPtr($input, &argp, $descriptor(TimeDateGrid*), 0);
    if (SWIG_IsOK(res)) {
        $1 = reinterpret_cast<TimeDateGrid*>(argp);
    } else {
        res = SWIG_ConvertPtr($input, &argp, $descriptor(TimeGrid*), 0);
        if (!SWIG_IsOK(res)) {
            %argument_fail(res, "$type", $symname, $argnum);
        }
        if (!argp) {
            %argument_nullref("$type", $symname, $argnum);
        }
        converted = QuantLib::TimeGridExt(*reinterpret_cast<TimeGrid*>(argp));
        $1 = &converted;
    }
    if (!argp) {
        %argument_nullref("$type", $symname, $argnum);
    }
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) const QuantLib::TimeGridExt& {
    $1 = SWIG_IsOK(SWIG_ConvertPtr($input, 0, $descriptor(TimeGrid*), SWIG_POINTER_NO_NULL));
}

%nodefaultctor TimeDateGrid;
class TimeDateGrid : public TimeGrid {
  public:
    Date refDate() const;
    Size closestIndex(Time t) const;
    Size closestIndex_Date(const Date& d) const;
    Date date_at(Size i) const;
    std::vector<Time> times() const;
    std::vector<Time> dts() const;
    std::vector<Date> dates() const;
    Size index(Time t) const;
    Time closestTime(Time t) const;
    %extend {
        // QuantLib's own dt checks i against the nodes, one more than the steps
        Time dt(Integer i) const {
            const Integer steps = Integer(self->size()) - 1;
            if (i < -steps || i >= steps)
                throw std::out_of_range("time-grid step index out of range");
            return self->dt(i < 0 ? steps + i : i);
        }
    }
};

%rename(core_TimeDateGrid_Equal) TimeDateGrid_Equal;
class TimeDateGrid_Equal : public TimeDateGrid {
  public:
    TimeDateGrid_Equal(const QuantLib::Date& refDate, QuantLib::Size maxYear, QuantLib::Size nPerYear);
};
%pythoncode %{
core_TimeDateGrid_Equal.__doc__ = """
From refDate (the first node, time 0) over maxYear years (1 to 200) to the
last node, refDate + maxYear years, at time maxYear; the other nodes' times are
their dates' Actual/Actual (ISDA) year fractions from refDate, the axis every
model and read of the file uses.
nPerYear nodes a year (1 to 365), equally spaced in time (Actual/Actual
years), so the dates are not calendar anniversaries: a monthly grid from 15
January 2024 has nodes on 14 February and 16 March 2024. Values between nodes
are interpolated. For nodes on payment dates use core_TimeDateGrid_Custom or
core_TimeDateGrid_Dates:

    core_TimeDateGrid_Custom(today, 30, 'month', 1, 15)   # the 15th of every month
"""
%}

%rename(core_TimeDateGrid_Times) TimeDateGrid_Times;
class TimeDateGrid_Times : public TimeDateGrid {
  public:
    TimeDateGrid_Times(const QuantLib::Date& refDate, const std::vector<Time>& times);
};

%rename(core_TimeDateGrid_Dates) TimeDateGrid_Dates;
class TimeDateGrid_Dates : public TimeDateGrid {
  public:
    TimeDateGrid_Dates(const QuantLib::Date& refDate, const std::vector<Date>& dates);
};
%pythoncode %{
_document({
    core_TimeDateGrid_Times: """
Nodes at the given times, in years from refDate (time 0): at least 11 times,
strictly increasing, none negative; refDate is added as the first node when the
first time is above 0. A node keeps its time as given, which is the axis every
model and read of the file uses (Actual/Actual (ISDA) years for the other
grids); its date is refDate's anniversary in whole years plus the fraction's
days (a day being 1/365 of a year, 1/366 when that anniversary's year is a
leap year), rounded down. Each node needs a date of its own: two times on one
date (1/366-year steps in a year of 365 days) are refused, naming both.
""",
    core_TimeDateGrid_Dates: """
Nodes on the given dates, strictly increasing and none before refDate; refDate
is added as the first node when the first date is after it. A node's time is
its date's Actual/Actual (ISDA) year fraction from refDate.
""",
})
%}

%feature("autodoc", "
core_TimeDateGrid_Custom(Date refDate, QuantLib::Size maxYear, std::string const & frequency=\"custom\", QuantLib::Size frequency_month=1, QuantLib::Size frequency_day=1)

    Parameters
    ----------
    refDate : Date
    maxYear : int
    frequency : string ( custom, day, week, month, quarter, semiannual, annual, firstofmonth, firstofquarter, firstofsemiannual, firstofannual, endofmonth, endofquarter, endofsemiannual, endofannual )
    frequency_month : int - for frequency( annual ) only; the others, custom too, ignore it
    frequency_day : int - for frequency( month, quarter, semiannual, annual ) only; the others, custom too, ignore it

    custom has one node a year and ends at refDate + maxYear. The keyword grids
    step until they reach that horizon, so their last node may lie up to one
    step past it: from 15 January 2024 over 3 years, 'annual' (1 January) ends on
    1 January 2028 and 'annual' with month 6 and day 30 on 30 June 2027.
") TimeDateGrid_Custom::TimeDateGrid_Custom(const QuantLib::Date&, QuantLib::Size, const std::string&,
                                           QuantLib::Size, QuantLib::Size);
// the defaulted forms share the one docstring above
%feature("autodoc", "") TimeDateGrid_Custom::TimeDateGrid_Custom(const QuantLib::Date&, QuantLib::Size,
                                                                 const std::string&, QuantLib::Size);
%feature("autodoc", "") TimeDateGrid_Custom::TimeDateGrid_Custom(const QuantLib::Date&, QuantLib::Size,
                                                                 const std::string&);
%feature("autodoc", "") TimeDateGrid_Custom::TimeDateGrid_Custom(const QuantLib::Date&, QuantLib::Size);
%rename(core_TimeDateGrid_Custom) TimeDateGrid_Custom;
class TimeDateGrid_Custom : public TimeDateGrid {
  public:
    TimeDateGrid_Custom(const QuantLib::Date& refDate,
                        QuantLib::Size maxYear,
                        const std::string& frequency = "custom",
                        QuantLib::Size frequency_month = 1,
                        QuantLib::Size frequency_day = 1);
};
%pythoncode %{
core_TimeDateGrid_Custom.__doc__ = """
Nodes on calendar dates from refDate (the first node) over maxYear years (1 to
200): one a year for 'custom', else a node every day, week, month, quarter,
half year or year of the frequency keyword (the day of month frequency_day for
month, quarter, semiannual and annual, the month frequency_month for annual;
the first or the last day of each period for the firstof... and endof...
keywords). Every day counts: nothing is moved to a business day. A node's time
is its date's Actual/Actual (ISDA) year fraction from refDate ('custom' puts
its last node at time maxYear exactly).
"""
%}

class UserCalendar : public Calendar {
  public:
    UserCalendar(std::string name);
};
%pythoncode %{
UserCalendar.__doc__ = """
A QuantLib Calendar named name (its name() gives it back) whose business days
are Monday to Friday: it has no holidays of its own (QuantLib's addHoliday
adds some).
"""
%}
