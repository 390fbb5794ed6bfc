/*
 * Holds a finished fit against a more exact pricing of the same helpers. For a two-factor model
 * the helpers are priced twice at the same parameters, first by the engines they already hold and
 * then by TwoFactorSwaptionEngine, after which the caller's refit runs with the second engines in
 * place. A one-factor model without an affine form goes to checkOnFinerTree instead, and other
 * models pass through untouched. The order matters: the engines are replaced for good, so the
 * first prices have to be read before the switch.
 */
#include <selvarant/calibrator/accuratecheck.hpp>
#include <selvarant/calibrator/calibrationengines.hpp>
#include <selvarant/calibrator/finertreecheck.hpp>
#include <selvarant/calibrator/guardedhelper.hpp>
#include <selvarant/calibrator/helperdates.hpp>
#include <selvarant/calibrator/nofit.hpp>
#include <selvarant/calibrator/modelcurve.hpp>
#include <selvarant/engines/twofactorswaptionengine.hpp>
#include <selvarant/models/shortrate/onefactoraffinemodels.hpp>
#include <selvarant/models/shortrate/twofactoraffinemodel.hpp>
#include <ql/models/model.hpp>
#include <boost/make_shared.hpp>
#include <exception>

namespace QuantLib {

    namespace detail {

        void priceAccurately(const boost::shared_ptr<ProcessValue>& processModel,
                             const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) {
            const auto twoFactor = boost::dynamic_pointer_cast<TwoFactorAffineModel>(processModel);
            if (!twoFactor)
                return;
            const Handle<YieldTermStructure> curve = curveOf(processModel);
            // Each helper gets an engine of its own, because DatedAsModel remembers the last swap
            // it checked and a shared engine would repeat its date checks at each change of
            // helper. The first curve is the one the dates are checked against; the model and the
            // second curve go on to TwoFactorSwaptionEngine.
            for (const auto& h : helpers)
                boost::dynamic_pointer_cast<BlackCalibrationHelper>(h)->setPricingEngine(
                    boost::make_shared<DatedAsModel<TwoFactorSwaptionEngine> >(modelName(*processModel), curve,
                                                                               twoFactor, curve));
        }

        void checkAccurately(const boost::shared_ptr<ProcessValue>& processModel,
                             const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                             Size treeSteps,
                             const std::function<void()>& refit) {
            const auto twoFactor = boost::dynamic_pointer_cast<TwoFactorAffineModel>(processModel);
            if (!twoFactor) {
                // a one-factor model without closed forms was calibrated on the tree
                const auto affine = boost::dynamic_pointer_cast<OneFactorAffineModelExt>(processModel);
                const auto oneFactor = boost::dynamic_pointer_cast<OneFactorModel>(processModel);
                // A model counts as fitted on the tree if it is no OneFactorAffineModelExt, or is
                // one whose affine() says false.
                if (oneFactor && !(affine && affine->affine()))
                    checkOnFinerTree(oneFactor, helpers, treeSteps);
                return;
            }
            std::vector<Real> fitted, accurate;
            const CalibratedModel& calibrated = *boost::dynamic_pointer_cast<CalibratedModel>(processModel);
            // Kept as a copy, since refit may move the model and the messages below must name the
            // point both sets of prices belong to.
            const Array params = calibrated.params();
            std::vector<boost::shared_ptr<BlackCalibrationHelper> > black;
            for (const auto& h : helpers)
                black.push_back(boost::dynamic_pointer_cast<BlackCalibrationHelper>(h));
            // Has to run before priceAccurately, while the helpers still hold the engines of the
            // fit. The number handed to pricedOrNamed counts from 1.
            for (const auto& h : black)
                fitted.push_back(pricedOrNamed([&]() { return h->modelValue(); }, fitted.size() + 1, calibrated));
            priceAccurately(processModel, helpers);
            for (const auto& h : black) {
                try {
                    // When this throws nothing has been appended, so accurate.size() is the index
                    // of the failing helper: after two successes it is 2, and the message names
                    // helper 3 with fitted[2].
                    accurate.push_back(h->modelValue());
                } catch (std::exception& e) {
                    // a fit out where the integrand overflows (volatilities of hundreds of percent)
                    SELVARANT_FAIL_FIT("helper " << accurate.size() + 1 << " prices " << fitted[accurate.size()]
                                              << " by the calibrator's integral (3 deviations, 20 intervals) at "
                                              << params << ", and its accurate pricing fails: " << reasonOf(e));
                }
            }
            // Found before the refit, while both vectors describe the same parameters; it is used
            // only if the refit fails.
            const Size worst = widestGap(helpers, fitted, accurate).first;
            try {
                refit();
            } catch (std::exception& e) {
                SELVARANT_FAIL_FIT("helper " << worst + 1 << " prices " << accurate[worst]
                                          << " by the model's accurate integral and " << fitted[worst]
                                          << " by the calibrator's (3 deviations, 20 intervals) at " << params
                                          << ", and the fit from there with the accurate pricing failed: "
                                          << e.what());
            }
        }

    }

}
