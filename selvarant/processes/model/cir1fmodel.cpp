#include <selvarant/processes/model/cir1fmodel.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/models/shortrate/onefactormodels/coxingersollross.hpp>
#include <ql/processes/eulerdiscretization.hpp>
#include <ql/processes/squarerootprocess.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    CIR1F_Model::CIR1F_Model(const std::string& name, Real r0, Real alpha, Real longterm,
                             Real sigma)
    : ConstantShortRateModel(name, "CIR1F"), x0_(r0), k_(alpha), theta_(longterm), s_(sigma) {
        r0_ = ConstantParameter(r0, PositiveConstraint());
        a_ = ConstantParameter(alpha, PositiveConstraint());
        sigma_ = ConstantParameter(sigma, VolatilityConstraint(alpha, longterm));
        b_ = ConstantParameter(longterm, PositiveConstraint());
        requireFinite(r0, "r0");
        requireFinite(alpha, "alpha");
        requireFinite(longterm, "longterm");
        requireFinite(sigma, "sigma");
        generateArguments();
    }

    void CIR1F_Model::generateArguments() {
        x0_ = r0_(0.0);
        k_ = a_(0.0);
        theta_ = b_(0.0);
        s_ = sigma_(0.0);
        process = boost::make_shared<SquareRootProcess>(theta_, k_, s_, x0_,
                                                        boost::make_shared<EulerDiscretization>());
    }

    void CIR1F_Model::set_timeGrid(const TimeGridExt& grid) const {
        IR_1FactorModel::set_timeGrid(grid);
        step_lengths(grid, dt_, sqrtDt_);
    }

    void CIR1F_Model::evolve_all(const TimeGridExt& grid,
                                 const std::vector<Real>& rnd,
                                 Size,
                                 MultiPathExt& paths) const {
        Array& path = evolution_slot(grid, rnd, paths);
        check_prepared(dt_.size(), grid);
        const Real *dt = dt_.data(), *sqrtDt = sqrtDt_.data();
        evolve_path(path, rnd.data() + random_offset(grid), x0_, [&](Real r, Size i, Real z) {
            return (r + k_ * (theta_ - r) * dt[i]) + s_ * std::sqrt(std::max(r, 0.0)) * sqrtDt[i] * z;
        });
    }

    Real CIR1F_Model::B(Time t, Time T) const {
        const Real k = a_(0.0), s = sigma_(0.0);
        const Real h = std::sqrt(k * k + 2.0 * s * s);
        const Real e = std::expm1((T - t) * h);
        return 2.0 * e / (2.0 * h + e * (h + k));
    }

    // ln A = 2 k theta / s^2 ln(2 h exp(tau (h + k) / 2) / (2 h + e (h + k)))
    Real CIR1F_Model::A(Time t, Time T) const {
        const Real k = a_(0.0), theta = b_(0.0), s = sigma_(0.0), tau = T - t;
        const Real h = std::sqrt(k * k + 2.0 * s * s);
        const Real e = std::expm1(tau * h);
        const Real logRatio = 0.5 * tau * (h + k) - std::log1p(e * (h + k) / (2.0 * h));
        return std::exp(2.0 * k * theta / (s * s) * logRatio);
    }

    Real CIR1F_Model::discountBondOption(Option::Type type,
                                         Real strike,
                                         Time maturity,
                                         Time bondMaturity) const {
        const CoxIngersollRoss cir(r0_(0.0), b_(0.0), a_(0.0), sigma_(0.0), false);
        return cir.discountBondOption(type, strike, maturity, bondMaturity);
    }

}
