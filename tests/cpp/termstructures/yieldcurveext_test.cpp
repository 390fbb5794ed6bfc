/*
 * Tests the yield curve classes that interpolate between tenor nodes and hand times beyond the
 * last node to an exchangeable extrapolation object. Up to the last node, results are compared
 * exactly with QuantLib's own zero curves on the same nodes; beyond it, with closed forms written
 * out here. The remaining tests cover how nodes are formed from tenors, how setters refit or
 * refuse without leaving half-changed state, and what errors, console dumps and JSON contain. Most
 * curves come from one helper on a shared set of seven tenors, to which the curve adds a node at
 * the reference date.
 */
#include <selvarant/termstructures/yieldcurveext.hpp>
#include "../failure.hpp"
#include <gtest/gtest.h>
#include <ql/errors.hpp>
#include <ql/math/interpolations/backwardflatinterpolation.hpp>
#include <ql/math/interpolations/cubicinterpolation.hpp>
#include <ql/math/interpolations/forwardflatinterpolation.hpp>
#include <ql/math/interpolations/linearinterpolation.hpp>
#include <ql/math/interpolations/loginterpolation.hpp>
#include <ql/math/matrixutilities/choleskydecomposition.hpp>
#include <ql/termstructures/yield/zerocurve.hpp>
#include <ql/time/calendars/target.hpp>
#include <ql/time/calendars/unitedstates.hpp>
#include <ql/time/calendars/weekendsonly.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <ql/time/daycounters/actual360.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>
#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    const Date today(15, January, 2021);
    const std::vector<std::string> tenors = {"1M", "3M", "6M", "1Y", "2Y", "5Y", "10Y"};
    const std::vector<Real> rates = {0.010, 0.012, 0.015, 0.018, 0.022, 0.027, 0.030};

    // Leaves just the interpolator, extrapolator and compounding to vary. Because conventions are
    // passed explicitly and not by family name, these curves report "custom" as their family.
    ZeroYieldCurveExt zeroCurve(Interpolator1D::Type i, Extrapolator1D::Type e,
                                Compounding compounding = Continuous) {
        return {today, tenors, rates, i, e, TARGET(), Actual365Fixed(), ModifiedFollowing,
                compounding};
    }

    // the same nodes, rolled here, as QuantLib's own zero curve
    template <class I>
    boost::shared_ptr<YieldTermStructure> quantLibCurve(const I& interpolator) {
        // The first rate is used twice, at the reference date and at one month, as the curve under
        // test does when its tenors do not start at zero. Seven tenors therefore give eight nodes.
        std::vector<Date> dates = {today};
        std::vector<Rate> nodeRates = {rates.front()};
        const Period periods[] = {1 * Months, 3 * Months, 6 * Months, 1 * Years,
                                  2 * Years,  5 * Years,  10 * Years};
        for (Size i = 0; i < rates.size(); ++i) {
            // Each tenor is rolled from the reference date, not from the preceding node, so
            // adjustments for holidays do not add up.
            dates.push_back(TARGET().advance(today, periods[i], ModifiedFollowing));
            nodeRates.push_back(rates[i]);
        }
        return boost::make_shared<InterpolatedZeroCurve<I>>(dates, nodeRates, Actual365Fixed(),
                                                            TARGET(), interpolator);
    }

    using CI = CubicInterpolation;
    // Zero second derivatives at both ends make the spline kinds natural splines; the local
    // schemes such as Kruger take their slopes from neighbouring nodes.
    Cubic cubic(CI::DerivativeApprox da, bool monotonic) {
        return {da, monotonic, CI::SecondDerivative, 0.0, CI::SecondDerivative, 0.0};
    }
    LogCubic logCubic(CI::DerivativeApprox da, bool monotonic) {
        return {da, monotonic, CI::SecondDerivative, 0.0, CI::SecondDerivative, 0.0};
    }

    // discount factors of the curve before and beyond the last node
    std::vector<Real> discounts(const YieldTermStructure& curve, Time from, Time to) {
        // Two curves sampled with the same limits get identical times, even with the rounding of
        // the running sum, so the resulting vectors can be compared element by element.
        std::vector<Real> d;
        for (Time t = from; t <= to; t += 0.37)
            d.push_back(curve.discount(t));
        return d;
    }

    // Redirects std::cout for the lifetime of the object. The buffer has to be declared before the
    // saved pointer, because members are initialised in declaration order and the second
    // initialiser already uses the first. The destructor restores the old stream buffer before the
    // text buffer is destroyed; nested captures must end in reverse order.
    struct CoutCapture {
        std::ostringstream text;
        std::streambuf* previous = std::cout.rdbuf(text.rdbuf());
        ~CoutCapture() { std::cout.rdbuf(previous); }
    };

}

