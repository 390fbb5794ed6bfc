/*
 * Maps each factory call to the constructor of one concrete model and returns it as the
 * ProcessModel base, so callers need none of the model headers. The methods share no state and
 * check nothing themselves. What they add is the argument order each constructor is given and a
 * few fixed arguments that callers cannot choose.
 */
#include <selvarant/factories/processmodelfactory.hpp>
#include <selvarant/processes/model/bk1fmodel.hpp>
#include <selvarant/processes/model/cir1fmodel.hpp>
#include <selvarant/processes/model/equitymodels.hpp>
#include <selvarant/processes/model/g2extmodel.hpp>
#include <selvarant/processes/model/hullwhite1fmodel.hpp>
#include <selvarant/processes/model/vasicek1fmodel.hpp>
#include <boost/make_shared.hpp>

namespace QuantLib {

    boost::shared_ptr<ProcessModel>
    ProcessModelFactory::gbm_const(const std::string& name, Real x0, Real rf, Real div, Real vol) {
        // The compounding is fixed to Continuous, so rf and div are to be given as continuously
        // compounded rates.
        return boost::make_shared<GBMConst_Model>(name, x0, rf, div, vol, Continuous);
    }

    boost::shared_ptr<ProcessModel>
    ProcessModelFactory::gbm(const std::string& name, Real x0, const Curve& riskFree,
                             const Curve& dividend,
                             const boost::shared_ptr<BlackVolTermStructure>& volTs) {
        // The dividend curve goes in before the risk-free curve, the reverse of this method's own
        // parameters. Both have the same type, so a swap would compile unnoticed.
        return boost::make_shared<GeneralizedBlackScholes_Model>(name, x0, dividend, riskFree, volTs);
    }

    boost::shared_ptr<ProcessModel>
    ProcessModelFactory::heston(const std::string& name, Real x0, const Curve& riskFree,
                                const Curve& dividend, Real v0, Real volRevertingSpeed,
                                Real longTermVol, Real volOfVol, Real rho) {
        // Unlike in gbm, the risk-free curve goes in first here.
        return boost::make_shared<Heston_Model>(name, x0, riskFree, dividend, v0, volRevertingSpeed,
                                                longTermVol, volOfVol, rho);
    }

    boost::shared_ptr<ProcessModel>
    ProcessModelFactory::hw1f(const std::string& name, const Curve& fittingCurve,
                              const Parameter& alphaPara, const Parameter& sigmaPara) {
        // The date vector is left empty; callers of this factory cannot supply one.
        return boost::make_shared<HullWhite1Factor_Model>(name, fittingCurve, alphaPara, sigmaPara,
                                                          std::vector<Date>());
    }

    boost::shared_ptr<ProcessModel>
    ProcessModelFactory::bk1f(const std::string& name, const Curve& fittingCurve,
                              const Parameter& alphaPara, const Parameter& sigmaPara) {
        // Besides the empty date vector, a flag is fixed to false before it.
        return boost::make_shared<BK1F_Model>(name, fittingCurve, alphaPara, sigmaPara, false,
                                              std::vector<Date>());
    }

    boost::shared_ptr<ProcessModel>
    ProcessModelFactory::g2ext(const std::string& name, const Curve& fittingCurve, Real alpha1,
                               Real sigma1, Real alpha2, Real sigma2, Real correlation) {
        // The correlation is a single number for the model's two factors, passed on unchecked.
        return boost::make_shared<G2Ext_Model>(name, fittingCurve, alpha1, sigma1, alpha2, sigma2,
                                               correlation, std::vector<Date>());
    }

    boost::shared_ptr<ProcessModel>
    ProcessModelFactory::vasicek1f(const std::string& name, Real r0, Real alpha, Real longterm,
                                   Real sigma) {
        // No curve is involved: the model gets only its starting rate and three constants.
        return boost::make_shared<Vasicek1F_Model>(name, r0, alpha, longterm, sigma);
    }

    boost::shared_ptr<ProcessModel>
    ProcessModelFactory::cir1f(const std::string& name, Real r0, Real alpha, Real longterm,
                               Real sigma) {
        return boost::make_shared<CIR1F_Model>(name, r0, alpha, longterm, sigma);
    }

}
