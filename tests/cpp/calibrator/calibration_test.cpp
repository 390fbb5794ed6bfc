#include "../processes/modelfixtures.hpp"
#include <selvarant/calibrator/calibrator.hpp>
#include <selvarant/calibrator/modelcalibrator.hpp>
#include <selvarant/engines/affineswaptionengine.hpp>
#include <selvarant/engines/twofactorswaptionengine.hpp>
#include <selvarant/models/shortrate/piecewiseconstantparameter2.hpp>
#include <selvarant/processes/model/bk1fmodel.hpp>
#include <selvarant/processes/model/cir1fmodel.hpp>
#include <selvarant/processes/model/equitymodels.hpp>
#include <selvarant/processes/model/g2extmodel.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/processes/model/vasicek1fmodel.hpp>
#include <selvarant/utilities/singlethreaded.hpp>
#include <ql/currencies/europe.hpp>
#include <ql/exercise.hpp>
#include <ql/instruments/makevanillaswap.hpp>
#include <ql/indexes/ibor/euribor.hpp>
#include <ql/math/integrals/gaussianquadratures.hpp>
#include <ql/math/solvers1d/brent.hpp>
#include <ql/time/calendars/target.hpp>
#include <ql/time/schedule.hpp>
#include <ql/math/optimization/levenbergmarquardt.hpp>
#include <ql/models/shortrate/calibrationhelpers/swaptionhelper.hpp>
#include <ql/models/shortrate/onefactormodels/blackkarasinski.hpp>
#include <ql/models/shortrate/onefactormodels/coxingersollross.hpp>
#include <ql/models/shortrate/onefactormodels/gsr.hpp>
#include <ql/models/shortrate/onefactormodels/hullwhite.hpp>
#include <ql/models/shortrate/onefactormodels/vasicek.hpp>
#include <ql/models/shortrate/twofactormodels/g2.hpp>
#include <ql/pricingengines/swap/discountingswapengine.hpp>
#include <ql/pricingengines/swaption/g2swaptionengine.hpp>
#include <ql/pricingengines/swaption/gaussian1dswaptionengine.hpp>
#include <ql/pricingengines/swaption/jamshidianswaptionengine.hpp>
#include <ql/pricingengines/swaption/treeswaptionengine.hpp>
#include <ql/quotes/simplequote.hpp>
#include <ql/settings.hpp>
#include <ql/time/daycounters/actual360.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <ql/time/daycounters/thirty360.hpp>
#include <boost/math/distributions/non_central_chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>

using namespace QuantLib;
using namespace selvarant_test;

namespace {

    //! co-terminal swaptions 1x5 ... 5x1 on a Euribor 6M fixed fixingDays before the swap's start
    std::vector<boost::shared_ptr<CalibrationHelper> > coterminal(
        const Handle<YieldTermStructure>& h,
        const std::vector<Volatility>& vols,
        const boost::shared_ptr<PricingEngine>& engine = {},
        Natural fixingDays = 2,
        Real strike = Null<Real>(),
        VolatilityType type = ShiftedLognormal) {
        const auto index = boost::make_shared<IborIndex>("Euribor6M", 6 * Months, fixingDays, EURCurrency(), TARGET(),
                                                         ModifiedFollowing, true, Actual360(), h);
        std::vector<boost::shared_ptr<CalibrationHelper> > out;
        for (Integer i = 0; i < 5; ++i) {
            auto helper = boost::make_shared<SwaptionHelper>(
                (i + 1) * Years, (5 - i) * Years, Handle<Quote>(boost::make_shared<SimpleQuote>(vols[i])),
                index, 1 * Years, Thirty360(Thirty360::BondBasis), Actual360(), h,
                BlackCalibrationHelper::RelativePriceError, strike, 1.0, type);
            if (engine)
                helper->setPricingEngine(engine);
            out.push_back(helper);
        }
        return out;
    }

    // the co-terminal swaptions of QuantLib's cached Hull-White calibration
    struct Market {
        explicit Market(Date today = Date(15, February, 2002)) : saved(Settings::instance().evaluationDate()) {
            Settings::instance().evaluationDate() = today;
        }
        ~Market() { Settings::instance().evaluationDate() = saved; }

        std::vector<boost::shared_ptr<CalibrationHelper> > helpers(
            const Handle<YieldTermStructure>& h,
            const boost::shared_ptr<PricingEngine>& engine = {},
            Natural fixingDays = 2) const {
            return coterminal(h, {0.1148, 0.1108, 0.1070, 0.1021, 0.1000}, engine, fixingDays);
        }

        Date saved;
        boost::shared_ptr<YieldTermStructure> curve =
            boost::make_shared<FlatForward>(Date(19, February, 2002), 0.04875825, Actual365Fixed());
        //! an upward-sloping curve on the same date
        boost::shared_ptr<YieldTermStructure> sloped = [] {
            const Date settlement(19, February, 2002);
            std::vector<Date> dates;
            for (Integer y : {0, 1, 2, 5, 10, 30})
                dates.push_back(settlement + y * Years);
            return boost::make_shared<ZeroCurve>(dates, std::vector<Rate>{0.02, 0.025, 0.032, 0.041, 0.048, 0.052},
                                                 Actual365Fixed());
        }();
    };

    Real modelValue(const boost::shared_ptr<CalibrationHelper>& h, const boost::shared_ptr<PricingEngine>& engine) {
        const auto helper = boost::dynamic_pointer_cast<BlackCalibrationHelper>(h);
        helper->setPricingEngine(engine);
        return helper->modelValue();
    }

}

TEST(AffineSwaptionEngine, EqualsQuantLibJamshidian) {
    const Market market;
    const Handle<YieldTermStructure> h(market.curve);
    const Handle<YieldTermStructure> sh(market.sloped);
    const auto hw = boost::make_shared<HullWhite1Factor_Model>("HW", market.curve, ConstantParameter(0.05, NoConstraint()),
                                                               ConstantParameter(0.006, NoConstraint()));
    const auto hwSloped = boost::make_shared<HullWhite1Factor_Model>(
        "HW", market.sloped, ConstantParameter(0.1, NoConstraint()), ConstantParameter(0.012, NoConstraint()));
    const auto vasicek = boost::make_shared<Vasicek1F_Model>("V", 0.04, 0.2, 0.05, 0.01);
    const auto cir = boost::make_shared<CIR1F_Model>("C", 0.04, 0.2, 0.05, 0.05);
    const Handle<YieldTermStructure> vh(vasicek->model_yieldcurve()), ch(cir->model_yieldcurve());
    struct Case {
        boost::shared_ptr<OneFactorAffineModelExt> ours;
        boost::shared_ptr<OneFactorAffineModel> ql;
        Handle<YieldTermStructure> curve;
        Natural fixingDays;
        Real tolerance;
    };
    // CIR's bond options agree with a high-precision closed form to 1e-12; QuantLib's non-central
    // chi-square distribution, which its options use, is good to about 1e-9. QuantLib's Vasicek and
    // CIR bond options take no start, so that its Jamshidian values a swap as if it started at the
    // exercise: theirs start there (an index fixed on the swap's start), where that is exact
    for (const Case& c : {Case{hw, boost::make_shared<HullWhite>(h, 0.05, 0.006), h, 2, 1e-10},
                          Case{hwSloped, boost::make_shared<HullWhite>(sh, 0.1, 0.012), sh, 2, 1e-10},
                          Case{vasicek, boost::make_shared<Vasicek>(0.04, 0.2, 0.05, 0.01), vh, 0, 1e-10},
                          Case{cir, boost::make_shared<CoxIngersollRoss>(0.04, 0.05, 0.2, 0.05), ch, 0, 1e-8}})
        for (const auto& helper : market.helpers(c.curve, {}, c.fixingDays)) {
            const Real expected = modelValue(helper, boost::make_shared<JamshidianSwaptionEngine>(c.ql, c.curve));
            EXPECT_NEAR(modelValue(helper, boost::make_shared<AffineSwaptionEngine>(c.ours, c.curve)), expected,
                        c.tolerance * expected);
        }
}

namespace {

