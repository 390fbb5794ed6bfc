import math

import numpy as np
import pytest
import QuantLib as ql
import selvarant as s


@pytest.fixture
def curve(ref_date):
    return ql.FlatForward(ref_date, 0.02, ql.Actual365Fixed())


def flat(ref_date, rate):
    return ql.FlatForward(ref_date, rate, ql.Actual365Fixed())


def const(value):
    return ql.ConstantParameter(value, ql.NoConstraint())


@pytest.fixture
def models(ref_date, curve):
    vol = ql.BlackConstantVol(ref_date, ql.NullCalendar(), 0.2, ql.Actual365Fixed())
    return {
        "HullWhite1F": s.core_HullWhite1FModel("HW", curve, const(0.1), const(0.01)),
        "Vasicek1F": s.core_Vasicek1FModel("V", 0.02, 0.1, 0.03, 0.01),
        "CIR1F": s.core_CIR1FModel("C", 0.02, 0.1, 0.03, 0.01),
        "GBM": s.core_GBMModel("G", 100, curve, flat(ref_date, 0.01), vol),
        "GBMCONST": s.core_GBMConstModel("K", 100, 0.03, 0.01, 0.2),
        "Heston": s.core_HestonModel("H", 100, curve, curve, 0.04, 1.0, 0.04, 0.3, -0.5),
    }


@pytest.fixture
def grid(ref_date):
    return s.core_TimeDateGrid_Equal(ref_date, 2, 4)


def test_descriptions(models):
    factors = {"Heston": 2}
    for kind, model in models.items():
        assert isinstance(model, s.ProcessModel) and isinstance(model, s.ProcessValue)
        assert model.modelType() == kind
        assert (model.sourceName(), model.outputType(), model.sourceNum()) == ("", "", 0)
        assert model.factors() == factors.get(kind, 1)


def test_names_are_shared_and_kept_as_given(models):
    model = models["HullWhite1F"]
    assert model.getName() == "HW"
    alias = s.ProcessValue.getName
    model.setName(" hw ")
    assert alias(model) == " hw "


def test_analytic_path_takes_dated_and_plain_grids(models, grid):
    vasicek = models["Vasicek1F"]
    for g in (grid, ql.TimeGrid(2.0, 8)):
        path = vasicek.analyticPath(g)
        assert isinstance(path, ql.Array)
        assert len(path) == len(g) == 9
        for i, t in enumerate(g):
            assert path[i] == pytest.approx(0.03 + (0.02 - 0.03) * math.exp(-0.1 * t), abs=1e-15)
    for model in models.values():
        assert len(model.analyticPath(grid)) == len(grid)


def test_gbm_growth_follows_risk_free_minus_dividend(models, grid):
    gbm, const_gbm = models["GBM"].analyticPath(grid), models["GBMCONST"].analyticPath(grid)
    for i, t in enumerate(grid):
        assert gbm[i] == pytest.approx(100 * math.exp(0.01 * t), rel=1e-9)
        assert const_gbm[i] == pytest.approx(100 * math.exp(0.02 * t), rel=1e-12)


def test_calculate_path_forms(models, grid):
    model = models["HullWhite1F"]
    for paths in ([0.01, 0.02], [[0.01, 0.02]], (1, 2)):
        for g in (grid, ql.TimeGrid(1.0, 2)):
            with pytest.raises(RuntimeError, match="^not support - HW$"):
                model.calculatePath(paths, g)
    overload = "Wrong number or type of arguments for overloaded function 'ProcessValue_calculatePath'"
    for args in (([0.01, 0.02],), ([0.01], None), ("x", grid), ([0.01], grid, 1)):
        with pytest.raises(TypeError, match=overload):
            model.calculatePath(*args)
    with pytest.raises(ValueError, match="invalid null reference in method 'ProcessValue_analyticPath', "
                                         "argument 2 of type 'TimeGrid const &'"):
        model.analyticPath(None)
    with pytest.raises(TypeError, match="argument 2 of type 'TimeGrid const &'"):
        model.analyticPath(3)


