/*
 * Checks a two-factor Gaussian short-rate model, whose rate is x + y + phi(t), against references
 * worked out separately: QuantLib's G2 formulas, swaption engine and process, its Hull-White
 * engine, limits derived by hand, direct quadrature and sample statistics. Tests that evolve paths
 * first give the model its grid and arrays through setUp, then pass normals laid out factor by
 * factor, and afterwards read the factor paths that the step leaves in the model. Tests that price
 * Swaption instruments pin QuantLib's global evaluation date for their scope, since that date is
 * shared by the whole process. The last tests run the model beside a one-factor model, in a
 * container and in a full scenario run written to files.
 */
#include "modelfixtures.hpp"
#include "decayquadrature.hpp"
#include "../evolver/samplefile.hpp"
#include <selvarant/calculations/additionalcalc/additionalcalc.hpp>
#include <selvarant/engines/twofactorswaptionengine.hpp>
#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/factories/evolverfactory.hpp>
#include <selvarant/factories/rsgfactory.hpp>
#include <selvarant/time/timedategrid.hpp>
#include <selvarant/processes/esgmodel.hpp>
#include <selvarant/processes/g2extprocess.hpp>
#include <selvarant/processes/model/g2extmodel.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/processes/model/vasicek1fmodel.hpp>
#include <ql/indexes/ibor/euribor.hpp>
#include <ql/instruments/makevanillaswap.hpp>
#include <ql/models/shortrate/twofactormodels/g2.hpp>
#include <ql/pricingengines/swaption/g2swaptionengine.hpp>
#include <ql/pricingengines/swaption/jamshidianswaptionengine.hpp>
#include <ql/models/shortrate/onefactormodels/hullwhite.hpp>
#include <ql/pricingengines/blackformula.hpp>
#include <ql/processes/g2process.hpp>
#include <ql/exercise.hpp>
#include <ql/math/matrix.hpp>
#include <ql/settings.hpp>
#include <ql/time/calendars/target.hpp>
#include <ql/time/daycounters/actual360.hpp>
#include <random>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    // Speeds a and b belong to x and y, sigma and eta are their volatilities, rho their
    // correlation. The sets are filled by position, so the member order must stay that of the
    // G2Ext_Model constructor.
    struct G2Params { Real a, sigma, b, eta, rho; };
    // The sets cover negative, positive and zero correlation, and both orders of the speeds (in
    // the third x reverts faster than y). Later tests repeat the numbers of the first set as
    // literals, in params() and in a G2Process, so changing it means changing them too.
    const G2Params paramSets[] = {{0.1, 0.01, 0.3, 0.008, -0.75}, {0.05, 0.015, 0.8, 0.02, 0.4},
                                  {0.5, 0.005, 0.02, 0.012, 0.0}};

    // The default curve is evaluated anew at each call. A test that compares with a curve, or
    // switches its extrapolation, passes its own so that the model and the test read the same
    // object.
    boost::shared_ptr<G2Ext_Model> g2(const G2Params& p,
                                      const boost::shared_ptr<YieldTermStructure>& curve = zeroCurve()) {
        return boost::make_shared<G2Ext_Model>("G2", curve, p.a, p.sigma, p.b, p.eta, p.rho);
    }

    // Must run before a path is evolved. A second set_array clears the accumulated paths but keeps
    // the current factor paths, which the bookkeeping test relies on.
    void setUp(ProcessModel& model, const TimeGridExt& grid) {
        model.set_timeGrid(grid);
        model.set_array(grid);
    }

    // Restores the date in the destructor, so a test that leaves early through an ASSERT or an
    // exception does not pass its date on to the next one.
    struct EvaluationDate {
        explicit EvaluationDate(const Date& d) : saved(Settings::instance().evaluationDate()) {
            Settings::instance().evaluationDate() = d;
        }
        ~EvaluationDate() { Settings::instance().evaluationDate() = saved; }
        // Held as a Date, not as the settings' proxy, which would follow the change made in the
        // constructor body and leave nothing to restore.
        Date saved;
    };

    //! the model's swaption integral, range deviations wide, or the accurate one where range is Null
    Real byIntegral(const boost::shared_ptr<G2Ext_Model>& model, Swaption& option, const Handle<YieldTermStructure>& h,
                    Real range = Null<Real>(), Size intervals = 0) {
        // The engine is set on the caller's option and stays there, so a reference value from
        // another engine has to be read before this call. The intervals count only when a range is
        // given.
        option.setPricingEngine(range == Null<Real>() ? boost::make_shared<TwoFactorSwaptionEngine>(model, h)
                                                      : boost::make_shared<TwoFactorSwaptionEngine>(model, h, range,
                                                                                                    intervals));
        return option.NPV();
    }

    // Exercise falls on the swap's effective date, moved to a TARGET business day: start 5 and
    // length 10 give the right to enter, in five years, a ten-year swap. Callers pin the
    // evaluation date to today() first, as the pricing reads it.
    boost::shared_ptr<Swaption> swaption(const Handle<YieldTermStructure>& h, Integer start, Integer length,
                                         Swap::Type type, Rate strike) {
        const auto index = boost::make_shared<Euribor6M>(h);
        const Date exercise = TARGET().advance(today(), start, Years);
        // The explicit effective date replaces the spot-lagged start MakeVanillaSwap would
        // otherwise derive from the evaluation date, which would part the swap's start from the
        // exercise.
        boost::shared_ptr<VanillaSwap> swap = MakeVanillaSwap(length * Years, index, strike)
                                                  .withEffectiveDate(exercise)
                                                  .withType(type);
        return boost::make_shared<Swaption>(swap, boost::make_shared<EuropeanExercise>(exercise));
    }

}