    //! the integral of f over [lo, hi] by Gauss-Legendre on 8 panels
    Real gaussLegendre(const std::function<Real(Real)>& f, Real lo, Real hi) {
        static const GaussLegendreIntegration rule(40);
        const Size panels = 8;
        const Real width = (hi - lo) / panels;
        Real total = 0.0;
        for (Size i = 0; i < panels; ++i) {
            const Real left = lo + i * width;
            total += 0.5 * width * rule([&](Real x) { return f(left + 0.5 * width * (x + 1.0)); });
        }
        return total;
    }

    //! the short rate at an expiry under its forward measure: its density over [lo, hi], beyond which it is nil
    struct ForwardDensity {
        std::function<Real(Real)> density;
        Real lo, hi;
    };

    /* Vasicek: normal, of variance s^2 (1 - e^(-2aT)) / 2a and mean
       r0 e^(-aT) + b (1 - e^(-aT)) - s^2 / a^2 (1 - e^(-aT)) + s^2 / 2a^2 (1 - e^(-2aT)) */
    ForwardDensity vasicekAtExpiry(Real r0, Real a, Real b, Real s, Time T) {
        const Real decay = std::exp(-a * T);
        const Real mean = r0 * decay + b * (1.0 - decay) - s * s / (a * a) * (1.0 - decay) +
                          s * s / (2.0 * a * a) * (1.0 - decay * decay);
        const Real deviation = s * std::sqrt((1.0 - decay * decay) / (2.0 * a));
        const boost::math::normal_distribution<Real> normal(mean, deviation);
        return {[normal](Real r) { return boost::math::pdf(normal, r); }, mean - 14.0 * deviation,
                mean + 14.0 * deviation};
    }

    /* CIR: 2 (rho + psi) r is non-central chi-square of 4 k theta / s^2 degrees and non-centrality
       2 rho^2 r0 e^(hT) / (rho + psi), with h = sqrt(k^2 + 2 s^2), rho = 2h / (s^2 (e^(hT) - 1)),
       psi = (k + h) / s^2 */
    ForwardDensity cirAtExpiry(Real r0, Real k, Real theta, Real s, Time T) {
        // through e^(-hT): at speeds of thousands e^(hT) overflows
        const Real h = std::sqrt(k * k + 2.0 * s * s), decay = std::exp(-h * T), rise = -std::expm1(-h * T);
        const Real rho = 2.0 * h * decay / (s * s * rise), psi = (k + h) / (s * s);
        const Real scale = 2.0 * (rho + psi);
        const Real c = 2.0 * h / (s * s * rise);
        const boost::math::non_central_chi_squared_distribution<Real> chi2(
            4.0 * k * theta / (s * s), 2.0 * c * c * decay * r0 / (rho + psi));
        const Real mean = boost::math::mean(chi2) / scale, deviation = boost::math::standard_deviation(chi2) / scale;
        return {[chi2, scale](Real r) { return scale * boost::math::pdf(chi2, scale * r); },
                std::max(mean - 14.0 * deviation, 0.0), mean + 14.0 * deviation};
    }

    /* a swaption as P(0, T) E^T[(+-(sum_i c_i P(T, t_i) - N P(T, start)))^+] over the short rate at the
       expiry, split at the exercise boundary; the bonds are the model's own, from r0 today */
    Real expectedExercise(const boost::shared_ptr<CalibrationHelper>& h,
                          const OneFactorAffineModelExt& model,
                          Rate r0,
                          const YieldTermStructure& curve,
                          const std::function<ForwardDensity(Time)>& atExpiry) {
        const auto helper = boost::dynamic_pointer_cast<SwaptionHelper>(h);
        const auto swap = helper->underlyingSwap();
        const DayCounter dc = curve.dayCounter();
        const Date today = curve.referenceDate();
        const Time T = dc.yearFraction(today, helper->swaption()->exercise()->date(0));
        const Time start = dc.yearFraction(today, swap->startDate());
        const Real sign = swap->type() == Swap::Receiver ? 1.0 : -1.0;
        const Leg& leg = swap->fixedLeg();
        const auto exercise = [&](Rate r) {
            Real value = swap->nominal() * (model.discountBond(T, dc.yearFraction(today, leg.back()->date()), r) -
                                            model.discountBond(T, start, r));
            for (const auto& c : leg)
                value += c->amount() * model.discountBond(T, dc.yearFraction(today, c->date()), r);
            return value;
        };
        const ForwardDensity rate = atExpiry(T);
        const auto integrand = [&](Rate r) { return std::max(sign * exercise(r), 0.0) * rate.density(r); };
        Real boundary = rate.lo;
        if (exercise(rate.lo) * exercise(rate.hi) < 0.0)
            boundary = Brent().solve(exercise, 1e-15, 0.5 * (rate.lo + rate.hi), rate.lo, rate.hi);
        return model.discountBond(0.0, T, r0) * (gaussLegendre(integrand, rate.lo, boundary) +
                                    gaussLegendre(integrand, boundary, rate.hi));
    }

}

TEST(AffineSwaptionEngine, ExactForASwapStartingAfterItsExercise) {
    /* The swaps start two days after their exercise: valued as if their nominal were paid at the
       exercise, at-the-money receivers were 1.7% low at (0.1, 0.01), half their value at (0.5, 5e-4)
       and 0 on CIR at sigma 1e-5. The reference integrates the exercise value over the short rate
       at expiry, whose density is checked on a bond. Receivers at the money, payers at 6%. */
    const Market market(Date(15, January, 2024));
    struct Case {
        std::string model;
        Real r0, speed, level, sigma;
    };
    for (const Case& c : {Case{"Vasicek", 0.03, 0.1, 0.03, 0.01}, Case{"Vasicek", 0.03, 0.5, 0.03, 5e-4},
                          Case{"Vasicek", 0.04, 0.2, 0.05, 0.01}, Case{"Vasicek", 0.03, 2.0, 0.03, 0.02},
                          Case{"CIR", 0.04, 0.2, 0.05, 0.05}, Case{"CIR", 0.03, 0.5, 0.03, 0.01},
                          Case{"CIR", 0.03, 0.1, 0.03, 1e-5}}) {
        boost::shared_ptr<ConstantShortRateModel> model;
        std::function<ForwardDensity(Time)> atExpiry;
        if (c.model == "Vasicek") {
            model = boost::make_shared<Vasicek1F_Model>("V", c.r0, c.speed, c.level, c.sigma);
            atExpiry = [&](Time T) { return vasicekAtExpiry(c.r0, c.speed, c.level, c.sigma, T); };
        } else {
            model = boost::make_shared<CIR1F_Model>("C", c.r0, c.speed, c.level, c.sigma);
            atExpiry = [&](Time T) { return cirAtExpiry(c.r0, c.speed, c.level, c.sigma, T); };
        }
        const auto curve = model->model_yieldcurve();
        const Handle<YieldTermStructure> h(curve);
        // the density integrates the bond to 10 years back to today's
        const ForwardDensity at5y = atExpiry(5.0);
        const Real bond = gaussLegendre([&](Rate r) { return model->discountBond(5.0, 10.0, r) * at5y.density(r); },
                                        at5y.lo, at5y.hi);
        EXPECT_NEAR(model->discountBond(0.0, 5.0, c.r0) * bond, model->discountBond(0.0, 10.0, c.r0), 1e-10) << c.model << " " << c.sigma;
        for (Real strike : std::vector<Real>{Null<Real>(), 0.06})
            for (const auto& helper : coterminal(h, {0.2, 0.2, 0.2, 0.2, 0.2}, {}, 2, strike)) {
                const Real expected = expectedExercise(helper, *model, c.r0, *curve, atExpiry);
                // the engine solves for the critical rate to 1e-8, as QuantLib's does: about 2e-9 of value
                EXPECT_NEAR(modelValue(helper, boost::make_shared<AffineSwaptionEngine>(model, h)), expected,
                            2e-5 * expected + 1e-10)
                    << c.model << " (" << c.speed << ", " << c.sigma << ") strike " << strike;
            }
    }
}