TEST(YieldCurveExt, UpToTheLastNodeEveryInterpolationIsQuantLibs) {
    // Pairs each kind with the QuantLib interpolator it must equal. The names do not tell the
    // whole story: the log forms of Kruger and Fritsch-Butland are matched with the monotonic
    // filter on, while their plain forms and LogParabolic have it off.
    const std::pair<Interpolator1D::Type, boost::shared_ptr<YieldTermStructure>> cases[] = {
        {Interpolator1D::BackwardFlat, quantLibCurve(BackwardFlat())},
        {Interpolator1D::ForwardFlat, quantLibCurve(ForwardFlat())},
        {Interpolator1D::Linear, quantLibCurve(Linear())},
        {Interpolator1D::LogLinear, quantLibCurve(LogLinear())},
        {Interpolator1D::CubicNaturalSpline, quantLibCurve(cubic(CI::Spline, false))},
        {Interpolator1D::LogcubicNaturalSpline, quantLibCurve(logCubic(CI::Spline, false))},
        {Interpolator1D::MonotonicCubicNaturalSpline, quantLibCurve(cubic(CI::Spline, true))},
        {Interpolator1D::MonotonicLogCubicNaturalSpline, quantLibCurve(logCubic(CI::Spline, true))},
        {Interpolator1D::KrugerCubic, quantLibCurve(cubic(CI::Kruger, false))},
        {Interpolator1D::KrugerlogCubic, quantLibCurve(logCubic(CI::Kruger, true))},
        {Interpolator1D::FritschButlandCubic, quantLibCurve(cubic(CI::FritschButland, false))},
        {Interpolator1D::FritschButlandlogCubic, quantLibCurve(logCubic(CI::FritschButland, true))},
        {Interpolator1D::Parabolic, quantLibCurve(cubic(CI::Parabolic, false))},
        {Interpolator1D::LogParabolic, quantLibCurve(logCubic(CI::Parabolic, false))},
        {Interpolator1D::MonotonicParabolic, quantLibCurve(cubic(CI::Parabolic, true))},
        {Interpolator1D::MonotonicLogParabolic, quantLibCurve(logCubic(CI::Parabolic, true))},
    };
    for (const auto& c : cases) {
        const ZeroYieldCurveExt curve = zeroCurve(c.first, Extrapolator1D::FlatForward);
        const Time last = curve.maxTimeOfNodes();
        EXPECT_EQ(curve.maxDate(), c.second->maxDate());
        // Exact equality is asked for, so within the nodes the curve must carry out the same
        // arithmetic as QuantLib and not merely come close.
        EXPECT_EQ(discounts(curve, 0.0, last), discounts(*c.second, 0.0, last)) << c.first;
        EXPECT_EQ(curve.discount(last), c.second->discount(last)) << c.first;
        /* beyond it, the flat kinds continue from QuantLib's curve at the last
           node: with its instantaneous forward there, or, where forward-flat
           zero rates jump at the node, with the last rate its own extension
           continues with */
        c.second->enableExtrapolation();
        // The reference curve may extrapolate only from here on, after the comparisons within the
        // nodes, so reading past its end there would have failed.
        const DiscountFactor dT = c.second->discount(last);
        const Rate f = c.first == Interpolator1D::ForwardFlat ?
                           rates.back() :
                           c.second->forwardRate(last, last, Continuous, Annual).rate();
        // The two flat kinds differ beyond the node. With linear zero rates rising from 0.027 at
        // five years to 0.030 at ten, the forward at the end is about 0.030 + 10 * 0.0006 = 0.036,
        // while the spot kind stays at 0.030.
        const Rate z = c.second->zeroRate(last, Continuous).rate();
        const ZeroYieldCurveExt spot = zeroCurve(c.first, Extrapolator1D::FlatSpot);
        for (Time t : {last + 1e-9, last + 0.5, last + 10.0, 60.0}) {
            EXPECT_NEAR(curve.discount(t), dT * std::exp(-f * (t - last)), 1e-11) << c.first;
            EXPECT_NEAR(spot.discount(t), std::exp(-z * t), 1e-15) << c.first;
        }
        // and neither jumps at the boundary
        EXPECT_NEAR(curve.discount(last + 1e-9), dT, 1e-10) << c.first;
        EXPECT_NEAR(spot.discount(last + 1e-9), dT, 1e-10) << c.first;
        // This bound also supports the continuity check: with a forward below 0.1, the discount
        // factor moves by less than 0.1 * 1e-9 = 1e-10 over the small step past the node.
        EXPECT_LT(std::fabs(f), 0.1) << c.first;
        // Repeats the comparison through the overload taking dates. The last date is 59 * 61 =
        // 3599 days out, inside the ten-year node at 3652 days.
        for (Size i = 1; i < 60; ++i) {
            const Date d = today + Period(Integer(i * 61), Days);
            if (d <= curve.maxDate())
                EXPECT_EQ(curve.discount(d), c.second->discount(d)) << c.first << " " << d;
        }
    }
}

