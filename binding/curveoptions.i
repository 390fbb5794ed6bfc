/*
 Curve option kinds: the classes only scope their enumerations, published
 as module constants (Interpolator1D_Linear, ...).
*/

%{
#include <selvarant/termstructures/interpolator1d.hpp>
%}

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

%nodefaultctor MarketCurveRate;
class MarketCurveRate {
  public:
    enum Type { Cash = 0, Swap, Bond };
};

%pythoncode %{
# the enumerations as flat module constants, beside their class scopes
for _name in dir(_selvarant):
    if _name.split("_")[0] in ("Interpolator1D", "Interpolator2D", "Extrapolator1D",
                               "MarketCurveRate") and isinstance(getattr(_selvarant, _name), int):
        globals()[_name] = getattr(_selvarant, _name)
del _name
%}