def test_closed_forms(models, curve):
    vasicek, hw = models["Vasicek1F"], models["HullWhite1F"]
    r = 0.025
    assert vasicek.model_discountBond(0, 5, r) == pytest.approx(math.exp(-5 * vasicek.model_spot(0, 5, r)), rel=1e-14)
    assert vasicek.model_forward(0, 0, 5, r) == pytest.approx(vasicek.model_spot(0, 5, r), rel=1e-14)
    assert vasicek.model_discountBond(3, 3, r) == 1.0
    assert hw.model_discount(7.0) == pytest.approx(curve.discount(7.0), rel=1e-15)
    cases = [
        *((lambda m=m: m.model_discount(1.0), r"%s %s: model_discount reads the curve a model is fitted to, and this "
           r"one has none: model_discountBond\(0, t, r\) gives its discount at the short rate r"
           % (m.modelType(), m.getName())) for m in (vasicek, models["CIR1F"])),
        (lambda: hw.model_discountBond(2, 1, 0.03), r"time interval\(maturity - now\) must be positive - -1"),
        (lambda: hw.model_spot(2, -1, 0.03), r"time interval\(spot_maturity_t - now\) must be positive - -1"),
        (lambda: hw.model_spot(5, 0, 0.03), r"time interval\(spot_maturity_t - now\) must be positive - 0"),
        (lambda: hw.model_forward(2, -0.5, 1, 0.03), r"time interval\(now - start_t\) must be positive - -0.5"),
        (lambda: hw.model_forward(2, 1, 0, 0.03), "forward_period_t must be positive - 0"),
    ]
    for kind in ("GBM", "GBMCONST", "Heston"):
        model = models[kind]
        cases += [(lambda m=model, f=f: f(m), r"%s %s: %s is offered by the one-factor short-rate models only"
                   % (m.modelType(), m.getName(), name))
                  for m in (model,) for f, name in ((lambda m: m.model_discount(1.0), "model_discount"),
                                                    (lambda m: m.model_spot(0, 1, 0.01), "model_spot"),
                                                    (lambda m: m.model_discountBond(0, 1, 0.01), "model_discountBond"),
                                                    (lambda m: m.model_forward(0, 1, 1, 0.01), "model_forward"))]
    # bonds beyond floating point at extreme volatilities: the value was handed back as inf or NaN
    free = lambda value: ql.ConstantParameter(value, ql.NoConstraint())
    wild_hw = s.core_HullWhite1FModel("HW", curve, free(1e-8), free(50.0))
    wild_vasicek = s.core_Vasicek1FModel("V", 0.03, 1e-8, 0.03, 5.0)
    beyond = "is %s at the model's parameters: a result holds finite numbers only"
    cases += [(lambda: wild_hw.model_spot(1, 2, 0.03), r"HW's model_spot\(1, 2, 0.03\) " + beyond % "inf"),
              (lambda: wild_hw.model_forward(1, 2, 1, 0.03),
               r"HW's model_forward\(1, 2, 1, 0.03\) " + beyond % "NaN"),
              (lambda: wild_vasicek.model_discountBond(1, 500, 10),
               r"V's model_discountBond\(1, 500, 10\) " + beyond % "NaN")]
    # a period rounding eats: 1e-16 years of a 3% rate read 0, and 1e-300 after a time of 1 read -0
    short = r"{}'s {}: a period of {} years is too short: rounding the bonds at its ends moves the rate by more " \
            r"than 1e-10 \(a rate is read over at least [0-9.e-]+ years here\)"
    for name, model in (("HW", hw), ("V", vasicek), ("C", models["CIR1F"])):
        cases += [(lambda m=model: m.model_forward(0, 1, 1e-16, 0.03), short.format(name, "model_forward", "1e-16")),
                  (lambda m=model: m.model_spot(1, 1e-300, 0.03), short.format(name, "model_spot", "1e-300")),
                  (lambda m=model: m.model_forward(2, 3, 1e-6, 0.03), short.format(name, "model_forward", "1e-06"))]
        # a period long enough reads the instantaneous rates' mean over it
        assert model.model_forward(0, 1, 1e-4, 0.03) == pytest.approx(model.model_forward(0, 1, 1e-2, 0.03), abs=1e-4)
        assert model.model_spot(0, 1e-4, 0.03) == pytest.approx(0.03, abs=1e-5)
    for call, message in cases:
        with pytest.raises(RuntimeError, match="^" + message + "$"):
            call()
    # a rate seen at a later time spans from that time: QuantLib's Hull-White bonds on the same curve
    reference = ql.HullWhite(ql.YieldTermStructureHandle(curve), 0.1, 0.01)
    for now, start, tenor in ((5.0, 0.0, 1.0), (2.0, 0.5, 1.0), (7.5, 3.0, 0.25)):
        p1, p2 = (reference.discountBond(now, now + t, r) for t in (start, start + tenor))
        if start == 0.0:
            assert hw.model_spot(now, tenor, r) == pytest.approx(-math.log(p2) / tenor, rel=1e-12)
        assert hw.model_forward(now, start, tenor, r) == pytest.approx(math.log(p1 / p2) / tenor, rel=1e-12)
    with pytest.raises(TypeError, match="in method 'ProcessModel_model_spot', argument 2 of type 'Time'"):
        hw.model_spot("0", 1, 0.01)


