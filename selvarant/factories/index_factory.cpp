/*
 * Turns an index key and a tenor text into an index with KRW conventions. The key is upper-cased
 * and compared exactly, and the tenor is parsed before the key is looked at.
 */
#include <selvarant/factories/index_factory.hpp>
#include <selvarant/indexes/krwcd.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <ql/currencies/asia.hpp>
#include <ql/errors.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/calendars/southkorea.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>

namespace QuantLib {

    ext::shared_ptr<IborIndexExt> MakeIborIndexExt(const std::string& name,
                                                   const std::string& tenor,
                                                   const RelinkableHandle<YieldTermStructure>& h) {
        const std::string key = io::upper_copy(name);
        const Period p = PeriodParserExt::parse(tenor);
        // Convention and end-of-month flag depend on the parsed tenor here.
        if (key == "KRWCD")
            return ext::make_shared<IborIndexExt>(
                "KrwCD", p, 1, KRWCurrency(), SouthKorea(SouthKorea::KRX),
                KrwCD::KrwCDConvention(p), KrwCD::KrwCDEOM(p), Actual365Fixed(), h);
        // Here they are fixed for every tenor, on a calendar without holidays.
        if (key == "DEFAULT")
            return ext::make_shared<IborIndexExt>("Default", p, 1, KRWCurrency(), NullCalendar(),
                                                  ModifiedFollowing, false, Actual365Fixed(), h);
        // Quotes the name as the caller typed it, not the upper-cased key.
        QL_FAIL("unknown index name : " << name << "\navailable - krwcd, default");
    }

}