TEST(YieldCurveExt, SmithWilsonBeyondTheLastNodeMatchesItsClosedForm) {
    const ZeroYieldCurveExt curve = zeroCurve(Interpolator1D::Linear, Extrapolator1D::SmithWilson);
    // Defaults of the curve under test: alpha 0.14 and an ultimate forward rate of 0.042, turned
    // into a continuous rate by the logarithm.
    const Real alpha = 0.14, omega = std::log(1.042);
    // Wilson's kernel, symmetric in its arguments through the minimum and maximum. It is zero when
    // either time is zero, so a node at the reference date would add a zero row and column and
    // make the matrix singular.
    const auto W = [&](Time t, Time u) {
        const Real m = std::min(t, u), M = std::max(t, u);
        return std::exp(-omega * (t + u)) * (alpha * m - std::exp(-alpha * M) * std::sinh(alpha * m));
    };
    // node times and discount factors, the reference-date node left out
    std::vector<Time> times;
    // The curve's own tenor list begins with the inserted zero tenor, which is why the first time
    // is dropped afterwards.
    for (const auto& p : curve.periods())
        times.push_back(Actual365Fixed().yearFraction(today, TARGET().advance(today, p, ModifiedFollowing)));
    times.erase(times.begin());
    const Size n = times.size();
    Matrix w(n, n);
    Array r(n);
    for (Size i = 0; i < n; ++i) {
        // What the kernels must add at this node: the curve's discount factor less the one implied
        // by the ultimate forward rate alone.
        r[i] = curve.discount(times[i]) - std::exp(-omega * times[i]);
        for (Size j = 0; j < n; ++j)
            w[i][j] = W(times[i], times[j]);
    }
    // Cholesky solve: the Wilson matrix is symmetric positive definite
    const Matrix L = CholeskyDecomposition(w);
    // The system is solved in two triangular steps, first L y = r from the top down, then the
    // transpose of L times zeta = y from the bottom up.
    Array y(n), zeta(n);
    for (Size i = 0; i < n; ++i) {
        y[i] = r[i];
        for (Size k = 0; k < i; ++k)
            y[i] -= L[i][k] * y[k];
        y[i] /= L[i][i];
    }
    // The index is unsigned, so the test and decrement are combined: the body sees n - 1 down to
    // 0, and the loop ends without needing a negative value.
    for (Size i = n; i-- > 0;) {
        zeta[i] = y[i];
        // Reads L[k][i] and not L[i][k], since this step works with the transpose.
        for (Size k = i + 1; k < n; ++k)
            zeta[i] -= L[k][i] * zeta[k];
        zeta[i] /= L[i][i];
    }
    const Time T = curve.maxTimeOfNodes();
    // The first time lies just past the boundary and the others up to 150 years, where the base
    // term and the kernels have both become small.
    for (Time t : {T + 1e-9, T + 1.0, 25.0, 60.0, 150.0}) {
        Real expected = std::exp(-omega * t);
        for (Size i = 0; i < n; ++i)
            expected += zeta[i] * W(t, times[i]);
        EXPECT_NEAR(curve.discount(t), expected, 1e-10) << t;
    }
    // The weights reproduce the last node's discount factor, so the curve has to join there
    // without a jump.
    EXPECT_NEAR(curve.discount(T + 1e-9), curve.discount(T), 1e-10);
}

TEST(YieldCurveExt, NodesStartAtTheReferenceDate) {
    struct Case { std::vector<std::string> tenors; std::vector<Real> data; Size nodes; };
    // The last field is the number of nodes expected. A list starting with 1M gains a zero tenor,
    // so two entries become three; a first tenor of zero length in days, months or years is
    // recognised and nothing is added.
    const Case cases[] = {
        {{"1M", "1Y"}, {0.01, 0.02}, 3},
        {{"0D", "1Y"}, {0.01, 0.02}, 2},
        {{"0M", "1Y"}, {0.01, 0.02}, 2},
        {{"0Y", "6M", "1Y"}, {0.01, 0.015, 0.02}, 3},
    };
    for (const auto& c : cases) {
        const ZeroYieldCurveExt curve(today, c.tenors, c.data, Interpolator1D::Linear,
                                      Extrapolator1D::FlatForward, "null");
        ASSERT_EQ(curve.periods().size(), c.nodes);
        EXPECT_EQ(curve.periods().front().length(), 0);
        // The first node carries the first rate in both situations, whether that rate was given
        // for a zero tenor or copied from the first positive one.
        EXPECT_EQ(curve.data().front(), c.data.front());
        EXPECT_EQ(curve.referenceDate(), today);
    }
    const ZeroYieldCurveExt inserted(today, std::vector<std::string>{"1M", "1Y"}, {0.01, 0.02},
                                     Interpolator1D::Linear, Extrapolator1D::FlatForward, "null");
    EXPECT_EQ(inserted.data(), (std::vector<Real>{0.01, 0.01, 0.02}));
}

