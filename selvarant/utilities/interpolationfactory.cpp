/*
 * Builds a one-dimensional interpolation by turning a name into an interpolator type, checking
 * that x and y are equally long, then creating and updating the result.
 */
#include <selvarant/utilities/interpolationfactory.hpp>
#include <selvarant/math/interpolations/interpolatorchoice.hpp>

namespace QuantLib {

    Interpolation Factory::interpolation1D(const std::string& name,
                                           const std::vector<Real>& x,
                                           const std::vector<Real>& y) {
        const Interpolator1D::Type type = Interpolator1D::parse(name);
        // the interpolation reads as many y values as there are x values
        QL_REQUIRE(x.size() == y.size(),
                   "x size (" << x.size() << ") is not same y size (" << y.size() << ")");
        // The lambda names Interpolation as its result, so the differing classes the interpolators
        // create come back as one type.
        Interpolation result = withInterpolator(type, [&](const auto& interpolator) {
            return Interpolation(interpolator.interpolate(x.begin(), x.end(), y.begin()));
        });
        result.update();
        return result;
    }

}
