/*
 Curves built from lists of quote texts, with the caller's extrapolation.
*/

#ifndef selvarant_curve_factory_hpp
#define selvarant_curve_factory_hpp

#include <selvarant/termstructures/yieldcurveext.hpp>

namespace QuantLib {

    class YieldCurveFactory {
      public:
        //! cash, swap and bond quotes on the given convention record
        static boost::shared_ptr<YieldCurveExt>
        bootstrapping_generic(const Date& refDate, const std::vector<std::string>& tenors_str,
                              const std::vector<std::string>& rateTypes,
                              const std::vector<Real>& quotes,
                              Interpolator1D::Type interpolatorID,
                              const boost::shared_ptr<Extrapolation>& extrapolation,
                              const boost::shared_ptr<MarketConvension>& convention);
        //! the CCP swap curve, extrapolating with a calibrated copy of \p extrapolation
        static boost::shared_ptr<BootstrapYieldCurveCCPExt>
        bootstrapping_ccp(const Date& refDate, const std::vector<std::string>& tenors_str,
                          const std::vector<std::string>& rateTypes,
                          const std::vector<Real>& quotes, Interpolator1D::Type interpolatorID,
                          const boost::shared_ptr<Extrapolation>& extrapolation,
                          const std::string& familyname, bool forSettlement);
    };

}

#endif
