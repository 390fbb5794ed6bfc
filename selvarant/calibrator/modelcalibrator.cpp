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
        /*! the most calls of the fit one calibration makes, each from the end of the last while each lowers
            the cost by gainCounted: it cannot do so for ever, and one still going at the cap is no fit */
        const Size mostCalls = 20;
        /*! and the calls it goes on from ends that were lower by less: where the calibrator's pricing and the
            accurate one part, a call can end a little lower short of a valley the next goes down (a G2 fit
            on a flat curve stopped so 5.8% above where the call after such a move went) */
        const Size smallMoves = 2;

        /* A fit with a free parameter above 50 may lie where the helpers identify only its ratios to others
           (Vasicek from a speed of 190 and a volatility of 32.9 ended at 80 and 38.8, 384 times above the fit a
           start at a speed of 0.1 reaches), which no call from it leaves: the start with every free parameter
           above 1 divided by the largest, none otherwise. Only an end lower by gainCounted is taken from it,
           and the call from the fit is made first, so that the fit returned is still the start of a call that
           gained less. */
        Array scaledIn(const Array& fit, const std::vector<bool>& fixed) {
            Real largest = 0.0;
            for (Size i = 0; i < fit.size(); ++i)
                if (fixed.empty() || !fixed[i])
                    largest = std::max(largest, fit[i]);
            if (largest <= 50.0)
                return Array();
            Array in = fit;
            for (Size i = 0; i < fit.size(); ++i)
                if ((fixed.empty() || !fixed[i]) && fit[i] > 1.0)
                    in[i] /= largest;
            return in;
        }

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
            std::vector<Size> vanishedAtFit;
            const auto fit = [&](bool probing, const std::vector<Size>& heldFirst) {
                detail::Rounds rounds(*model, helpers, method, criteria, constraint, weights, fixParameters, clips,
                                      dynamic_cast<CrossableRule*>(processModel.get()), drift, probing, heldFirst);
                rounds.run();
                vanishedAtFit = rounds.vanished();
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
            const auto pass = [&](const Array& start) {
                const bool settled = fit(true, {});
                const std::vector<Size> vanished = vanishedAtFit;
                const Array at = model->params();
                const bool ranUp = std::any_of(vanished.begin(), vanished.end(),
                                               [&at](Size i) { return at[i] > detail::vanishedAbove; });
                detail::checkAccurately(processModel, helpers, treeSteps_, [&]() {
                    const Array from = model->params();
                    try {
                        fit(!settled || ranUp, {});
                    } catch (std::exception&) {
                        model->setParams(start);
                        fit(true, {});
                        return;
                    }
                    if (vanished.empty())
                        return;
                    // again with the vanished held first, the lower kept
                    const Array free = model->params();
                    const Real freeCost = weightedCost(*model, helpers, weights);
                    try {
                        model->setParams(from);
                        fit(!settled || ranUp, vanished);
                        if (weightedCost(*model, helpers, weights) < freeCost)
                            return;
                    } catch (Error&) {
                    }
                    model->setParams(free);
                });
            };
            /* One call of the fit, from a start: the rounds, the accurate check and its refit, all reading
               this start and no other, and holding nothing over to the next, so that a calibration from its
               end repeats the call made from there. A start from which the rounds reach no fit, or only one
               the accurate pricing cannot price, is moved: each free parameter a decade up, then down, in
               turn, the first start that fits is the call's (G2 from a volatility of 0.22 to 0.71 reached
               none where the same start with it a decade lower fits). */
            const auto call = [&](const Array& start) {
                model->setParams(start);
                attach_engines(processModel, helpers);
                try {
                    pass(start);
                } catch (detail::NoFit&) {
                    const std::vector<std::vector<Array> > decades = detail::offPlateau(start, fixParameters);
                    for (const Array& x : decades.front()) {
                        try {
                            model->setParams(x);
                            attach_engines(processModel, helpers);
                            pass(x);
                            return;
                        } catch (Error&) {
                        }
                    }
                    throw;
                }
            };
            // a point's cost on the pricing a call ends on; infinite where it cannot be priced there
            const auto costAt = [&](const Array& x) {
                model->setParams(x);
                detail::priceAccurately(processModel, helpers);
                try {
                    return weightedCost(*model, helpers, weights);
                } catch (Error&) {
                    return QL_MAX_REAL;
                }
            };
            /* The fit is the start of the first call that lowers the cost by less than gainCounted: a call
               from it was made, so a calibration from the fit ends within gainCounted of it by construction
               (its first call is that one). A point the rounds leave short (a valley crawled, a parameter run
               far out where another call's restarts revive it, a refit ended where no refit start was tried)
               is so gone on from, whatever left it short. A call failing from an end fails the calibration: the end
               is not verified, and a calibration from it would fail so (a G2 end at a speed of 4e21 that the
               calibrator's integral cannot price). */
            Array at = saved;
            Real cost = costAt(at);
            Size moved = 0;
            for (Size calls = 0;; ++calls) {
                call(at);
                Array end = model->params();
                Real endCost = weightedCost(*model, helpers, weights);
                if (endCost >= (1.0 - detail::gainCounted) * cost) {
                    if (endCost < cost && moved < smallMoves) {
                        ++moved;
                    } else {
                        // the fit is verified: a call from it scaled in is the last way on
                        const Array in = scaledIn(at, fixParameters);
                        if (in.empty())
                            break;
                        try {
                            call(in);
                        } catch (Error&) {
                            break;
                        }
                        end = model->params();
                        endCost = weightedCost(*model, helpers, weights);
                        if (endCost >= (1.0 - detail::gainCounted) * cost)
                            break;
                    }
                }
                SELVARANT_REQUIRE_FIT(calls + 1 < mostCalls,
                                      mostCalls << " calls of the fit each lowered the cost, the last to " << endCost
                                                << " at " << end << ": it has not settled");
                at = end;
                cost = endCost;
            }
            // the fit verified, on the pricing its call ended on, which must price it
            if (model->params() != at) {
                model->setParams(at);
                detail::priceAccurately(processModel, helpers);
                weightedCost(*model, helpers, weights);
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