TEST(YieldCurveExt, HolidayReferenceDate) {
    // A day on which the weekend calendar is closed. Rolling the zero tenor would give Monday 18
    // January, but the curve must still begin on the Saturday.
    const Date saturday(16, January, 2021);
    const ZeroYieldCurveExt curve(saturday, {"0D", "1M"}, {0.01, 0.02}, Interpolator1D::Linear,
                                  Extrapolator1D::FlatForward, WeekendsOnly(), Actual365Fixed(),
                                  ModifiedFollowing, Continuous);
    EXPECT_EQ(curve.referenceDate(), saturday);
    // The month is counted from the Saturday itself, giving Tuesday 16 February; counting from the
    // rolled Monday would give the 18th.
    EXPECT_EQ(curve.maxDate(), Date(16, February, 2021));
    EXPECT_EQ(curve.dateFromPeriod(1 * Months), Date(16, February, 2021));
}

TEST(YieldCurveExt, DiscountFactorCurvesGiveBackTheirFactors) {
    const std::vector<std::string> dfTenors = {"6M", "1Y", "3Y", "10Y"};
    const std::vector<Real> dfs = {0.995, 0.985, 0.94, 0.78};
    // KTB compounds annually, IRSUSD continuously
    for (const char* family : {"KTB", "irsusd", "NULL"}) {
        // Walks the enumeration by number, which works because the interpolators are numbered from
        // 1 to 16 without a gap.
        for (int i = Interpolator1D::BackwardFlat; i <= Interpolator1D::MonotonicLogParabolic; ++i) {
            const DiscountFactorCurveExt curve(today, dfTenors, dfs, Interpolator1D::Type(i),
                                               Extrapolator1D::SmithWilson, family);
            EXPECT_EQ(curve.curveType(), YieldCurveExt::DiscountFactors);
            EXPECT_NEAR(curve.discount(today), 1.0, 1e-15);
            // The curve has one tenor more than the input because of the inserted zero tenor,
            // hence the offset of one between its periods and the given factors.
            for (Size k = 0; k < dfTenors.size(); ++k)
                EXPECT_NEAR(curve.discount(curve.dateFromPeriod(curve.periods()[k + 1])), dfs[k],
                            1e-14) << family << " " << i << " " << dfTenors[k];
        }
    }
    const DiscountFactorCurveExt usd(today, dfTenors, dfs, Interpolator1D::Linear,
                                     Extrapolator1D::FlatForward, "IRSUSD");
    // Conventions come from the family name, so a curve given only "IRSUSD" must show the dollar
    // day counter, calendar, compounding and roll rule.
    EXPECT_EQ(usd.dayCounter(), Actual360());
    EXPECT_EQ(usd.compounding(), Continuous);
    EXPECT_EQ(usd.businessDayConvention(), ModifiedFollowing);
    EXPECT_EQ(usd.calendar(), UnitedStates(UnitedStates::GovernmentBond));
}

TEST(YieldCurveExt, CompoundingIsOnlyReportedForZeroRates) {
    const ZeroYieldCurveExt continuous = zeroCurve(Interpolator1D::Linear, Extrapolator1D::FlatForward);
    const ZeroYieldCurveExt simple =
        zeroCurve(Interpolator1D::Linear, Extrapolator1D::FlatForward, Simple);
    // The sampling runs to 20 years, past the ten-year node, so the compounding setting must
    // change neither the interpolated nor the extrapolated part. The stored rates act as
    // continuous in both curves.
    EXPECT_EQ(discounts(continuous, 0.0, 20.0), discounts(simple, 0.0, 20.0));
    EXPECT_EQ(simple.compounding(), Simple);
    EXPECT_EQ(simple.familyname(), "custom");
}