def test_constructor_arguments(ref_date, curve):
    assert s.core_Vasicek1FModel("r", 0.02, 0.1, 0.03, 0.01).params() == (0.02, 0.1, 0.03, 0.01)
    assert s.core_CIR1FModel("r", 0.02, 0.1, 0.03, 0.01).params() == (0.02, 0.1, 0.03, 0.01)
    assert s.core_HullWhite1FModel("HW", curve, const(0.1), const(0.01)).para_alpha() == (0.1,)
    assert s.core_GBMConstModel("eq", 100, 0, 0, 1).modelType() == "GBMCONST"
    assert s.core_GBMConstModel("eq", 100, 0.03, 0.01, 0.2, ql.Compounded).modelType() == "GBMCONST"
    cases = [
        (lambda: s.core_GBMConstModel("eq", 100, 0.03, 0.01, 0.2, ql.Simple), RuntimeError,
         "Continuous or Compounded is required"),
        (lambda: s.core_GBMConstModel("eq", 100, 0.03, 0.01, -0.2), RuntimeError, "positive volatility is required"),
        (lambda: s.core_GBMConstModel("eq", 100, 0.03, 0.01), TypeError,
         "Wrong number or type of arguments for overloaded function 'new_core_GBMConstModel'"),
        (lambda: s.core_GBMConstModel("eq", "100", 0.03, 0.01, 0.2), TypeError,
         "Wrong number or type of arguments for overloaded function 'new_core_GBMConstModel'"),
        (lambda: s.core_Vasicek1FModel("r", 0.0, 0.1, 0.03, 0.01), RuntimeError, "0: invalid value"),
        (lambda: s.core_CIR1FModel("r", 0.02, 0.1, 0.05, 0.1), RuntimeError, "0.1: invalid value"),
        (lambda: s.core_HullWhite1FModel("HW", curve, const(-0.1), const(0.01)), RuntimeError, "negative a given"),
        (lambda: s.core_HullWhite1FModel("HW", curve, None, const(0.01)), ValueError,
         "invalid null reference in method 'new_core_HullWhite1FModel', argument 3 of type 'Parameter const &'"),
        (lambda: s.core_HullWhite1FModel("HW", None, const(0.1), const(0.01)), RuntimeError,
         "Boost assertion failed: px != 0"),
        (lambda: s.core_HestonModel(None, 100, curve, curve, 0.04, 1.0, 0.04, 0.3, -0.5), TypeError,
         "in method 'new_core_HestonModel', argument 1 of type 'std::string'"),
        (lambda: s.core_GBMModel(None, 100, curve, curve, None), ValueError,
         "invalid null reference in method 'new_core_GBMModel', argument 1 of type 'std::string const &'"),
        (lambda: s.core_Vasicek1FModel.params(s.core_CIR1FModel("r", 0.02, 0.1, 0.03, 0.01)), TypeError,
         "in method 'core_Vasicek1FModel_params', argument 1 of type 'Vasicek1F_Model const \\*'"),
    ]
    for build, error, message in cases:
        with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
            build()


def test_empty_curves_fail_on_first_use(ref_date, curve, grid):
    heston = s.core_HestonModel("H", 100, None, curve, 0.04, 1.0, 0.04, 0.3, -0.5)
    with pytest.raises(RuntimeError, match="empty Handle cannot be dereferenced"):
        heston.analyticPath(grid)
    gbm = s.core_GBMModel("G", 100, curve, None, None)
    with pytest.raises(RuntimeError, match="Boost assertion failed: px != 0"):
        gbm.analyticPath(grid)


def test_methods_on_none_raise():
    for call in (lambda: s.ProcessValue.getName(None), lambda: s.ProcessModel.factors(None),
                 lambda: s.core_HullWhite1FModel.para_alpha(None)):
        with pytest.raises(ValueError, match="invalid null reference"):
            call()


def test_model_yield_curve_and_lifetime(ref_date, grid):
    ql.Settings.instance().evaluationDate = ref_date
    try:
        model = s.core_Vasicek1FModel("r", 0.02, 0.1, 0.03, 0.01)
        yc = model.model_yieldcurve()
        assert isinstance(yc, ql.YieldTermStructure)
        assert yc.referenceDate() == ref_date
        assert ql.YieldTermStructureHandle(yc).discount(5.0) == pytest.approx(model.model_discountBond(0, 5, 0.02), rel=1e-3)
    finally:
        ql.Settings.instance().evaluationDate = ql.Date()
    curve = flat(ref_date, 0.03)
    hw = s.core_HullWhite1FModel("HW", curve, const(0.1), const(0.01))
    del curve
    assert hw.model_discount(2.0) == pytest.approx(math.exp(-0.06), rel=1e-12)


