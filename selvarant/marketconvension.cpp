/*
 * Turns a family name into the conventions of one market and packs conventions into records. The
 * four getters and the index builder that takes a name read one constant table, so they agree on
 * which names exist and raise the same error for an unknown one. The record builders share a
 * helper that fills the common fields, then add the fields of their own record type and return a
 * new record as a pointer to the base.
 */
#include <selvarant/marketconvension.hpp>
#include <selvarant/factories/index_factory.hpp>
#include <selvarant/indexes/krwcd.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <ql/errors.hpp>
#include <ql/indexes/ibor/usdlibor.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/calendars/southkorea.hpp>
#include <ql/time/calendars/unitedstates.hpp>
#include <ql/time/daycounters/actual360.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>

namespace QuantLib {

    namespace {

        // One row of the table below. The key is in upper case because the lookup upper-cases the
        // name it is given; a key with a small letter would never match.
        struct Family {
            const char* key;
            Calendar calendar;
            DayCounter dayCounter;
            BusinessDayConvention convention;
            // Reached through get_compounding; the index record built from a family does not carry
            // it.
            Compounding compounding;
        };

        // Returns a reference into a table that is built at the first call and lives until the
        // program ends, so a caller may keep the reference without copying the row.
        const Family& family(const std::string& familyname) {
            static const Family families[] = {
                {"IRSKRW_KRCCP", SouthKorea(SouthKorea::KRX), Actual365Fixed(), ModifiedFollowing,
                 Compounded},
                {"IRSUSD", UnitedStates(UnitedStates::GovernmentBond), Actual360(),
                 ModifiedFollowing, Continuous},
                {"KTB", SouthKorea(SouthKorea::KRX), Actual365Fixed(), ModifiedFollowing,
                 Compounded},
                {"NULL", NullCalendar(), Actual365Fixed(), ModifiedFollowing, Compounded}};
            const std::string key = io::upper_copy(familyname);
            for (const Family& f : families)
                if (key == f.key)
                    return f;
            // Throws, so callers need no test for a missing row. The message repeats the name as
            // it was typed, not the upper-cased key.
            QL_FAIL("unknown familyname :" << familyname
                                           << "\n available - irskrw_krccp, irsusd(testing)");
        }

        //! a record of kind R with the fields every record has
        template <class R>
        ext::shared_ptr<R> makeRecord(Calendar calendar,
                                      DayCounter dayCounter,
                                      BusinessDayConvention businessDayConvention,
                                      std::string familyname) {
            // R must derive from MarketConvension. Fields of R beyond the four set here keep the
            // defaults of its class until the caller fills them.
            auto record = ext::make_shared<R>();
            record->calendar = std::move(calendar);
            record->dayCounter = std::move(dayCounter);
            record->businessDayConvention = businessDayConvention;
            // Kept as the caller wrote it, so code that compares it later has to fold the case
            // itself.
            record->familyname = std::move(familyname);
            return record;
        }

    }

    // A default-built QuantLib Calendar or DayCounter has no implementation and throws when used,
    // so both get a working value here.
    MarketConvension::MarketConvension() : calendar(NullCalendar()), dayCounter(Actual365Fixed()) {}

    Calendar marketConvension::get_calendar(const std::string& familyname) {
        return family(familyname).calendar;
    }

    DayCounter marketConvension::get_daycounter(const std::string& familyname) {
        return family(familyname).dayCounter;
    }

    BusinessDayConvention
    marketConvension::get_businessDayConvention(const std::string& familyname) {
        return family(familyname).convention;
    }

    Compounding marketConvension::get_compounding(const std::string& familyname) {
        return family(familyname).compounding;
    }

    ext::shared_ptr<MarketConvension>
    marketConvension::getMarketConvension_index(const std::string& familyname,
                                                const Handle<YieldTermStructure>& h) {
        // An unknown name throws here, before a record exists, so the final else below is reached
        // by names in the table alone.
        const Family& f = family(familyname);
        auto record =
            makeRecord<MarketConvension_Index>(f.calendar, f.dayCounter, f.convention, familyname);
        // The starting point for each family is three months and quarterly; the IRSUSD branch
        // overrides part of it.
        record->tenor = record->indexTenor = Period(3, Months);
        record->indexFrequency = Quarterly;

        const std::string key = io::upper_copy(familyname);
        if (key == "IRSKRW_KRCCP") {
            // The index gets a new, empty handle and h is not used on this branch, so linking h to
            // a curve later does not reach this index.
            record->index =
                MakeIborIndexExt("KRWCD", "3m", RelinkableHandle<YieldTermStructure>());
        } else if (key == "IRSUSD") {
            // The index tenor and its frequency change together; tenor itself stays at three
            // months, so the two tenors differ for this family.
            record->indexTenor = Period(6, Months);
            record->indexFrequency = Semiannual;
            record->index = ext::make_shared<USDLibor>(Period(6, Months), h);
        } else {
            // KTB and NULL come here, and so would a family added to the table without a branch of
            // its own.
            record->index = ext::make_shared<KrwCD>(Period(3, Months), h);
        }
        return record;
    }

    // The index pointer stays null, both tenors stay at zero days and the frequency at 0; a caller
    // that needs them sets them after a cast to the derived record.
    ext::shared_ptr<MarketConvension>
    marketConvension::getMarketConvension_index(Calendar calendar,
                                                DayCounter dayCounter,
                                                BusinessDayConvention businessDayConvention,
                                                std::string familyname) {
        return makeRecord<MarketConvension_Index>(std::move(calendar), std::move(dayCounter),
                                                  businessDayConvention, std::move(familyname));
    }

    ext::shared_ptr<MarketConvension>
    marketConvension::getMarketConvension_vanillaswap(Calendar calendar,
                                                      DayCounter dayCounter,
                                                      BusinessDayConvention businessDayConvention,
                                                      Natural settlementDays,
                                                      Period couponTenor,
                                                      const ext::shared_ptr<Index>& iborIndex,
                                                      std::string familyname) {
        // The cast gives null for a null pointer as well as for an index of another class, so the
        // check below refuses both before a record is made.
        auto index = ext::dynamic_pointer_cast<IborIndexExt>(iborIndex);
        QL_REQUIRE(index, "IborIndexExt is required");
        auto record = makeRecord<MarketConvension_VanillaSwap>(
            std::move(calendar), std::move(dayCounter), businessDayConvention, std::move(familyname));
        record->settlementDays = settlementDays;
        record->couponTenor = couponTenor;
        record->iborIndex = std::move(index);
        return record;
    }

    ext::shared_ptr<MarketConvension>
    marketConvension::getMarketConvension_fixedbond(Calendar calendar,
                                                    DayCounter dayCounter,
                                                    BusinessDayConvention businessDayConvention,
                                                    Natural settlementDays,
                                                    Period couponTenor,
                                                    Compounding compounding,
                                                    std::string familyname) {
        // Unlike the family lookups, compounding comes from the caller here and is stored in the
        // record.
        auto record = makeRecord<MarketConvension_FixedBond>(
            std::move(calendar), std::move(dayCounter), businessDayConvention, std::move(familyname));
        record->settlementDays = settlementDays;
        record->couponTenor = couponTenor;
        record->compounding = compounding;
        return record;
    }

}
