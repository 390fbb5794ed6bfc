/*
 Process values and process models: shared-pointer classes. Every model
 is a ProcessModel and a ProcessValue in Python; the concrete models carry
 the core_ prefix.
*/

%import(module="QuantLib") "quantlibmodeltypes.i"

%{
#include <selvarant/models/shortrate/piecewiseconstantparameter2.hpp>
#include <selvarant/processes/model/bk1fmodel.hpp>
#include <selvarant/processes/model/cir1fmodel.hpp>
#include <selvarant/processes/model/equitymodels.hpp>
#include <selvarant/processes/model/g2extmodel.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/processes/model/vasicek1fmodel.hpp>
#include <ql/math/optimization/constraint.hpp>
#include <ql/termstructures/volatility/equityfx/blackvoltermstructure.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>
%}

%checked_compounding

// a grid argument: a time-date grid, or a plain QuantLib.TimeGrid taken as
// a grid without dates; the wrappers below read it as the dated grid
%apply const QuantLib::TimeGridExt& { const TimeGrid& timeGrid };

%forgetting_shared_ptr(ProcessValue)
%forgetting_shared_ptr(ProcessModel)
%forgetting_shared_ptr(HullWhite1Factor_Model)
%forgetting_shared_ptr(BK1F_Model)
%forgetting_shared_ptr(G2Ext_Model)
%forgetting_shared_ptr(Vasicek1F_Model)
%forgetting_shared_ptr(CIR1F_Model)
%forgetting_shared_ptr(GeneralizedBlackScholes_Model)
%forgetting_shared_ptr(GBMConst_Model)
%forgetting_shared_ptr(Heston_Model)

%nodefaultctor ProcessValue;
class ProcessValue {};
%extend ProcessValue {
    std::string getName() const { return self->name; }
    void setName(std::string name) { self->name = name; }
    std::string modelType() const { return self->model_type(); }
    std::string sourceName() const { return self->source_name(); }
    std::string outputType() const { return self->type(); }
    Size sourceNum() const { return self->source_num(); }
    Array calculatePath(std::vector<double> arr, const TimeGrid& timeGrid) {
        return self->calculatePath(arr, static_cast<const TimeGridExt&>(timeGrid));
    }
    Array calculatePath(std::vector<std::vector<double> > arr2d, const TimeGrid& timeGrid) {
        return self->calculatePath(arr2d, static_cast<const TimeGridExt&>(timeGrid));
    }
    Array analyticPath(const TimeGrid& timeGrid) {
        return self->analyticPath(static_cast<const TimeGridExt&>(timeGrid));
    }
}

%nodefaultctor ProcessModel;
class ProcessModel : public ProcessValue {
  public:
    Size factors() const;
    Real model_discountBond(Time now, Time maturity, Real rate) const;
    Real model_discount(Time t) const;
    Real model_spot(Time now, Time spot_maturity_t, Real rate) const;
    Real model_forward(Time now, Time start_t, Time forward_period_t, Real rate) const;
};
%pythoncode %{
# the model functions: what a liability revalued at a future node reads
_MODEL_FUNCTIONS = """
Times are in years on the grid's axis (node k at grid[k]), read on the model's
curve from its date; rate is the short rate at time now, continuously
compounded per year, as the model's column holds it at that node. Hull-White
takes all four functions; Vasicek and CIR take model_discountBond, model_spot
and model_forward and refuse model_discount; Black-Karasinski takes
model_discount only; G2 and the equity models (GBM, GBMConst, Heston) take
none. A time past the end of the model's curve is refused naming the call, the
curve and its last date, unless the curve allows extrapolation
(curve.enableExtrapolation()), and so is a discount factor of the curve there
that is not positive; a result that is not finite is refused naming the call.
"""
ProcessModel.model_discountBond.__doc__ += """
The price at time now of a zero-coupon bond paying 1 at time maturity, the
short rate at now being rate: A(now, maturity) * exp(-B(now, maturity) * rate),
1 where maturity is now. now must not be after maturity.
""" + _MODEL_FUNCTIONS
ProcessModel.model_discount.__doc__ += """
Today's discount factor to time t: the model's curve's (the fitting curve of
Hull-White and Black-Karasinski).
""" + _MODEL_FUNCTIONS
ProcessModel.model_spot.__doc__ += """
The zero rate at time now over the spot_maturity_t years after it (above 0),
continuously compounded: -ln(model_discountBond(now, now + spot_maturity_t,
rate)) / spot_maturity_t.
""" + _MODEL_FUNCTIONS
ProcessModel.model_forward.__doc__ += """
The forward rate at time now for the period starting start_t years after now
(0 or more) and lasting forward_period_t years (above 0), continuously
compounded: ln(P(now, now + start_t) / P(now, now + start_t + forward_period_t))
/ forward_period_t, P being model_discountBond at rate.
""" + _MODEL_FUNCTIONS
del _MODEL_FUNCTIONS
ProcessValue.calculatePath.__doc__ += """
The values on a given path (or rows of paths) over a grid, as a QuantLib Array,
not a NumPy array:

    numpy.array(calc.calculatePath(list(path), grid))

A value that is not finite is refused with a RuntimeError naming the value and
its node ("R is inf at node 2 (2024-03-15) of its calculated path"); so is one
of analyticPath.
"""
%}

