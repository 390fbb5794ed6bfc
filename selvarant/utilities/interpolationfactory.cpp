#include <selvarant/utilities/interpolationfactory.hpp>
#include <selvarant/math/interpolations/interpolatorchoice.hpp>

namespace QuantLib {

    Interpolation Factory::interpolation1D(const std::string& name,
                                           const std::vector<Real>& x,
                                           const std::vector<Real>& y) {
        Interpolation result =
            withInterpolator(Interpolator1D::parse(name), [&](const auto& interpolator) {
                return Interpolation(interpolator.interpolate(x.begin(), x.end(), y.begin()));
            });
        result.update();
        return result;
    }

}
