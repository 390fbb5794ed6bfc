/*
 * Turns a G2 fit whose two speeds nearly coincide into four restarts that merge both factors into
 * the first and give the second a new, faster role. Another model, a held parameter or speeds
 * further apart give an empty list.
 */
#include <selvarant/calibrator/restarts/offridge.hpp>
#include <selvarant/processes/model/g2extmodel.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    namespace detail {

        std::vector<Array> offRidge(const CalibratedModel& model, const Array& fit, const std::vector<bool>& fixed) {
            const Size a = G2Ext_Model::firstSpeedArgument, sigma = G2Ext_Model::firstVolatilityArgument,
                       b = G2Ext_Model::secondSpeedArgument, eta = G2Ext_Model::secondVolatilityArgument;
            std::vector<Array> points;
            const auto* g2 = dynamic_cast<const G2Ext_Model*>(&model);
            // The cast is tested first because the argument indices fit only a G2Ext_Model's
            // parameters. An empty fixed means that all are free.
            if (g2 == nullptr || std::any_of(fixed.begin(), fixed.end(), [](bool held) { return held; }) ||
                !(fit[a] > 0.0 && fit[b] > 0.0 && std::fabs(fit[a] - fit[b]) <= 0.1 * std::max(fit[a], fit[b])))
                return points;
            // The correlation is read from the model, not from fit, so the two must belong
            // together. With both volatilities 0.01 and a correlation of -0.5, v is 0.01.
            const Real v = std::sqrt(fit[sigma] * fit[sigma] + fit[eta] * fit[eta] +
                                     2.0 * g2->correlation() * fit[sigma] * fit[eta]);
            // Written as a negation so that a NaN, from a sum rounded below 0, is turned away
            // along with 0.
            if (!(v > 0.0))
                return points;
            for (Real faster : {10.0, 100.0})
                for (Real smaller : {0.1, 0.5}) {
                    Array x = fit;
                    x[sigma] = v;
                    x[b] *= faster;
                    x[eta] = smaller * v;
                    points.push_back(x);
                }
            return points;
        }

    }

}