%rename(core_HullWhite1FModel) HullWhite1Factor_Model;
class HullWhite1Factor_Model : public ProcessModel {
  public:
    std::vector<Real> para_alpha() const;
    std::vector<Real> para_sigma() const;
};
%extend HullWhite1Factor_Model {
    HullWhite1Factor_Model(const std::string& name,
                           const ext::shared_ptr<YieldTermStructure>& fittingCurve,
                           const Parameter& alphaPara,
                           const Parameter& sigmaPara) {
        return new HullWhite1Factor_Model(name, fittingCurve, alphaPara, sigmaPara,
                                          std::vector<Date>());
    }
}

%rename(core_BK1FModel) BK1F_Model;
class BK1F_Model : public ProcessModel {
  public:
    std::vector<Real> para_alpha() const;
    std::vector<Real> para_sigma() const;
};
%extend BK1F_Model {
    BK1F_Model(const std::string& name,
               const ext::shared_ptr<YieldTermStructure>& fittingCurve,
               const Parameter& alphaPara,
               const Parameter& sigmaPara) {
        return new BK1F_Model(name, fittingCurve, alphaPara, sigmaPara, false,
                              std::vector<Date>());
    }
}

%rename(core_GTwoExtModel) G2Ext_Model;
class G2Ext_Model : public ProcessModel {
  public:
    std::vector<Real> params() const;
};
%extend G2Ext_Model {
    G2Ext_Model(const std::string& name,
                const ext::shared_ptr<QuantLib::YieldTermStructure>& fittingCurve,
                Real alpha1, Real sigma1, Real alpha2, Real sigma2, Real correlation) {
        return new G2Ext_Model(name, fittingCurve, alpha1, sigma1, alpha2, sigma2, correlation,
                               std::vector<Date>());
    }
}
%pythoncode %{
core_GTwoExtModel.__doc__ = """
The two-factor G2 model: core_GTwoExtModel(name, curve, a, sigma, b, eta, rho)
(the arguments alpha1, sigma1, alpha2, sigma2, correlation). The short rate is
x + y + phi(t), phi fitted to the curve; x and y revert to 0 at the speeds a
and b (per year) with absolute volatilities sigma and eta (rate per square-root
year), their shocks correlated by rho, in [-1, 1]. a, sigma, b and eta must be
positive. name is the model's column in the result file, which holds the short
rate; the model takes two factors of the generator.
A calibration fits a, sigma, b and eta; rho stays at its constructor value, and
params() gives the four fitted values:

    a, sigma, b, eta = core_ModelCalibrator().calibrate_model(g2, helpers, method, criteria)
"""
%}

%rename(core_Vasicek1FModel) Vasicek1F_Model;
class Vasicek1F_Model : public ProcessModel {
  public:
    Vasicek1F_Model(const std::string& name, Real r0, Real alpha, Real longterm, Real sigma);
    std::vector<Real> params() const;
    ext::shared_ptr<YieldTermStructure> model_yieldcurve() const;
};

%rename(core_CIR1FModel) CIR1F_Model;
class CIR1F_Model : public ProcessModel {
  public:
    CIR1F_Model(const std::string& name, Real r0, Real alpha, Real longterm, Real sigma);
    std::vector<Real> params() const;
    ext::shared_ptr<YieldTermStructure> model_yieldcurve() const;
};

%rename(core_GBMModel) GeneralizedBlackScholes_Model;
%nodefaultctor GeneralizedBlackScholes_Model;
class GeneralizedBlackScholes_Model : public ProcessModel {};
%extend GeneralizedBlackScholes_Model {
    // the core takes the dividend curve first
    GeneralizedBlackScholes_Model(const std::string& name,
                                  Real x0,
                                  const ext::shared_ptr<YieldTermStructure>& rfCurve,
                                  const ext::shared_ptr<YieldTermStructure>& divCurve,
                                  const ext::shared_ptr<BlackVolTermStructure>& volTs) {
        return new GeneralizedBlackScholes_Model(name, x0, divCurve, rfCurve, volTs);
    }
}

// defaults stay in the flat function, which reports its overloads
%feature("python:cdefaultargs") GBMConst_Model::GBMConst_Model;
%feature("python:cdefaultargs") PiecewiseConstantParameter2::PiecewiseConstantParameter2;

%rename(core_GBMConstModel) GBMConst_Model;
class GBMConst_Model : public ProcessModel {
  public:
    GBMConst_Model(const std::string& name, Real x0, Real rf, Real div, Real vol,
                   Compounding compounding = Continuous);
};

%rename(core_HestonModel) Heston_Model;
class Heston_Model : public ProcessModel {
  public:
    Heston_Model(std::string name, double x0,
                 const ext::shared_ptr<YieldTermStructure>& rfCurve,
                 const ext::shared_ptr<YieldTermStructure>& divCurve,
                 double v0, double volRevertingSpeed, double longTermVol, double volOfVol,
                 double rho);
};