TEST(AffineSwaptionEngine, ExactWhereTheExerciseIsAlmostCertain) {
    /* Speeds of hundreds and beyond, with swaptions far from the money: the critical rate lies
       below -1e5, where the bonds' strikes reach 1e300 or overflow. The search for it failed, or
       an in-the-money payer's puts, each about its strike, summed to noise (1e150, or -0.31 for
       0.0087). The helpers' quotes are on a flat curve of their own, which sets their strikes:
       receivers at the money, payers at the strike given, on the models' curves at r0 or 3%. */
    const Market market(Date(15, January, 2024));
    const auto flat = [](Rate r) {
        return Handle<YieldTermStructure>(boost::make_shared<FlatForward>(Date(17, January, 2024), r, Actual365Fixed()));
    };
    struct Case {
        std::string model;
        Real r0, speed, level, sigma;
        Rate quotes, strike;
    };
    // CIR on its Feller bound, its rates near 0: its rates' floor decides
    for (const Case& c : {Case{"CIR", 0.005, 2462.81, 1.59825e-6, 0.0887168, -0.01, -0.005},
                          Case{"Vasicek", 0.005, 10.0, 1.59825e-6, 0.0887168, -0.01, -0.005},
                          Case{"Vasicek", 0.005, 2462.81, 1.59825e-6, 0.0887168, -0.01, -0.005},
                          Case{"Vasicek", 0.005, 1e7, 1.59825e-6, 0.0887168, -0.01, -0.005},
                          Case{"Vasicek", 0.02, 1000.0, 0.1, 0.01, 0.15, 0.10},
                          Case{"Vasicek", 0.02, 1000.0, 0.1, 0.01, -0.03, -0.02},
                          Case{"HW", 0.03, 1000.0, 0.0, 0.01, -0.03, -0.02},
                          Case{"HW", 0.03, 1e5, 0.0, 0.01, -0.03, -0.02},
                          Case{"HW", 0.03, 300.0, 0.0, 0.5, 0.15, 0.10}}) {
        const Handle<YieldTermStructure> quoted = flat(c.quotes), own = flat(c.r0);
        boost::shared_ptr<OneFactorAffineModelExt> model;
        std::function<ForwardDensity(Time)> atExpiry;
        if (c.model == "Vasicek") {
            model = boost::make_shared<Vasicek1F_Model>("V", c.r0, c.speed, c.level, c.sigma);
            atExpiry = [&](Time T) { return vasicekAtExpiry(c.r0, c.speed, c.level, c.sigma, T); };
        } else if (c.model == "CIR") {
            model = boost::make_shared<CIR1F_Model>("C", c.r0, c.speed, c.level, c.sigma);
            atExpiry = [&](Time T) { return cirAtExpiry(c.r0, c.speed, c.level, c.sigma, T); };
        } else {
            model = boost::make_shared<HullWhite1Factor_Model>(
                "HW", *own, ConstantParameter(c.speed, PositiveConstraint()),
                ConstantParameter(c.sigma, PositiveConstraint()));
            // under the measure of the bond to T, normal about the flat curve's forward rate
            atExpiry = [&](Time T) {
                const Real deviation = c.sigma * std::sqrt(-std::expm1(-2.0 * c.speed * T) / (2.0 * c.speed));
                const boost::math::normal_distribution<Real> normal(c.r0, deviation);
                return ForwardDensity{[normal](Real r) { return boost::math::pdf(normal, r); },
                                      c.r0 - 14.0 * deviation, c.r0 + 14.0 * deviation};
            };
        }
        const auto engine = boost::make_shared<AffineSwaptionEngine>(model, quoted);
        for (Real strike : std::vector<Real>{Null<Real>(), c.strike})
            for (const auto& helper : coterminal(quoted, {0.01, 0.01, 0.01, 0.01, 0.01}, {}, 2, strike, Normal)) {
                const Real expected = expectedExercise(helper, *model, c.r0, **quoted, atExpiry);
                // the reference's density stops 14 deviations out: of CIR's near-exponential, e^-15 of its mass
                EXPECT_NEAR(modelValue(helper, engine), expected, 1e-6 * std::fabs(expected) + 1e-14)
                    << c.model << " at " << c.speed << ", quotes at " << c.quotes << ", strike " << strike;
            }
    }
}

TEST(AffineSwaptionEngine, AnExerciseCertainOnAPiecewiseHullWhiteIsItsForwardSwap) {
    /* Speeds of 1e5 and more with volatilities stepping at 2 and 4 years, on an upward curve: at
       every rate the model reaches, a payer struck at -2% is exercised and a receiver at the money of
       a -3% curve is not. The payer against its swap on the curve by QuantLib's discounting engine
       (its fixed leg, paid, signed), the floating leg worth the bonds to its start and end. */
    const Market market;
    const Handle<YieldTermStructure> h(market.sloped);
    const std::vector<Time> ends = {2.0, 4.0, 100.0};
    auto piecewise = [&](const std::vector<Real>& values) {
        PiecewiseConstantParameter2 p(ends);
        for (Size i = 0; i < values.size(); ++i)
            p.setParam(i, values[i]);
        return p;
    };
    const auto model = boost::make_shared<HullWhite1Factor_Model>("HW", market.sloped, piecewise({1e5, 3e5, 2e5}),
                                                                  piecewise({0.01, 0.03, 0.02}));
    const auto engine = boost::make_shared<AffineSwaptionEngine>(model, h);
    const Handle<YieldTermStructure> quoted(
        boost::make_shared<FlatForward>(market.sloped->referenceDate(), -0.03, Actual365Fixed()));
    for (Real strike : std::vector<Real>{Null<Real>(), -0.02})
        for (const auto& helper : coterminal(quoted, {0.01, 0.01, 0.01, 0.01, 0.01}, {}, 2, strike, Normal)) {
            const auto swap = boost::dynamic_pointer_cast<SwaptionHelper>(helper)->underlyingSwap();
            VanillaSwap onCurve = *swap;
            onCurve.setPricingEngine(boost::make_shared<DiscountingSwapEngine>(h));
            const Real expected =
                swap->type() == Swap::Receiver
                    ? 0.0
                    : swap->nominal() * (h->discount(swap->startDate()) - h->discount(swap->maturityDate())) +
                          onCurve.fixedLegNPV();
            EXPECT_NEAR(modelValue(helper, engine), expected, 1e-12) << "strike " << strike;
        }
}

TEST(AffineSwaptionEngine, PiecewiseHullWhiteEqualsQuantLibGsr) {
    const Market market;
    const Handle<YieldTermStructure> h(market.sloped);
    // steps at 2y and 4y, whole days so that both models see the same times
    const Date settlement = market.sloped->referenceDate();
    const std::vector<Date> steps = {settlement + 730, settlement + 1461};
    const std::vector<Time> ends = {730 / 365.0, 1461 / 365.0, 100.0};
    auto piecewise = [&](const std::vector<Real>& values) {
        PiecewiseConstantParameter2 p(ends);
        for (Size i = 0; i < values.size(); ++i)
            p.setParam(i, values[i]);
        return p;
    };
    // QuantLib's integral engine and its own Jamshidian engine part by 5e-4 on the
    // 1y into 5y swaption already with constant parameters: the 2y to 5y expiries are compared
    const auto helpers = market.helpers(h);
    struct Case { std::vector<Real> sigma, a; };
    for (const Case& c : {Case{{0.006, 0.012, 0.009}, {0.05, 0.05, 0.05}},
                          Case{{0.01, 0.005, 0.008}, {0.02, 0.3, 0.1}}}) {
        const auto ours = boost::make_shared<HullWhite1Factor_Model>("HW", market.sloped, piecewise(c.a),
                                                                     piecewise(c.sigma));
        const auto ql = boost::make_shared<Gsr>(h, steps, c.sigma, c.a);
        for (Size i = 1; i < helpers.size(); ++i) {
            const Real expected = modelValue(helpers[i], boost::make_shared<Gaussian1dSwaptionEngine>(ql, 1024, 10.0));
            EXPECT_NEAR(modelValue(helpers[i], boost::make_shared<AffineSwaptionEngine>(ours, h)), expected,
                        2e-5 * expected)
                << i;
        }
    }
}

