/*
 * Checks the lookup of market conventions by family name and the records built from them. A family
 * name selects a calendar, day counter, rolling rule and compounding, and the index factory
 * combines these with an interest rate index on a curve supplied by the caller. Other factory
 * calls take the conventions explicitly and store them without a family lookup. The factories
 * return a base pointer, so the tests cast to the concrete record before reading its fields.
 */
#include <selvarant/factories/index_factory.hpp>
#include <selvarant/indexes/krwcd.hpp>
#include <selvarant/marketconvension.hpp>
#include "failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <ql/indexes/ibor/usdlibor.hpp>
#include <ql/termstructures/yield/flatforward.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/calendars/southkorea.hpp>
#include <ql/time/calendars/unitedstates.hpp>
#include <ql/time/daycounters/actual360.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <ql/time/daycounters/thirty360.hpp>
#include <functional>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    // Each call makes a new handle and curve, so a test that checks for the caller's curve must
    // keep one handle and compare against it.
    Handle<YieldTermStructure> flatCurve() {
        return Handle<YieldTermStructure>(ext::make_shared<FlatForward>(
            Date(15, January, 2021), 0.02, Actual365Fixed()));
    }

}

TEST(MarketConvensionFamilies, Lookups) {
    struct Case {
        std::string family;
        Calendar calendar;
        DayCounter dayCounter;
        Compounding compounding;
    };
    const Calendar krx = SouthKorea(SouthKorea::KRX);
    // Several spellings of one family appear because the lookup ignores case. Only irsusd departs
    // from Actual365Fixed and Compounded; "Null" shares those two with the Korean families but
    // uses a calendar without holidays.
    const Case cases[] = {
        {"IRSKRW_KRCCP", krx, Actual365Fixed(), Compounded},
        {"irskrw_krccp", krx, Actual365Fixed(), Compounded},
        {"irsusd", UnitedStates(UnitedStates::GovernmentBond), Actual360(), Continuous},
        {"Irsusd", UnitedStates(UnitedStates::GovernmentBond), Actual360(), Continuous},
        {"ktb", krx, Actual365Fixed(), Compounded},
        {"Null", NullCalendar(), Actual365Fixed(), Compounded},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(marketConvension::get_calendar(c.family), c.calendar) << c.family;
        EXPECT_EQ(marketConvension::get_daycounter(c.family), c.dayCounter) << c.family;
        // The rolling rule is the same for all the listed families, so it is a literal here and
        // not a table column.
        EXPECT_EQ(marketConvension::get_businessDayConvention(c.family), ModifiedFollowing);
        EXPECT_EQ(marketConvension::get_compounding(c.family), c.compounding) << c.family;
    }
}

TEST(MarketConvensionFamilies, UnknownFamilies) {
    // Wrapping the lookups in one function type lets the loop below demand the same refusal from
    // all five, whatever they return.
    const std::function<void(const std::string&)> lookups[] = {
        [](const std::string& f) { marketConvension::get_calendar(f); },
        [](const std::string& f) { marketConvension::get_daycounter(f); },
        [](const std::string& f) { marketConvension::get_businessDayConvention(f); },
        [](const std::string& f) { marketConvension::get_compounding(f); },
        [](const std::string& f) {
            // An empty curve handle is enough, since the unknown name is refused whether or not
            // there is a curve.
            marketConvension::getMarketConvension_index(f, Handle<YieldTermStructure>());
        },
    };
    // " ktb" differs from a known family only by its leading space: names are not trimmed before
    // the lookup. The message repeats the name as given, and an empty name leaves nothing after
    // the colon.
    for (const auto& lookup : lookups)
        for (const std::string family : {"KRW", " ktb", ""})
            EXPECT_EQ(failure([&] { lookup(family); }),
                      "unknown familyname :" + family +
                          "\n available - irskrw_krccp, irsusd(testing)");
}

