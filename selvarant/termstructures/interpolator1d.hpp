/*
 Curve option kinds: interpolation and extrapolation choices and the kind
 of a market quote. The kinds have int as their underlying type: any
 number a caller passes is a value of the type, which the users check and
 refuse.
*/

#ifndef selvarant_interpolator1d_hpp
#define selvarant_interpolator1d_hpp

#include <ql/types.hpp>
#include <ostream>
#include <string>

namespace QuantLib {

    class Interpolator1D {
      public:
        enum Type : int {
            BackwardFlat = 1, ForwardFlat, Linear, LogLinear, CubicNaturalSpline,
            LogcubicNaturalSpline, MonotonicCubicNaturalSpline, MonotonicLogCubicNaturalSpline,
            KrugerCubic, KrugerlogCubic, FritschButlandCubic, FritschButlandlogCubic,
            Parabolic, LogParabolic, MonotonicParabolic, MonotonicLogParabolic
        };
        //! the key upper-cased, matched whole against the enumerators' names
        static Type parse(std::string key);
    };

    class Interpolator2D {
      public:
        enum Type : int { BackwardflatLinear = 1, Bilinear, Bicubic };
    };

    class Extrapolator1D {
      public:
        enum Type : int { FlatForward = 1, FlatSpot, SmithWilson };
        static Type parse(std::string key);
    };

    //! one market quote a curve is bootstrapped from
    class MarketCurveRate {
      public:
        enum Type : int { Cash = 0, Swap, Bond };
        MarketCurveRate(std::string tenor, Real rate, Type rateType)
        : tenor(std::move(tenor)), rate(rate), rateType(rateType) {}
        static Type parse(std::string key);
        std::string tenor;
        Real rate;
        Type rateType;
    };

    //! the enumerator's name; an unknown value fails
    std::ostream& operator<<(std::ostream& out, const Interpolator1D::Type& type);
    std::ostream& operator<<(std::ostream& out, const Extrapolator1D::Type& type);

}

#endif
