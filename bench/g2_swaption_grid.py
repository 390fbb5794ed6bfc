"""The G2 swaption integral at the calibrator's settings (+-3 deviations of the first factor in 20
intervals) against a fine one (+-10 in 2,000), through QuantLib's engine, which the calibrator's
matches: 1x5 swaptions at the money and 100 bp out of it (payers above, receivers below) on a flat
3% curve over a grid of parameters; the range of the relative error at and out of the money, and
how many of the latter are more than 25% low. Run by hand:
PYTHONPATH=build/python /usr/bin/python3 bench/g2_swaption_grid.py"""

import itertools

import QuantLib as ql

TODAY = ql.Date(15, ql.January, 2024)


def swaption(index, shift, kind):
    def swap(rate, kind):
        return ql.MakeVanillaSwap(ql.Period(5, ql.Years), index, rate, ql.Period(1, ql.Years),
                                  fixedLegTenor=ql.Period(1, ql.Years),
                                  fixedLegDayCount=ql.Thirty360(ql.Thirty360.BondBasis), swapType=kind)
    underlying = swap(swap(0.0, kind).fairRate() + shift, kind)
    expiry = index.fixingCalendar().advance(TODAY + ql.Period(1, ql.Years), ql.Period(-2, ql.Days))
    return ql.Swaption(underlying, ql.EuropeanExercise(expiry))


def main():
    ql.Settings.instance().evaluationDate = TODAY
    curve = ql.YieldTermStructureHandle(ql.FlatForward(TODAY, 0.03, ql.Actual365Fixed()))
    index = ql.Euribor6M(curve)
    errors = {"at the money": [], "100 bp out": []}
    for a, sigma, b, eta, rho in itertools.product((0.05, 0.5), (0.002, 0.005, 0.01), (0.05, 0.3, 1.0),
                                                   (0.002, 0.005, 0.01), (-0.75, 0.0, 0.5)):
        model = ql.G2(curve, a, sigma, b, eta, rho)
        for shift, kind in ((0.0, ql.Swap.Payer), (0.01, ql.Swap.Payer), (-0.01, ql.Swap.Receiver)):
            option = swaption(index, shift, kind)
            option.setPricingEngine(ql.G2SwaptionEngine(model, 3.0, 20))
            coarse = option.NPV()
            option.setPricingEngine(ql.G2SwaptionEngine(model, 10.0, 2000))
            fine = option.NPV()
            if fine > 1e-12:
                errors["100 bp out" if shift else "at the money"].append((coarse / fine - 1, fine))
    for label, found in errors.items():
        low = [value for error, value in found if error < -0.25]
        print("%-13s %4d cases: %+.4f to %+.4f; %d more than 25%% low, worth at most %.2e"
              % (label, len(found), min(found)[0], max(found)[0], len(low), max(low, default=0.0)))


if __name__ == "__main__":
    main()
