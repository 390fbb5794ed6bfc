#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/processes/hullwhite1fprocess.hpp>
#include <ql/pricingengines/blackformula.hpp>
#include <cmath>

namespace QuantLib {

    namespace {
        const Real SQRT_EPS = std::sqrt(QL_EPSILON);
    }

    HullWhite1Factor_Model::HullWhite1Factor_Model(
        const std::string& name,
        const boost::shared_ptr<YieldTermStructure>& fittingCurve,
        const Parameter& alpha,
        const Parameter& sigma,
        const std::vector<Date>& dates)
    : IR_1FactorModel(name, "HullWhite1F"), OneFactorAffineModelExt(2),
      TermStructureConsistentModel(Handle<YieldTermStructure>(fittingCurve)),
      r0_(fittingCurve->forwardRate(0.0, 0.0, Continuous, NoFrequency, false).rate()),
      a_(arguments_[0]), sigma_(arguments_[1]), dates_(dates) {
        a_ = alpha;
        sigma_ = sigma;
        generateArguments();
    }

    void HullWhite1Factor_Model::generateArguments() {
        process = boost::make_shared<HullWhite1FactorProcess>(termStructure(), a_, sigma_);
        refresh_grid();
    }

    Real HullWhite1Factor_Model::forward(Time t) const {
        return termStructure()->forwardRate(t, t, Continuous, NoFrequency, false).rate();
    }

    void HullWhite1Factor_Model::set_timeGrid(const TimeGridExt& grid) const {
        IR_1FactorModel::set_timeGrid(grid);
        const Size n = grid.size();
        decay_.assign(n, 0.0);
        shift_.assign(n, 0.0);
        deviation_.assign(n, 0.0);
        const auto p = boost::dynamic_pointer_cast<HullWhite1FactorProcess>(process);
        QL_REQUIRE(p, "HullWhite1FactorProcess is required");
        for (Size i = 0; i + 1 < n; ++i) {
            const Time t = grid[i], dt = grid.dt(i);
            decay_[i] = std::exp(-a_(t) * dt);
            shift_[i] = p->alpha(t + dt) - decay_[i] * p->alpha(t);
            deviation_[i] = std::sqrt(p->variance(t, 0.0, dt));
        }
        keep_grid(grid);
    }

    void HullWhite1Factor_Model::evolve_all(const TimeGridExt& grid,
                                            const std::vector<Real>& rnd,
                                            Size,
                                            MultiPathExt& paths) const {
        Array& path = evolution_slot(grid, rnd, paths);
        check_prepared(decay_.size(), grid);
        const Real *decay = decay_.data(), *shift = shift_.data(), *dev = deviation_.data();
        evolve_path(path, rnd.data() + random_offset(grid), r0_, [&](Real r, Size i, Real z) {
            return (r * decay[i] + shift[i]) + z * dev[i];
        });
    }

    void HullWhite1Factor_Model::analytic_value(Array& out, const TimeGridExt& grid, int) const {
        for (Size i = 0; i < grid.size(); ++i) {
            const Time t = grid[i];
            const Real a = a_(t), s = sigma_(t), h = std::exp(-a * t);
            const Real alpha_m = a > QL_EPSILON ?
                                     forward(t) + s * s * (1.0 - h) * (1.0 - h) / (a * 2.0 * a) :
                                     forward(t) + 0.5 * (s * t) * (s * t);
            out[i] = ((r0_ * h) + alpha_m) - r0_ * h;
        }
    }

    void HullWhite1Factor_Model::process_list(std::vector<boost::shared_ptr<StochasticProcess> >&,
                                              Size location,
                                              Size factor_location) {
        this->location = location;
        this->factor_location = factor_location;
    }

    boost::shared_ptr<YieldTermStructure> HullWhite1Factor_Model::model_yieldcurve() const {
        return termStructure().currentLink();
    }

    Real HullWhite1Factor_Model::B(Time t, Time T) const {
        const Real a = a_(t);
        if (a < SQRT_EPS)
            return T - t;
        return (1.0 - std::exp(-a * (T - t))) / a;
    }

    Real HullWhite1Factor_Model::A(Time t, Time T) const {
        const Real b = B(t, T);
        const Real a0 = a_(0.0);
        const Real b02t = a0 < SQRT_EPS ? 2.0 * t : (1.0 - std::exp(-a0 * 2.0 * t)) / a0;
        const Real sb = sigma_(t) * b;
        const Real discountT = termStructure()->discount(T, false);
        const Real discountt = termStructure()->discount(t, false);
        return std::exp(b * forward(t) - 0.25 * sb * sb * b02t) * discountT / discountt;
    }

    boost::shared_ptr<OneFactorModel::ShortRateDynamics> HullWhite1Factor_Model::dynamics() const {
        QL_FAIL("not implemented");
    }

    DiscountFactor HullWhite1Factor_Model::discount(Time t) const {
        return termStructure()->discount(t, true);
    }

    Real HullWhite1Factor_Model::discountBondOption(Option::Type type,
                                                    Real strike,
                                                    Time maturity,
                                                    Time bondMaturity) const {
        const Real a = a_(maturity), s = sigma_(maturity);
        const Real k = termStructure()->discount(maturity, false) * strike;
        const Real F = termStructure()->discount(bondMaturity, false);
        const Real b = B(maturity, bondMaturity);
        const Real v = a < SQRT_EPS ? s * b * std::sqrt(maturity) :
                                      s * b * std::sqrt((1.0 - std::exp(-2.0 * a * maturity)) * 0.5 / a);
        return blackFormula(type, k, F, v, 1.0, 0.0);
    }

    Real HullWhite1Factor_Model::discountBondOption(Option::Type type,
                                                    Real strike,
                                                    Time maturity,
                                                    Time bondStart,
                                                    Time bondMaturity) const {
        const Real a = a_(maturity), s = sigma_(maturity);
        Real v;
        if (a < SQRT_EPS) {
            v = s * B(bondStart, bondMaturity) * std::sqrt(maturity);
        } else {
            // variance of ln P(T, bondMaturity) / P(T, bondStart) at T = maturity
            const Real c = std::exp(-2.0 * a * (bondStart - maturity)) - std::exp(-2.0 * a * bondStart) -
                           2.0 * (std::exp(-a * (bondStart + bondMaturity - 2.0 * maturity)) -
                                  std::exp(-a * (bondStart + bondMaturity))) +
                           std::exp(-2.0 * a * (bondMaturity - maturity)) -
                           std::exp(-2.0 * a * bondMaturity);
            v = s / (a * std::sqrt(2.0 * a)) * std::sqrt(c);
        }
        const Real F = termStructure()->discount(bondMaturity, false);
        const Real k = termStructure()->discount(bondStart, false) * strike;
        return blackFormula(type, k, F, v, 1.0, 0.0);
    }

    std::vector<Real> HullWhite1Factor_Model::para_alpha() const {
        return {a_.params().begin(), a_.params().end()};
    }

    std::vector<Real> HullWhite1Factor_Model::para_sigma() const {
        return {sigma_.params().begin(), sigma_.params().end()};
    }

}