TEST(G2ExtModel, ClosedFormsEqualQuantLib) {
    const auto curve = zeroCurve();
    const Handle<YieldTermStructure> h(curve);
    for (const G2Params& p : paramSets) {
        const auto model = g2(p, curve);
        const G2 ql(h, p.a, p.sigma, p.b, p.eta, p.rho);
        struct Case { Time now, maturity; Real x, y; };
        // The last case is a bond at its own maturity: both loadings are 0 there, so the price
        // must be 1 whatever x and y are.
        for (const Case& c : {Case{0.0, 5.0, 0.0, 0.0}, Case{1.0, 3.0, 0.01, -0.02}, Case{2.5, 30.0, -0.01, 0.004},
                              Case{4.0, 4.0, 0.03, 0.01}}) {
            const Real expected = ql.discountBond(c.now, c.maturity, c.x, c.y);
            EXPECT_NEAR(model->discountBond(c.now, c.maturity, c.x, c.y), expected, 1e-10 * expected)
                << p.a << " " << c.now << " " << c.maturity;
            // The Array overload reads its first two entries only; the 7.0 would move the price if
            // it were used. Equality is exact because both overloads should reach the same
            // arithmetic.
            EXPECT_EQ(model->discountBond(c.now, c.maturity, Array{c.x, c.y, 7.0}),
                      model->discountBond(c.now, c.maturity, c.x, c.y));
        }
        struct OptionCase { Option::Type type; Real strike; Time maturity, bond; };
        for (const OptionCase& o : {OptionCase{Option::Call, 0.95, 1.0, 2.0}, OptionCase{Option::Put, 0.9, 2.0, 7.0},
                                    OptionCase{Option::Call, 0.5, 5.0, 30.0}}) {
            const Real expected = ql.discountBondOption(o.type, o.strike, o.maturity, o.bond);
            EXPECT_NEAR(model->discountBondOption(o.type, o.strike, o.maturity, o.bond), expected, 1e-10 * expected)
                << p.a << " " << o.maturity;
        }
        // With both factors at 0 QuantLib's short rate is its fitted shift alone, which is what
        // phi returns.
        for (Time t : {0.0, 0.3, 2.0, 17.5})
            EXPECT_NEAR(model->phi(t), ql.dynamics()->shortRate(t, 0.0, 0.0), 1e-15) << t;
        // past the curve's end as QuantLib reads it: refused unless the curve allows extrapolation
        EXPECT_THROW(model->discount(80.0), Error);
        curve->enableExtrapolation();
        EXPECT_EQ(model->discount(80.0), curve->discount(80.0));
        // The curve is shared by the next parameter set, whose check that time 80 is refused would
        // fail if extrapolation stayed on.
        curve->disableExtrapolation();
    }
}

// without reversion x + y is a Brownian motion of variance c = sigma^2 + eta^2 + 2 rho sigma eta a year:
// its integral over [t, T] has variance c (T - t)^3 / 3, and a bond's log-price at t has c (T - t)^2 t
TEST(G2ExtModel, ClosedFormsReachTheBrownianLimit) {
    const auto curve = zeroCurve();
    // With these numbers c = 1e-4 + 6.4e-5 - 8e-5 = 8.4e-5.
    const Real sigma = 0.01, eta = 0.008, rho = -0.5, c = sigma * sigma + eta * eta + 2.0 * rho * sigma * eta;
    // At 1e-300 the product of the two speeds underflows to 0, so a formula that divides by it has
    // no finite value; at 1e-12 and 1e-14 the danger is cancellation in 1 - exp(-a t).
    for (Real a : {1e-12, 1e-14, 1e-300}) {
        const auto model = boost::make_shared<G2Ext_Model>("G2", curve, a, sigma, 2.0 * a, eta, rho);
        for (const auto& term : {std::make_pair(0.0, 5.0), std::make_pair(1.0, 3.0), std::make_pair(2.5, 30.0)}) {
            const Time t = term.first, T = term.second;
            // The exponent is half of V(t, T) - V(0, T) + V(0, t), with V the variance of the
            // integrated factors. From 1 to 3 the bracket is 8 - 27 + 1 = -18, so the factor is
            // exp(-18 * 8.4e-5 / 6) = exp(-2.52e-4). At t = 0 it is 1 and the curve's own discount
            // is left.
            const Real expected = curve->discount(T) / curve->discount(t) *
                                  std::exp(c / 6.0 * ((T - t) * (T - t) * (T - t) - T * T * T + t * t * t));
            EXPECT_NEAR(model->discountBond(t, T, 0.0, 0.0), expected, 1e-9 * expected) << a << " " << t << " " << T;
            // Deviation of the bond's log-price at the expiry: for t = 1 and T = 3 it is
            // sqrt(8.4e-5) * 2, about 0.0183. At t = 0 it is 0 and the option is worth its
            // intrinsic value.
            const Real v = std::sqrt(c * t) * (T - t);
            for (Option::Type type : {Option::Call, Option::Put}) {
                // Strike and forward are both already discounted to today, so Black's formula
                // needs no discount factor of its own.
                const Real option = blackFormula(type, 0.9 * curve->discount(t), curve->discount(T), v);
                // The absolute 1e-15 covers options worth 0, where a relative tolerance alone
                // would allow no rounding at all.
                EXPECT_NEAR(model->discountBondOption(type, 0.9, t, T), option, 1e-9 * option + 1e-15)
                    << a << " " << t << " " << T;
            }
        }
    }
}

// the swaption integral has no closed form to reach: it must move by O(a) as the speeds vanish
TEST(G2ExtModel, SwaptionsAreContinuousAsTheSpeedsVanish) {
    const EvaluationDate date(today());
    const auto curve = zeroCurve();
    const Handle<YieldTermStructure> h(curve);
    // Range and intervals are fixed, so that prices at different speeds carry the same quadrature
    // error and differ only through the speed.
    const auto price = [&](Real a, Integer start, Integer length) {
        const auto model = boost::make_shared<G2Ext_Model>("G2", curve, a, 0.01, 2.0 * a, 0.008, -0.5);
        return byIntegral(model, *swaption(h, start, length, Swap::Payer, 0.025), h, 3.0, 20);
    };
    for (const auto& term : {std::make_pair(1, 5), std::make_pair(5, 10)}) {
        // At a speed of 1e-8 the O(a) distance from the limit is still far below the relative 1e-6
        // allowed, so this price can stand for the limit.
        const Real reference = price(1e-8, term.first, term.second);
        for (Real a : {1e-11, 1e-14, 1e-300})
            EXPECT_NEAR(price(a, term.first, term.second), reference, 1e-6 * reference)
                << a << " " << term.first << "x" << term.second;
    }
}

