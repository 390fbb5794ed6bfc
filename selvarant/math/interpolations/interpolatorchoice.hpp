/*
 The QuantLib interpolator each Interpolator1D::Type stands for. Curves,
 bootstraps and the interpolation factory all go through this one table.
*/

#ifndef selvarant_interpolatorchoice_hpp
#define selvarant_interpolatorchoice_hpp

#include <selvarant/termstructures/interpolator1d.hpp>
#include <ql/errors.hpp>
#include <ql/math/interpolations/backwardflatinterpolation.hpp>
#include <ql/math/interpolations/cubicinterpolation.hpp>
#include <ql/math/interpolations/forwardflatinterpolation.hpp>
#include <ql/math/interpolations/linearinterpolation.hpp>
#include <ql/math/interpolations/loginterpolation.hpp>

namespace QuantLib {

    /*! Calls \p f with the interpolator of \p type and returns its result;
        every branch of \p f must return the same type. Cubic schemes have
        natural (zero second derivative) ends. Note that the log-cubic Kruger
        and Fritsch-Butland schemes are monotonic while their plain twins are
        not, and LogParabolic is not. */
    template <class F>
    auto withInterpolator(Interpolator1D::Type type, F&& f) {
        using CI = CubicInterpolation;
        const auto cubic = [](CI::DerivativeApprox da, bool monotonic) {
            return Cubic(da, monotonic, CI::SecondDerivative, 0.0, CI::SecondDerivative, 0.0);
        };
        const auto logCubic = [](CI::DerivativeApprox da, bool monotonic) {
            return LogCubic(da, monotonic, CI::SecondDerivative, 0.0, CI::SecondDerivative, 0.0);
        };
        switch (type) {
          case Interpolator1D::BackwardFlat:                   return f(QuantLib::BackwardFlat());
          case Interpolator1D::ForwardFlat:                    return f(QuantLib::ForwardFlat());
          case Interpolator1D::Linear:                         return f(QuantLib::Linear());
          case Interpolator1D::LogLinear:                      return f(QuantLib::LogLinear());
          case Interpolator1D::CubicNaturalSpline:             return f(cubic(CI::Spline, false));
          case Interpolator1D::LogcubicNaturalSpline:          return f(logCubic(CI::Spline, false));
          case Interpolator1D::MonotonicCubicNaturalSpline:    return f(cubic(CI::Spline, true));
          case Interpolator1D::MonotonicLogCubicNaturalSpline: return f(logCubic(CI::Spline, true));
          case Interpolator1D::KrugerCubic:                    return f(cubic(CI::Kruger, false));
          case Interpolator1D::KrugerlogCubic:                 return f(logCubic(CI::Kruger, true));
          case Interpolator1D::FritschButlandCubic:            return f(cubic(CI::FritschButland, false));
          case Interpolator1D::FritschButlandlogCubic:         return f(logCubic(CI::FritschButland, true));
          case Interpolator1D::Parabolic:                      return f(cubic(CI::Parabolic, false));
          case Interpolator1D::LogParabolic:                   return f(logCubic(CI::Parabolic, false));
          case Interpolator1D::MonotonicParabolic:             return f(cubic(CI::Parabolic, true));
          case Interpolator1D::MonotonicLogParabolic:          return f(logCubic(CI::Parabolic, true));
        }
        // printing an unknown kind fails with its own message
        QL_FAIL("unknown interpolator1DType : " << type);
    }

}

#endif
