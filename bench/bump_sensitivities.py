"""Bump sensitivities of a bullet bond on simulated discount factors against QuantLib's discounting.

Today 15 January 2024. The base curve is a QuantLib ZeroCurve (continuous zero rates, Actual/365 Fixed, linear
in the rates) with pillars today and 1, 2, 3, 5, 7, 10 and 15 years on: 2.5% up to 1 year, rising linearly in
the pillar's years to 3.5% at 10 years, 3.5% beyond. The pillars lie on the anniversaries (nodes of the grids
below) or two TARGET business days after them (between nodes). A bump adds to the pillars' zero rates:

    parallel     +50 bp at every pillar
    steepener    -162.5 bp up to 1 year, +90 bp from 10 years, linear in the pillar's years between
    flattener    +200 bp up to 1 year, -60 bp from 10 years, likewise
    2y key rate  +50 bp at the 2-year pillar alone (a triangle from the 1-year to the 3-year pillar)

Hull-White (a 0.05, sigma 0.01) is fitted to each curve and simulated over 2,000 scenarios with the same draws
(Mersenne Twister, seed 42) for the base and the bumped curve, on grids of 10 years: monthly, weekly and daily
(core_TimeDateGrid_Equal with 12, 52 and 365 steps a year) and the monthly grid with the payment dates added
(core_TimeDateGrid_Dates). The bond pays 2 every six months from today (dates rolled Modified Following on
TARGET) and 100 with its last coupon; legAmounts values it on the path's discount factor ("DF").

Each line: the simulated change of value (bumped less base, the mean over the scenarios) against QuantLib's
(the cash flows discounted on the bumped curve less on the base one), as a relative difference, with the
standard error of the simulated change.

Run by hand: PYTHONPATH=build/python /usr/bin/python3 bench/bump_sensitivities.py"""

import os
import tempfile

import numpy as np
import QuantLib as ql
import selvarant as s

TODAY = ql.Date(15, ql.January, 2024)
SCENARIOS = 2000
PILLAR_YEARS = [1, 2, 3, 5, 7, 10, 15]
CAL = ql.TARGET()
DC = ql.Actual365Fixed()


def base_rate(years):
    return 0.025 + 0.01 * min(max(years - 1.0, 0.0), 9.0) / 9.0


def twist(short, long):
    return lambda years: short + (long - short) * min(max(years - 1.0, 0.0), 9.0) / 9.0


BUMPS = {
    "parallel": lambda years: 0.005,
    "steepener": twist(-0.01625, 0.009),
    "flattener": twist(0.02, -0.006),
    "2y key rate": lambda years: 0.005 if years == 2 else 0.0,
}


def curve(between, bump=lambda years: 0.0):
    dates, rates = [TODAY], [base_rate(0) + bump(0)]
    for years in PILLAR_YEARS:
        anniversary = TODAY + ql.Period(years, ql.Years)
        dates.append(CAL.advance(anniversary, 2, ql.Days) if between else anniversary)
        rates.append(base_rate(years) + bump(years))
    return ql.ZeroCurve(dates, rates, DC, ql.NullCalendar(), ql.Linear(), ql.Continuous)


def cash_flows(years):
    schedule = ql.Schedule(TODAY, TODAY + ql.Period(years, ql.Years), ql.Period(6, ql.Months), CAL,
                           ql.ModifiedFollowing, ql.ModifiedFollowing, ql.DateGeneration.Forward, False)
    paid = list(schedule)[1:]
    return [(d, 2.0 + (100.0 if d == paid[-1] else 0.0)) for d in paid]


def simulated_values(yield_curve, grid, flows):
    hw = s.core_HullWhite1FModel("HW", yield_curve, ql.ConstantParameter(0.05, ql.NoConstraint()),
                                 ql.ConstantParameter(0.01, ql.NoConstraint()))
    df = s.core_DiscountFactorCalc("DF", hw)
    rsg = s.core_Rsg(SCENARIOS, len(grid) - 1, 42, 0, False, "pseudo", "mersennetwister", "invnormal")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "r.npz")
        s.core_ScenarioGenerator2([hw], [df], [[1.0]], grid, rsg, path, False, "", "").generate()
        result = s.core_ScenarioResult(path)
        coupons = [s.core_SimpleCouponMC(d, d, s.core_ConstantPayoffMC(amount), CAL) for d, amount in flows]
        leg = s.core_StructuredLegInfo(coupons, ql.EURCurrency())
        return np.array(s.core_MCLegEngine().legAmounts(result, leg, "HW", "DF", flows[-1][0]))


def reference(yield_curve, flows):
    return sum(amount * yield_curve.discount(d) for d, amount in flows)


def main():
    ql.Settings.instance().evaluationDate = TODAY
    monthly = s.core_TimeDateGrid_Equal(TODAY, 10, 12)
    grids = {"monthly": monthly, "weekly": s.core_TimeDateGrid_Equal(TODAY, 10, 52),
             "daily": s.core_TimeDateGrid_Equal(TODAY, 10, 365)}
    for years in (5, 10):
        flows = cash_flows(years)
        payment_dates = [d for d, _ in flows]
        grids["monthly + payment dates (%dy)" % years] = s.core_TimeDateGrid_Dates(
            TODAY, sorted(set(list(monthly.dates())[1:]) | set(payment_dates)))
    for between in (False, True):
        base = curve(between)
        for years in (5, 10):
            flows = cash_flows(years)
            for grid_name, grid in grids.items():
                if grid_name.startswith("monthly + ") and not grid_name.endswith("(%dy)" % years):
                    continue
                base_values = simulated_values(base, grid, flows)
                for bump_name, bump in BUMPS.items():
                    bumped = curve(between, bump)
                    change = simulated_values(bumped, grid, flows) - base_values
                    expected = reference(bumped, flows) - reference(base, flows)
                    print("pillars %-13s %2dy bullet  %-29s %-11s  %+7.2f%%  (se %.2f%%)"
                          % ("between nodes" if between else "on nodes", years, grid_name, bump_name,
                             100 * (change.mean() / expected - 1),
                             100 * change.std(ddof=1) / np.sqrt(SCENARIOS) / abs(expected)))


if __name__ == "__main__":
    main()