TEST(G2ExtModel, SwaptionsEqualQuantLibEngine) {
    const EvaluationDate date(today());
    const auto curve = zeroCurve();
    const Handle<YieldTermStructure> h(curve);
    for (const G2Params& p : paramSets) {
        const auto model = g2(p, curve);
        const auto ql = boost::make_shared<G2>(h, p.a, p.sigma, p.b, p.eta, p.rho);
        // Range 3 and 20 intervals must be the ones given to byIntegral below. Neither value is
        // converged; they agree closely because both integrals are cut off and sampled alike.
        const auto engine = boost::make_shared<G2SwaptionEngine>(ql, 3.0, 20);
        struct Case { Integer start, length; Swap::Type type; Rate strike; };
        for (const Case& c : {Case{1, 5, Swap::Payer, 0.02}, Case{5, 10, Swap::Receiver, 0.025},
                              Case{2, 3, Swap::Payer, 0.04}, Case{10, 2, Swap::Receiver, 0.01}}) {
            const auto s = swaption(h, c.start, c.length, c.type, c.strike);
            s->setPricingEngine(engine);
            // Read before byIntegral puts its own engine on the same swaption.
            const Real expected = s->NPV();
            // the inner root is found to 1e-6 only: far out of the money the two
            // integrals may differ by a few 1e-14 in absolute terms
            EXPECT_NEAR(byIntegral(model, *s, h, 3.0, 20), expected, 1e-10 * expected + 1e-13)
                << p.a << " " << c.start << "x" << c.length;
        }
    }
}

/* As eta vanishes G2 is Hull-White (a, sigma): y stays at 0 and phi is Hull-White's fitted shift. The
   swaption integral takes the option to end where the swap starts and the fixed rate to accrue over the
   curve's year fractions: on swaptions whose terms are those, its fine integral is Jamshidian's exact
   Hull-White value, at short expiries too, where sigma_y is some 1e-6 and the critical y* is found to 1e-6. */
/* A swap with a coupon below 0 among its payments (a basis bond beyond the fixed payment at its date, here made
   large) may change sign more than once as rates move, which no closed form along one normal takes. The swaption
   is its payoff's integral, against a trapezoid over both factors' normals of max(payoff, 0), each bond
   P(0, t) / P(0, T) exp(-Ba X - Bb Y - Var(Ba X + Bb Y) / 2) */
TEST(G2ExtModel, SwaptionsOnASwapChangingSignThriceAreItsPayoffsIntegral) {
    const EvaluationDate date(today());
    const auto curve = flatCurve(0.03);
    const Time T = 1.0;
    const std::vector<Time> times{1.5, 2.0, 2.5};
    // The integral of exp(-k u) over u from 0 to t, through expm1 to keep its digits when k t is
    // small. For k = 0.1 and t = 0.5 it is about 0.4877.
    const auto decay = [](Real k, Time t) { return -std::expm1(-k * t) / k; };
    // The second set all but removes y, which leaves a payoff along x alone; the first needs both
    // factors.
    for (const G2Params& p : {G2Params{0.1, 0.01, 0.3, 0.008, -0.75}, G2Params{0.1, 0.01, 0.3, 1e-14, 0.0}}) {
        const auto model = g2(p, curve);
        // Variances of x and y at the expiry, both started from 0. For x it is 1e-4 * (1 -
        // exp(-0.2)) / 0.2, about 9.06e-5, a deviation near 0.0095.
        const Real vx = p.sigma * p.sigma * decay(2.0 * p.a, T), vy = p.eta * p.eta * decay(2.0 * p.b, T);
        // The covariance decays at the sum of the speeds, so the factors' correlation at T is not
        // rho itself: -0.75 becomes about -0.7488 in the first set.
        const Real cxy = p.rho * p.sigma * p.eta * decay(p.a + p.b, T), rxy = cxy / std::sqrt(vx * vy);
        /* along x, with u the first bond over its forward, sum_i k_i u^(r_i) = 1 (r_i each bond's loading over
           the first's) where x is at its mean and a deviation either side: a payer paid below the lowest and
           between the others */
        std::vector<Real> r, coupons(3);
        // The first payment is 0.5 after T, so r[0] is 1; the others are about 1.951 and 2.856.
        for (Time t : times)
            r.push_back(decay(p.a, t - T) / decay(p.a, 0.5));
        const Real spread = decay(p.a, 0.5) * std::sqrt(vx);
        // Row k holds the three powers of u at exp(-spread), 1 and exp(spread). Asking each row to
        // sum to 1 places a zero of the payoff at each of these three levels.
        Matrix powers(3, 3);
        for (Size k = 0; k < 3; ++k)
            for (Size i = 0; i < 3; ++i)
                powers[k][i] = std::pow(std::exp((Real(k) - 1.0) * spread), r[i]);
        // The solution is about 3.16, -3.32 and 1.16. The middle row, where u is 1, makes them sum
        // to 1, and the negative middle one is what lets the payoff change sign three times.
        const Array k = inverse(powers) * Array(3, 1.0);
        // Divides out each forward bond price, so that coupon times forward bond is k_i again.
        for (Size i = 0; i < 3; ++i)
            coupons[i] = k[i] * curve->discount(T) / curve->discount(times[i]);
        // each bond's weight and its factors' loadings
        std::vector<Real> weight, ba, bb;
        for (Size i = 0; i < times.size(); ++i) {
            ba.push_back(decay(p.a, times[i] - T));
            bb.push_back(decay(p.b, times[i] - T));
            // exp(-Ba X - Bb Y) has mean exp(variance / 2), so the factor exp(-variance / 2) keeps
            // each bond's expected value at its forward price.
            weight.push_back(coupons[i] * curve->discount(times[i]) / curve->discount(T) *
                             std::exp(-0.5 * (ba[i] * ba[i] * vx + bb[i] * bb[i] * vy + 2.0 * ba[i] * bb[i] * cxy)));
        }
        for (Swap::Type type : {Swap::Payer, Swap::Receiver}) {
            const Real w = type == Swap::Payer ? 1.0 : -1.0, step = 0.01;
            Real expected = 0.0;
            // The half step added to the bound keeps the node at 8 in the sum although the
            // repeated additions of 0.01 are rounded.
            for (Real z1 = -8.0; z1 <= 8.0 + step / 2; z1 += step)
                for (Real z2 = -8.0; z2 <= 8.0 + step / 2; z2 += step) {
                    // Correlates the two independent normals; z1 drives x and part of y, z2 only
                    // the rest of y.
                    const Real x = std::sqrt(vx) * z1, y = std::sqrt(vy) * (rxy * z1 + std::sqrt(1.0 - rxy * rxy) * z2);
                    Real payoff = 1.0;
                    for (Size i = 0; i < times.size(); ++i)
                        payoff -= weight[i] * std::exp(-ba[i] * x - bb[i] * y);
                    // Trapezoid weights: half on an edge of the square, a quarter in a corner. The
                    // margin of half a step recognises the end nodes despite their rounding.
                    const Real edge = (std::fabs(z1) > 8.0 - step / 2 ? 0.5 : 1.0) *
                                      (std::fabs(z2) > 8.0 - step / 2 ? 0.5 : 1.0);
                    // The floor is applied at each node, so however many times the payoff changes
                    // sign, each region counts where it is positive.
                    expected += edge * std::max(w * payoff, 0.0) * std::exp(-0.5 * (z1 * z1 + z2 * z2));
                }
            // Cell area and the density's 1 / (2 pi) are left out of the loop; the discount brings
            // the value at T to today.
            expected *= step * step / (2.0 * M_PI) * curve->discount(T);
            EXPECT_NEAR(model->swaption(type, 1.0, T, times, coupons), expected, 1e-4 * expected)
                << p.eta << " " << type;
        }
    }
}

