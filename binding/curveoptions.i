/*
 Curve option kinds: the classes only scope their enumerations, published
 as module constants (Interpolator1D_Linear, ...). Extrapolations are
 handles over the core's shared pointer; a curve given one calibrates its
 own copy. Market curve rates are plain records.
*/

%{
#include <selvarant/math/interpolations/extrapolations.hpp>
#include <selvarant/termstructures/interpolator1d.hpp>
#include <boost/algorithm/string/case_conv.hpp>


class SmithWilsonExtrapolationPtr : public ext::shared_ptr<Extrapolation> {
  public:
    SmithWilsonExtrapolationPtr(QuantLib::Real alpha, QuantLib::Real ufr)
    : ext::shared_ptr<Extrapolation>(new SmithWilsonExtrapolation(alpha, ufr)) {}
};

class FlatExtrapolationPtr : public ext::shared_ptr<Extrapolation> {
  public:
    explicit FlatExtrapolationPtr(std::string rateType)
    : ext::shared_ptr<Extrapolation>(make(boost::algorithm::to_upper_copy(rateType))) {}

  private:
    static Extrapolation* make(const std::string& rateType) {
        if (rateType == "SPOT")
            return new FlatSpotExtrapolation();
        QL_REQUIRE(rateType == "FORWARD", "unknown rate type");
        return new FlatForwardExtrapolation();
    }
};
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

class MarketCurveRate {
  public:
    enum Type { Cash = 0, Swap, Bond };
    MarketCurveRate(const std::string& tenor, Real rate, MarketCurveRate::Type rateType);
    std::string tenor;
    Real rate;
    MarketCurveRate::Type rateType;
};
// records have no default value
%ignore std::vector<MarketCurveRate>::vector(size_type);
%ignore std::vector<MarketCurveRate>::resize(size_type);
%template(MarketCurveRateVector) std::vector<MarketCurveRate>;

namespace QuantLib {
    typedef ::Extrapolation Extrapolation;
    typedef ::Real Real;
}

%ignore Extrapolation;
class Extrapolation {};
%template(Extrapolation) ext::shared_ptr<Extrapolation>;
%extend ext::shared_ptr<Extrapolation> {
    Extrapolator1D::Type type() const {
        return (*self)->type();
    }
}

%rename(SmithWilsonExtrapolation) SmithWilsonExtrapolationPtr;
class SmithWilsonExtrapolationPtr : public ext::shared_ptr<Extrapolation> {
  public:
    SmithWilsonExtrapolationPtr(QuantLib::Real alpha, QuantLib::Real ufr);
};

%rename(FlatExtrapolation) FlatExtrapolationPtr;
class FlatExtrapolationPtr : public ext::shared_ptr<Extrapolation> {
  public:
    FlatExtrapolationPtr(std::string rateType);
};

%pythoncode %{
# the enumerations as flat module constants, beside their class scopes
for _name in dir(_selvarant):
    if _name.split("_")[0] in ("Interpolator1D", "Interpolator2D", "Extrapolator1D",
                               "MarketCurveRate") and isinstance(getattr(_selvarant, _name), int):
        globals()[_name] = getattr(_selvarant, _name)
del _name

_document({
    MarketCurveRate: """
A market quote as a record: tenor, a period from the curve's reference date
('3M', '10Y'); rate, a decimal (0.03 for 3%), a simple deposit rate for
MarketCurveRate_Cash, a par swap rate for MarketCurveRate_Swap and a par
bond's coupon rate for MarketCurveRate_Bond, as rateType says. No function
of this module takes one: core_BootstapSwapCurveCCP takes the same three as
lists.
""",
    SmithWilsonExtrapolation: """
The Smith-Wilson extrapolation of a curve past its last node: it fits every
node exactly and converges to the ultimate forward rate. alpha (per year,
above 0) is the speed of that convergence: the larger, the sooner the forward
rates reach the UFR. ufr is the ultimate forward rate, annually compounded,
as a decimal (0.0345 for 3.45%): a value outside (-1, 1), such as a UFR given
in percent, is refused.
""",
    FlatExtrapolation: """
The extrapolation of a curve past its last node that holds one rate: 'forward'
(any case) holds the last node's instantaneous forward rate, 'spot' its
continuously compounded zero rate; other words are refused.
""",
})
%}
