/*
 Curve option kinds: interpolation and extrapolation choices and the kind
 of a market quote.
*/

#ifndef selvarant_interpolator1d_hpp
#define selvarant_interpolator1d_hpp

#include <ql/types.hpp>
#include <string>

namespace QuantLib {

    class Interpolator1D {
      public:
        enum Type {
            BackwardFlat = 1, ForwardFlat, Linear, LogLinear, CubicNaturalSpline,
            LogcubicNaturalSpline, MonotonicCubicNaturalSpline, MonotonicLogCubicNaturalSpline,
            KrugerCubic, KrugerlogCubic, FritschButlandCubic, FritschButlandlogCubic,
            Parabolic, LogParabolic, MonotonicParabolic, MonotonicLogParabolic
        };
    };

    class Interpolator2D {
      public:
        enum Type { BackwardflatLinear = 1, Bilinear, Bicubic };
    };

    class Extrapolator1D {
      public:
        enum Type { FlatForward = 1, FlatSpot, SmithWilson };
    };

    //! one market quote a curve is bootstrapped from
    class MarketCurveRate {
      public:
        enum Type { Cash = 0, Swap, Bond };
        MarketCurveRate(std::string tenor, Real rate, Type rateType)
        : tenor(std::move(tenor)), rate(rate), rateType(rateType) {}
        std::string tenor;
        Real rate;
        Type rateType;
    };

}

#endif