TEST(G2ExtModel, SwaptionsReachHullWhiteAsTheSecondFactorVanishes) {
    const EvaluationDate date(today());
    const Handle<YieldTermStructure> h(flatCurve(0.03));
    const auto index = boost::make_shared<Euribor6M>(h);
    const Real a = 0.05, sigma = 0.01;
    const auto exact = boost::make_shared<JamshidianSwaptionEngine>(boost::make_shared<HullWhite>(h, a, sigma), h);
    struct Case { Period expiry; Swap::Type type; Spread moneyness; };
    for (const Case& c : {Case{1 * Months, Swap::Payer, 0.0}, Case{3 * Months, Swap::Receiver, 0.0},
                          Case{6 * Months, Swap::Payer, 0.005}, Case{1 * Years, Swap::Receiver, -0.005},
                          Case{5 * Years, Swap::Payer, 0.0}}) {
        const Date exercise = TARGET().advance(today(), c.expiry);
        // A Null strike makes MakeVanillaSwap take the fair rate, so the same lambda serves to
        // find the at-the-money rate and then to build the swap at the chosen strike.
        const auto swap = [&](Rate strike) -> boost::shared_ptr<VanillaSwap> {
            return MakeVanillaSwap(5 * Years, index, strike).withEffectiveDate(exercise)
                .withFixedLegTenor(1 * Years).withFixedLegDayCount(h->dayCounter()).withType(c.type);
        };
        // The moneyness is added to the fair rate as a rate: 0.005 strikes the payer 50 basis
        // points above it.
        const Rate strike = swap(Null<Rate>())->fairRate() + c.moneyness;
        Swaption option(swap(strike), boost::make_shared<EuropeanExercise>(exercise));
        option.setPricingEngine(exact);
        // Taken once, before byIntegral replaces the exact engine on this option.
        const Real expected = option.NPV();
        // The larger eta goes with rho 0. A correlation adds about 2 rho eta / sigma to the
        // relative variance: at rho = -0.75 that is 1.5e-3 for eta 1e-5, far too much for this
        // tolerance, but 1.5e-6 for eta 1e-8.
        for (const G2Params& p : {G2Params{a, sigma, 0.1, 1e-5, 0.0}, G2Params{a, sigma, 0.8, 1e-8, -0.75}}) {
            const auto model = g2(p, h.currentLink());
            // A wide range and many intervals push the quadrature error below the tolerance, so
            // what is compared is the model and not the cut-off at 3 deviations used elsewhere.
            EXPECT_NEAR(byIntegral(model, option, h, 10.0, 4000), expected, 5e-6 * expected)
                << c.expiry << " eta " << p.eta;
            // and the accurate value, as wide and fine as the swaption needs
            EXPECT_NEAR(byIntegral(model, option, h), expected, 5e-6 * expected) << c.expiry << " eta " << p.eta;
        }
    }
}

TEST(GaussianModels, BondOptionsAtVanishingDeviationsAreTheirIntrinsicValues) {
    /* At speeds of 1e9 the bond's deviation at the expiry is below 1e-15: Black's terms rounded to a
       value below 0 at the money (-3.5e-125), which QuantLib's formula refuses, and a calibration
       could not price the point. Each option on the bond to 6 years at 1 year, at the money, a few
       roundings and 1% either side of it, against the forward's intrinsic value. */
    const auto curve = zeroCurve();
    const Vasicek1F_Model vasicek("V", 0.02, 1e9, 1e-15, 0.01);
    const HullWhite1Factor_Model hullWhite("HW", curve, ConstantParameter(1e9, NoConstraint()),
                                           ConstantParameter(0.01, NoConstraint()));
    // This local name hides the helper g2() for the rest of the test. The deviation of the bond
    // here is about 0.01 / sqrt(2e9) / 1e9 = 2.2e-16 for x alone.
    const G2Ext_Model g2("G2", curve, 1e9, 0.01, 1e9, 0.008, -0.5);
    // std::function hides the different model types, so one loop runs them all; today is the
    // model's own discount curve seen from time 0.
    struct Case {
        std::string model;
        std::function<Real(Option::Type, Real)> option;
        std::function<DiscountFactor(Time)> today;
    };
    // Hull-White and G2 are fitted to the curve and reprice it, while Vasicek has bond prices of
    // its own and is measured against bondToday.
    const auto curveToday = [&](Time t) { return curve->discount(t); };
    for (const Case& c :
         {Case{"Vasicek", [&](Option::Type type, Real k) { return vasicek.discountBondOption(type, k, 1.0, 6.0); },
               [&](Time t) { return vasicek.bondToday(t); }},
          Case{"Hull-White", [&](Option::Type type, Real k) { return hullWhite.discountBondOption(type, k, 1.0, 6.0); },
               curveToday},
          Case{"G2", [&](Option::Type type, Real k) { return g2.discountBondOption(type, k, 1.0, 6.0); }, curveToday}})
        for (Real moneyness : {0.99, 1.0 - 5e-15, 1.0 - 1e-15, 1.0, 1.0 + 1e-15, 1.0 + 5e-15, 1.01})
            for (Option::Type type : {Option::Call, Option::Put}) {
                // The strike is a multiple of the forward bond price P(6) / P(1). With 0.99 the
                // call is worth 0.01 P(6) and the put nothing.
                const Real strike = moneyness * c.today(6.0) / c.today(1.0);
                const Real forward = c.today(6.0) - strike * c.today(1.0);
                // The tolerance is absolute because the expected value is 0 or nearly so at the
                // money.
                EXPECT_NEAR(c.option(type, strike), std::max(type == Option::Call ? forward : -forward, 0.0), 1e-14)
                    << c.model << " " << type << " at " << moneyness;
            }
}

