/*
 * Builds Ibor indexes on a relinkable curve handle, either from explicit conventions or by copying
 * those of an existing index onto another handle.
 */
#include <selvarant/indexes/iborindexext.hpp>
#include <ql/errors.hpp>

namespace QuantLib {

    // The base receives h as a plain Handle and rh copies the same link, so linking rh to another
    // curve also changes the one the base forecasts on.
    IborIndexExt::IborIndexExt(const std::string& familyName,
                               const Period& tenor,
                               Natural settlementDays,
                               const Currency& currency,
                               const Calendar& fixingCalendar,
                               BusinessDayConvention convention,
                               bool endOfMonth,
                               const DayCounter& dayCounter,
                               const RelinkableHandle<YieldTermStructure>& h)
    : IborIndex(familyName, tenor, settlementDays, currency, fixingCalendar, convention,
                endOfMonth, dayCounter, h),
      rh(h) {}

    ext::shared_ptr<IborIndex>
    IborIndexExt::clone_rh(const RelinkableHandle<YieldTermStructure>& h) const {
        try {
            // Only the curve changes: the conventions are read back from this index. Relinking h
            // later moves the clone.
            return ext::make_shared<IborIndexExt>(familyName(), tenor(), fixingDays(), currency(),
                                                  fixingCalendar(), businessDayConvention(),
                                                  endOfMonth(), dayCounter(), h);
        } catch (const std::exception&) {
            QL_FAIL("yieldcurve handle must be relinkable");
        }
    }

}
