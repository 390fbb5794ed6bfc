#include <selvarant/calibrator/modelcalibrator.hpp>
#include <selvarant/calibrator/accuratecheck.hpp>
#include <selvarant/calibrator/calibrationengines.hpp>
#include <selvarant/calibrator/clips.hpp>
#include <selvarant/calibrator/guardedhelper.hpp>
#include <selvarant/calibrator/helperdates.hpp>
#include <selvarant/calibrator/modelcurve.hpp>
#include <selvarant/calibrator/nofit.hpp>
#include <selvarant/calibrator/restarts/fromvanished.hpp>
#include <selvarant/calibrator/restarts/offplateau.hpp>
#include <selvarant/calibrator/rounds.hpp>
#include <selvarant/engines/affineswaptionengine.hpp>
#include <selvarant/engines/twofactorswaptionengine.hpp>
#include <selvarant/models/shortrate/onefactoraffinemodels.hpp>
#include <selvarant/models/shortrate/twofactoraffinemodel.hpp>
#include <selvarant/processes/model/bk1fmodel.hpp>
#include <selvarant/processes/model/constantshortratemodel.hpp>
#include <selvarant/termstructures/curvereads.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/math/optimization/levenbergmarquardt.hpp>
#include <ql/models/equity/hestonmodelhelper.hpp>
#include <ql/models/shortrate/calibrationhelpers/caphelper.hpp>
#include <ql/models/shortrate/calibrationhelpers/swaptionhelper.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace QuantLib {

    namespace {
        //! the passes of the calibrator's fit and the accurate refit one calibration makes however little they gain
        const Size maxPasses = 3;
        /*! and the most it makes while each lowers the cost by gainCounted: where the two pricings part, each
            pass's refit can end short on the accurate pricing and the next go on (a G2 fit went 2.5e-6, 2.42e-6,
            2.35e-6 over three passes, and a second call 4.8% lower) */
        const Size mostPasses = 12;

        Real weightedCost(const CalibratedModel& model,
                          const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                          const std::vector<Real>& weights) {
            Real cost = 0.0;
            for (Size i = 0; i < helpers.size(); ++i) {
                const Real error = detail::pricedOrNamed([&]() { return helpers[i]->calibrationError(); }, i + 1,
                                                         model);
                cost += (weights.empty() ? 1.0 : weights[i]) * error * error;
            }
            return cost;
        }

        /* Levenberg-Marquardt fits no more unknowns than it has errors, and
           QuantLib's refusal ("less functions (3) than available variables
           (4)") names neither the model nor the helpers */
        void requireEnoughHelpers(const ProcessValue& value, const CalibratedModel& model, Size helpers,
                                  const OptimizationMethod& method, const std::vector<bool>& fixed) {
            if (dynamic_cast<const LevenbergMarquardt*>(&method) == nullptr)
                return;
            const Size free = model.params().size() - Size(std::count(fixed.begin(), fixed.end(), true));
            QL_REQUIRE(helpers >= free, detail::modelName(value)
                                            << " has " << free << " free parameters and " << helpers
                                            << " calibration helpers: Levenberg-Marquardt needs at least "
                                               "as many helpers as free parameters (add helpers or fix "
                                               "parameters)");
        }

        /* what QuantLib's optimisers and helpers would refuse in their own
           words, naming neither model nor helper, or take as a fit: a negative
           weight turns the cost's minimum into a maximum */
        void requireCalibrationArguments(const ProcessValue& value, const CalibratedModel& model,
                                         const Constraint& constraint, const std::vector<Real>& weights,
                                         const std::vector<bool>& fixed) {
            const std::string name = detail::modelName(value);
            requireFinite(weights, (name + "'s weights").c_str());
            for (Size i = 0; i < weights.size(); ++i)
                QL_REQUIRE(weights[i] >= 0.0, name << "'s weight " << i + 1 << " is " << weights[i]
                                                   << ": a calibration's weights are not negative");
            QL_REQUIRE(fixed.empty() || std::count(fixed.begin(), fixed.end(), false) > 0,
                       "every parameter of " << name << " is fixed: nothing is left to calibrate");
            QL_REQUIRE(constraint.empty() || constraint.test(model.params()),
                       name << "'s start " << model.params()
                                  << " is outside the constraint given: a calibration starts inside it");
        }

        /* the engines price swaptions, and QuantLib's other helpers would
           meet them with "wrong argument type"; a swaption helper reads its
           quote as soon as its swaption is asked for: both refused by helper
           first (a helper of one's own may price itself) */
        void requireQuotedSwaptions(const ProcessValue& value,
                                    const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) {
            for (Size i = 0; i < helpers.size(); ++i) {
                const char* other = boost::dynamic_pointer_cast<CapHelper>(helpers[i])           ? "a cap"
                                    : boost::dynamic_pointer_cast<HestonModelHelper>(helpers[i]) ? "a Heston model"
                                                                                                 : nullptr;
                QL_REQUIRE(!other, "helper " << i + 1 << " is " << other << " helper: " << detail::modelName(value)
                                             << " is calibrated to swaptions only");
                const auto swaption = boost::dynamic_pointer_cast<SwaptionHelper>(helpers[i]);
                if (!swaption)
                    continue;
                Real quote;
                try {
                    quote = swaption->volatility()->value();
                } catch (std::exception& e) {
                    // an empty handle or an unset quote, in QuantLib's words
                    QL_FAIL(detail::modelName(value) << ": helper " << i + 1
                                                     << "'s volatility quote cannot be read: " << e.what());
                }
                QL_REQUIRE(std::isfinite(quote) && quote > 0.0, detail::modelName(value)
                                                                    << ": helper " << i + 1
                                                                    << "'s volatility quote is " << quote
                                                                    << ": a volatility above 0 is needed");
            }
        }

        /* Each swaption helper's swaption back on the helper's engine, however the calibration ends: its
           probes and checks price the helpers through other engines (a fixed price, a finer tree), each of
           which the helper leaves on its swaption, so that the swaption a caller prices afterwards would be
           worth that price (twice the market value), or the finer tree's value without its dates checked. */
        class SwaptionEnginesRestored {
          public:
            explicit SwaptionEnginesRestored(const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers)
            : helpers_(helpers) {}
            ~SwaptionEnginesRestored() {
                for (const auto& h : helpers_)
                    if (const auto helper = boost::dynamic_pointer_cast<SwaptionHelper>(h))
                        try {
                            helper->swaption()->setPricingEngine(detail::EngineOf<BlackCalibrationHelper>::get(*helper));
                        } catch (std::exception&) {
                            // a swaption that cannot be built has no instrument to price
                        }
            }
            SwaptionEnginesRestored(const SwaptionEnginesRestored&) = delete;
            SwaptionEnginesRestored& operator=(const SwaptionEnginesRestored&) = delete;

          private:
            const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers_;
        };

        /* the fit's own failures name a helper, a point or a cost, and a caller calibrating several
           models would not know whose; the model's curve and engines name it already ("G2's curve ...",
           "G2: the swaption exercised on ...") */
        std::string namingModel(const std::string& model, const std::string& message) {
            for (const char* after : {"'s ", ": "}) {
                const std::string named = model + after;
                if (message.compare(0, named.size(), named) == 0)
                    return message;
            }
            return model + ": " + message;
        }
    }

    ModelCalibrator::ModelCalibrator(Size treeSteps) : treeSteps_(treeSteps) {
        QL_REQUIRE(treeSteps > 0, "the tree needs at least one time step");
    }

    void ModelCalibrator::attach_any_engines(
        const boost::shared_ptr<ProcessValue>& processModel,
        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) const {
        requireQuotedSwaptions(*processModel, helpers);
        detail::requireHelpersDatedAsModel(*processModel, helpers);
        if (attach_engines(processModel, helpers))
            return;
        const auto oneFactor = boost::dynamic_pointer_cast<OneFactorModel>(processModel);
        if (!oneFactor)
            return;
        // refused before any tree is built: its memory grows with the square of the steps
        if (const auto bk = boost::dynamic_pointer_cast<BK1F_Model>(processModel))
            bk->requireTreeSteps(treeSteps_);
        // one engine serves all helpers: it prices each on the model's tree over its own dates
        const auto engine = boost::make_shared<detail::DatedAsModel<detail::OneThreadTreeSwaptionEngine> >(
            detail::modelName(*processModel), detail::curveOf(processModel), oneFactor, treeSteps_);
        for (const auto& h : helpers)
            boost::dynamic_pointer_cast<BlackCalibrationHelper>(h)->setPricingEngine(engine);
    }

    bool ModelCalibrator::attach_engines(
        const boost::shared_ptr<ProcessValue>& processModel,
        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) {
        const auto oneFactor = boost::dynamic_pointer_cast<OneFactorAffineModelExt>(processModel);
        const auto twoFactor = boost::dynamic_pointer_cast<TwoFactorAffineModel>(processModel);
        const bool analytic = (oneFactor && oneFactor->affine()) || twoFactor;
        // some models build their curve on each request: one serves all helpers
        Handle<YieldTermStructure> curve;
        for (Size i = 0; i < helpers.size(); ++i) {
            const auto helper = boost::dynamic_pointer_cast<BlackCalibrationHelper>(helpers[i]);
            QL_REQUIRE(helper, detail::modelName(*processModel) << ": helper " << i + 1
                                                                << " is no Black calibration helper: "
                                                                   "BlackCalibrationHelper type is required");
            if (!analytic)
                continue;
            if (curve.empty())
                curve = detail::curveOf(processModel);
            if (twoFactor)
                helper->setPricingEngine(boost::make_shared<detail::DatedAsModel<TwoFactorSwaptionEngine> >(
                    detail::modelName(*processModel), curve, twoFactor, curve, 3.0, 20));
            else
                helper->setPricingEngine(boost::make_shared<detail::DatedAsModel<AffineSwaptionEngine> >(
                    detail::modelName(*processModel), curve, oneFactor, curve));
        }
        return analytic;
    }

    std::vector<Real> ModelCalibrator::calibrate_model(
        const boost::shared_ptr<ProcessValue>& processModel,
        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
        OptimizationMethod& method,
        const EndCriteria& criteria,
        const Constraint& constraint,
        const std::vector<Real>& weights,
        const std::vector<bool>& fixParameters) const {
        const auto model = boost::dynamic_pointer_cast<CalibratedModel>(processModel);
        QL_REQUIRE(model, (processModel ? detail::modelName(*processModel) + " is not a calibrated model: "
                                          "the short-rate models are calibrated to swaptions; "
                                        : std::string()) << "CalibratedModel type is required");
        // checked before anything reads them by helper or by parameter, in QuantLib's words after the model's
        QL_REQUIRE(weights.empty() || weights.size() == helpers.size(),
                   detail::modelName(*processModel) << ": mismatch between number of instruments ("
                                                    << helpers.size() << ") and weights (" << weights.size()
                                                    << ")");
        QL_REQUIRE(fixParameters.empty() || fixParameters.size() == model->params().size(),
                   detail::modelName(*processModel) << ": mismatch between number of parameters ("
                                                    << model->params().size() << ") and fixed-parameter specs ("
                                                    << fixParameters.size() << ")");
        requireCalibrationArguments(*processModel, *model, constraint, weights, fixParameters);
        requireEnoughHelpers(*processModel, *model, helpers.size(), method, fixParameters);
        attach_any_engines(processModel, helpers);
        const SwaptionEnginesRestored restored(helpers);
        /* the model's curve read once at each time the helpers' engines read it, not at every trial point; the
           curve cannot change while the calibration runs, and a reading after it reads the curve as it stands
           (a frozen curve's jump, or its extrapolation turned off, changes it without notifying) */
        CurveReads reads;
        const CurveReads::Scope reading(reads);
        const bool drift = boost::dynamic_pointer_cast<ConstantShortRateModel>(processModel) != nullptr;
        // a failed calibration leaves the model as it was, not at the optimizer's last trial
        const Array saved = model->params();
        try {
            const detail::Clips clips(helpers);
            detail::StartKinds kinds;
            const auto fit = [&](bool probing, const std::vector<Size>& heldFirst) {
                detail::Rounds rounds(*model, helpers, method, criteria, constraint, weights, fixParameters, clips,
                                      dynamic_cast<CrossableRule*>(processModel.get()), drift, probing, heldFirst);
                rounds.run();
                kinds = rounds.startKinds();
                return rounds.settled();
            };
            /* a refit on the accurate pricing goes on from the fit without its refit starts, tried on the
               calibrator's pricing a little off, where the rounds settled there with no parameter run to
               hundreds; where they ran out, a calibration from the fit would try them, and the refit does (a
               G2 fit whose rounds ran out at 0.356 was refitted to 0.155, its first factor vanished, where a
               second call's refit start went 8.2% lower); so it does beside a dead factor, whose resets a
               short fit on one pricing leaves and on the other revives (a G2 factor's speed and volatility
               run to hundreds, reset to 1e-3 beside b at 1e-17, 8.8% lower on the accurate pricing only); a
               fit far out where the calibrator's integral failed may be flat to the accurate one, and is
               fitted again from the start with all. Where parameters vanished, the refit is made again with
               them held in its first round, and the lower end kept: their differences, rounding noise on the
               accurate pricing too, can stop the refit short of a valley a dead factor runs down (a G2 fit's b
               at 2.5e-9 held its a at 3.9 where, with b at 2.5e-17, a second call's refit ran a to 6e7, 2.2%
               lower), and holding them can stop it where one is not dead there (a G2 refit from b at 4e-7
               held ended 0.5% above the refit of all) */
            detail::StartKinds fitted;
            bool refitted = false;
            // whether the refit of all ended with refit starts of other kinds, where the one held first is kept
            bool parted = false;
            Real fittedCost = Null<Real>();
            const auto pass = [&]() {
                const bool settled = fit(true, {});
                fitted = kinds;
                const Array at = model->params();
                const bool ranUp = std::any_of(fitted.vanished.begin(), fitted.vanished.end(),
                                               [&at](Size i) { return at[i] > detail::vanishedAbove; });
                refitted = parted = false;
                detail::checkAccurately(processModel, helpers, treeSteps_, [&]() {
                    refitted = true;
                    fittedCost = weightedCost(*model, helpers, weights);
                    const Array from = model->params();
                    try {
                        fit(!settled || ranUp, {});
                    } catch (std::exception&) {
                        model->setParams(saved);
                        fit(true, {});
                        return;
                    }
                    if (fitted.vanished.empty())
                        return;
                    // again with the vanished held first, the lower kept
                    const Array free = model->params();
                    const detail::StartKinds freeKinds = kinds;
                    parted = freeKinds != fitted;
                    const Real freeCost = weightedCost(*model, helpers, weights);
                    try {
                        model->setParams(from);
                        fit(!settled || ranUp, fitted.vanished);
                        if (weightedCost(*model, helpers, weights) < freeCost)
                            return;
                    } catch (Error&) {
                    }
                    model->setParams(free);
                    kinds = freeKinds;
                });
            };
            /* a start from which the rounds reach no fit, or only one the accurate pricing cannot price, is
               moved: each free parameter a decade up, then down, in turn, the first start that fits is the
               calibration's (G2 from a volatility of 0.22 to 0.71 reached none where the same start with it a
               decade lower fits) */
            const auto fitsNearby = [&]() {
                const std::vector<std::vector<Array> > decades = detail::offPlateau(saved, fixParameters);
                for (const Array& x : decades.front()) {
                    try {
                        model->setParams(x);
                        attach_engines(processModel, helpers);
                        pass();
                        return true;
                    } catch (Error&) {
                    }
                }
                return false;
            };
            try {
                pass();
            } catch (detail::NoFit&) {
                if (!fitsNearby())
                    throw;
            }
            /* a refit whose end has refit starts of other kinds than the calibrator's fit (other parameters
               vanished, or G2's ridge), or that more than halved the fit's accurate cost (the calibrator's
               integral far off there), ends where no refit start was tried (a G2 refit took a fit's second
               speed from 1.5e-6 to 0.17 and its volatility to 1e-9, or to the ridge where the speeds meet, or
               from a fit every swaption of which was at a clip to 1e-5 of its cost, and a second call went
               5.8%, 7.2% and 0.54% lower; so where the refit of all did, and the one held first is kept: a G2
               refit of all from b at 4e-7 took a to 6.5e-4 and b to 1e-9, above the one held first, from which a
               second call went 0.5% lower), or that ends on G2's ridge, where the optimiser's path off it turns
               on the last digits of its start (a refit moved a fit on it by 1e-5 and a second call went 42.5%
               lower): the calibration goes on from it as a second call would, while that holds, keeping the
               lowest end that lowered the cost by gainCounted */
            const auto elsewhere = [&]() {
                return kinds != fitted || parted || kinds.ridge ||
                       weightedCost(*model, helpers, weights) < 0.5 * fittedCost;
            };
            if (refitted && elsewhere()) {
                Array kept = model->params();
                Real keptCost = weightedCost(*model, helpers, weights);
                bool gained = true;
                for (Size passes = 1; passes < mostPasses && refitted && elsewhere() && (passes < maxPasses || gained);
                     ++passes) {
                    try {
                        attach_engines(processModel, helpers);
                        pass();
                    } catch (std::exception&) {
                        // the accurate pricing again, at a fit it priced
                        model->setParams(kept);
                        detail::checkAccurately(processModel, helpers, treeSteps_, []() {});
                        break;
                    }
                    const Real cost = weightedCost(*model, helpers, weights);
                    gained = cost < (1.0 - detail::gainCounted) * keptCost;
                    if (gained) {
                        kept = model->params();
                        keptCost = cost;
                    }
                }
                if (model->params() != kept)
                    model->setParams(kept);
            }
        } catch (Error& e) {
            model->setParams(saved);
            QL_FAIL(namingModel(detail::modelName(*processModel), e.what()));
        } catch (...) {
            model->setParams(saved);
            throw;
        }
        const Array params = model->params();
        return {params.begin(), params.end()};
    }

}
