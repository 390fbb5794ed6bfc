/*
 Builds every kind of process model from plain arguments, for callers that
 do not go through the Python binding. The curve roles of the two equity
 models with curves are the same: risk-free first, dividend second.
*/

#ifndef selvarant_processmodelfactory_hpp
#define selvarant_processmodelfactory_hpp

#include <selvarant/processes/processmodel.hpp>
#include <ql/models/parameter.hpp>
#include <ql/termstructures/volatility/equityfx/blackvoltermstructure.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>

namespace QuantLib {

    // A stateless set of static builders: no object of the class is needed, and each call makes a
    // new model that the returned pointer shares. Curves, volatilities and parameters are handed
    // on as given, so any limits on them are those of the models.
    class ProcessModelFactory {
      public:
        using Curve = boost::shared_ptr<YieldTermStructure>;

        // Takes rates and volatility as plain numbers; gbm takes term structures instead.
        static boost::shared_ptr<ProcessModel>
        gbm_const(const std::string& name, Real x0, Real rf, Real div, Real vol);
        static boost::shared_ptr<ProcessModel>
        gbm(const std::string& name, Real x0, const Curve& riskFree, const Curve& dividend,
            const boost::shared_ptr<BlackVolTermStructure>& volTs);
        // The five numbers after the curves are all Real, so the compiler cannot catch a wrong
        // order.
        static boost::shared_ptr<ProcessModel>
        heston(const std::string& name, Real x0, const Curve& riskFree, const Curve& dividend, Real v0,
               Real volRevertingSpeed, Real longTermVol, Real volOfVol, Real rho);
        // Alpha and sigma are Parameter objects, which may vary with time, whereas g2ext takes
        // plain constants.
        static boost::shared_ptr<ProcessModel>
        hw1f(const std::string& name, const Curve& fittingCurve, const Parameter& alphaPara,
             const Parameter& sigmaPara);
        static boost::shared_ptr<ProcessModel>
        bk1f(const std::string& name, const Curve& fittingCurve, const Parameter& alphaPara,
             const Parameter& sigmaPara);
        static boost::shared_ptr<ProcessModel>
        g2ext(const std::string& name, const Curve& fittingCurve, Real alpha1, Real sigma1,
              Real alpha2, Real sigma2, Real correlation);
        // Starts from r0 instead of a fitting curve, as cir1f does.
        static boost::shared_ptr<ProcessModel>
        vasicek1f(const std::string& name, Real r0, Real alpha, Real longterm, Real sigma);
        static boost::shared_ptr<ProcessModel>
        cir1f(const std::string& name, Real r0, Real alpha, Real longterm, Real sigma);
    };

}

#endif