def test_piecewise_constant_parameter(curve):
    p = s.PiecewiseConstantParameter2([1.0, 2.0, 5.0])
    assert isinstance(p, ql.Parameter)
    assert p.size() == 3
    for i, value in enumerate((0.05, 0.1, 0.2)):
        p.setParam(i, value)
    assert [p(t) for t in (0.5, 1.5, 9.0)] == [0.05, 0.1, 0.2]
    assert s.PiecewiseConstantParameter2([1.0], ql.PositiveConstraint()).size() == 1
    hw = s.core_HullWhite1FModel("HW", curve, p, const(0.01))
    p.setParam(0, 0.5)
    assert hw.para_alpha() == (0.05, 0.1, 0.2)
    overload = ("Wrong number or type of arguments for overloaded function 'new_PiecewiseConstantParameter2'.\n"
                "  Possible C/C++ prototypes are:\n"
                "    PiecewiseConstantParameter2::PiecewiseConstantParameter2("
                "std::vector< Time,std::allocator< Time > > const &,Constraint const &)\n"
                "    PiecewiseConstantParameter2::PiecewiseConstantParameter2("
                "std::vector< Time,std::allocator< Time > > const &)\n")
    too_many = "new_PiecewiseConstantParameter2 expected at most 2 arguments, got 3\nAdditional information:\n"
    for args, message in ((("1.0",), overload), ((), overload), (([1.0], 3), overload),
                          (([1.0], ql.PositiveConstraint(), 1), too_many + overload)):
        with pytest.raises(TypeError) as info:
            s.PiecewiseConstantParameter2(*args)
        assert str(info.value) == message
    with pytest.raises(ValueError, match="invalid null reference in method 'new_PiecewiseConstantParameter2', "
                                         "argument 2 of type 'Constraint const &'"):
        s.PiecewiseConstantParameter2([1.0], None)


def hull_white_bond(alpha, sigma, curve, t, T, r, steps=400000):
    """P(t, T | r(t) = r) of Hull-White with alpha and sigma given as (times, values) pieces, value i
    up to times[i] and the last one beyond: P(0, T) / P(0, t) exp(B f(0, t) - B^2 V / 2 - B r) with
    B = int_t^T exp(-(K(u) - K(t))) du, V = int_0^t sigma(s)^2 exp(-2 (K(t) - K(s))) ds, K the integral
    of alpha (exactly piecewise linear), both by the midpoint rule on nodes that include every jump."""
    def value(pieces, u):
        times, values = pieces
        return np.asarray(values)[np.minimum(np.searchsorted(times, u), len(values) - 1)]
    jumps = [x for x in list(alpha[0]) + list(sigma[0]) if 0 < x < T]
    nodes = np.union1d(np.linspace(0.0, T, steps), jumps + [t])
    middle, width = 0.5 * (nodes[1:] + nodes[:-1]), np.diff(nodes)
    K = np.concatenate(([0.0], np.cumsum(value(alpha, middle) * width)))
    Kt = np.interp(t, nodes, K)
    after, before = middle > t, middle < t
    B = np.sum(width[after] * np.exp(-(np.interp(middle[after], nodes, K) - Kt)))
    V = np.sum(width[before] * value(sigma, middle[before]) ** 2
               * np.exp(-2.0 * (Kt - np.interp(middle[before], nodes, K))))
    f = curve.forwardRate(t, t, ql.Continuous, ql.NoFrequency).rate()
    return curve.discount(T) / curve.discount(t) * math.exp(B * f - 0.5 * B * B * V - B * r)