%pythoncode %{
# how a fitted model reads its speed and volatility
_FITTED_PARAMETERS = """

alphaPara (the speed of mean reversion, per year) and sigmaPara (the
volatility, per square-root year) are QuantLib parameters: a
ConstantParameter, or a PiecewiseConstantParameter2 whose times are years on
the grid's axis (positive and strictly increasing); other parameter kinds are
refused."""

_document({
    core_HullWhite1FModel: """
The Hull-White short rate dr = (theta(t) - alpha r) dt + sigma dW, theta fitted
to fittingCurve: the path is the short rate (continuously compounded, per year),
starting at the curve's instantaneous forward rate at time 0. name is the
model's column in the result file; sigma is absolute (a rate per square-root
year)."""
    + _FITTED_PARAMETERS,
    core_BK1FModel: """
The Black-Karasinski short rate d ln r = (theta(t) - alpha ln r) dt + sigma dW,
theta fitted to fittingCurve on a trinomial tree over the simulation grid (at
most 5,000 steps): the path is the short rate (continuously compounded, per
year, always positive). name is the model's column in the result file; sigma
is the volatility of ln r, above zero (the tree's nodes are spaced by it)."""
    + _FITTED_PARAMETERS,
    core_Vasicek1FModel: """
The Vasicek short rate dr = alpha (longterm - r) dt + sigma dW, from r0: r0 and
longterm are continuously compounded rates per year, alpha the speed of mean
reversion per year, sigma the absolute volatility (a rate per square-root
year). Each must be positive: a refusal names the model and the parameter.
name is the model's column in the result file; model_yieldcurve() gives the
model's own curve.
""",
    core_CIR1FModel: """
The Cox-Ingersoll-Ross short rate
dr = alpha (longterm - r) dt + sigma sqrt(r) dW, from r0: r0 and longterm are
continuously compounded rates per year, alpha the speed of mean reversion per
year, sigma the volatility factor of sqrt(r). Each must be positive, with
sigma^2 < 2 alpha longterm. The path takes Euler steps
(the rate's root read at max(r, 0)); a grid with a step where alpha * dt
reaches 2 is refused. name is the model's column in the result file.
""",
    core_GBMModel: """
A price following a geometric Brownian motion from x0, with growth and
volatility read on curves: rfCurve, the risk-free curve, first and divCurve,
the dividend curve, second (QuantLib's Black-Scholes process takes them the
other way round; core_HestonModel takes them in this order too). Each step
grows by the ratio of the curves' discount factors over the step and draws the
Black variance that volTs adds over the step, read at the price reached as the
strike. The drift is the curves', not a simulated short rate's: in a run with
a short-rate model, the price deflated by that model's discount factor is a
martingale only where the two are uncorrelated. name is the model's column in
the result file.
""",
    core_GBMConstModel: """
A price following a geometric Brownian motion from x0 with constant rates: rf,
the risk-free rate, and div, the dividend yield, per year, and vol, the
annual volatility of the price's logarithm (not negative). compounding says how
rf and div compound: Continuous (the default) grows at rf - div, Compounded
reads them as annually compounded and grows at ln(1 + rf) - ln(1 + div) (both
must be above -1); other conventions are refused. Time is the grid's
Actual/Actual (ISDA) years: with rf 5%, div 0 and Compounded the analytic path
is x0 * 1.05**t. name is the model's column in the result file.
""",
    core_HestonModel: """
The Heston model: a price from x0 with dS/S = (r - q) dt + sqrt(v) dW1 and its
variance dv = kappa (theta - v) dt + sigma sqrt(v) dW2, corr(dW1, dW2) = rho.
v0 (the variance at the start) and longTermVol (theta, the level the variance
reverts to) are variances, squared volatilities (0.04 for a volatility of 20%),
whatever the names say; volRevertingSpeed (kappa, per year) and volOfVol
(sigma, the volatility of the variance) must be positive, v0 and longTermVol
not negative, rho in [-1, 1] (with v0 and longTermVol 0 the variance stays 0
and the price grows as its forward). rfCurve, the risk-free curve, comes first and
divCurve, the dividend curve, second. The model takes two factors of the
generator: the first is the price shock, the one other models correlate with;
the variance is simulated, not stored. The drift r - q is the curves', not a
simulated short rate's: in a run with a short-rate model, the price deflated
by that model's discount factor is a martingale only where the two are
uncorrelated. name is the price's column in the result file.
""",
})
del _FITTED_PARAMETERS
%}

class PiecewiseConstantParameter2 : public Parameter {
  public:
    PiecewiseConstantParameter2(const std::vector<Time>& times,
                                const Constraint& constraint = QuantLib::NoConstraint());
    %extend {
        // QuantLib's setParam writes past the values unchecked
        void setParam(Size i, Real x) {
            if (i >= $self->size())
                throw std::out_of_range("PiecewiseConstantParameter2 holds one value per time, "
                                        + std::to_string($self->size()) + ": no value " + std::to_string(i));
            $self->setParam(i, x);
        }
    }
};