TEST(TwoFactorSwaptionEngine, EqualsQuantLibG2Engine) {
    const Market market;
    for (const auto& curve : {market.curve, market.sloped}) {
        const Handle<YieldTermStructure> h(curve);
        const auto ours = boost::make_shared<G2Ext_Model>("G2", curve, 0.05, 0.007, 0.3, 0.009, -0.6);
        const auto ql = boost::make_shared<G2>(h, 0.05, 0.007, 0.3, 0.009, -0.6);
        for (const auto& helper : market.helpers(h)) {
            const Real expected = modelValue(helper, boost::make_shared<G2SwaptionEngine>(ql, 3.0, 20));
            EXPECT_NEAR(modelValue(helper, boost::make_shared<TwoFactorSwaptionEngine>(ours, h, 3.0, 20)), expected,
                        1e-10 * expected + 1e-13);
        }
        // a spread on the floating leg, which both move into the fixed rate; none, and either sign
        const auto index = boost::make_shared<Euribor6M>(h);
        for (Spread spread : {0.0, 0.004, -0.006}) {
            Swaption swaption(MakeVanillaSwap(5 * Years, index, 0.05, 3 * Years).withFloatingLegSpread(spread),
                              boost::make_shared<EuropeanExercise>(index->fixingCalendar().advance(
                                  Settings::instance().evaluationDate(), 3 * Years)));
            swaption.setPricingEngine(boost::make_shared<G2SwaptionEngine>(ql, 3.0, 20));
            const Real expected = swaption.NPV();
            swaption.setPricingEngine(boost::make_shared<TwoFactorSwaptionEngine>(ours, h, 3.0, 20));
            EXPECT_NEAR(swaption.NPV(), expected, 1e-10 * expected) << spread;
        }
    }
}

/* An engine keeps a swaption's times between pricings: after the evaluation date moved a curve
   dated by it, or the engine's curve was relinked to another day counter (or one of the same name
   that counts otherwise), one engine prices the swaption as a new one does, and otherwise than
   before the move. */
TEST(SwaptionEngines, ReadTheSwaptionsTimesAgainWhereTheCurveMoved) {
    const Market market(Date(15, January, 2024));
    const auto floating = boost::make_shared<FlatForward>(0, TARGET(), 0.03, Actual365Fixed());
    RelinkableHandle<YieldTermStructure> h(floating);
    const auto index = boost::make_shared<Euribor6M>(h);
    Swaption swaption(MakeVanillaSwap(5 * Years, index, 0.03, 2 * Years),
                      boost::make_shared<EuropeanExercise>(Date(15, January, 2026)));
    const auto hw = boost::make_shared<HullWhite1Factor_Model>("HW", floating, ConstantParameter(0.05, NoConstraint()),
                                                               ConstantParameter(0.01, NoConstraint()));
    const auto g2 = boost::make_shared<G2Ext_Model>("G2", floating, 0.05, 0.007, 0.3, 0.009, -0.6);
    const std::vector<std::pair<std::string, std::function<boost::shared_ptr<PricingEngine>()> > > engines = {
        {"Jamshidian", [&]() { return boost::make_shared<AffineSwaptionEngine>(hw, h); }},
        {"two-factor", [&]() { return boost::make_shared<TwoFactorSwaptionEngine>(g2, h, 3.0, 20); }},
        {"two-factor accurate", [&]() { return boost::make_shared<TwoFactorSwaptionEngine>(g2, h); }}};
    // each move from the engine's curve on a day counter
    struct Move {
        std::string name;
        DayCounter from;
        std::function<void()> move;
    };
    const Schedule years =
        MakeSchedule().from(Date(15, January, 2024)).to(Date(15, January, 2044)).withFrequency(Annual);
    const auto relink = [&](const DayCounter& dayCounter) {
        return [&h, dayCounter]() { h.linkTo(boost::make_shared<FlatForward>(0, TARGET(), 0.03, dayCounter)); };
    };
    const std::vector<Move> moves = {
        {"evaluation date", Actual365Fixed(), []() { Settings::instance().evaluationDate() = Date(22, January, 2024); }},
        {"day counter", Actual365Fixed(), relink(Actual360())},
        // of the same name, counting by a schedule's periods
        {"day counter of the same name", ActualActual(ActualActual::ISMA),
         relink(ActualActual(ActualActual::ISMA, years))}};
    for (const auto& engine : engines)
        for (const auto& move : moves) {
            Settings::instance().evaluationDate() = Date(15, January, 2024);
            relink(move.from)();
            const auto kept = engine.second();
            swaption.setPricingEngine(kept);
            const Real before = swaption.NPV();
            move.move();
            const Real after = swaption.NPV();
            swaption.setPricingEngine(engine.second());
            EXPECT_NEAR(after, swaption.NPV(), 1e-12 * after) << engine.first << ", " << move.name;
            // the G2 model times the swaption on its own curve, which the relink leaves
            if (engine.first == "Jamshidian" || move.name == "evaluation date")
                EXPECT_GT(std::fabs(after - before), 1e-6 * after) << engine.first << ", " << move.name;
        }
}

TEST(TwoFactorSwaptionEngine, PricesTheLimitAtFullCorrelation) {
    // at |rho| = 1 and a = b the factors move as one (x + y is a Hull-White factor of
    // volatility |sigma + rho eta|): y is a function of x, and the integrand the limit
    // of QuantLib's, which is still defined next to it
    const Market market(Date(15, January, 2024));
    const auto curve = boost::make_shared<FlatForward>(Date(15, January, 2024), 0.03, Actual365Fixed());
    const Handle<YieldTermStructure> h(curve);
    for (Real rho : {-1.0, 1.0}) {
        const auto ours = boost::make_shared<G2Ext_Model>("G2", curve, 0.1, 0.01, 0.1, 0.008, rho);
        const auto near = boost::make_shared<G2>(h, 0.1, 0.01, 0.1, 0.008, rho * (1.0 - 1e-10));
        for (const auto& grid : {std::make_pair(3.0, Size(20)), std::make_pair(10.0, Size(2000))})
            for (const auto& helper : coterminal(h, {0.20, 0.19, 0.18, 0.17, 0.16})) {
                const Real expected =
                    modelValue(helper, boost::make_shared<G2SwaptionEngine>(near, grid.first, grid.second));
                EXPECT_NEAR(modelValue(helper, boost::make_shared<TwoFactorSwaptionEngine>(ours, h, grid.first,
                                                                                            grid.second)),
                            expected, 1e-8 * expected)
                    << rho << " " << grid.second;
            }
    }
}

TEST(TwoFactorSwaptionEngine, AccurateWhereTheIntegrandLiesFarOut) {
    // a volatility of 1.73 with eta 1e-8: the model is Hull-White (a, sigma), whose Jamshidian value
    // is exact (on the swap's own accruals, where the two-factor integral takes the curve's year
    // fractions: 1e-4 apart), while 3 deviations and 20 intervals miss the integrand; elsewhere the
    // reference is QuantLib's integral taken wide and fine
    const Market market(Date(15, January, 2024));
    const Date today(15, January, 2024);
    const auto curve = boost::make_shared<FlatForward>(today, 0.03, Actual365Fixed());
    const Handle<YieldTermStructure> h(curve);
    const std::vector<Volatility> vols{0.20, 0.19, 0.18, 0.17, 0.16};
    const auto vanishing = boost::make_shared<G2Ext_Model>("G2", curve, 1.9e-4, 1.73, 6.1e4, 9.8e-9, -0.45);
    const auto hullWhite = boost::make_shared<HullWhite>(h, 1.9e-4, 1.73);
    Real missed = 0.0;
    for (const auto& helper : coterminal(h, vols)) {
        const Real exact = modelValue(helper, boost::make_shared<JamshidianSwaptionEngine>(hullWhite));
        EXPECT_NEAR(modelValue(helper, boost::make_shared<TwoFactorSwaptionEngine>(vanishing, h)), exact,
                    1e-3 * exact);
        const Real coarse = modelValue(helper, boost::make_shared<TwoFactorSwaptionEngine>(vanishing, h, 3.0, 20));
        missed = std::max(missed, std::fabs(coarse - exact) / exact);
    }
    EXPECT_GT(missed, 0.5);
    for (const auto& p : {std::vector<Real>{0.05, 0.007, 0.3, 0.009, -0.6}, {0.1, 0.03, 0.5, 0.02, 0.4}}) {
        const auto ours = boost::make_shared<G2Ext_Model>("G2", curve, p[0], p[1], p[2], p[3], p[4]);
        const auto ql = boost::make_shared<G2>(h, p[0], p[1], p[2], p[3], p[4]);
        for (const auto& helper : coterminal(h, vols)) {
            const Real expected = modelValue(helper, boost::make_shared<G2SwaptionEngine>(ql, 6.0, 3000));
            EXPECT_NEAR(modelValue(helper, boost::make_shared<TwoFactorSwaptionEngine>(ours, h)), expected,
                        1e-6 * expected)
                << p[1];
        }
    }
}