TEST(YieldCurveExt, Refusals) {
    const std::vector<std::string> two = {"1M", "1Y"};
    const std::vector<Real> twoRates = {0.01, 0.02};
    // Integers stand in for the kinds so that values outside the enumerations can be passed. The
    // inner closure copies its arguments, as it runs after this call has returned.
    const auto zero = [&](std::vector<std::string> t, std::vector<Real> d, int i, int e,
                          const std::string& family) {
        return [=] {
            ZeroYieldCurveExt(today, t, d, Interpolator1D::Type(i), Extrapolator1D::Type(e), family);
        };
    };
    const auto ofType = [&](YieldCurveExt::CurveType type, int e) {
        return [=] {
            // Uses the base class directly, which lets a case choose a curve type that the derived
            // zero and discount classes do not offer.
            YieldCurveExt(today, type, two, twoRates, Interpolator1D::Linear,
                          Extrapolator1D::Type(e), "null");
        };
    };
    // Some cases fix the order of the checks: forward rates with extrapolator 9 are refused for
    // the extrapolator, not for the curve type. Dates must strictly increase after rolling, so 1M
    // and 31D collide: both lead from 15 January to 15 February 2021.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {zero({"1M", "1Y", "2Y"}, twoRates, 3, 1, "null"), "periods size is not same data size"},
        {zero({}, {}, 3, 1, "null"), "periods is empty"},
        {zero(two, twoRates, 0, 1, "null"), "unknown Interpolator1D (0)"},
        {zero(two, twoRates, 17, 1, "null"), "unknown Interpolator1D (17)"},
        {zero(two, twoRates, 3, 9, "null"), "unknown Extrapolator1D (9)"},
        {zero(two, twoRates, 3, 1, "KRW"),
         "unknown familyname :KRW\n available - irskrw_krccp, irsusd(testing)"},
        {zero({"1M", "1X"}, twoRates, 3, 1, "null"), "unknown '1X' unit"},
        {zero({"1M", "31D"}, twoRates, 3, 1, "null"), "dates not sorted: February 15th, 2021"},
        {ofType(YieldCurveExt::ForwardRates, 1), "zero or discount only (forward) : 1, data[0] : 0.01"},
        {ofType(YieldCurveExt::ForwardRates, 9), "unknown Extrapolator1D (9)"},
        {[&] {
             BootstrapYieldCurveExt(today, two, {0.02, 0.03}, {MarketCurveRate::Swap},
                                    Interpolator1D::Linear, Extrapolator1D::FlatForward, "null");
         },
         "zero or discount only (swap) : 3, data[0] : 0.02"},
        {[&] {
             // Node numbers in messages count the inserted reference node as 0, so the second
             // factor given, the zero at one year, is reported as node 2.
             DiscountFactorCurveExt(today, two, {0.99, 0.0}, Interpolator1D::Linear,
                                    Extrapolator1D::FlatForward, "null");
         },
         "discount factor at node 2 (2022-01-15) must be positive: 0"},
        {[&] {
             // Two dates meet three values, which is reported as a mismatch between dates and
             // data. The next case has two of each but three periods, and the complaint moves to
             // the periods.
             BootstrapYieldCurveCCPExt(today, {0 * Days, 3 * Months, 6 * Months},
                                       {today, today + 3 * Months}, {0.01, 0.01, 0.02}, {},
                                       Interpolator1D::Linear, Extrapolator1D::FlatForward, "null");
         },
         "dates/data count mismatch"},
        {[&] {
             BootstrapYieldCurveCCPExt(today, {0 * Days, 3 * Months, 6 * Months},
                                       {today, today + 3 * Months}, {0.01, 0.02}, {},
                                       Interpolator1D::Linear, Extrapolator1D::FlatForward, "null");
         },
         "periods size is not same data size"},
        {[&] { YieldCurveExt(today).last_period(); }, "periods is empty"},
        {[&] { YieldCurveExt(today).set_extrapolation(boost::make_shared<FlatSpotExtrapolation>()); },
         "periods is empty"},
    };
    for (const auto& c : cases) {
        const std::string message = failure(c.first);
        // Expected texts may be just the beginning of the message, which leaves out trailing
        // details such as the rest of the date error.
        EXPECT_EQ(message.substr(0, c.second.size()), c.second);
    }
}

