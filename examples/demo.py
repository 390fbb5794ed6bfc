"""The main job: a Hull-White short rate and an equity model on a 30-year
monthly grid, with a few calculations on them (the 10-year swap rate, a
zero-coupon bond, the pathwise discount factor and a discounted equity), 1,000
correlated scenarios written to a scenario result file, read back and
summarised against the analytic paths; then a one-year call on the equity is
evaluated as a payoff tree and as an expression, and a two-year auto-callable
note on it is valued on every scenario as it pays (a called note pays nothing
after its call), discounted on the Hull-White paths."""

import os
import tempfile

import numpy as np
import QuantLib as ql
import selvarant as s

SCENARIOS = 1000
TODAY = ql.Date(15, ql.January, 2024)


def build_generator(filename):
    ql.Settings.instance().evaluationDate = TODAY
    grid = s.core_TimeDateGrid_Equal(TODAY, 30, 12)
    curve = ql.ZeroCurve([TODAY, TODAY + ql.Period(1, ql.Years), TODAY + ql.Period(10, ql.Years),
                          TODAY + ql.Period(40, ql.Years)],
                         [0.030, 0.032, 0.036, 0.038], ql.Actual365Fixed())
    short_rate = s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.08, ql.NoConstraint()),
                                         ql.ConstantParameter(0.009, ql.NoConstraint()))
    equity = s.core_GBMConstModel("KOSPI", 100.0, 0.03, 0.01, 0.2)
    correlation = [[1.0, 0.3], [0.3, 1.0]]
    rsg = s.core_Rsg(SCENARIOS, (len(grid) - 1) * 2, 42, 0, False, "pseudo", "mersennetwister", "invnormal")
    discount = s.core_DiscountFactorCalc("DF", short_rate)
    calculations = [s.core_SwapRateCalc("SWAP10Y", short_rate, ql.EuriborSwapIsdaFixA(ql.Period(10, ql.Years))),
                    s.core_DiscountBondCalc("ZCB5Y", short_rate, ql.Period(5, ql.Years)), discount,
                    s.core_MathExprFunctionWrapperCalc("PV_KOSPI", [equity, discount], "x1 * x2")]
    generator = s.core_ScenarioGenerator2([short_rate, equity], calculations, correlation, grid, rsg, filename,
                                          False, "demo", '{"job": "demo"}')
    return generator


def summarise(result):
    grid = result.timeGrid()
    dates = grid.dates()
    names = [row[1] for row in result.genInfo()]
    average = np.array(result.average_multiPath())
    analytic = np.array(result.analytic_multiPath())
    print("%d scenarios, %d nodes from %s to %s, assets %s" % (
        result.simulNum(), result.timegridNum(), result.refDate().ISO(), result.maxDate().ISO(),
        ", ".join(names)))
    print("%-12s %-8s %12s %12s %12s %8s" % ("date", "asset", "mean", "analytic", "std error", "z"))
    for node in (0, 12, 60, 120, 240, len(dates) - 1):
        values = result.multiPathAllTPos(node)
        for asset, name in enumerate(names):
            error = values[asset].std(ddof=1) / np.sqrt(len(values[asset]))
            line = "%-12s %-8s %12.6f" % (dates[node].ISO(), name, average[asset][node])
            # the file holds analytic paths of the models only
            if asset < len(analytic):
                gap = average[asset][node] - analytic[asset][node]
                line += " %12.6f %12.6f %8.2f" % (analytic[asset][node], error, gap / error if error > 1e-12 else 0.0)
            else:
                line += " %12s %12.6f" % ("-", error)
            print(line)
    first = result.multiPath(0)
    print("scenario 0 at %s: %s" % (dates[-1].ISO(), ", ".join("%s %.6f" % (n, first[a][-1])
                                                                for a, n in enumerate(names))))


def price_call(result):
    """The payoff of a one-year call on the equity, written once as a payoff
    tree and once as a math expression, averaged over the stored scenarios."""
    equity = s.core_IndexPayoffMC("KOSPI")
    tree = s.core_MaxPayoffMC(s.core_SubtractionConstPayoffMC(equity, 100.0), s.core_ConstantPayoffMC(0.0))
    local = s.MathExpressionLocalDictionary()
    local.add("strike", 100.0)
    expression = s.core_MathExpressionPayoffMC("max(kospi - strike, 0)", local)
    expiry = TODAY + ql.Period(1, ql.Years)
    values = np.array([[p.calculate_path(i, expiry, result) for p in (tree, expression)]
                       for i in range(result.simulNum())])
    print("one-year call struck at 100 on %s: tree %.6f, expression %.6f (undiscounted mean)"
          % (expiry.ISO(), values[:, 0].mean(), values[:, 1].mean()))