TEST(TwoFactorSwaptionEngine, ContinuousIntoTheOneFactorLimit) {
    // the README's G2 fit as eta vanishes, at its correlation and near full correlation: G2 becomes
    // Hull-White (a, sigma) on the swaption as the G2 formula reads it (the option ends where the swap
    // starts, the fixed rate accrues over the curve's year fractions), whose exact value is Jamshidian's
    // on that swaption (within 3e-7 of a 30-digit quadrature of the limit). Down to eta 1e-7 the
    // reference is QuantLib's integral taken wide and fine; the calibrator's engine stays QuantLib's formula
    const Market market(Date(15, January, 2024));
    const auto curve = boost::make_shared<FlatForward>(Date(15, January, 2024), 0.03, Actual365Fixed());
    const Handle<YieldTermStructure> h(curve);
    const Real a = 0.030046152343231505, sigma = 0.005735616317612243, b = 0.16438621000314743;
    const auto helpers = coterminal(h, {0.20, 0.19, 0.18, 0.17, 0.16});
    const auto jamshidian = boost::make_shared<JamshidianSwaptionEngine>(boost::make_shared<HullWhite>(h, a, sigma));
    std::vector<Real> limits;
    for (const auto& helper : helpers) {
        const auto swap = boost::dynamic_pointer_cast<SwaptionHelper>(helper)->underlyingSwap();
        const auto read = boost::make_shared<VanillaSwap>(
            swap->type(), swap->nominal(), swap->fixedSchedule(), swap->fixedRate(), curve->dayCounter(),
            swap->floatingSchedule(), swap->iborIndex(), 0.0, swap->floatingDayCount());
        Swaption option(read, boost::make_shared<EuropeanExercise>(swap->startDate()));
        option.setPricingEngine(jamshidian);
        limits.push_back(option.NPV());
    }
    for (Real rho : {-0.75, 0.999})
        for (Real eta : {1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 8.34e-9, 1e-9, 1e-12}) {
            const auto ours = boost::make_shared<G2Ext_Model>("G2", curve, a, sigma, b, eta, rho);
            const auto ql = boost::make_shared<G2>(h, a, sigma, b, eta, rho);
            for (Size k = 0; k < helpers.size(); ++k) {
                const Real coarse = modelValue(helpers[k], boost::make_shared<G2SwaptionEngine>(ql, 3.0, 20));
                EXPECT_NEAR(modelValue(helpers[k], boost::make_shared<TwoFactorSwaptionEngine>(ours, h, 3.0, 20)),
                            coarse, 1e-10 * coarse)
                    << rho << " " << eta << " " << k + 1 << "x" << 5 - k;
                // G2 parts from its limit by about 100 eta of the value here
                const Real expected =
                    eta >= 1e-7 ? modelValue(helpers[k], boost::make_shared<G2SwaptionEngine>(ql, 10.0, 4000))
                                : limits[k];
                EXPECT_NEAR(modelValue(helpers[k], boost::make_shared<TwoFactorSwaptionEngine>(ours, h)), expected,
                            2e-6 * expected)
                    << rho << " " << eta << " " << k + 1 << "x" << 5 - k;
            }
        }
}

TEST(TwoFactorSwaptionEngine, AccurateValueIsFiniteOrRefused) {
    // volatilities of hundreds of percent overflow the integrand: the value is refused, never NaN
    const Market market(Date(15, January, 2024));
    const auto curve = boost::make_shared<FlatForward>(Date(15, January, 2024), 0.03, Actual365Fixed());
    const Handle<YieldTermStructure> h(curve);
    const auto helpers = coterminal(h, {0.20, 0.19, 0.18, 0.17, 0.16});
    Size refused = 0;
    for (Real sigma : {1.0, 2.72, 4.0, 8.0})
        for (Real eta : {0.5, 5.0, 8.0})
            for (Real b : {0.01, 0.113})
                for (Real rho : {-0.5, 0.5}) {
                    const auto model = boost::make_shared<G2Ext_Model>("G2", curve, 1e-9, sigma, b, eta, rho);
                    for (const auto& helper : helpers) {
                        try {
                            const Real value = modelValue(helper, boost::make_shared<TwoFactorSwaptionEngine>(model, h));
                            EXPECT_TRUE(std::isfinite(value)) << sigma << " " << eta << " " << b << " " << rho;
                        } catch (const Error&) {
                            ++refused;
                        }
                    }
                }
    EXPECT_GT(refused, 0U);
}

TEST(ModelCalibrator, G2CalibratesAtFullCorrelation) {
    // the README's market; QuantLib's own engine is NaN at |rho| = 1 and a = b, and is
    // calibrated next to it
    const Market market(Date(15, January, 2024));
    const auto curve = boost::make_shared<FlatForward>(Date(15, January, 2024), 0.03, Actual365Fixed());
    const Handle<YieldTermStructure> h(curve);
    const std::vector<Volatility> vols = {0.20, 0.19, 0.18, 0.17, 0.16};
    const EndCriteria criteria(400, 100, 1e-8, 1e-8, 1e-8);
    const auto cost = [](const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) {
        Real sum = 0.0;
        for (const auto& helper : helpers)
            sum += std::pow(helper->calibrationError(), 2);
        return sum;
    };
    for (Real rho : {-1.0, 1.0}) {
        const auto ours = boost::make_shared<G2Ext_Model>("G2", curve, 0.1, 0.01, 0.1, 0.008, rho);
        const auto helpers = coterminal(h, vols);
        LevenbergMarquardt method;
        const std::vector<Real> result = ModelCalibrator().calibrate_model(ours, helpers, method, criteria);
        const auto ql = boost::make_shared<G2>(h, 0.1, 0.01, 0.1, 0.008, rho * (1.0 - 1e-6));
        const auto theirs = coterminal(h, vols, boost::make_shared<G2SwaptionEngine>(ql, 3.0, 20));
        ql->calibrate(theirs, method, criteria, Constraint(), {}, {false, false, false, false, true});
        EXPECT_NE(result, (std::vector<Real>{0.1, 0.01, 0.1, 0.008})) << rho;
        // the 5x1's integral over 3 deviations misses 1.3% of its market value here: both fits
        // are costed on the model's accurate pricing (the closed form of the one-factor limit)
        const Array p = ql->params();
        const auto atTheirs = boost::make_shared<G2Ext_Model>("G2", curve, p[0], p[1], p[2], p[3], rho);
        for (const auto& helper : theirs)
            boost::dynamic_pointer_cast<BlackCalibrationHelper>(helper)->setPricingEngine(
                boost::make_shared<TwoFactorSwaptionEngine>(atTheirs, h));
        EXPECT_LE(cost(helpers), cost(theirs) * (1.0 + 1e-3)) << rho;
    }
}