TEST(YieldCurveExt, ExplicitConventionsDumpTheirInputsOnFailure) {
    // kinds outside their enumerations are dumped as numbers, with the dump complete
    struct Case {
        // The text fields hold the parts of the dump that differ between cases; the kinds entry
        // spans two lines of output, from the interpolator's value to the extrapolator's.
        std::vector<std::string> tenors;
        int interpolation, extrapolation;
        std::string periods, kinds, message;
    };
    // With three tenors for two rates the dump shows no periods and the rates as given, because
    // the failure comes before the lists are completed. In the other cases the zero tenor and its
    // copied rate are already in place.
    const Case cases[] = {
        {{"1M", "1Y", "2Y"}, 3, 1, "0", "Linear\nextrapolator1DType : FlatForward",
         "periods size is not same data size"},
        {{"1M", "1Y"}, 0, 1, "3, 0D, 1M, 1Y", "0\nextrapolator1DType : FlatForward",
         "unknown Interpolator1D (0)"},
        {{"1M", "1Y"}, 17, 3, "3, 0D, 1M, 1Y", "17\nextrapolator1DType : SmithWilson",
         "unknown Interpolator1D (17)"},
        {{"1M", "1Y"}, 16, 4, "3, 0D, 1M, 1Y", "MonotonicLogParabolic\nextrapolator1DType : 4",
         "unknown Extrapolator1D (4)"},
        {{"1M", "1Y"}, 1, -1, "3, 0D, 1M, 1Y", "BackwardFlat\nextrapolator1DType : -1",
         "unknown Extrapolator1D (-1)"},
    };
    for (const auto& c : cases) {
        // A new capture per case starts with an empty buffer, so a dump cannot run into the one
        // before it.
        CoutCapture out;
        std::string what;
        // QuantLib's Error derives from std::exception, so it has to be caught first. Its prefix
        // would reveal that the original error had escaped instead of the plain one expected.
        try {
            ZeroYieldCurveExt(today, c.tenors, {0.01, 0.02}, Interpolator1D::Type(c.interpolation),
                              Extrapolator1D::Type(c.extrapolation), TARGET(), Actual365Fixed(),
                              ModifiedFollowing, Continuous);
        } catch (const Error& e) {
            what = std::string("Error: ") + e.what();
        } catch (const std::exception& e) {
            what = e.what();
        }
        // The exception reaching the caller says nothing about the cause; the actual message is
        // found only in the console dump checked below.
        EXPECT_EQ(what, "std::exception");
        const std::string data = c.periods == "0" ? "2, 0.01, 0.02" : "3, 0.01, 0.01, 0.02";
        EXPECT_EQ(out.text.str(),
                  "YieldCurveExt input - dump \ncurveType : 0\nref_date : " +
                      boost::lexical_cast<std::string>(today) + "\nperiods_ : " + c.periods +
                      "\ndata_ : " + data + "\ninterpolator1DType : " + c.kinds +
                      "\ncalendar : TARGET\ndayCounter : Actual/365 (Fixed)\n"
                      "bdc : Modified Following\ncompounding : 2\nYieldCurveExt message : " +
                      c.message + "\n\n");
    }
    // A curve built from a family name fails without writing to the console, in contrast to the
    // explicit conventions above.
    CoutCapture silent;
    EXPECT_ANY_THROW(DiscountFactorCurveExt(today, {"1M"}, {0.99, 0.98}, Interpolator1D::Linear,
                                            Extrapolator1D::FlatForward, "null"));
    EXPECT_EQ(silent.text.str(), "");
}

TEST(YieldCurveExt, SmithWilsonParameters) {
    ZeroYieldCurveExt curve = zeroCurve(Interpolator1D::Linear, Extrapolator1D::SmithWilson);
    EXPECT_EQ(curve.smithwilson_alpha(), 0.14);
    EXPECT_EQ(curve.smithwilson_ufr(), 0.042);
    const Time T = curve.maxTimeOfNodes();
    // Samples up to the last node serve as a control: new parameters must leave these untouched
    // and change only the part beyond.
    const auto before = discounts(curve, 0.0, T);
    const Real beyond = curve.discount(30.0);
    curve.set_smithwilson_parameter(0.1, 0.035);
    EXPECT_EQ(curve.smithwilson_alpha(), 0.1);
    EXPECT_EQ(curve.smithwilson_ufr(), 0.035);
    EXPECT_EQ(discounts(curve, 0.0, T), before);
    EXPECT_NE(curve.discount(30.0), beyond);

    const Real set = curve.discount(30.0);
    // A refused alpha must leave everything as it was, so both the stored parameter and an
    // extrapolated discount factor are compared with their earlier values.
    EXPECT_EQ(failure([&] { curve.set_smithwilson_parameter(0.0, 0.03); }), "alpha must be positive");
    EXPECT_EQ(curve.smithwilson_alpha(), 0.1);
    EXPECT_EQ(curve.discount(30.0), set);

    // the installed object's class answers the getters, the construction kind the setter
    curve.set_extrapolation(boost::make_shared<FlatSpotExtrapolation>());
    EXPECT_EQ(failure([&] { curve.smithwilson_alpha(); }),
              "curve's extrapolation trait must be smithwilson");
    // The curve was constructed as Smith-Wilson, so the setter is accepted even though a flat
    // object is installed, and it puts a Smith-Wilson object back in place; the getter then
    // answers again.
    curve.set_smithwilson_parameter(0.2, 0.04);
    EXPECT_EQ(curve.smithwilson_alpha(), 0.2);

    // For a curve constructed as flat forward the setter is refused too, not just the two getters.
    ZeroYieldCurveExt flat = zeroCurve(Interpolator1D::Linear, Extrapolator1D::FlatForward);
    const std::function<void()> refused[] = {
        [&] { flat.set_smithwilson_parameter(0.1, 0.03); }, [&] { flat.smithwilson_alpha(); },
        [&] { flat.smithwilson_ufr(); }};
    for (const auto& f : refused)
        EXPECT_EQ(failure(f), "curve's extrapolation trait must be smithwilson");
}

