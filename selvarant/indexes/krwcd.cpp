/*
 * Derives the conventions of a won CD index from its tenor, choosing the date rules by the tenor's
 * unit before the base is built and checking the unit afterwards.
 */
#include <selvarant/indexes/krwcd.hpp>
#include <ql/currencies/asia.hpp>
#include <ql/errors.hpp>
#include <ql/time/calendars/southkorea.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>

namespace QuantLib {

    namespace {

        // whether the tenor counts in months or years rather than days or weeks
        bool monthly(const Period& p) {
            // The unit decides, not the length: 13 weeks gives false and 3 months gives true.
            // Units finer than days throw.
            switch (p.units()) {
              case Days:
              case Weeks:
                return false;
              case Months:
              case Years:
                return true;
              default:
                QL_FAIL("invalid time units");
            }
        }

    }

    KrwCD::KrwCD(const Period& tenor, const Handle<YieldTermStructure>& h)
    : IborIndex("KrwCD", tenor, 1, KRWCurrency(), SouthKorea(SouthKorea::KRX),
                KrwCDConvention(tenor), KrwCDEOM(tenor), Actual365Fixed(), h) {
        // Tests the tenor as the base holds it, after QuantLib has normalised it: 7 days has
        // become 1 week and passes, while 1 day is refused.
        QL_REQUIRE(this->tenor().units() != Days,
                   "for daily tenors (" << this->tenor()
                                        << ") dedicated DailyTenor constructor must be used");
    }

    BusinessDayConvention KrwCD::KrwCDConvention(const Period& p) {
        return monthly(p) ? ModifiedFollowing : Following;
    }

    bool KrwCD::KrwCDEOM(const Period& p) {
        return monthly(p);
    }

}