TEST(ModelCalibrator, NonFiniteCostFailsNamingTheHelper) {
    // a helper whose model value is NaN: an optimiser would stop at once, as if converged
    struct NanHelper : BlackCalibrationHelper {
        NanHelper() : BlackCalibrationHelper(Handle<Quote>(boost::make_shared<SimpleQuote>(0.2))) {}
        void addTimesTo(std::list<Time>&) const override {}
        Real modelValue() const override { return std::nan(""); }
        Real blackPrice(Volatility) const override { return 0.01; }
    };
    const Market market;
    const Handle<YieldTermStructure> h(market.curve);
    auto helpers = market.helpers(h);
    helpers.insert(helpers.begin() + 2, boost::make_shared<NanHelper>());
    const auto hw = boost::make_shared<HullWhite1Factor_Model>("HW", market.curve, ConstantParameter(0.1, PositiveConstraint()),
                                                               ConstantParameter(0.01, PositiveConstraint()));
    LevenbergMarquardt method;
    const EndCriteria criteria(400, 100, 1e-8, 1e-8, 1e-8);
    EXPECT_EQ(failure([&] { ModelCalibrator().calibrate_model(hw, helpers, method, criteria); }),
              "HW: the calibration cost is not finite: helper 3 errs by nan at [ 0.1; 0.01 ]");
    EXPECT_EQ(hw->para_alpha(), std::vector<Real>{0.1});
    EXPECT_EQ(hw->para_sigma(), std::vector<Real>{0.01});
}

TEST(ModelCalibrator, HullWhiteMatchesQuantLibCalibration) {
    const Market market;
    const Handle<YieldTermStructure> h(market.curve);
    const auto ql = boost::make_shared<HullWhite>(h);
    LevenbergMarquardt method(1e-8, 1e-8, 1e-8);
    const EndCriteria criteria(10000, 100, 1e-6, 1e-8, 1e-8);
    ql->calibrate(market.helpers(h, boost::make_shared<JamshidianSwaptionEngine>(ql)), method, criteria);

    const auto hw = boost::make_shared<HullWhite1Factor_Model>("HW", market.curve, ConstantParameter(0.1, PositiveConstraint()),
                                                               ConstantParameter(0.01, PositiveConstraint()));
    const TimeGridExt grid(5.0, 60);
    hw->set_timeGrid(grid);
    hw->set_array(grid);
    const std::vector<Real> result = ModelCalibrator().calibrate_model(hw, market.helpers(h), method, criteria);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_NEAR(result[0], ql->params()[0], 1e-4 * ql->params()[0]);
    EXPECT_NEAR(result[1], ql->params()[1], 1e-4 * ql->params()[1]);
    EXPECT_EQ(result, (std::vector<Real>{hw->para_alpha()[0], hw->para_sigma()[0]}));

    // the step follows the calibrated parameters
    HullWhite1Factor_Model fresh("HW", market.curve, ConstantParameter(result[0], NoConstraint()),
                                       ConstantParameter(result[1], NoConstraint()));
    fresh.set_timeGrid(grid);
    fresh.set_array(grid);
    const std::vector<Real> z(60, 0.7);
    EXPECT_EQ(evolveOnce(*hw, grid, z), evolveOnce(fresh, grid, z));
}

namespace {

    //! a swaption helper that counts its errors and the Black pricings its implied-volatility solves make
    class CountingHelper : public SwaptionHelper {
      public:
        using SwaptionHelper::SwaptionHelper;
        Real calibrationError() override {
            ++errors;
            return SwaptionHelper::calibrationError();
        }
        Real blackPrice(Volatility volatility) const override {
            ++blackPricings;
            return SwaptionHelper::blackPrice(volatility);
        }
        Size errors = 0;
        mutable Size blackPricings = 0;
    };

    struct Counts {
        Size errors = 0, blackPricings = 0;
    };

    //! ten co-terminal swaptions into 11 years at 20% with implied-volatility errors, and their counts so far
    struct CountedMarket {
        explicit CountedMarket(const Handle<YieldTermStructure>& h) {
            const auto index = boost::make_shared<Euribor6M>(h);
            for (Integer e = 1; e <= 10; ++e) {
                counted.push_back(boost::make_shared<CountingHelper>(
                    e * Years, (11 - e) * Years, Handle<Quote>(boost::make_shared<SimpleQuote>(0.2)),
                    index, 1 * Years, Thirty360(Thirty360::BondBasis), Actual360(), h,
                    BlackCalibrationHelper::ImpliedVolError));
                helpers.push_back(counted.back());
            }
        }
        Counts counts() const {
            Counts c;
            for (const auto& h : counted) {
                c.errors += h->errors;
                c.blackPricings += h->blackPricings;
            }
            return c;
        }
        std::vector<boost::shared_ptr<CountingHelper> > counted;
        std::vector<boost::shared_ptr<CalibrationHelper> > helpers;
    };

}

/* An implied-volatility calibration prices within 1.25 times QuantLib's
   helper errors and 1.2 times its Black pricings (its implied-volatility
   solves' work) from the same start, the call from its fit that verifies it
   included, to a cost no higher than QuantLib's.
   A derived helper is priced through itself, as here; QuantLib's own is
   priced directly, its solves on the formula. */
TEST(ModelCalibrator, ImpliedVolatilityCalibrationCountsItsWork) {
    const Market market;
    const Handle<YieldTermStructure> h(market.curve);
    LevenbergMarquardt method(1e-8, 1e-8, 1e-8);
    const EndCriteria criteria(500, 100, 1e-8, 1e-8, 1e-8);
    const auto cost = [](const CountedMarket& m) {
        Real sum = 0.0;
        for (const auto& helper : m.helpers)
            sum += helper->calibrationError() * helper->calibrationError();
        return sum;
    };

    const CountedMarket theirs(h);
    const auto ql = boost::make_shared<HullWhite>(h, 0.1, 0.01);
    for (const auto& helper : theirs.counted)
        helper->setPricingEngine(boost::make_shared<JamshidianSwaptionEngine>(ql));
    ql->calibrate(theirs.helpers, method, criteria);
    const Counts quantlib = theirs.counts();

    const CountedMarket ours(h);
    const auto hw = boost::make_shared<HullWhite1Factor_Model>("HW", market.curve, ConstantParameter(0.1, NoConstraint()),
                                                               ConstantParameter(0.01, NoConstraint()));
    ModelCalibrator().calibrate_model(hw, ours.helpers, method, criteria);
    const Counts calibrator = ours.counts();

    EXPECT_LE(cost(ours), (1.0 + 1e-3) * cost(theirs));
    // 650 and 6465 against QuantLib's 590 and 6090 when written, 710 and 7083 since a call from the fit verifies it
    EXPECT_LE(calibrator.errors, 5 * quantlib.errors / 4) << quantlib.errors;
    EXPECT_LE(calibrator.blackPricings, 6 * quantlib.blackPricings / 5) << quantlib.blackPricings;
}

/* G2 on swaptions 1M to 12M into a year at 20%, flat 3%: the fit ends with
   b vanished on its bound. The fit of the others with b held, from a fit a
   round's own such fit ended at, ran again to no gain, and refit starts of
   a point the rounds had left were tried beside the new point's: the rounds
   ran out unsettled, and the refit on the accurate pricing tried them all
   again. The calibration settles within 1.07 times the helper errors it
   makes (the last count written below), below QuantLib's cost from the same
   start (on its integral 6 deviations wide in 400 intervals). */