TEST(G2ExtModel, StepEqualsQuantLibProcessEvolve) {
    const G2Params p = paramSets[0];
    const auto model = g2(p);
    const G2Process ql(p.a, p.sigma, p.b, p.eta, p.rho);
    const TimeGridExt grid = unevenGrid();
    setUp(*model, grid);
    const Size steps = grid.size() - 1;
    // The first block of steps numbers drives x and the second y; number i of each block moves the
    // path from node i to node i + 1.
    const std::vector<Real> rnd = normals(2 * steps, 7);
    const Array path = evolveOnce(*model, grid, rnd);
    Array state(2, 0.0);
    // Both factors start at 0, so the first rate is the shift alone.
    EXPECT_NEAR(path[0], model->phi(0.0), 1e-15);
    for (Size i = 0; i < steps; ++i) {
        state = ql.evolve(grid[i], state, grid.dt(i), Array{rnd[i], rnd[steps + i]});
        EXPECT_NEAR(model->factor1_path_arr[i + 1], state[0], 1e-15) << i;
        EXPECT_NEAR(model->factor2_path_arr[i + 1], state[1], 1e-15) << i;
        EXPECT_NEAR(path[i + 1], state[0] + state[1] + model->phi(grid[i + 1]), 1e-15) << i;
        // Each number is stored at the node its step arrives at, one place later than in the
        // input.
        EXPECT_EQ(model->rnd_arr[i + 1], rnd[i]);
        EXPECT_EQ(model->factor2_rnd_arr[i + 1], rnd[steps + i]);
    }
    // the model's own process evolves the same way through the generic route
    const auto own = boost::dynamic_pointer_cast<G2ExtProcess>(model->process);
    // Fatal on purpose, as the pointer is dereferenced right after.
    ASSERT_TRUE(own);
    const Matrix s = own->stdDeviation(1.0, Array(2, 0.0), 0.5), q = ql.stdDeviation(1.0, Array(2, 0.0), 0.5);
    for (Size r = 0; r < 2; ++r)
        for (Size c = 0; c < 2; ++c)
            EXPECT_NEAR(s[r][c], q[r][c], 1e-15);
}

/* At rho = +-1 with nearly equal speeds y is all but +-x scaled. The steps stay finite, and their
   innovations have the exact covariance: the slope of y's on x's, and what is left of y's
   variance beside x (1 - q^2 in the step's correlation q, as small as 1e-25 here), within
   sampling error of its quadrature. */
TEST(G2ExtModel, StepsAtFullCorrelationFollowTheExactLaw) {
    struct Case { Real a, b, rho; };
    std::vector<Case> cases = {{0.1, 0.1000001, 1.0}, {0.1, 0.1000001, -1.0}};
    std::mt19937 rng(34);
    std::uniform_real_distribution<Real> unit(0.0, 1.0);
    // Draws a between about 0.01 and 3.2 and a relative gap between the speeds from 1e-9 to 1e-1,
    // with the sign of rho alternating. The seed is fixed, so a failing pair comes back on the
    // next run.
    for (Size i = 0; i < 40; ++i) {
        const Real a = std::pow(10.0, -2.0 + 2.5 * unit(rng));
        cases.push_back({a, a * (1.0 + std::pow(10.0, -9.0 + 8.0 * unit(rng))), i % 2 ? 1.0 : -1.0});
    }
    const Real sigma = 0.01, eta = 0.008;
    const Size steps = 1500;
    const Time dt = 0.1;
    const TimeGridExt grid(steps * dt, steps);
    const std::vector<Real> rnd = normals(2 * steps, 21);
    for (const Case& c : cases) {
        const auto model = boost::make_shared<G2Ext_Model>("G2", flatCurve(0.02), c.a, sigma, c.b, eta, c.rho);
        setUp(*model, grid);
        const Array path = evolveOnce(*model, grid, rnd);
        const Array &x = model->factor1_path_arr, &y = model->factor2_path_arr;
        Real sxx = 0.0, sxy = 0.0, syy = 0.0;
        for (Size i = 0; i < steps; ++i) {
            // Stops at the first bad node: a NaN would spread into the sums below and hide where
            // it began.
            ASSERT_TRUE(std::isfinite(path[i + 1]) && std::isfinite(x[i + 1]) && std::isfinite(y[i + 1]))
                << c.a << " " << c.b << " " << c.rho << " node " << i + 1;
            // The step's innovations, what is left of each factor once its mean decay is taken
            // off; for a = 0.1 the decay over a step is exp(-0.01), about 0.990.
            const Real ex = x[i + 1] - std::exp(-c.a * dt) * x[i], ey = y[i + 1] - std::exp(-c.b * dt) * y[i];
            sxx += ex * ex;
            sxy += ex * ey;
            syy += ey * ey;
        }
        // Least squares through the origin, since the innovations have mean 0.
        const Real slope = sxy / sxx;
        Real rest = 0.0;
        // A second pass over the residuals, instead of syy - slope * sxy: that difference would
        // lose a remainder of 1e-25 of syy to rounding.
        for (Size i = 0; i < steps; ++i) {
            const Real e = (y[i + 1] - std::exp(-c.b * dt) * y[i]) - slope * (x[i + 1] - std::exp(-c.a * dt) * x[i]);
            rest += e * e;
        }
        // Covariance of the innovations over the variance of x's.
        const Real exactSlope = c.rho * eta * decay(c.a + c.b, dt) / (sigma * decay(2.0 * c.a, dt));
        const Real defect = decorrelation(c.a, c.b, dt);
        // the sample slope errs by about sqrt(defect / steps) of itself
        EXPECT_NEAR(slope, exactSlope, (6.0 * std::sqrt(defect / steps) + 1e-12) * std::fabs(exactSlope))
            << c.a << " " << c.b << " " << c.rho;
        // Compares the unexplained share of y's variance with 1 - q^2. A variance estimated from
        // 1500 steps errs by about sqrt(2 / 1500), or 3.7%, well inside the 20% allowed.
        EXPECT_NEAR(rest / syy, defect, 0.2 * defect) << c.a << " " << c.b << " " << c.rho;
        EXPECT_NEAR(sxx / steps, sigma * sigma * decay(2.0 * c.a, dt), 0.2 * sigma * sigma * dt);
    }
}