def calibrate_g2():
    """A G2 model calibrated to co-terminal swaptions of its own curve."""
    curve = ql.FlatForward(TODAY, 0.03, ql.Actual365Fixed())
    handle = ql.YieldTermStructureHandle(curve)
    index = ql.Euribor6M(handle)
    helpers = [ql.SwaptionHelper(ql.Period(start, ql.Years), ql.Period(6 - start, ql.Years),
                                 ql.QuoteHandle(ql.SimpleQuote(vol)), index, ql.Period(1, ql.Years),
                                 ql.Thirty360(ql.Thirty360.BondBasis), ql.Actual360(), handle)
               for start, vol in ((1, 0.25), (2, 0.24), (3, 0.23), (4, 0.22), (5, 0.21))]
    g2 = s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.3, 0.01, -0.7)
    params = s.core_ModelCalibrator().calibrate_model(g2, helpers, ql.LevenbergMarquardt(),
                                                      ql.EndCriteria(1000, 100, 1e-8, 1e-8, 1e-8))
    print("G2 calibrated to %d swaptions: a %.5f sigma %.5f b %.5f eta %.5f, largest price error %.2e"
          % ((len(helpers),) + tuple(params) + (max(abs(h.calibrationError()) for h in helpers),)))


def value_note(result):
    """Quarterly coupons of 8% a year times the equity's performance, each auto-callable: the first whose
    performance at its fixing reaches 110% pays and calls the note, and nothing after it is paid. A final
    coupon, paid only when the note was never called, accumulates the last quarter's floating rate and average
    performance."""
    cal, dc, notional = ql.TARGET(), ql.Actual360(), 1e6
    performance = s.core_DivisionConstPayoffMC(s.core_IndexPayoffMC("KOSPI"), 100.0)
    call = s.core_RelationalConditionMC(performance, ">=", 1.1)
    schedule = [cal.adjust(TODAY + ql.Period(3 * q, ql.Months)) for q in range(9)]
    coupons = []
    for start, end in zip(schedule[:-2], schedule[1:-1]):
        fixing = cal.advance(end, -5, ql.Days)
        rate = s.core_RateCouponMC(end, notional, fixing, s.core_MultiplicationConstPayoffMC(performance, 0.08),
                                   start, end, cal, dc)
        coupons.append(s.core_AutoCallableCouponMC(fixing, call, rate))
    start, end = schedule[-2], schedule[-1]
    final = [s.core_FloatingRateCouponMC(end, notional, 2, s.core_IndexPayoffMC("HW"), start, end, cal, dc),
             s.core_ReturnAccrualCouponMC(end, notional, performance, start, end, cal, dc)]
    coupons.append(s.core_AccumulateCouponMC(end, final))
    leg = s.core_StructuredLegInfo(coupons, ql.KRWCurrency())
    engine = s.core_MCLegEngine()
    values = np.array(engine.legAmounts(result, leg, "HW", "DF", end))
    called = engine.calledCoupons()
    print("note on KOSPI, %d coupons to %s: value %.2f %s (std error %.2f), called in %d of %d scenarios" % (
        len(coupons), end.ISO(), values.mean(), leg.currency().code(), values.std(ddof=1) / np.sqrt(len(values)),
        sum(k is not None for k in called), len(called)))
    amounts = np.array([c.accumulate_amounts() for c in coupons])
    for k, c in enumerate(coupons):
        calls = ("calls the note in %d scenarios" % called.count(k) if k < len(coupons) - 1
                 else "paid when never called")
        print("  paid %s  mean amount (0 after a call) %12.2f  mean discount %.6f  %s" % (
            c.date().ISO(), amounts[k].mean(), np.mean(c.accumulate_discounts()), calls))
    for scenario in (called.index(next(k for k in called if k is not None)), called.index(None)):
        k = called[scenario]
        what = ("called by the coupon paid on %s" % coupons[k].date().ISO() if k is not None
                else "never called")
        print("  scenario %d, %s: amounts %s, value %.2f" % (
            scenario, what, " ".join("%.0f" % a for a in amounts[:, scenario]), values[scenario]))


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as folder:
        filename = os.path.join(folder, "demo.npz")
        build_generator(filename).generate()
        print("wrote %s (%.1f MB)" % (filename, os.path.getsize(filename) / 1e6))
        result = s.core_ScenarioResult(filename)
        summarise(result)
        price_call(result)
        value_note(result)
    calibrate_g2()