TEST(ModelCalibrator, G2OnItsBoundTriesNoRefitStartTwice) {
    const Date today(15, January, 2024);
    const Market market(today);
    const Handle<YieldTermStructure> h(boost::make_shared<FlatForward>(today, 0.03, Actual365Fixed()));
    const auto index = boost::make_shared<Euribor6M>(h);
    const auto swaptions = [&](const boost::shared_ptr<PricingEngine>& engine) {
        std::vector<boost::shared_ptr<CountingHelper> > out;
        for (Integer m : {1, 3, 6, 9, 12}) {
            out.push_back(boost::make_shared<CountingHelper>(m * Months, 1 * Years,
                                                             Handle<Quote>(boost::make_shared<SimpleQuote>(0.2)), index,
                                                             1 * Years, Thirty360(Thirty360::BondBasis), Actual360(), h));
            if (engine)
                out.back()->setPricingEngine(engine);
        }
        return out;
    };
    const auto cost = [](const std::vector<boost::shared_ptr<CountingHelper> >& hs) {
        Real sum = 0.0;
        for (const auto& helper : hs)
            sum += std::pow(helper->calibrationError(), 2);
        return sum;
    };
    LevenbergMarquardt method(1e-8, 1e-8, 1e-8);
    const EndCriteria criteria(1000, 100, 1e-8, 1e-8, 1e-8);

    const auto ql = boost::make_shared<G2>(h, 0.05, 0.01, 0.3, 0.01, -0.5);
    const auto theirs = swaptions(boost::make_shared<G2SwaptionEngine>(ql, 3.0, 20));
    ql->calibrate({theirs.begin(), theirs.end()}, method, criteria, Constraint(), {}, {false, false, false, false, true});
    const auto fine = swaptions(boost::make_shared<G2SwaptionEngine>(ql, 6.0, 400));

    const auto ours = swaptions({});
    const auto g2 = boost::make_shared<G2Ext_Model>("G2", h.currentLink(), 0.05, 0.01, 0.3, 0.01, -0.5);
    ModelCalibrator().calibrate_model(g2, {ours.begin(), ours.end()}, method, criteria);
    Size errors = 0;
    for (const auto& helper : ours)
        errors += helper->errors;
    /* 0.0013985 against QuantLib's 0.0086 from the same start; 7945 errors when written, 12475 before, 9655
       since a fit is refitted from the start's values of the parameters it moved far (two short rounds),
       10825 since the exercise boundary is solved to its digits (a third fewer instructions, another path),
       12085 since the accurate refit is made again with the vanished b held first (no refit start twice), 27305
       since the fit is verified by a call from it, and the calls go on from two ends a little lower */
    EXPECT_LE(cost(ours), cost(fine));
    EXPECT_LE(errors, 28670u);
}

TEST(ModelCalibrator, G2RepricesAsWellAsQuantLib) {
    const Market market;
    const Handle<YieldTermStructure> h(market.curve);
    LevenbergMarquardt method(1e-8, 1e-8, 1e-8);
    const EndCriteria criteria(10000, 100, 1e-6, 1e-8, 1e-8);
    const auto ql = boost::make_shared<G2>(h, 0.1, 0.01, 0.1, 0.01, -0.75);
    const auto qlHelpers = market.helpers(h, boost::make_shared<G2SwaptionEngine>(ql, 3.0, 20));
    ql->calibrate(qlHelpers, method, criteria, Constraint(), {}, {false, false, false, false, true});

    const auto g2 = boost::make_shared<G2Ext_Model>("G2", market.curve, 0.1, 0.01, 0.1, 0.01, -0.75);
    const auto helpers = market.helpers(h);
    const std::vector<Real> result = ModelCalibrator().calibrate_model(g2, helpers, method, criteria);
    EXPECT_EQ(result, g2->params());
    /* the helpers keep the accurate pricing, QuantLib's integral 6 deviations wide in 400 intervals at
       the fit, on which the fit costs no more than QuantLib's own */
    const auto fine = [](const boost::shared_ptr<G2>& model) {
        return boost::make_shared<G2SwaptionEngine>(model, 6.0, 400);
    };
    const auto check = boost::make_shared<G2>(h, result[0], result[1], result[2], result[3], -0.75);
    Real ours = 0.0, theirs = 0.0;
    for (Size i = 0; i < helpers.size(); ++i) {
        const Real calibrated = boost::dynamic_pointer_cast<BlackCalibrationHelper>(helpers[i])->modelValue();
        ours += std::pow(helpers[i]->calibrationError(), 2);
        EXPECT_NEAR(modelValue(helpers[i], fine(check)), calibrated, 1e-7 * calibrated + 1e-13);
        modelValue(qlHelpers[i], fine(ql));
        theirs += std::pow(qlHelpers[i]->calibrationError(), 2);
    }
    EXPECT_LE(ours, theirs * (1.0 + 1e-6));
}

TEST(ModelCalibrator, ValuesTheModelRefusesAreInfeasibleAsInQuantLib) {
    // the README's market: a flat 3% curve, co-terminal swaptions at 20% ... 16%
    const Market market(Date(15, January, 2024));
    const auto curve = boost::make_shared<FlatForward>(Date(15, January, 2024), 0.03, Actual365Fixed());
    const Handle<YieldTermStructure> h(curve);
    const std::vector<Volatility> vols = {0.20, 0.19, 0.18, 0.17, 0.16};
    const auto free = [](Real value) { return ConstantParameter(value, NoConstraint()); };
    const EndCriteria criteria(400, 100, 1e-8, 1e-8, 1e-8);
    typedef std::function<std::vector<Real>()> Calibration;
    struct Case {
        std::string model;
        Calibration ours, quantlib;
        Real tolerance;
    };
    // the unconstrained starts make the optimiser try a negative alpha or sigma
    const Calibration hullWhite = [&] {
        const auto model = boost::make_shared<HullWhite1Factor_Model>("HW", curve, free(0.08), free(0.009));
        LevenbergMarquardt method;
        return ModelCalibrator().calibrate_model(model, coterminal(h, vols), method, criteria);
    };
    const Calibration quantlibHullWhite = [&] {
        const auto model = boost::make_shared<HullWhite>(h, 0.08, 0.009);
        LevenbergMarquardt method;
        model->calibrate(coterminal(h, vols, boost::make_shared<JamshidianSwaptionEngine>(model)), method, criteria);
        const Array p = model->params();
        return std::vector<Real>(p.begin(), p.end());
    };
    const Calibration blackKarasinski = [&] {
        const auto model = boost::make_shared<BK1F_Model>("BK", curve, free(0.3), free(0.3));
        LevenbergMarquardt method;
        return ModelCalibrator(80).calibrate_model(model, coterminal(h, vols), method, criteria);
    };
    const Calibration quantlibBlackKarasinski = [&] {
        const SingleThreaded oneThread; // as ours prices its trees
        const auto model = boost::make_shared<BlackKarasinski>(h, 0.3, 0.3);
        LevenbergMarquardt method;
        model->calibrate(coterminal(h, vols, boost::make_shared<TreeSwaptionEngine>(model, 80)), method, criteria);
        const Array p = model->params();
        return std::vector<Real>(p.begin(), p.end());
    };
    // QuantLib orders CIR's arguments theta, k, sigma, r0; r0 is held in both. Its CIR bond options take
    // no start, so that its Jamshidian is exact only for swaps starting at their exercise: these do
    const Calibration cir = [&] {
        const auto model = boost::make_shared<CIR1F_Model>("C", 0.03, 0.5, 0.03, 0.05);
        LevenbergMarquardt method;
        const std::vector<Real> p = ModelCalibrator().calibrate_model(model, coterminal(h, vols, {}, 0), method,
                                                                      criteria, Constraint(), {},
                                                                      {true, false, false, false});
        return std::vector<Real>{p[2], p[1], p[3], p[0]};
    };
    const Calibration quantlibCir = [&] {
        const auto model = boost::make_shared<CoxIngersollRoss>(0.03, 0.03, 0.5, 0.05);
        LevenbergMarquardt method;
        model->calibrate(coterminal(h, vols, boost::make_shared<JamshidianSwaptionEngine>(model, h), 0), method,
                         criteria, Constraint(), {}, {false, false, false, true});
        const Array p = model->params();
        return std::vector<Real>(p.begin(), p.end());
    };
    for (const Case& c : {Case{"HW", hullWhite, quantlibHullWhite, 1e-6},
                          Case{"BK", blackKarasinski, quantlibBlackKarasinski, 1e-6},
                          Case{"CIR", cir, quantlibCir, 1e-6}}) {
        std::vector<Real> ours;
        EXPECT_EQ(failure([&] { ours = c.ours(); }), "no failure") << c.model;
        const std::vector<Real> expected = c.quantlib();
        ours.resize(expected.size(), Null<Real>());
        for (Size i = 0; i < ours.size(); ++i)
            EXPECT_NEAR(ours[i], expected[i], c.tolerance) << c.model << " parameter " << i;
    }
}