TEST(MarketConvensionFamilies, IndexRecords) {
    const Handle<YieldTermStructure> h = flatCurve();
    struct Case {
        std::string family;
        Period indexTenor;
        Frequency frequency;
        std::string indexName;
        bool onCallersCurve;
    };
    // The last column tells whether the index forwards on the curve passed in. It is false for
    // IRSKRW_KRCCP, whose index is left with an empty forwarding handle although a curve was
    // supplied.
    const Case cases[] = {
        {"null", Period(3, Months), Quarterly, "KrwCD3M Actual/365 (Fixed)", true},
        {"KTB", Period(3, Months), Quarterly, "KrwCD3M Actual/365 (Fixed)", true},
        {"IrsUsd", Period(6, Months), Semiannual, "USDLibor6M Actual/360", true},
        {"IRSKRW_KRCCP", Period(3, Months), Quarterly, "KrwCD3M Actual/365 (Fixed)", false},
    };
    for (const auto& c : cases) {
        const auto record = ext::dynamic_pointer_cast<MarketConvension_Index>(
            marketConvension::getMarketConvension_index(c.family, h));
        // A failed cast gives a null pointer, so the test stops here instead of dereferencing it
        // in the checks below.
        ASSERT_TRUE(record) << c.family;
        EXPECT_EQ(record->calendar, marketConvension::get_calendar(c.family));
        EXPECT_EQ(record->dayCounter, marketConvension::get_daycounter(c.family));
        EXPECT_EQ(record->businessDayConvention, ModifiedFollowing);
        // The record's tenor is separate from the index tenor: irsusd keeps 3 months here while
        // its index runs over 6 months.
        EXPECT_EQ(record->tenor, Period(3, Months));
        EXPECT_EQ(record->indexTenor, c.indexTenor);
        EXPECT_EQ(record->indexFrequency, c.frequency);
        // The record keeps the caller's spelling, for example "IrsUsd", even though the lookup
        // ignored case.
        EXPECT_EQ(record->familyname, c.family);
        ASSERT_TRUE(record->index);
        EXPECT_EQ(record->index->name(), c.indexName);
        EXPECT_EQ(record->index->forwardingTermStructure().empty(), !c.onCallersCurve);
        // Comparing the linked pointers proves that the index uses the caller's own curve object,
        // not a copy with equal rates.
        if (c.onCallersCurve)
            EXPECT_EQ(record->index->forwardingTermStructure().currentLink(), h.currentLink());
    }
    const auto krccp = marketConvension::getMarketConvension_index("IRSKRW_KRCCP", h);
    // The cast pointer is a temporary, but the reference stays valid because krccp keeps the
    // record, and so its index member, alive.
    const auto& index = ext::dynamic_pointer_cast<MarketConvension_Index>(krccp)->index;
    // The index name is "KrwCD3M Actual/365 (Fixed)" for both families, so only the type separates
    // them: IRSKRW_KRCCP gets an IborIndexExt, ktb a KrwCD.
    EXPECT_TRUE(ext::dynamic_pointer_cast<IborIndexExt>(index));
    EXPECT_TRUE(ext::dynamic_pointer_cast<KrwCD>(
        ext::dynamic_pointer_cast<MarketConvension_Index>(
            marketConvension::getMarketConvension_index("ktb", h))->index));
}

TEST(MarketConvensionRecords, Defaults) {
    const MarketConvension base;
    EXPECT_EQ(base.calendar, NullCalendar());
    EXPECT_EQ(base.dayCounter, Actual365Fixed());
    EXPECT_EQ(base.businessDayConvention, ModifiedFollowing);
    EXPECT_EQ(base.familyname, "dummy");

    const MarketConvension_Index index;
    EXPECT_EQ(index.tenor, Period(0, Days));
    EXPECT_EQ(index.indexTenor, Period(0, Days));
    // In QuantLib the value 0 is Once, not NoFrequency, which is -1. A default record therefore
    // does not read as having no frequency.
    EXPECT_EQ(index.indexFrequency, Frequency(0));
    EXPECT_FALSE(index.index);

    const MarketConvension_VanillaSwap swap;
    // A default swap and bond both settle after one day, but their coupon tenors differ: 3 months
    // for the swap and 6 months for the bond.
    EXPECT_EQ(swap.settlementDays, 1u);
    EXPECT_EQ(swap.couponTenor, Period(3, Months));
    EXPECT_EQ(swap.label, "dummy");
    EXPECT_FALSE(swap.iborIndex);

    const MarketConvension_FixedBond bond;
    EXPECT_EQ(bond.settlementDays, 1u);
    EXPECT_EQ(bond.couponTenor, Period(6, Months));
    EXPECT_EQ(bond.compounding, Compounded);
}

