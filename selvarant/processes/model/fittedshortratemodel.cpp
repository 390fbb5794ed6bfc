/*
 * Shared base code for short-rate models fitted to a yield curve. The constructor reads the start
 * rate from the curve and stores alpha and sigma in the calibration arguments, which the accessors
 * then read, so they follow calibration. After the curve changes, reread brings the start rate up
 * to date.
 */
#include <selvarant/processes/model/fittedshortratemodel.hpp>
#include <selvarant/processes/fittedshortrateprocess.hpp>

namespace QuantLib {

    namespace {

        //! today's instantaneous forward, where the short rate starts
        Real startRate(const YieldTermStructure& curve) {
            return curve.forwardRate(0.0, 0.0, Continuous, NoFrequency, false).rate();
        }

    }

    FittedShortRateModel::FittedShortRateModel(
        const std::string& name,
        const std::string& model_type,
        const boost::shared_ptr<YieldTermStructure>& fittingCurve,
        const Parameter& alpha,
        const Parameter& sigma,
        const std::vector<Date>& dates)
    : IR_1FactorModel(name, model_type), OneFactorAffineModelExt(2),
      TermStructureConsistentModel(Handle<YieldTermStructure>(fittingCurve)),
      r0_(startRate(*fittingCurve)),
      a_(arguments_[0]), sigma_(arguments_[1]), dates_(dates),
      pieces_(alpha, sigma, "alpha", "sigma") {
        // a_ and sigma_ are references bound to arguments_[0] and arguments_[1], so these
        // assignments fill the calibration slots themselves; pieces_, built earlier, therefore
        // takes the constructor's alpha and sigma.
        a_ = alpha;
        sigma_ = sigma;
        // p follows the order of arguments_: p[0] is alpha, p[1] sigma.
        admit([](const std::vector<Parameter>& p) {
            return FittedShortRateProcess::admits(p[0], p[1]);
        });
    }

    void FittedShortRateModel::reread() {
        // Refreshed before generateArguments, so that nothing built there can start from the old
        // curve's rate.
        r0_ = startRate(**termStructure());
        generateArguments();
    }

    boost::shared_ptr<YieldTermStructure> FittedShortRateModel::model_yieldcurve() const {
        return termStructure().currentLink();
    }

    ProcessValue::Curves FittedShortRateModel::curves() const {
        return {{name + "'s fitting curve", model_yieldcurve()}};
    }

    boost::shared_ptr<OneFactorModel::ShortRateDynamics> FittedShortRateModel::dynamics() const {
        QL_FAIL("not implemented");
    }

    DiscountFactor FittedShortRateModel::discount(Time t) const {
        return termStructure()->discount(t);
    }

    std::vector<Real> FittedShortRateModel::para_alpha() const {
        return {a_.params().begin(), a_.params().end()};
    }

    std::vector<Real> FittedShortRateModel::para_sigma() const {
        return {sigma_.params().begin(), sigma_.params().end()};
    }

}