TEST(CalibratedModel, ParameterChangeIsAllOrNothing) {
    const auto curve = flatCurve(0.03);
    const auto free = [](Real value) { return ConstantParameter(value, NoConstraint()); };
    const TimeGridExt grid = unevenGrid();
    const std::vector<Real> z(grid.size() - 1, 0.7);
    struct Case {
        boost::shared_ptr<ProcessModel> model;
        std::vector<Real> values;
        std::string message;
    };
    const auto hw = [&] { return boost::make_shared<HullWhite1Factor_Model>("HW", curve, free(0.08), free(0.009)); };
    const auto bk = [&] { return boost::make_shared<BK1F_Model>("BK", curve, free(0.08), free(0.2)); };
    const auto g2 = [&] { return boost::make_shared<G2Ext_Model>("G2", curve, 0.08, 0.01, 0.3, 0.008, -0.5); };
    const auto vasicek = [] { return boost::make_shared<Vasicek1F_Model>("V", 0.03, 0.2, 0.04, 0.01); };
    for (const Case& c : {Case{hw(), {-0.02, 0.01}, "negative a given"},
                          Case{hw(), {0.02, -0.01}, "negative sigma given"},
                          Case{hw(), {0.02, 0.01, 0.5}, "parameter array too big!"},
                          Case{bk(), {-0.02, 0.2}, "negative a given"},
                          Case{g2(), {0.1, 0.01, 0.3}, "parameter array too small"},
                          Case{vasicek(), {0.03, 0.2, 0.04, 0.01, 1.0}, "parameter array too big!"}}) {
        const auto calibrated = boost::dynamic_pointer_cast<CalibratedModel>(c.model);
        const auto rates = boost::dynamic_pointer_cast<IR_ProcessModel>(c.model);
        c.model->set_timeGrid(grid);
        c.model->set_array(grid);
        const Array before = calibrated->params();
        const Array path = evolveOnce(*c.model, grid, std::vector<Real>(z.size() * c.model->factors(), 0.7));
        Array analytic(grid.size());
        c.model->analytic_value(analytic, grid, 0);
        EXPECT_EQ(failure([&] { calibrated->setParams(Array(c.values.begin(), c.values.end())); }), c.message)
            << c.model->name;
        EXPECT_EQ(calibrated->params(), before) << c.model->name;
        EXPECT_EQ(evolveOnce(*c.model, grid, std::vector<Real>(z.size() * c.model->factors(), 0.7)), path)
            << c.model->name;
        Array again(grid.size());
        c.model->analytic_value(again, grid, 0);
        EXPECT_EQ(again, analytic) << c.model->name;
    }
    // a bond price of the refused model stays where it was
    const auto model = hw();
    const Real bond = model->model_discountBond(1.0, 6.0, 0.03);
    EXPECT_EQ(failure([&] { model->setParams(Array{-0.02, 0.01}); }), "negative a given");
    EXPECT_EQ(model->model_discountBond(1.0, 6.0, 0.03), bond);
}

TEST(ModelCalibrator, Refusals) {
    const Market market;
    const Handle<YieldTermStructure> h(market.curve);
    LevenbergMarquardt method;
    const EndCriteria criteria(100, 10, 1e-6, 1e-8, 1e-8);
    const auto equity = boost::make_shared<GBMConst_Model>("E", 100.0, 0.03, 0.01, 0.2);
    EXPECT_EQ(failure([&] { ModelCalibrator().calibrate_model(equity, market.helpers(h), method, criteria); }),
              "E is not a calibrated model: the short-rate models are calibrated to swaptions; CalibratedModel "
              "type is required");
    EXPECT_EQ(failure([&] { ModelCalibrator().calibrate_model(nullptr, market.helpers(h), method, criteria); }),
              "CalibratedModel type is required");
    auto mixed = market.helpers(h);
    mixed[1].reset();
    const auto hw = boost::make_shared<HullWhite1Factor_Model>("HW", market.curve, ConstantParameter(0.1, PositiveConstraint()),
                                                               ConstantParameter(0.01, PositiveConstraint()));
    EXPECT_EQ(failure([&] { ModelCalibrator().calibrate_model(hw, mixed, method, criteria); }),
              "HW: helper 2 is no Black calibration helper: BlackCalibrationHelper type is required");
    // the first helper got its engine before the refusal
    EXPECT_GT(boost::dynamic_pointer_cast<BlackCalibrationHelper>(mixed[0])->modelValue(), 0.0);
    // without closed forms the helpers are priced on the model's tree
    const auto bk = boost::make_shared<BK1F_Model>("BK", market.curve, ConstantParameter(0.1, PositiveConstraint()),
                                                   ConstantParameter(0.1, PositiveConstraint()));
    const auto trees = market.helpers(h);
    EXPECT_EQ(failure([&] { ModelCalibrator(120).calibrate_model(bk, trees, method, criteria); }), "no failure");
    EXPECT_GT(boost::dynamic_pointer_cast<BlackCalibrationHelper>(trees[0])->modelValue(), 0.0);
    EXPECT_EQ(failure([&] { ModelCalibrator(0); }), "the tree needs at least one time step");
    // a calibration that fails leaves the model with the parameters it had
    const auto free = boost::make_shared<HullWhite1Factor_Model>("HW", market.curve, ConstantParameter(0.1, NoConstraint()),
                                                                 ConstantParameter(0.01, NoConstraint()));
    const std::vector<Real> nans(market.helpers(h).size(), std::nan(""));
    EXPECT_EQ(failure([&] { ModelCalibrator().calibrate_model(free, market.helpers(h), method, criteria,
                                                              NoConstraint(), nans); }),
              "HW's weights must be finite");
    // an optimiser that fails after trying other values
    struct FailingMethod : OptimizationMethod {
        EndCriteria::Type minimize(Problem& P, const EndCriteria&) override {
            P.value(P.currentValue() * 2.0);
            QL_FAIL("the optimiser gave up");
        }
    } failing;
    EXPECT_EQ(failure([&] { ModelCalibrator().calibrate_model(free, market.helpers(h), failing, criteria); }),
              "HW: the optimiser gave up");
    EXPECT_EQ(free->para_alpha(), std::vector<Real>{0.1});
    EXPECT_EQ(free->para_sigma(), std::vector<Real>{0.01});

    auto data = boost::make_shared<CalibrationMarketData>();
    EXPECT_EQ(failure([&] { Calibrator(equity, data, {}, true); }), "short-rate model is required");
    const auto g2 = boost::make_shared<G2Ext_Model>("G2", market.curve, 0.1, 0.01, 0.1, 0.01, -0.75);
    EXPECT_EQ(failure([&] { Calibrator(g2, data, {}, true); }), "single factor affine model needed.");
    EXPECT_EQ(failure([&] { Calibrator(bk, data, {}, false); }), "no failure");

    auto swaption = boost::dynamic_pointer_cast<SwaptionHelper>(market.helpers(h)[0])->swaption();
    Swaption cash(swaption->underlyingSwap(), swaption->exercise(), Settlement::Cash,
                  Settlement::CollateralizedCashPrice);
    cash.setPricingEngine(boost::make_shared<TwoFactorSwaptionEngine>(g2, h, 3.0, 20));
    EXPECT_EQ(failure([&] { cash.NPV(); }), "cash-settled swaptions not priced with G2 engine");
}

TEST(Calibrator, CalibratesHullWhiteToItsMarketData) {
    const Market market;
    const Handle<YieldTermStructure> h(market.curve);
    auto data = boost::make_shared<CalibrationMarketData>();
    for (const auto& helper : market.helpers(h))
        data->swaptionHelpers.push_back(boost::dynamic_pointer_cast<BlackCalibrationHelper>(helper));
    const auto hw = boost::make_shared<HullWhite1Factor_Model>("HW", market.curve, ConstantParameter(0.1, PositiveConstraint()),
                                                               ConstantParameter(0.01, PositiveConstraint()));
    Calibrator(hw, data, {}, true);
    EXPECT_NEAR(hw->para_alpha()[0], 0.0464, 1e-3);
    EXPECT_NEAR(hw->para_sigma()[0], 0.0058, 1e-4);
}
