/*
 * Builds yield curves from parallel lists of tenor texts, rate types and quotes. Both builders
 * check the list lengths, turn the texts into typed inputs, bootstrap with the extrapolation's
 * type, and then attach the caller's extrapolation object to the finished curve.
 */
#include <selvarant/factories/curve_factory.hpp>
#include <selvarant/utilities/dataparsersext.hpp>

namespace QuantLib {

    namespace {

        // The loops below index all three lists by one counter, so unequal lengths would read past
        // an end. By the second check tenors equals rateTypes, which is why comparing it with
        // quotes is enough.
        void checkListSizes(Size tenors, Size rateTypes, Size quotes) {
            QL_REQUIRE(tenors == rateTypes, "tenors num is not equal to rateTypes num");
            QL_REQUIRE(tenors == quotes, "rateTypes num is not equal to quotes num");
        }

    }

    boost::shared_ptr<YieldCurveExt> YieldCurveFactory::bootstrapping_generic(
        const Date& refDate, const std::vector<std::string>& tenors_str,
        const std::vector<std::string>& rateTypes, const std::vector<Real>& quotes,
        Interpolator1D::Type interpolatorID, const boost::shared_ptr<Extrapolation>& extrapolation,
        const boost::shared_ptr<MarketConvension>& convention) {
        checkListSizes(tenors_str.size(), rateTypes.size(), quotes.size());
        std::vector<Period> periods;
        std::vector<MarketCurveRate::Type> types;
        for (Size i = 0; i < tenors_str.size(); ++i) {
            periods.push_back(PeriodParserExt::parse(tenors_str[i]));
            types.push_back(MarketCurveRate::parse(rateTypes[i]));
        }
        // Bootstrapping receives just the extrapolation's type; the object itself follows through
        // set_extrapolation. It is dereferenced here, so it must not be null.
        auto curve = YieldCurveExt::bootstrapping(refDate, periods, quotes, types,
                                                  interpolatorID, extrapolation->type(),
                                                  convention, {});
        curve->set_extrapolation(extrapolation);
        return curve;
    }

    boost::shared_ptr<BootstrapYieldCurveCCPExt> YieldCurveFactory::bootstrapping_ccp(
        const Date& refDate, const std::vector<std::string>& tenors_str,
        const std::vector<std::string>& rateTypes, const std::vector<Real>& quotes,
        Interpolator1D::Type interpolatorID, const boost::shared_ptr<Extrapolation>& extrapolation,
        const std::string& familyname, bool forSettlement) {
        checkListSizes(tenors_str.size(), rateTypes.size(), quotes.size());
        std::vector<MarketCurveRate> rates;
        // The tenor stays a text here and goes into the rate as given, unlike in
        // bootstrapping_generic, which parses it into a Period.
        for (Size i = 0; i < tenors_str.size(); ++i)
            rates.emplace_back(tenors_str[i], quotes[i], MarketCurveRate::parse(rateTypes[i]));
        auto curve = BootstrapYieldCurveCCPExt::bootstrapping_ccp(
            refDate, rates, interpolatorID, extrapolation->type(), familyname, forSettlement);
        curve->set_extrapolation(extrapolation);
        // Allows queries beyond the curve's last date, which QuantLib term structures refuse by
        // default; bootstrapping_generic makes no such call.
        curve->enableExtrapolation();
        return curve;
    }

}