TEST(G2ExtModel, MeanRateFollowsTheShift) {
    const auto model = g2(paramSets[1]);
    std::vector<boost::shared_ptr<StochasticProcess> > processes;
    model->process_list(processes, 0, 0);
    expectMeanNearAnalytic(*model, unevenGrid(), 20000);
    // The factors have mean 0 at each node, so the analytic mean rate is the shift itself, bit for
    // bit.
    for (Size i = 0; i < unevenGrid().size(); ++i)
        EXPECT_EQ(model->analytic_arr[i], model->phi(unevenGrid()[i]));
}

TEST(G2ExtModel, Refusals) {
    const auto curve = zeroCurve();
    struct Case { Real a, sigma, b, eta, rho; std::string message; };
    // Each case spoils one argument and leaves the others valid, so the message tells which check
    // spoke; texts are compared whole. A NaN makes an ordering comparison false and infinity is
    // positive, so these two are expected under the finiteness message instead.
    for (const Case& c : {Case{0.0, 0.01, 0.1, 0.01, 0.0, "G2EXT alpha1 (speed of x): 0: invalid value (must be positive)"},
                          Case{0.1, 0.01, -0.1, 0.01, 0.0,
                               "G2EXT alpha2 (speed of y): -0.1: invalid value (must be positive)"},
                          Case{0.1, -0.01, 0.1, 0.01, 0.0, "G2EXT sigma1: -0.01: invalid value (must be positive)"},
                          Case{0.1, 0.01, 0.1, 0.0, 0.0, "G2EXT sigma2: 0: invalid value (must be positive)"},
                          Case{0.1, 0.01, 0.1, 0.01, 1.5, "correlation must be in [-1, 1]: 1.5"},
                          Case{0.1, 0.01, 0.1, 0.01, -1.01, "correlation must be in [-1, 1]: -1.01"},
                          Case{0.1, 0.01, 0.1, 0.01, std::nan(""), "G2EXT G2: correlation must be finite"},
                          Case{0.1, 0.01, HUGE_VAL, 0.01, 0.0, "G2EXT G2: alpha2 must be finite"}})
        EXPECT_EQ(failure([&] { G2Ext_Model("G2", curve, c.a, c.sigma, c.b, c.eta, c.rho); }), c.message);
    const auto model = g2(paramSets[0]);
    EXPECT_EQ(failure([&] { model->dynamics(); }), "not implemented");
    EXPECT_EQ(failure([&] { model->discountBond(0.0, 1.0, Array(1, 0.0)); }),
              "two factors model needs two inputs to compute discount bond");
    const TimeGridExt grid = unevenGrid();
    Array out(grid.size());
    // The overload without precalculated records is refused; the rate family test below gets its
    // Libor by passing them.
    EXPECT_EQ(failure([&] { model->libor_calc(grid, out, out, Array(), 6 * Months, NullCalendar(), Actual365Fixed(),
                                              Following, false); }),
              "not support from this model( libor_calc ) : G2EXT");
    EXPECT_EQ(failure([&] { model->forward_calc(grid, out, out, 1.0, 1.0, IR_ProcessModel::Records(3)); }),
              "PreCalculatedValues_IRModel's size must 2");
    // Four values, in the order a, sigma, b, eta; the correlation is not among them.
    EXPECT_EQ(model->params(), (std::vector<Real>{0.1, 0.01, 0.3, 0.008}));
}

TEST(G2ExtModel, RateFamiliesReadTheFactorPaths) {
    const auto model = g2(paramSets[0]);
    // A grid with dates, because the Libor check takes its calendar dates from date_at.
    const TimeGridExt grid = datedGrid(24);
    setUp(*model, grid);
    const Size n = grid.size();
    const Array path = evolveOnce(*model, grid, normals(2 * (n - 1), 3));
    const Array& x = model->factor1_path_arr;
    const Array& y = model->factor2_path_arr;
    Array out(n), pre(n);
    // The reference for the whole test: the closed-form bond at the path's own factors. The second
    // argument is the time left to maturity, not the maturity itself.
    auto bondAt = [&](Size i, Time u) { return model->discountBond(grid[i], grid[i] + u, x[i], y[i]); };

    model->discountBond_calc(grid, path, out, 2.0);
    model->discountBond_calc(grid, path, pre, 2.0, model->preCalculatedValues_discountBond_calc(grid, 2.0));
    for (Size i = 0; i < n; ++i) {
        EXPECT_NEAR(out[i], bondAt(i, 2.0), 1e-15) << i;
        // Precalculated records may save work but not change a bit of the result, hence the exact
        // comparison here and for the forward and the bond return.
        EXPECT_EQ(out[i], pre[i]);
    }
    model->spot_calc(grid, path, out, 3.0);
    for (Size i = 0; i < n; ++i)
        EXPECT_NEAR(out[i], -std::log(bondAt(i, 3.0)) / 3.0, 1e-14) << i;
    model->forward_calc(grid, path, out, 1.0, 0.5);
    model->forward_calc(grid, path, pre, 1.0, 0.5, model->preCalculatedValues_forward_calc(grid, 1.0, 0.5));
    for (Size i = 0; i < n; ++i) {
        // The continuously compounded forward from 1.0 to 1.5 past the node, log(P(1) / P(1.5)) /
        // 0.5.
        EXPECT_NEAR(out[i], std::log(bondAt(i, 1.0) / bondAt(i, 1.5)) / 0.5, 1e-13) << i;
        EXPECT_EQ(out[i], pre[i]);
    }

    const Array fixings{0.011, 0.012, 0.013};
    const auto liborRecords = model->preCalculatedValues_libor_calc(grid, 6 * Months, TARGET(), Actual360(),
                                                                    ModifiedFollowing, false);
    model->libor_calc(grid, path, out, fixings, 6 * Months, TARGET(), Actual360(), ModifiedFollowing, false,
                      liborRecords);
    for (Size i = 0; i < n; ++i) {
        if (i < 3) {
            // Known fixings take the place of simulated rates at the first nodes, one node per
            // fixing: three here, so the model's rate starts at node 3.
            EXPECT_EQ(out[i], fixings[i]);
            continue;
        }
        // accrued over Actual/360, the bond maturing at the end date's time
        const Date d = grid.date_at(i), e = TARGET().advance(d, 6 * Months, ModifiedFollowing);
        // The accrual for the simple rate comes from calendar dates: 182 days give 182 / 360,
        // about 0.5056.
        const Time tau = Actual360().yearFraction(d, e);
        EXPECT_NEAR(out[i], (1.0 / bondAt(i, model_time_span(d, e)) - 1.0) / tau, 1e-13) << i;
    }

    const std::vector<Real> accruals{0.5, 0.5}, payments{0.5, 1.0};
    const auto swapRecords = model->preCalculatedValues_swap_calc(grid, 1 * Years, 6 * Months, accruals, payments,
                                                                  1.0, TARGET(), Actual360());
    ASSERT_EQ(swapRecords.size(), 3u);
    model->swap_calc(grid, path, out, Array(), 1 * Years, 6 * Months, accruals, payments, 1.0, TARGET(),
                     Actual360(), swapRecords);
    // The par swap rate: one minus the last bond, over the annuity of two half-year accruals.
    for (Size i = 0; i < n; ++i)
        EXPECT_NEAR(out[i], (1.0 - bondAt(i, 1.0)) / (0.5 * bondAt(i, 0.5) + 0.5 * bondAt(i, 1.0)), 1e-13) << i;

    // realised log returns of the bond between the nodes' states, zero once the maturity has passed
    auto logReturn = [&](Size i, Time T) {
        // Both prices are of the same bond with maturity T, which is one step shorter at node i,
        // so the return holds the passing of time as well as the move of the factors.
        return std::log(model->discountBond(grid[i], T, x[i], y[i]) /
                        model->discountBond(grid[i - 1], T, x[i - 1], y[i - 1]));
    };
    const Real M = 1.0;
    model->discountBondReturn_calc(grid, path, out, M);
    model->discountBondReturn_calc(grid, path, pre, M, model->preCalculatedValues_discountBondReturn_calc(grid, M));
    EXPECT_EQ(out[0], 0.0);
    for (Size i = 1; i < n; ++i) {
        // The comparison is strict: a node exactly at the maturity still has its return, the bond
        // having become worth 1 there.
        EXPECT_NEAR(out[i], grid[i] > M ? 0.0 : logReturn(i, M), 1e-14) << i;
        EXPECT_EQ(out[i], pre[i]);
    }
    model->discountBondReturnConstMaturity_calc(grid, path, out, 2.0);
    // The bond is the one with 2.0 left at node i; at the previous node the same bond had a step
    // more.
    for (Size i = 1; i < n; ++i)
        EXPECT_NEAR(out[i], logReturn(i, grid[i] + 2.0), 1e-14) << i;
}

