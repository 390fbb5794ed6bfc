/*
 * Simulates a mean-reverting Gaussian short rate that reproduces a yield curve, and prices bonds
 * and bond options on it in closed form. Both uses walk the pieces of the speed and volatility
 * through pieces_. On the path side, generateArguments rebuilds the process from the parameters,
 * set_timeGrid turns one integrate pass into constants per step, and evolve_all reads them, so a
 * grid must be prepared before paths are drawn on it. On the pricing side, A, B and the options
 * read the curve and the parameters directly and need no grid.
 */
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/models/shortrate/gaussianbondoption.hpp>
#include <selvarant/processes/hullwhite1fprocess.hpp>
#include <selvarant/termstructures/curvereads.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    HullWhite1Factor_Model::HullWhite1Factor_Model(
        const std::string& name,
        const boost::shared_ptr<YieldTermStructure>& fittingCurve,
        const Parameter& alpha,
        const Parameter& sigma,
        const std::vector<Date>& dates)
    : FittedShortRateModel(name, "HullWhite1F", fittingCurve, alpha, sigma, dates) {
        requireFiniteParameter(alpha.params(), "alpha");
        requireFiniteParameter(sigma.params(), "sigma");
        // A virtual call inside a constructor stops at the class being built, so this runs the
        // version below, not an override in a derived class.
        generateArguments();
    }

    void HullWhite1Factor_Model::generateArguments() {
        // The process is replaced before the grid is refreshed, since set_timeGrid refuses one
        // that is not a HullWhite1FactorProcess.
        process = boost::make_shared<HullWhite1FactorProcess>(termStructure(), a_, sigma_);
        refresh_grid();
    }

    Real HullWhite1Factor_Model::forward(Time t) const {
        return CurveReads::forward(termStructure(), t);
    }

    void HullWhite1Factor_Model::set_timeGrid(const TimeGridExt& grid) const {
        IR_1FactorModel::set_timeGrid(grid);
        const Size n = grid.size();
        // One entry per node, though n nodes bound only n - 1 steps: the last entry stays 0.
        decay_.assign(n, 0.0);
        shift_.assign(n, 0.0);
        deviation_.assign(n, 0.0);
        QL_REQUIRE(boost::dynamic_pointer_cast<HullWhite1FactorProcess>(process),
                   "HullWhite1FactorProcess is required");
        std::vector<Real> fitted(n, 0.0);
        integrate(grid, fitted, decay_, deviation_);
        // The shift makes a step carry the distance from the fitted mean. With fitted values 0.030
        // and 0.032 and a decay of 0.9 it is 0.005, so a rate of 0.040 moves to 0.041 before
        // noise: 0.010 above the mean has become 0.009.
        for (Size i = 0; i + 1 < n; ++i)
            shift_[i] = fitted[i + 1] - decay_[i] * fitted[i];
        keep_grid(grid);
    }

    /* With r = x + phi and x the Ornstein-Uhlenbeck part started at 0, the
       curve is fitted by phi(T) = f(T) + psi(T); a step's deviation is the
       variance of x gathered over the step alone. One pass serves both. */
    void HullWhite1Factor_Model::integrate(const TimeGrid& grid,
                                           std::vector<Real>& fitted,
                                           std::vector<Real>& decay,
                                           std::vector<Real>& deviation) const {
        Time now = 0.0;
        HullWhiteMoments total;
        for (Size i = 0; i < grid.size(); ++i) {
            HullWhiteMoments step;
            Real stepDecay = 1.0;
            // Each piece feeds both total, which runs on from time 0, and step, which starts
            // afresh at every node: psi needs the whole history, a deviation only its own
            // interval. Decays multiply across pieces.
            pieces_.forEach(a_, sigma_, now, grid[i], [&](Time h, Real a, Real s2) {
                total.advance(h, a, s2);
                step.advance(h, a, s2);
                stepDecay *= std::exp(-a * h);
            });
            now = std::max(now, grid[i]);
            fitted[i] = forward(grid[i]) + total.psi;
            // Node i closes step i - 1, so the first node has no step to record.
            if (i > 0) {
                decay[i - 1] = stepDecay;
                deviation[i - 1] = std::sqrt(step.E);
            }
        }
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
        const Size n = grid.size();
        // Local arrays leave the constants kept for evolve_all untouched, so the grid here may
        // differ from the prepared one.
        std::vector<Real> fitted(n), decay(n), deviation(n);
        integrate(grid, fitted, decay, deviation);
        std::copy(fitted.begin(), fitted.begin() + std::min(n, out.size()), out.begin());
    }

    void HullWhite1Factor_Model::process_list(std::vector<boost::shared_ptr<StochasticProcess> >&,
                                              Size location,
                                              Size factor_location) {
        this->location = location;
        this->factor_location = factor_location;
    }

    Real HullWhite1Factor_Model::B(Time t, Time T) const {
        Real b = 0.0, decay = 1.0;
        pieces_.forEach(a_, sigma_, t, T, [&](Time h, Real a, Real) {
            // The decay reached so far weights this piece and must be updated only afterwards. For
            // one year at speed 0.1 and one at 0.2, B is 0.9516 + 0.9048 * 0.9063 = 1.7717.
            b += decay * decayIntegral(a, h);
            decay *= std::exp(-a * h);
        });
        return b;
    }

    // the bond price conditional on r(t), with the variance of r(t) reached through the pieces
    Real HullWhite1Factor_Model::A(Time t, Time T) const {
        const Real b = B(t, T);
        const Real discountT = CurveReads::discount(termStructure(), T);
        const Real discountt = CurveReads::discount(termStructure(), t);
        const Real variance = pieces_.moments(a_, sigma_, t).E;
        // The bond is A e^(-B r). At t = 0 the variance is 0, and with r at the curve's forward
        // the exponentials cancel, leaving the curve's own price.
        return std::exp(b * forward(t) - 0.5 * b * b * variance) * discountT / discountt;
    }

    /* under the measure of the bond to T, r(T) is normal of mean f(0, T), A's bonds being
       that measure's martingales, and of x's variance; 40 deviations below the mean its
       probability is below the least double */
    Rate HullWhite1Factor_Model::lowestRate(Time T) const {
        return forward(T) - 40.0 * std::sqrt(pieces_.moments(a_, sigma_, T).E);
    }

    Real HullWhite1Factor_Model::discountBondOption(Option::Type type,
                                                    Real strike,
                                                    Time maturity,
                                                    Time bondMaturity) const {
        return discountBondOption(type, strike, maturity, maturity, bondMaturity);
    }

    // ln P(T, bondMaturity) / P(T, bondStart) is normal with the deviation
    // (B(T, bondMaturity) - B(T, bondStart)) times that of r(T)
    Real HullWhite1Factor_Model::discountBondOption(Option::Type type,
                                                    Real strike,
                                                    Time maturity,
                                                    Time bondStart,
                                                    Time bondMaturity) const {
        // Strike and bond are both taken as today's values: a discount factor of 0.97 to bondStart
        // and a strike of 0.95 give k = 0.9215, to be set against F.
        const Real k = CurveReads::discount(termStructure(), bondStart) * strike;
        const Real F = CurveReads::discount(termStructure(), bondMaturity);
        const Real v = std::fabs(B(maturity, bondMaturity) - B(maturity, bondStart)) *
                       std::sqrt(pieces_.moments(a_, sigma_, maturity).E);
        return gaussianBondOption(type, k, F, v);
    }

}