TEST(YieldCurveExt, OneExtrapolationObjectServesSeveralCurves) {
    ZeroYieldCurveExt low = zeroCurve(Interpolator1D::Linear, Extrapolator1D::FlatForward);
    // A flat curve at 5% has a known answer beyond its last node, and its level differs enough
    // from the first curve to expose calibration shared between them.
    ZeroYieldCurveExt high(today, tenors, std::vector<Real>(tenors.size(), 0.05),
                           Interpolator1D::Linear, Extrapolator1D::FlatForward, TARGET(),
                           Actual365Fixed(), ModifiedFollowing, Continuous);
    for (const auto& e : std::vector<boost::shared_ptr<Extrapolation>>{
             boost::make_shared<SmithWilsonExtrapolation>(0.1, 0.03),
             boost::make_shared<FlatSpotExtrapolation>()}) {
        low.set_extrapolation(e);
        const Real lowBeyond = low.discount(40.0);
        high.set_extrapolation(e);
        // Calibrating the same object for the second curve must not alter the first, which holds
        // only if each curve fits its own copy.
        EXPECT_EQ(low.discount(40.0), lowBeyond);
        // Kind 2 is the flat spot extrapolation, which must return exp(-2), about 0.135, almost
        // exactly. Smith-Wilson pulls toward its own long rate, so only a loose bound applies.
        EXPECT_NEAR(high.discount(40.0), std::exp(-0.05 * 40.0), e->type() == 2 ? 1e-15 : 0.2);
        EXPECT_NE(low.extrapolation(), e);
    }
    EXPECT_EQ(failure([&] { low.set_extrapolation(boost::shared_ptr<Extrapolation>()); }),
              "Boost assertion failed: px != 0");
}

TEST(YieldCurveExt, SetDataRebuildsAndRecalibrates) {
    ZeroYieldCurveExt curve = zeroCurve(Interpolator1D::Linear, Extrapolator1D::FlatSpot);
    // The list read back includes the inserted reference node, so it has eight values. The setter
    // expects this same length, which is why a single value is refused further down.
    std::vector<Real> shifted = curve.data();
    for (auto& r : shifted)
        r += 0.01;
    curve.set_data(shifted);
    EXPECT_EQ(curve.data(), shifted);
    const Time T = curve.maxTimeOfNodes();
    // The last rate moves from 0.03 to 0.04. Checking at the last node and five years later shows
    // that both the inner curve and the flat extrapolation were refreshed.
    EXPECT_NEAR(curve.discount(T), std::exp(-0.04 * T), 1e-12);
    EXPECT_NEAR(curve.discount(T + 5.0), std::exp(-0.04 * (T + 5.0)), 1e-12);
    EXPECT_NO_THROW(curve.discount(today + 100 * Years));

    EXPECT_EQ(failure([&] { curve.set_data({0.01}); }), "data size is not same");

    // the installed Smith-Wilson parameters survive and are fitted to the new values
    ZeroYieldCurveExt sw = zeroCurve(Interpolator1D::Linear, Extrapolator1D::SmithWilson);
    sw.set_smithwilson_parameter(0.1, 0.035);
    sw.set_data(shifted);
    // The first shifted value is left out because the constructor inserts it again by copying the
    // one-month rate; passing all eight would not match the seven tenors.
    ZeroYieldCurveExt fresh(today, tenors, std::vector<Real>(shifted.begin() + 1, shifted.end()),
                            Interpolator1D::Linear, Extrapolator1D::SmithWilson, TARGET(),
                            Actual365Fixed(), ModifiedFollowing, Continuous);
    fresh.set_smithwilson_parameter(0.1, 0.035);
    EXPECT_EQ(sw.smithwilson_alpha(), 0.1);
    EXPECT_EQ(sw.smithwilson_ufr(), 0.035);
    // Exact equality out to 60 years means that refitting after a data change gives the same
    // weights as building a new curve with these parameters.
    EXPECT_EQ(discounts(sw, 0.0, 60.0), discounts(fresh, 0.0, 60.0));

    DiscountFactorCurveExt dfCurve(today, {"1Y", "2Y"}, {0.98, 0.95}, Interpolator1D::Linear,
                                   Extrapolator1D::FlatForward, "null");
    const Real before = dfCurve.discount(3.0);
    // The negative factor is refused, and the curve must then still hold its old values. The
    // discount factor at three years lies beyond the last node, so the extrapolation is checked as
    // well.
    EXPECT_NE(failure([&] { dfCurve.set_data({0.98, 0.98, -0.95}); }), "no failure");
    EXPECT_EQ(dfCurve.data(), (std::vector<Real>{0.98, 0.98, 0.95}));
    EXPECT_EQ(dfCurve.discount(3.0), before);
}