TEST(MarketConvensionRecords, ExplicitIndexRecordKeepsAnyName) {
    // This overload takes the conventions directly, so "anything" is stored as a label and not
    // refused as an unknown family.
    const auto record = ext::dynamic_pointer_cast<MarketConvension_Index>(
        marketConvension::getMarketConvension_index(UnitedStates(UnitedStates::NYSE), Actual360(),
                                                    Preceding, "anything"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->calendar, UnitedStates(UnitedStates::NYSE));
    EXPECT_EQ(record->dayCounter, Actual360());
    EXPECT_EQ(record->businessDayConvention, Preceding);
    EXPECT_EQ(record->familyname, "anything");
    // The overload has no arguments for tenor or index, so both keep their default values.
    EXPECT_EQ(record->tenor, Period(0, Days));
    EXPECT_FALSE(record->index);
}

TEST(MarketConvensionRecords, VanillaSwap) {
    // The variable has the same name as the namespace, yet ext:: still works below because lookup
    // before :: ignores variables.
    const ext::shared_ptr<Index> ext =
        MakeIborIndexExt("krwcd", "3M", RelinkableHandle<YieldTermStructure>());
    const auto record = ext::dynamic_pointer_cast<MarketConvension_VanillaSwap>(
        marketConvension::getMarketConvension_vanillaswap(
            NullCalendar(), Actual360(), Following, 2, Period(6, Months), ext, "swap"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->calendar, NullCalendar());
    EXPECT_EQ(record->dayCounter, Actual360());
    EXPECT_EQ(record->businessDayConvention, Following);
    EXPECT_EQ(record->settlementDays, 2u);
    EXPECT_EQ(record->couponTenor, Period(6, Months));
    // The record must hold the same index object that was passed in, not an equal one.
    EXPECT_EQ(record->iborIndex.get(), ext.get());
    EXPECT_EQ(record->familyname, "swap");
    // The name argument fills familyname only; label keeps its default.
    EXPECT_EQ(record->label, "dummy");

    // The factory demands an IborIndexExt. The first two are valid indexes of other types, and the
    // null pointer fails the same check, so all three give one message.
    const ext::shared_ptr<Index> refused[] = {
        ext::make_shared<KrwCD>(Period(3, Months)),
        ext::make_shared<USDLibor>(Period(3, Months)),
        ext::shared_ptr<Index>(),
    };
    for (const auto& index : refused)
        EXPECT_EQ(failure([&] {
                      marketConvension::getMarketConvension_vanillaswap(
                          NullCalendar(), Actual360(), Following, 2, Period(6, Months), index,
                          "swap");
                  }),
                  "IborIndexExt is required");
}

TEST(MarketConvensionRecords, FixedBondStoresValues) {
    // The values passed differ from the defaults checked above, for instance 0 settlement days
    // against 1 and a 3-month coupon against 6 months. An argument that was dropped would
    // therefore show up as a default.
    const auto record = ext::dynamic_pointer_cast<MarketConvension_FixedBond>(
        marketConvension::getMarketConvension_fixedbond(
            SouthKorea(SouthKorea::KRX), Thirty360(Thirty360::ISDA), Preceding, 0,
            Period(3, Months), SimpleThenCompounded, "anything"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->calendar, SouthKorea(SouthKorea::KRX));
    EXPECT_EQ(record->dayCounter, Thirty360(Thirty360::ISDA));
    EXPECT_EQ(record->businessDayConvention, Preceding);
    // Zero is stored as a real value and is not replaced by the default of one day.
    EXPECT_EQ(record->settlementDays, 0u);
    EXPECT_EQ(record->couponTenor, Period(3, Months));
    EXPECT_EQ(record->compounding, SimpleThenCompounded);
    EXPECT_EQ(record->familyname, "anything");
}
