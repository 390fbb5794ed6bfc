#include <selvarant/engines/affineswaptionengine.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/termstructures/curvereads.hpp>
#include <ql/exercise.hpp>
#include <ql/indexes/ibor/euribor.hpp>
#include <ql/instruments/makevanillaswap.hpp>
#include <ql/quotes/simplequote.hpp>
#include <ql/settings.hpp>
#include <ql/termstructures/yield/flatforward.hpp>
#include <ql/termstructures/yield/zerocurve.hpp>
#include <ql/time/calendars/target.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <functional>

using namespace QuantLib;

namespace {

    struct Today {
        Today() : saved(Settings::instance().evaluationDate()) { Settings::instance().evaluationDate() = today; }
        ~Today() { Settings::instance().evaluationDate() = saved; }
        Date saved, today = Date(15, January, 2024);
    };

}

/* Reads kept while a scope lives are the curve's as it stands: after a quote moved, a handle was relinked
   or the evaluation date moved a curve's reference date, each read equals the curve's own, in the order
   kept and in another; a read past the curve's end fails each time. */
TEST(CurveReads, ReadEachCurveAsItStands) {
    const Today market;
    const auto rate = boost::make_shared<SimpleQuote>(0.03);
    // a curve settling two days after the evaluation date, whose times move with it
    const auto moving = boost::make_shared<FlatForward>(2, TARGET(), Handle<Quote>(rate), Actual365Fixed());
    const auto other = boost::make_shared<FlatForward>(market.today, 0.05, Actual365Fixed());
    RelinkableHandle<YieldTermStructure> curve(moving);
    CurveReads reads;
    const std::vector<Time> times = {0.5, 1.0, 7.25};
    const auto expectAsCurve = [&](const char* after) {
        for (int pass = 0; pass < 2; ++pass) {
            const CurveReads::Scope scope(reads);
            for (Size k = 0; k < times.size(); ++k) {
                // the second pass reads in reverse, off the order kept
                const Time t = pass == 0 ? times[k] : times[times.size() - 1 - k];
                EXPECT_EQ(CurveReads::discount(curve, t), curve->discount(t, false)) << after << " at " << t;
                EXPECT_EQ(CurveReads::forward(curve, t),
                          curve->forwardRate(t, t, Continuous, NoFrequency, false).rate())
                    << after << " at " << t;
            }
        }
    };
    expectAsCurve("first reads");
    rate->setValue(0.04);
    expectAsCurve("a moved quote");
    Settings::instance().evaluationDate() = market.today + 3;
    expectAsCurve("a moved evaluation date");
    curve.linkTo(other);
    expectAsCurve("a relinked handle");

    const Handle<YieldTermStructure> ending(boost::make_shared<ZeroCurve>(
        std::vector<Date>{market.today, market.today + 5 * Years}, std::vector<Rate>{0.03, 0.03}, Actual365Fixed()));
    for (int pass = 0; pass < 2; ++pass) {
        const CurveReads::Scope scope(reads);
        EXPECT_THROW(CurveReads::discount(ending, 6.0), Error);
    }
    EXPECT_THROW(CurveReads::discount(ending, 6.0), Error);
}

/* A Hull-White swaption priced again after its curve's quote moved is priced on the moved curve: as a new
   engine prices it. */
TEST(CurveReads, LeaveNoSwaptionPricedOnACurveAsItWas) {
    const Today market;
    const auto rate = boost::make_shared<SimpleQuote>(0.03);
    const auto curve = boost::make_shared<FlatForward>(market.today, Handle<Quote>(rate), Actual365Fixed());
    const Handle<YieldTermStructure> handle(curve);
    const auto hw = boost::make_shared<HullWhite1Factor_Model>("HW", curve, ConstantParameter(0.05, NoConstraint()),
                                                               ConstantParameter(0.01, NoConstraint()));
    const auto swap = MakeVanillaSwap(5 * Years, boost::make_shared<Euribor6M>(handle), 0.03, 2 * Years)
                          .withDiscountingTermStructure(handle);
    Swaption swaption(swap, boost::make_shared<EuropeanExercise>(market.today + 2 * Years));
    swaption.setPricingEngine(boost::make_shared<AffineSwaptionEngine>(hw, handle));
    const Real before = swaption.NPV();
    rate->setValue(0.045);
    const Real after = swaption.NPV();
    Swaption fresh(swap, boost::make_shared<EuropeanExercise>(market.today + 2 * Years));
    fresh.setPricingEngine(boost::make_shared<AffineSwaptionEngine>(hw, handle));
    EXPECT_NE(after, before);
    EXPECT_EQ(after, fresh.NPV());
}
