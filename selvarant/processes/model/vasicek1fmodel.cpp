#include <selvarant/processes/model/vasicek1fmodel.hpp>
#include <selvarant/models/shortrate/decayintegrals.hpp>
#include <selvarant/models/shortrate/gaussianbondoption.hpp>
#include <selvarant/models/shortrate/modelparameter.hpp>
#include <ql/processes/ornsteinuhlenbeckprocess.hpp>
#include <cmath>

namespace QuantLib {

    Vasicek1F_Model::Vasicek1F_Model(const std::string& name, Real r0, Real alpha, Real longterm,
                                     Real sigma)
    : ConstantShortRateModel(name, "Vasicek1F") {
        requireFiniteParameter(r0, "r0");
        requireFiniteParameter(alpha, "alpha");
        requireFiniteParameter(longterm, "longterm");
        requireFiniteParameter(sigma, "sigma");
        r0_ = modelParameter(model_type_name, "r0", r0);
        a_ = modelParameter(model_type_name, "alpha (speed)", alpha);
        sigma_ = modelParameter(model_type_name, "sigma", sigma);
        b_ = modelParameter(model_type_name, "longterm", longterm);
        generateArguments();
    }

    void Vasicek1F_Model::generateArguments() {
        process = boost::make_shared<OrnsteinUhlenbeckProcess>(a_(0.0), sigma_(0.0), r0_(0.0), b_(0.0));
        refresh_grid();
    }

    void Vasicek1F_Model::set_timeGrid(const TimeGridExt& grid) const {
        IR_1FactorModel::set_timeGrid(grid);
        const Size n = grid.size();
        decay_.assign(n, 0.0);
        deviation_.assign(n, 0.0);
        const auto p = boost::dynamic_pointer_cast<OrnsteinUhlenbeckProcess>(process);
        QL_REQUIRE(p, "OrnsteinUhlenbeckProcess is required");
        // the process's own variance cancels at small speeds
        const Real a = p->speed(), s = p->volatility();
        for (Size i = 0; i + 1 < n; ++i) {
            decay_[i] = std::exp(-a_(0.0) * grid.dt(i));
            deviation_[i] = s * std::sqrt(decayIntegral(2.0 * a, grid.dt(i)));
        }
        keep_grid(grid);
    }

    void Vasicek1F_Model::evolve_all(const TimeGridExt& grid,
                                     const std::vector<Real>& rnd,
                                     Size,
                                     MultiPathExt& paths) const {
        Array& path = evolution_slot(grid, rnd, paths);
        check_prepared(decay_.size(), grid);
        const Real b = b_(0.0);
        const Real *decay = decay_.data(), *dev = deviation_.data();
        rnd_arr[0] = 0.0;
        evolve_path(path, rnd.data() + random_offset(grid), r0_(0.0), [&](Real r, Size i, Real z) {
            return (b + (r - b) * decay[i]) + z * dev[i];
        });
    }

    Real Vasicek1F_Model::B(Time t, Time T) const { return decayIntegral(a_(0.0), T - t); }

    /* ln A = -b (tau - B) + s^2 / 2 times the integral of B(u, T)^2, written
       through integrals that stay exact as the speed vanishes, where the
       bond becomes that of a Brownian rate, exp(-r tau + s^2 tau^3 / 6) */
    Real Vasicek1F_Model::A(Time t, Time T) const {
        const Real a = a_(0.0), s = sigma_(0.0), tau = T - t;
        return std::exp(-b_(0.0) * a * decayIntegralArea(a, tau) +
                        0.5 * s * s * decayIntegralProduct(a, a, tau));
    }

    /* Under the measure of the bond to T, r(T) is normal of mean r0 e^(-aT) + b a B - s^2 B^2 / 2,
       B = B(0, T), written without the cancellation of its terms at small speeds, and variance
       s^2 (1 - e^(-2aT)) / 2a; 40 deviations below the mean its probability is below the least double */
    Rate Vasicek1F_Model::lowestRate(Time T) const {
        const Real a = a_(0.0), s = sigma_(0.0), bond = B(0.0, T);
        const Real mean = r0_(0.0) * std::exp(-a * T) + b_(0.0) * a * bond - 0.5 * s * s * bond * bond;
        return mean - 40.0 * s * std::sqrt(decayIntegral(2.0 * a, T));
    }

    Real Vasicek1F_Model::discountBondOption(Option::Type type,
                                             Real strike,
                                             Time maturity,
                                             Time bondMaturity) const {
        const Real a = a_(0.0), s = sigma_(0.0), r0 = r0_(0.0);
        Real v = 0.0;
        if (std::fabs(maturity) >= QL_EPSILON)
            v = s * B(maturity, bondMaturity) * std::sqrt(decayIntegral(2.0 * a, maturity));
        const Real F = A(0.0, bondMaturity) * std::exp(-r0 * B(0.0, bondMaturity));
        const Real k = A(0.0, maturity) * std::exp(-r0 * B(0.0, maturity)) * strike;
        // a bond worth less than the least double: the call is worthless, the put its strike
        if (F == 0.0)
            return type == Option::Call ? 0.0 : k;
        return gaussianBondOption(type, k, F, v);
    }

}