TEST(G2ExtModel, OneNodeGridAndFactorBookkeeping) {
    const auto model = g2(paramSets[0]);
    const std::vector<Time> single = {0.0};
    const TimeGridExt one(single.begin(), single.end());
    setUp(*model, one);
    // No steps, so no random numbers are needed.
    const Array path = evolveOnce(*model, one, {});
    EXPECT_EQ(path.size(), 1u);
    EXPECT_EQ(path[0], model->phi(0.0));
    // Filled with 9 so that the 0 expected below has to be written by the calculation.
    Array out(1, 9.0);
    model->discountBondReturn_calc(one, path, out, 1.0);
    EXPECT_EQ(out[0], 0.0);

    const TimeGridExt grid = unevenGrid();
    const auto fresh = g2(paramSets[0]);
    EXPECT_EQ(fresh->current_factor_arr().size(), 0u);
    setUp(*fresh, grid);
    const Size n = grid.size();
    fresh->factor1_path_arr = Array(n, 0.2);
    fresh->factor2_path_arr = Array(n, -0.1);
    // The same path is added three times: the sum at each node is 0.6 and the average 0.2 again.
    // Averages exist only once they are calculated from the accumulated sums.
    for (int k = 0; k < 3; ++k)
        fresh->accumulate_current_path_arr();
    fresh->calculate_factor_aver_path_arr();
    for (Size j = 0; j < n; ++j) {
        EXPECT_NEAR(fresh->aver_path_arr(1)[j], 0.2, 1e-15);
        EXPECT_NEAR(fresh->aver_path_arr(2)[j], -0.1, 1e-15);
        EXPECT_NEAR(fresh->accumulated_path_arr(1)[j], 0.6, 1e-15);
    }
    // An index other than 1 or 2 is not refused: 0 and 7 return a reference to one and the same
    // array.
    EXPECT_EQ(&fresh->aver_path_arr(0), &fresh->aver_path_arr(7));
    fresh->set_array(grid);
    EXPECT_EQ(fresh->accumulated_path_arr(2)[3], 0.0);
    const Array layout = fresh->current_factor_arr();
    // Three blocks of n: the first is the rate's, then x from n and y from 2 n. The factor values
    // set by hand have outlived the second set_array.
    ASSERT_EQ(layout.size(), 3 * n);
    EXPECT_EQ(layout[n + 2], 0.2);
    EXPECT_EQ(layout[2 * n + 2], -0.1);
}

TEST(G2ExtModel, MomentMatchingCentresEachFactor) {
    const auto model = g2(paramSets[0]);
    const TimeGridExt grid = unevenGrid();
    setUp(*model, grid);
    const Size n = grid.size();
    MultiPathExt paths(grid, 1);
    // Widened from one value per node to three, to hold the factor blocks beside the rate; moment
    // matching needs them.
    paths[0] = Array(3 * n, 0.0);
    std::vector<Array> stored;
    for (BigNatural seed = 1; seed <= 4; ++seed) {
        model->evolve_all(grid, normals(2 * (n - 1), seed), 1, paths);
        // Has to follow each evolution, since the next one overwrites the factor paths held by the
        // model.
        model->accumulate_current_path_arr();
        stored.push_back(paths[0]);
        for (Size j = 0; j < n; ++j) {
            EXPECT_EQ(paths[0][n + j], model->factor1_path_arr[j]);
            EXPECT_EQ(paths[0][2 * n + j], model->factor2_path_arr[j]);
        }
    }
    // Averages must be in place before the stored scenarios are matched, which is why the test
    // makes two passes over them.
    model->calculate_factor_aver_path_arr();
    Array sum(n, 0.0);
    for (Array& s : stored) {
        model->momentmatching(s);
        // Only the first n entries are the rate; the factor blocks follow.
        sum += Array(s.begin(), s.begin() + n);
    }
    // Once each factor is centred its scenarios sum to 0 at each node, so the mean rate over the
    // four is phi to rounding, not just to sampling error.
    for (Size j = 0; j < n; ++j)
        EXPECT_NEAR(sum[j] / 4.0, model->phi(grid[j]), 1e-15) << j;
}

