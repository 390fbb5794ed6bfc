/*
 * Judges one parameter at a time by projecting the errors on its column of derivatives. ownGain
 * gives the squared error this removes, and alongOwnSteps uses it to decide whether the parameter
 * is worth up to nine trial points.
 */
#include <selvarant/calibrator/restarts/ownsteps.hpp>

namespace QuantLib {

    namespace detail {

        Real ownGain(const Array& errors, const std::vector<Array>& columns, Size i) {
            if (columns[i].empty())
                return 0.0;
            const Real size = DotProduct(columns[i], columns[i]), slope = DotProduct(columns[i], errors);
            return size > 0.0 ? slope * slope / size : 0.0;
        }

        std::vector<Array> alongOwnSteps(const Array& fit, const Array& errors, const std::vector<Array>& columns,
                                         Size i) {
            std::vector<Array> points;
            // Passing this test also means the column is neither empty nor all 0, which the
            // division below relies on.
            if (!(ownGain(errors, columns, i) > 1e-3 * DotProduct(errors, errors)))
                return points;
            const Real step = -DotProduct(columns[i], errors) / DotProduct(columns[i], columns[i]);
            Array x = fit;
            x[i] = fit[i] + step;
            points.push_back(x);
            // a positive parameter by factors of ten its way, another by multiples of its step
            for (Real scale = 10.0; scale <= 1e8; scale *= 10.0) {
                // From 0.02 with a negative step the points are 0.002, 0.0002 and on, never
                // reaching 0; a value at or below 0 moves by 10, 100 and more steps.
                x[i] = fit[i] <= 0.0 ? fit[i] + scale * step : step > 0.0 ? fit[i] * scale : fit[i] / scale;
                points.push_back(x);
            }
            return points;
        }

    }

}