@pytest.mark.parametrize("alpha, sigma", [
    (([1.0, 4.0, 50.0], [0.5, 0.01, 0.2]), ([50.0], [0.01])),
    (([50.0], [0.1]), ([2.0, 6.0, 50.0], [0.02, 0.005, 0.015])),
    (([0.5, 3.0, 8.0, 50.0], [0.02, 1.2, 0.0, 0.3]), ([1.0, 9.0, 50.0], [0.03, 0.004, 0.02])),
], ids=["alpha", "sigma", "both"])
def test_time_dependent_parameters_are_read_by_their_pieces(ref_date, alpha, sigma):
    curve = ql.ZeroCurve([ref_date + ql.Period(y, ql.Years) for y in (0, 1, 3, 10, 30, 60)],
                         [0.01, 0.015, 0.02, 0.03, 0.035, 0.036], ql.Actual365Fixed())

    def ours(pieces):
        p = s.PiecewiseConstantParameter2(pieces[0])
        for i, v in enumerate(pieces[1]):
            p.setParam(i, v)
        return p

    def quantlibs(pieces):
        # QuantLib's has one value more than times: the last piece needs no end
        p = ql.PiecewiseConstantParameter(pieces[0][:-1], ql.NoConstraint())
        for i, v in enumerate(pieces[1]):
            p.setParam(i, v)
        return p

    hw = s.core_HullWhite1FModel("HW", curve, ours(alpha), ours(sigma))
    for t, T in ((0.5, 10.5), (0.0, 7.0), (2.5, 4.0), (9.0, 30.0)):
        exact = hull_white_bond(alpha, sigma, curve, t, T, 0.06)
        assert hw.model_discountBond(t, T, 0.06) == pytest.approx(exact, rel=1e-9), (t, T)
    # parameters whose pieces the models cannot see are refused, naming the argument
    message = ("{0} must be a ConstantParameter or a PiecewiseConstantParameter2: a time-dependent {0} is "
               "integrated exactly only over the pieces of a PiecewiseConstantParameter2")
    for model in (s.core_HullWhite1FModel, s.core_BK1FModel):
        for a, v, name in ((quantlibs(alpha), ours(sigma), "alpha"), (ours(alpha), quantlibs(sigma), "sigma"),
                           (ql.Parameter(), ours(sigma), "alpha")):
            with pytest.raises(RuntimeError) as info:
                model("M", curve, a, v)
            assert str(info.value) == message.format(name)
    assert s.core_HullWhite1FModel("HW", curve, ql.NullParameter(), ours(sigma)).para_alpha() == ()


def test_models_take_extended_curves(ref_date, grid):
    curve = s.core_ZeroYieldCurveExt(ref_date, ["1Y", "5Y", "10Y"], [0.01, 0.02, 0.025], s.Interpolator1D_Linear,
                                     s.Extrapolator1D_FlatForward, ql.NullCalendar(), ql.Actual365Fixed(),
                                     ql.Following, ql.Continuous)
    hw = s.core_HullWhite1FModel("HW", curve, const(0.1), const(0.01))
    assert hw.model_discount(3.0) == pytest.approx(curve.discount(3.0), rel=1e-15)
    heston = s.core_HestonModel("H", 100, curve, curve, 0.04, 1.0, 0.04, 0.3, -0.5)
    assert list(heston.analyticPath(grid)) == pytest.approx([100.0] * len(grid), rel=1e-12)


# the model functions each model takes, as their help says; every other call is refused
TAKES = {"HullWhite1F": {"model_discountBond", "model_discount", "model_spot", "model_forward"},
         "Vasicek1F": {"model_discountBond", "model_spot", "model_forward"},
         "CIR1F": {"model_discountBond", "model_spot", "model_forward"},
         "BK1F": {"model_discount"}, "G2EXT": set(), "GBM": set(), "GBMCONST": set(), "Heston": set()}
MODEL_FUNCTION_CALLS = {"model_discountBond": (1.0, 4.0, 0.02), "model_discount": (4.0,),
                        "model_spot": (1.0, 3.0, 0.02), "model_forward": (1.0, 1.0, 2.0, 0.02)}


def test_model_functions_are_taken_by_the_models_their_help_names(models, curve):
    every = dict(models, BK1F=s.core_BK1FModel("BK", curve, const(0.1), const(0.2)),
                 G2EXT=s.core_GTwoExtModel("G2", curve, 0.1, 0.01, 0.3, 0.008, -0.5))
    assert set(every) == set(TAKES)
    for kind, model in every.items():
        for function, args in MODEL_FUNCTION_CALLS.items():
            if function in TAKES[kind]:
                assert math.isfinite(getattr(model, function)(*args)), (kind, function)
            else:
                # the refusal names the model and the function it does not offer
                with pytest.raises(RuntimeError, match=rf"^\w+ {model.getName()}: .*\b{function}\b"):
                    getattr(model, function)(*args)
    for function in MODEL_FUNCTION_CALLS:
        text = " ".join(getattr(s.ProcessModel, function).__doc__.split())
        assert ("Hull-White takes all four functions; Vasicek and CIR take model_discountBond, model_spot and "
                "model_forward and refuse model_discount; Black-Karasinski takes model_discount only; G2 and the "
                "equity models (GBM, GBMConst, Heston) take none.") in text, function

