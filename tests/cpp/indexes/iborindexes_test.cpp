/*
 * Checks the conventions and names of KrwCD indexes, the indexes MakeIborIndexExt builds from text
 * keys, and how an index follows its curve handle. flat() makes curves that differ only in their
 * rate, and expectConventions() compares an index with the given Conventions and a few fixed
 * values. Refusals are compared as whole messages through failure(), so rewording a message breaks
 * these tests.
 */
#include <selvarant/factories/index_factory.hpp>
#include <selvarant/indexes/iborindexext.hpp>
#include <selvarant/indexes/krwcd.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/yield/flatforward.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/calendars/southkorea.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <functional>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    ext::shared_ptr<YieldTermStructure> flat(Rate r) {
        return ext::make_shared<FlatForward>(Date(15, January, 2021), r, Actual365Fixed());
    }

    struct Conventions {
        std::string family;
        Calendar calendar;
        BusinessDayConvention convention;
        bool endOfMonth;
    };

    void expectConventions(const IborIndex& index, const Conventions& c) {
        EXPECT_EQ(index.familyName(), c.family);
        EXPECT_EQ(index.fixingCalendar(), c.calendar);
        EXPECT_EQ(index.businessDayConvention(), c.convention);
        EXPECT_EQ(index.endOfMonth(), c.endOfMonth);
        // One fixing day, KRW and Actual/365 (Fixed) are demanded of every index passed in, the
        // Default one included.
        EXPECT_EQ(index.fixingDays(), 1u);
        EXPECT_EQ(index.currency().code(), "KRW");
        EXPECT_EQ(index.dayCounter(), Actual365Fixed());
    }

    const Calendar krx = SouthKorea(SouthKorea::KRX);

}

TEST(KrwCD, ConventionsByTenorUnit) {
    struct Case { Period tenor; BusinessDayConvention convention; bool eom; std::string name; };
    // Seven days must give the name KrwCD1W and the weekly conventions, so the daily-tenor refusal
    // tested below cannot go by the Days unit alone.
    const Case cases[] = {
        {Period(1, Weeks), Following, false, "KrwCD1W Actual/365 (Fixed)"},
        {Period(7, Days), Following, false, "KrwCD1W Actual/365 (Fixed)"},
        {Period(3, Months), ModifiedFollowing, true, "KrwCD3M Actual/365 (Fixed)"},
        {Period(2, Years), ModifiedFollowing, true, "KrwCD2Y Actual/365 (Fixed)"},
    };
    for (const auto& c : cases) {
        const KrwCD index(c.tenor);
        expectConventions(index, {"KrwCD", krx, c.convention, c.eom});
        EXPECT_EQ(index.name(), c.name);
    }
}

TEST(KrwCD, Refusals) {
    EXPECT_EQ(failure([] { KrwCD(Period(1, Days)); }),
              "for daily tenors (1D) dedicated DailyTenor constructor must be used");
    EXPECT_EQ(failure([] { KrwCD(Period(3, Days)); }),
              "for daily tenors (3D) dedicated DailyTenor constructor must be used");
    // an unnamed unit within the enumeration's range stands for a foreign value
    for (TimeUnit unit : {Hours, Seconds, TimeUnit(Microseconds + 1)}) {
        // The static functions are called directly, so each one's own refusal is seen without
        // building an index.
        EXPECT_EQ(failure([&] { KrwCD::KrwCDConvention(Period(1, unit)); }), "invalid time units");
        EXPECT_EQ(failure([&] { KrwCD::KrwCDEOM(Period(1, unit)); }), "invalid time units");
    }
}

TEST(MakeIborIndexExt, Keys) {
    RelinkableHandle<YieldTermStructure> h(flat(0.02));
    const auto cd = MakeIborIndexExt("krwcd", "3M", h);
    expectConventions(*cd, {"KrwCD", krx, ModifiedFollowing, true});
    EXPECT_EQ(cd->forwardingTermStructure().currentLink(), h.currentLink());

    // Keys match in upper, lower or mixed case. Default differs from KrwCD in its calendar and in
    // leaving endOfMonth false at a monthly tenor.
    const auto fallback = MakeIborIndexExt("Default", "6M", h);
    expectConventions(*fallback, {"Default", NullCalendar(), ModifiedFollowing, false});

    // no daily-tenor refusal on this road
    const auto daily = MakeIborIndexExt("KRWCD", "1D", h);
    EXPECT_EQ(daily->tenor(), Period(1, Days));
    EXPECT_EQ(daily->businessDayConvention(), Following);
}

TEST(MakeIborIndexExt, Refusals) {
    // The handle stays empty, since each call throws over its name or tenor.
    RelinkableHandle<YieldTermStructure> h;
    EXPECT_EQ(failure([&] { MakeIborIndexExt("libor", "3M", h); }),
              "unknown index name : libor\navailable - krwcd, default");
    // A leading space is not trimmed: the message shows two spaces, one its own and one from the
    // key.
    EXPECT_EQ(failure([&] { MakeIborIndexExt(" krwcd", "3M", h); }),
              "unknown index name :  krwcd\navailable - krwcd, default");
    // the tenor is read first
    EXPECT_EQ(failure([&] { MakeIborIndexExt("libor", "3X", h); }), "unknown '3X' unit");
}

TEST(IborIndexExt, RelinkingMovesTheForecast) {
    SavedSettings saved;
    // With this evaluation date the March fixing lies in the future, so it is forecast from the
    // curve, not looked up among stored fixings.
    Settings::instance().evaluationDate() = Date(15, January, 2021);
    RelinkableHandle<YieldTermStructure> h(flat(0.01));
    const auto index = MakeIborIndexExt("krwcd", "3M", h);
    const Date fixing(15, March, 2021);
    const Rate low = index->fixing(fixing);
    h.linkTo(flat(0.05));
    // Going from 1% to 5% lifts the three-month forecast by about 0.04, so 0.03 leaves a margin.
    EXPECT_GT(index->fixing(fixing), low + 0.03);
    EXPECT_EQ(index->rh.currentLink(), h.currentLink());
}

TEST(IborIndexExt, CloneOntoAnotherHandle) {
    RelinkableHandle<YieldTermStructure> h(flat(0.01)), other(flat(0.03));
    const auto index = MakeIborIndexExt("krwcd", "6M", h);
    const auto clone = ext::dynamic_pointer_cast<IborIndexExt>(index->clone_rh(other));
    // Stops the test here if the clone lost the extended type, before a null pointer is read.
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->name(), index->name());
    expectConventions(*clone, {"KrwCD", krx, ModifiedFollowing, true});
    EXPECT_EQ(clone->forwardingTermStructure().currentLink(), other.currentLink());
    // QuantLib's own clone gives a plain IborIndex
    EXPECT_FALSE(ext::dynamic_pointer_cast<IborIndexExt>(index->clone(other)));
}
