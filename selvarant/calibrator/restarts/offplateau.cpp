/*
 * Scales each free parameter of the start on its own by powers of ten, up and down, and groups the
 * resulting points by the size of the move.
 */
#include <selvarant/calibrator/restarts/offplateau.hpp>
#include <cmath>

namespace QuantLib {

    namespace detail {

        std::vector<std::vector<Array> > offPlateau(const Array& start, const std::vector<bool>& fixed) {
            std::vector<std::vector<Array> > levels;
            for (int decades = 1; decades <= 6; ++decades) {
                std::vector<Array>& points = levels.emplace_back();
                for (Size i = 0; i < start.size(); ++i)
                    for (Real factor : {std::pow(10.0, decades), std::pow(10.0, -decades)}) {
                        Array x = start;
                        x[i] *= factor;
                        // A parameter at 0 stays there under either factor and gives no point, so
                        // a level's list may be empty.
                        if ((fixed.empty() || !fixed[i]) && x[i] != start[i])
                            points.push_back(x);
                    }
            }
            return levels;
        }

    }

}