TEST(G2ExtModel, RunsBesideOneFactorModelsInTheContainer) {
    const auto hw = boost::make_shared<HullWhite1Factor_Model>("HW", zeroCurve(), ConstantParameter(0.1, NoConstraint()),
                                                               ConstantParameter(0.01, NoConstraint()));
    const auto model = g2(paramSets[0]);
    // The correlation matrix has a row per model, not per factor: 2 by 2 here, although the
    // container counts three factors.
    const EsgModel esg(std::vector<boost::shared_ptr<ProcessModel> >{hw, model}, Matrix{{1.0, 0.5}, {0.5, 1.0}}, false);
    EXPECT_EQ(esg.factor_size(), 3u);
    const TimeGridExt grid = unevenGrid();
    esg.set_timeGrid(grid);
    esg.set_location_and_random(grid, 1);
    EXPECT_EQ(model->location, 1u);
    // Hull-White takes factor 0, so this model's factors start at 1. It equals location here only
    // because the model before it has one factor.
    EXPECT_EQ(model->factor_location, 1u);
}

TEST(G2ExtModel, CalibratedParametersReachTheStep) {
    const auto model = g2(paramSets[0]);
    const TimeGridExt grid = unevenGrid();
    setUp(*model, grid);
    // The qualified call is needed: the model's own params() hides it and returns a plain vector
    // without the correlation.
    Array params = model->CalibratedModel::params();
    params[1] = 0.02;
    // setUp is not called again, so the checks below fail if the constants stored per grid step
    // still belong to the old sigma.
    model->setParams(params);
    const G2Process ql(0.1, 0.02, 0.3, 0.008, -0.75);
    const Matrix s = ql.stdDeviation(grid[2], Array(2, 0.0), grid.dt(2));
    // The lower triangular deviation of step 2: [0][0] is x's own, [1][0] the part of y driven by
    // x's number.
    EXPECT_NEAR(model->grid_constants().std_x_arr[2], s[0][0], 1e-16);
    EXPECT_NEAR(model->grid_constants().std_yx_arr[2], s[1][0], 1e-16);
    EXPECT_NEAR(model->grid_constants().phi_arr[3], model->phi(grid[3]), 1e-16);
    EXPECT_EQ(model->params()[1], 0.02);
}

namespace {

    // a calculation reading the second factor's numbers of its model
    class SecondNumbersCalc : public AdditionalCalc {
      public:
        SecondNumbersCalc(boost::shared_ptr<G2Ext_Model> source)
        : AdditionalCalc("Numbers"), source(std::move(source)) {}
        Array analytic_path(const TimeGridExt& g) const override { return Array(g.size(), 0.0); }
        std::string model_type() const override { return source->model_type(); }
        std::string source_name() const override { return source->name; }
        std::string type() const override { return "numbers"; }
        Size source_num() const override { return 1; }
        // Copies the numbers of the scenario evolved last, so it is right only when the model has
        // already been given the current scenario.
        void calc_addi_arr(const TimeGridExt&) override {
            for (Size i = 0; i < path_arr.size(); ++i)
                path_arr[i] = source->factor2_rnd_arr[i];
            calculated_flag = true;
        }
        // Has to be the very model object handed to the generator, otherwise the numbers read are
        // not those of the run.
        boost::shared_ptr<G2Ext_Model> source;
    };

}

TEST(G2ExtModel, MomentMatchingRunKeepsBothFactors) {
    ScratchDir dir;
    const TimeDateGrid_Equal grid(today(), 2, 12);
    const auto model = g2(paramSets[0]);
    const auto hw = boost::make_shared<HullWhite1Factor_Model>("HW", zeroCurve(), ConstantParameter(0.1, NoConstraint()),
                                                               ConstantParameter(0.01, NoConstraint()));
    const auto calc = boost::make_shared<SecondNumbersCalc>(model);
    const Matrix corr{{1.0, 0.3}, {0.3, 1.0}};
    for (bool matched : {false, true}) {
        // 72 is three factors, two of this model and one of Hull-White, times 24 steps. The
        // generator is built anew with the same arguments in each turn, so both runs draw the same
        // numbers and differ only in matching.
        const auto rsg = RsgFactory::rsg(50, 72, 42, 0, false, "pseudo", "mersennetwister", "invnormal");
        EvolverFactory::scenario_generator2({model, hw}, {calc}, corr, grid, rsg,
                                            dir.file(matched ? "m.npz" : "p.npz"), matched)
            ->generate();
    }
    // Read after both runs have written their files. Path 0 is the two-factor model and path 2 the
    // calculation, placed after the two processes; scenarios 0 and 49 are the first and the last
    // of the 50.
    const ScenarioResultReader plain(dir.file("p.npz")), matched(dir.file("m.npz"));
    // each factor is centred, so the matched mean rate is the shift
    for (Size t = 0; t < grid.size(); ++t)
        EXPECT_NEAR(matched.mm_average_multiPath()[0][t], model->phi(grid[t]), 1e-15) << t;
    // the second pass reads each scenario's own numbers of both factors
    for (Size s : {0u, 17u, 49u})
        EXPECT_EQ(plain.multiPath(s)[2], matched.multiPath(s)[2]) << s;
}

TEST(G2ExtModel, GenericEvolutionThroughTheProcessAgrees) {
    const auto model = g2(paramSets[1]);
    const TimeGridExt grid = unevenGrid();
    setUp(*model, grid);
    const std::vector<Real> rnd = normals(2 * (grid.size() - 1), 13);
    const Array exact = evolveOnce(*model, grid, rnd);
    MultiPathExt paths(grid, 1);
    // The qualified call passes over the model's own evolve_all and runs the base class's version
    // on the same numbers, so the two routes can be compared node by node.
    model->IR_2FactorModel::evolve_all(grid, rnd, 1, paths);
    for (Size i = 0; i < grid.size(); ++i)
        EXPECT_NEAR(paths[0][i], exact[i], 1e-15) << i;
    EXPECT_EQ(model->value(Array{0.0, 0.0}, 3, 2.0), model->phi(2.0));
}
