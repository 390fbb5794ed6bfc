/*
 * Builds restarts from a fit whose speed has fallen below 1e-3: six that move speed and level
 * together, then two that move the volatility alone. With speed or level held there are none, not
 * even the volatility's.
 */
#include <selvarant/calibrator/restarts/offvalley.hpp>
#include <selvarant/processes/model/constantshortratemodel.hpp>

namespace QuantLib {

    namespace detail {

        std::vector<Array> offValley(const Array& fit, const std::vector<bool>& fixed) {
            const Size speed = ConstantShortRateModel::speedArgument, level = ConstantShortRateModel::levelArgument,
                       volatility = ConstantShortRateModel::volatilityArgument;
            std::vector<Array> points;
            if ((!fixed.empty() && (fixed[speed] || fixed[level])) || !(fit[speed] > 0.0 && fit[speed] < 1e-3))
                return points;
            // The second level keeps speed times level as fitted: from speed 1e-4 and level 5, a
            // speed of 0.01 takes level 0.05.
            for (Real to : {0.01, 0.1, 1.0})
                for (Real at : {fit[ConstantShortRateModel::r0Argument], fit[speed] * fit[level] / to}) {
                    Array x = fit;
                    x[speed] = to;
                    x[level] = at;
                    points.push_back(x);
                }
            if (fixed.empty() || !fixed[volatility])
                for (Real by : {10.0, 0.1}) {
                    Array x = fit;
                    x[volatility] *= by;
                    points.push_back(x);
                }
            return points;
        }

    }

}