TEST(YieldCurveExt, StoredInputs) {
    ZeroYieldCurveExt curve(today, std::vector<std::string>{"1M", "1Y"}, {0.01, 0.02},
                            Interpolator1D::MonotonicParabolic, Extrapolator1D::FlatForward,
                            "ktb");
    const Json::Value json = curve.json();
    // The JSON stores the interpolator as its number and keeps the family name in the caller's
    // spelling, here in lower case.
    EXPECT_EQ(json["interpolation"].asInt(), 15);
    EXPECT_EQ(json["family"].asString(), "ktb");
    EXPECT_EQ(json["ref_date_serial"].asInt64(), today.serialNumber());
    EXPECT_EQ(json["businessdayconvention"].asString(),
              BusinessDayConvParser::to_string(ModifiedFollowing));
    EXPECT_EQ(json["daycounter"].asString(), "Actual/365 (Fixed)");
    EXPECT_EQ(json["calendar"].asString(), curve.calendar().name());
    // The values include the inserted reference node, so two given tenors produce three entries.
    ASSERT_EQ(json["values"].size(), 3u);
    const char* expectedTenors[] = {"0D", "1M", "1Y"};
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        EXPECT_EQ(json["values"][i]["tenor"].asString(), expectedTenors[i]);
        EXPECT_EQ(json["values"][i]["rate"].asDouble(), curve.data()[i]);
    }
    // Node dates are stored as serial numbers after rolling on the family's calendar, not as plain
    // calendar months.
    EXPECT_EQ(json["values"][1]["date_serial"].asInt64(),
              curve.calendar().advance(today, 1 * Months, ModifiedFollowing).serialNumber());

    const Real d = curve.discount(0.5);
    // Setting another reference date must not move a curve that is already built: its reference
    // date and discount factors stay as they were.
    curve.set_refdate(Date(1, March, 2021));
    EXPECT_EQ(curve.referenceDate(), today);
    EXPECT_EQ(curve.discount(0.5), d);

    // Resets the stored inputs to their defaults, which the JSON shows as a zero date serial, no
    // values, the family "DEFAULT" and linear interpolation.
    curve.initialize();
    EXPECT_EQ(curve.json()["ref_date_serial"].asInt64(), 0);
    EXPECT_TRUE(curve.json()["values"].isNull());
    EXPECT_EQ(curve.json()["family"].asString(), "DEFAULT");
    EXPECT_EQ(curve.json()["interpolation"].asInt(), 3);
    EXPECT_EQ(zeroCurve(Interpolator1D::Linear, Extrapolator1D::FlatSpot).json()["family"].asString(),
              "custom");
}

TEST(YieldCurveExt, InnerCurveBuilders) {
    const ZeroYieldCurveExt curve = zeroCurve(Interpolator1D::Linear, Extrapolator1D::FlatSpot);
    const auto inner = YieldCurveExt::build_yield_curve(curve);
    // The inner curve covers only the range of the nodes; going beyond them is the outer curve's
    // task, through its extrapolation object.
    EXPECT_FALSE(inner->allowsExtrapolation());
    EXPECT_EQ(inner->discount(2.0), curve.discount(2.0));

    // Starts from the constructor taking just a date and fills the protected members by hand. The
    // normal constructors refuse these curve types, so this is how the builder's own check can be
    // reached.
    struct Refused : YieldCurveExt {
        explicit Refused(CurveType type) : YieldCurveExt(today) {
            curveType_ = type;
            periods_ = {0 * Days, 1 * Years};
            data_ = {0.25, 0.5};
        }
    };
    // The text has no space before the bracket, unlike the constructor's message for the same
    // type, so a match shows which of the two checks responded.
    EXPECT_EQ(failure([] { YieldCurveExt::build_yield_curve(Refused(YieldCurveExt::ForwardRates)); }),
              "zero or discount only(forward) : 1, data[0] : 0.25");
    EXPECT_EQ(failure([] { YieldCurveExt::build_yield_curve(Refused(YieldCurveExt::SwapRates)); }),
              "zero or discount only(swap) : 3, data[0] : 0.25");
}

TEST(YieldCurveExt, KindsWithoutTenorLists) {
    // With just a date there are conventions but no nodes and no inner curve, so asking for a
    // discount factor ends in the null pointer assertion below.
    const YieldCurveExt bare(today);
    EXPECT_EQ(bare.calendar(), NullCalendar());
    EXPECT_EQ(bare.dayCounter(), Actual365Fixed());
    EXPECT_EQ(bare.businessDayConvention(), ModifiedFollowing);
    EXPECT_EQ(bare.compounding(), Compounded);
    EXPECT_EQ(failure([&] { bare.discount(1.0); }), "Boost assertion failed: px != 0");

    for (Compounding c : {Continuous, Compounded}) {
        const FlatYieldCurveExt flat(today, 0.03, TARGET(), Actual365Fixed(), Following, c);
        // An annually compounded 3% equals a continuous rate of ln(1.03), about 0.02956. Here the
        // compounding does change the discount factors, unlike for the zero curves above.
        const Rate r = c == Continuous ? 0.03 : std::log(1.03);
        for (Time t : {0.5, 10.0, 150.0, 151.0, 300.0})
            EXPECT_NEAR(flat.discount(t), std::exp(-r * t), 1e-14) << t;
        EXPECT_EQ(flat.familyname(), "");
        EXPECT_EQ(flat.interpolator1DType(), Interpolator1D::ForwardFlat);
    }
}
