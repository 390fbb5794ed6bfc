#include <selvarant/calibrator/modelcalibrator.hpp>
#include <selvarant/engines/affineswaptionengine.hpp>
#include <selvarant/models/shortrate/twofactoraffinemodel.hpp>
#include <selvarant/engines/twofactorswaptionengine.hpp>
#include <selvarant/processes/ir_processmodel.hpp>
#include <selvarant/processes/model/bk1fmodel.hpp>
#include <selvarant/processes/model/constantshortratemodel.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <selvarant/utilities/singlethreaded.hpp>
#include <ql/indexes/iborindex.hpp>
#include <ql/math/optimization/levenbergmarquardt.hpp>
#include <ql/math/matrixutilities/svd.hpp>
#include <ql/models/model.hpp>
#include <ql/models/shortrate/calibrationhelpers/swaptionhelper.hpp>
#include <ql/models/shortrate/onefactormodel.hpp>
#include <ql/pricingengines/swap/discountingswapengine.hpp>
#include <ql/pricingengines/swaption/treeswaptionengine.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <exception>
#include <functional>
#include <sstream>

namespace QuantLib {

    namespace {

        //! QuantLib's tree engine, stepping its lattice back on the calling thread alone
        class OneThreadTreeSwaptionEngine : public TreeSwaptionEngine {
          public:
            using TreeSwaptionEngine::TreeSwaptionEngine;
            void calculate() const override {
                const SingleThreaded oneThread;
                TreeSwaptionEngine::calculate();
            }
        };

        //! a price for every swaption: a helper's error at that model price
        class FixedPriceEngine : public GenericEngine<Swaption::arguments, Instrument::results> {
          public:
            explicit FixedPriceEngine(Real price) : price_(price) {}
            void calculate() const override { results_.value = price_; }

          private:
            Real price_;
        };

        //! the engine a helper or an instrument prices with, which QuantLib keeps to its class
        template <class Holder>
        struct EngineOf : Holder {
            static boost::shared_ptr<PricingEngine> get(const Holder& holder) {
                return holder.*(&EngineOf::engine_);
            }
        };

        /*! The curves a swaption helper reads: the curve its swap is
            discounted on, from whose date its swaption is dated, and its
            index's forwarding curve, which sets its strike. */
        ProcessValue::Curves curvesOf(const SwaptionHelper& helper) {
            const auto swap = helper.underlyingSwap();
            const auto discounting =
                boost::dynamic_pointer_cast<DiscountingSwapEngine>(EngineOf<Instrument>::get(*swap));
            const std::pair<std::string, Handle<YieldTermStructure> > read[] = {
                {"discount curve", discounting ? discounting->discountCurve() : Handle<YieldTermStructure>()},
                {"forwarding curve", swap->iborIndex()->forwardingTermStructure()}};
            ProcessValue::Curves curves;
            for (const auto& curve : read)
                if (!curve.second.empty())
                    curves.emplace_back(curve.first, curve.second.currentLink());
            return curves;
        }

        /* The model prices a helper's dates by time from its curve's date and
           the market from the helper's curves': the dates must agree. */
        void requireHelpersDatedAsModel(const ProcessValue& processModel,
                                        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) {
            const auto* rates = dynamic_cast<const IR_ProcessModel*>(&processModel);
            if (rates == nullptr)
                return;
            const Date dated = rates->model_yieldcurve()->referenceDate();
            for (Size i = 0; i < helpers.size(); ++i) {
                const auto swaption = boost::dynamic_pointer_cast<SwaptionHelper>(helpers[i]);
                if (!swaption)
                    continue;
                for (const auto& curve : curvesOf(*swaption)) {
                    const Date read = curve.second->referenceDate();
                    QL_REQUIRE(read == dated, "helper " << i + 1 << " reads a " << curve.first << " dated "
                                                        << io::iso_date(read) << " and " << processModel.name
                                                        << " its curve dated " << io::iso_date(dated)
                                                        << ": a helper's curves must be dated as the model's");
                }
            }
        }

        /* Where a helper's error stops moving with its model price: at a
           price of 0 and, for an implied-volatility error, beyond the cap
           where QuantLib clips the volatility (it clips at 0.1% and 1000%
           lognormal, 0.5 bp and 50% normal). A helper at one of them prices
           nothing the optimiser can follow. */
        class Clips {
          public:
            explicit Clips(const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) {
                for (const auto& h : helpers) {
                    const auto black = boost::dynamic_pointer_cast<BlackCalibrationHelper>(h);
                    const auto engine = EngineOf<BlackCalibrationHelper>::get(*black);
                    const auto errorAt = [&black](Real price) {
                        black->setPricingEngine(boost::make_shared<FixedPriceEngine>(price));
                        return black->calibrationError();
                    };
                    Real floor = Null<Real>(), cap = Null<Real>();
                    try {
                        const Real atZero = errorAt(0.0), beyond = errorAt(1e100);
                        floor = atZero;
                        cap = beyond == errorAt(1e200) ? beyond : Null<Real>();
                    } catch (std::exception&) {
                        // a helper of another instrument: no clip known
                    }
                    black->setPricingEngine(engine);
                    floor_.push_back(floor);
                    cap_.push_back(cap);
                }
            }
            //! whether the error is the helper's at its cap or within 1e-10 of its error at 0
            bool holds(Size i, Real error) const {
                return (floor_[i] != Null<Real>() &&
                        std::fabs(error - floor_[i]) <= 1e-10 * std::fabs(floor_[i])) ||
                       (cap_[i] != Null<Real>() && error == cap_[i]);
            }
            //! the helper's error at a price of 0, Null where it is not known
            Real floor(Size i) const { return floor_[i]; }
            //! the least cost of pricing every helper at one of its clips
            Real nothingCost(const std::vector<Real>& weights) const {
                Real sum = 0.0;
                for (Size i = 0; i < floor_.size(); ++i) {
                    if (floor_[i] == Null<Real>())
                        return QL_MAX_REAL;
                    const Real cap = cap_[i] == Null<Real>() ? QL_MAX_REAL : cap_[i] * cap_[i];
                    sum += (weights.empty() ? 1.0 : weights[i]) * std::min(floor_[i] * floor_[i], cap);
                }
                return sum;
            }

          private:
            std::vector<Real> floor_, cap_;
        };

        /* A swaption helper measuring a price's error, priced by its engine
           on its swaption's arguments set up once: the swaption, priced
           through the helper, sets them up again at each pricing and
           forecasts every floating fixing anew, more work than an analytic
           engine's value. The error is the helper's own at that value (the
           build with shadow checks compares the two at every pricing). */
        class DirectPricing {
          public:
            //! null for another helper, an implied volatility's error or an engine another helper prices with
            static boost::shared_ptr<DirectPricing> of(const boost::shared_ptr<CalibrationHelper>& helper,
                                                       bool sharedEngine, Real errorAtZero) {
                const auto swaption = boost::dynamic_pointer_cast<SwaptionHelper>(helper);
                if (!swaption || sharedEngine || errorAtZero == Null<Real>())
                    return {};
                const auto engine = EngineOf<BlackCalibrationHelper>::get(*swaption);
                const Real market = swaption->marketValue();
                if (!engine || !(market > 0.0 && market < QL_MAX_REAL) || swaption->swaption()->isExpired())
                    return {};
                const auto arguments = dynamic_cast<Swaption::arguments*>(engine->getArguments());
                const auto results = dynamic_cast<const Instrument::results*>(engine->getResults());
                if (!arguments || !results)
                    return {};
                /* which error the helper measures, QuantLib keeping it to its class: its errors at a price of
                   0 (as the clips found it) and at twice its market value; an implied volatility's differs at
                   0 already, and is not solved for again */
                bool relative = true, absolute = true;
                const auto measure = [&](Real price, Real error) {
                    relative = relative && error == std::fabs(market - price) / market;
                    absolute = absolute && error == market - price;
                };
                measure(0.0, errorAtZero);
                if (!relative && !absolute)
                    return {};
                try {
                    swaption->setPricingEngine(boost::make_shared<FixedPriceEngine>(2.0 * market));
                    measure(2.0 * market, swaption->calibrationError());
                } catch (std::exception&) {
                    relative = absolute = false;
                }
                swaption->setPricingEngine(engine);
                if (relative == absolute)
                    return {};
                swaption->swaption()->setupArguments(arguments);
                arguments->validate();
                return boost::shared_ptr<DirectPricing>(new DirectPricing(swaption, engine, *results, relative));
            }
            Real error() const {
                engine_->reset();
                engine_->calculate();
                const Real market = helper_->marketValue(), error = relative_
                                                                       ? std::fabs(market - results_.value) / market
                                                                       : market - results_.value;
#ifdef SELVARANT_SHADOW_CHECKS
                const Real through = helper_->calibrationError();
                if (!(through == error || (std::isnan(through) && std::isnan(error)))) {
                    std::fprintf(stderr, "calibration: a direct pricing's error %.17g is not the helper's %.17g\n",
                                 error, through);
                    std::abort();
                }
#endif
                return error;
            }

          private:
            DirectPricing(boost::shared_ptr<SwaptionHelper> helper, boost::shared_ptr<PricingEngine> engine,
                          const Instrument::results& results, bool relative)
            : helper_(std::move(helper)), engine_(std::move(engine)), results_(results), relative_(relative) {}
            boost::shared_ptr<SwaptionHelper> helper_;
            boost::shared_ptr<PricingEngine> engine_;
            const Instrument::results& results_;
            bool relative_;
        };

        /* The helpers' errors at one point of the parameters, priced once for
           the constraint that admits the point and the helpers the optimiser
           then reads. A point is admitted where the model takes it, every
           helper's error is finite and, once the calibration refuses flat
           points, some helper's error is off its clips: where every one is
           at a clip the cost is flat, and an optimiser would take the plateau
           for a fit. */
        class TrialPricing {
          public:
            TrialPricing(CalibratedModel& model, std::vector<boost::shared_ptr<CalibrationHelper> > helpers,
                         const Clips& clips)
            : model_(model), helpers_(std::move(helpers)), clips_(clips) {
                std::vector<boost::shared_ptr<PricingEngine> > engines;
                for (const auto& h : helpers_) {
                    const auto black = boost::dynamic_pointer_cast<BlackCalibrationHelper>(h);
                    engines.push_back(black ? EngineOf<BlackCalibrationHelper>::get(*black)
                                            : boost::shared_ptr<PricingEngine>());
                }
                for (Size i = 0; i < helpers_.size(); ++i) {
                    const bool shared = engines[i] && std::count(engines.begin(), engines.end(), engines[i]) > 1;
                    direct_.push_back(DirectPricing::of(helpers_[i], shared, clips_.floor(i)));
                }
            }

            //! prices every helper at the point; false where the point cannot be priced
            bool price(const Array& params) {
                Interruption::check();
                if (!errors_.empty() && params == params_ && model_.params() == params_)
                    return true;
                if (recall(params)) {
                    model_.setParams(params);
                    return true;
                }
                params_ = params;
                errors_.clear();
                try {
                    model_.setParams(params);
                    for (Size i = 0; i < helpers_.size(); ++i) {
                        const Real error = direct_[i] ? direct_[i]->error() : helpers_[i]->calibrationError();
                        if (!std::isfinite(error)) {
                            errors_.clear();
                            return false;
                        }
                        errors_.push_back(error);
                    }
                } catch (std::exception&) {
                    // a point the engines cannot price is infeasible, as a refused one is
                    errors_.clear();
                    return false;
                }
                remember();
                return true;
            }
            /* takes the errors at a point priced lately, where the optimiser
               asks for it again (QuantLib's calibration values its end twice
               after the last differences) */
            bool recall(const Array& params) {
                for (const auto& [point, errors] : history_)
                    if (point == params) {
                        params_ = point;
                        errors_ = errors;
                        return true;
                    }
                return false;
            }
            /* the i-th coordinate of the latest point priced that differs from
               params in it alone (the optimiser's difference along it), or Null */
            Real neighbour(const Array& params, Size i) const {
                for (Size k = history_.size(); k-- > 0;) {
                    const Array& point = history_[(next_ + k) % history_.size()].first;
                    bool others = point[i] != params[i];
                    for (Size j = 0; others && j < point.size(); ++j)
                        others = j == i || point[j] == params[j];
                    if (others)
                        return point[i];
                }
                return Null<Real>();
            }
            bool admits(const Array& params) { return price(params) && !(refuseFlat_ && flat()); }
            void refuseFlat() { refuseFlat_ = true; }
            //! whether every helper's error at the last priced point is at one of its clips
            bool flat() const {
                for (Size i = 0; i < errors_.size(); ++i)
                    if (!clips_.holds(i, errors_[i]))
                        return false;
                return true;
            }
            //! the weighted cost at the last priced point
            Real cost(const std::vector<Real>& weights) const {
                Real sum = 0.0;
                for (Size i = 0; i < errors_.size(); ++i)
                    sum += (weights.empty() ? 1.0 : weights[i]) * errors_[i] * errors_[i];
                return sum;
            }
            //! the i-th error where the model stands at the last priced point
            bool holds(Size i) const { return i < errors_.size() && model_.params() == params_; }
            Real error(Size i) const { return errors_[i]; }

          private:
            // the last points priced: a Jacobian's differences and the point they were taken at
            void remember() {
                const Size size = 2 * (params_.size() + 1);
                if (history_.size() < size)
                    history_.emplace_back(params_, errors_);
                else
                    history_[next_] = {params_, errors_};
                next_ = (next_ + 1) % size;
            }
            CalibratedModel& model_;
            std::vector<boost::shared_ptr<CalibrationHelper> > helpers_;
            // the helpers priced on their own arguments, null where through the helper
            std::vector<boost::shared_ptr<DirectPricing> > direct_;
            const Clips& clips_;
            Array params_;
            std::vector<Real> errors_;
            std::vector<std::pair<Array, std::vector<Real> > > history_;
            Size next_ = 0;
            bool refuseFlat_ = false;
        };

        class TrialConstraint : public Constraint {
            class Impl : public Constraint::Impl {
              public:
                explicit Impl(boost::shared_ptr<TrialPricing> pricing) : pricing_(std::move(pricing)) {}
                bool test(const Array& params) const override { return pricing_->admits(params); }

              private:
                boost::shared_ptr<TrialPricing> pricing_;
            };

          public:
            explicit TrialConstraint(boost::shared_ptr<TrialPricing> pricing)
            : Constraint(boost::make_shared<Impl>(std::move(pricing))) {}
        };

        /* A helper as the optimiser sees it: priced after a look for Ctrl-C,
           and refused when its error is not finite (an optimiser would take
           the cost for a stationary one). */
        class GuardedHelper : public CalibrationHelper {
          public:
            GuardedHelper(boost::shared_ptr<CalibrationHelper> helper, Size number,
                          const CalibratedModel& model, boost::shared_ptr<TrialPricing> pricing)
            : helper_(std::move(helper)), number_(number), model_(model), pricing_(std::move(pricing)) {}
            Real calibrationError() override {
                Interruption::check();
                if (pricing_->holds(number_ - 1) || pricing_->recall(model_.params()))
                    return pricing_->error(number_ - 1);
                const Real error = helper_->calibrationError();
                QL_REQUIRE(std::isfinite(error), "the calibration cost is not finite: helper "
                                                     << number_ << " errs by " << error << " at "
                                                     << model_.params());
                return error;
            }

          private:
            boost::shared_ptr<CalibrationHelper> helper_;
            Size number_;
            const CalibratedModel& model_;
            boost::shared_ptr<TrialPricing> pricing_;
        };

        //! the most rounds of the optimiser one calibration runs, each from the last one's end or a restart
        const Size maxRounds = 20;
        //! the most refit starts a settled fit is fitted from, lowest cost first
        const Size maxRefits = 4;
        //! a round, or a restart, counts where it lowers the cost by more than this part of it
        const Real gainCounted = 1e-3;
        //! a lowest point that moved by less than this part of its cost is polished and probed as it was
        const Real moveNoticed = 1e-4;

        /* The parameters the optimiser may move that it ended on a bound of:
           a step of a thousandth (of the parameter, where it is above 1) one
           way leaves the feasible set, and the cost falls half way from the
           parameter to where the set ends. A small value well inside, which
           such a step would carry past 0, is no bound: the cost rises towards
           0 there. */
        std::vector<bool> heldByBounds(const Array& params, const std::function<bool(const Array&)>& feasible,
                                       const std::vector<bool>& fixed,
                                       const std::function<Real(const Array&)>& costAt) {
            const Real cost = costAt(params);
            std::vector<bool> held(params.size(), false);
            for (Size i = 0; i < params.size(); ++i) {
                if (!fixed.empty() && fixed[i])
                    continue;
                Array step = params;
                for (Real side : {-1.0, 1.0}) {
                    step[i] = params[i] + side * 1e-3 * std::max(1.0, std::fabs(params[i]));
                    if (feasible(step))
                        continue;
                    Real inside = params[i], outside = step[i];
                    for (Size k = 0; k < 60; ++k) {
                        step[i] = 0.5 * (inside + outside);
                        (feasible(step) ? inside : outside) = step[i];
                    }
                    step[i] = 0.5 * (params[i] + inside);
                    held[i] = held[i] || (step[i] != params[i] && costAt(step) < cost);
                }
            }
            return held;
        }

        //! the helper whose two values part by most, relative to its market value, and that part
        std::pair<Size, Real> widestGap(const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                                        const std::vector<Real>& fitted, const std::vector<Real>& other) {
            std::pair<Size, Real> worst(0, 0.0);
            for (Size i = 0; i < helpers.size(); ++i) {
                const Real gap = std::fabs(other[i] - fitted[i]) /
                                 boost::dynamic_pointer_cast<BlackCalibrationHelper>(helpers[i])->marketValue();
                if (!(gap <= worst.second))
                    worst = {i, gap};
            }
            return worst;
        }

        /* QuantLib's tree converges at about 1/steps, so the calibrator's
           value V_N is off by about 2 (V_N - V_2N), twice its gap to a tree
           of twice the steps (Richardson). Where that estimate passes 1% of
           a helper's market value the fit fails naming it: the steps are the
           caller's, and a finer tree costs the square. Where twice the steps
           would pass the most a tree may take, the check takes a tree of
           half the steps instead, whose gap V_N/2 - V_N is itself about the
           calibrator's error (near the limit there is no finer tree). Each
           pricing looks for Ctrl-C first; the helpers keep the calibrator's
           engine. */
        void checkOnFinerTree(const boost::shared_ptr<OneFactorModel>& model,
                              const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                              Size steps) {
            const bool finer = 2 * steps <= BK1F_Model::maxTreeSteps;
            const Size other = finer ? 2 * steps : steps / 2;
            const auto engine = boost::make_shared<OneThreadTreeSwaptionEngine>(model, other);
            std::vector<Real> fitted, checked;
            for (const auto& h : helpers) {
                const auto black = boost::dynamic_pointer_cast<BlackCalibrationHelper>(h);
                const auto own = EngineOf<BlackCalibrationHelper>::get(*black);
                Interruption::check();
                fitted.push_back(black->modelValue());
                Interruption::check();
                black->setPricingEngine(engine);
                try {
                    checked.push_back(black->modelValue());
                } catch (...) {
                    black->setPricingEngine(own);
                    throw;
                }
                black->setPricingEngine(own);
            }
            const std::pair<Size, Real> worst = widestGap(helpers, fitted, checked);
            const Real error = (finer ? 2.0 : 1.0) * worst.second;
            QL_REQUIRE(error <= 0.01,
                       "no fit: helper " << worst.first + 1 << " prices " << fitted[worst.first]
                                         << " on the calibrator's tree of " << steps << " steps and "
                                         << checked[worst.first] << " on a tree of " << other << " steps at "
                                         << boost::dynamic_pointer_cast<CalibratedModel>(model)->params()
                                         << ": its value on " << steps << " steps is off by about "
                                         << 100.0 * error << "% of its market value ("
                                         << (finer ? "twice the gap" : "the gap")
                                         << ", the tree converging at about 1/steps); the tree of " << steps
                                         << " steps is too coarse for that helper; calibrate with more steps (at most "
                                         << BK1F_Model::maxTreeSteps << ")");
        }

        /* The two-factor engine integrates over 3 deviations of x in 20
           intervals, which misses the value of a swaption whose integrand
           lies far out (a large volatility, a factor that vanishes): the fit
           is checked against the model's accurate pricing. Where a helper's
           two values part by more than 1% of its market value, the fit goes
           on from there with the accurate pricing (refit), or fails naming
           that helper. The one-factor affine engines are exact; a fit on a
           tree of treeSteps is checked on a finer tree. */
        void checkAccurately(const boost::shared_ptr<ProcessValue>& processModel,
                             const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                             Size treeSteps,
                             const std::function<void()>& refit) {
            const auto twoFactor = boost::dynamic_pointer_cast<TwoFactorAffineModel>(processModel);
            if (!twoFactor) {
                // a one-factor model without closed forms was calibrated on the tree
                const auto affine = boost::dynamic_pointer_cast<OneFactorAffineModelExt>(processModel);
                const auto oneFactor = boost::dynamic_pointer_cast<OneFactorModel>(processModel);
                if (oneFactor && !(affine && affine->affine()))
                    checkOnFinerTree(oneFactor, helpers, treeSteps);
                return;
            }
            const Handle<YieldTermStructure> curve(
                boost::dynamic_pointer_cast<IR_ProcessModel>(processModel)->model_yieldcurve());
            std::vector<boost::shared_ptr<PricingEngine> > engines;
            std::vector<Real> fitted, accurate;
            const auto params = boost::dynamic_pointer_cast<CalibratedModel>(processModel)->params();
            for (const auto& h : helpers) {
                const auto black = boost::dynamic_pointer_cast<BlackCalibrationHelper>(h);
                engines.push_back(EngineOf<BlackCalibrationHelper>::get(*black));
                fitted.push_back(black->modelValue());
                black->setPricingEngine(boost::make_shared<TwoFactorSwaptionEngine>(twoFactor, curve));
                try {
                    accurate.push_back(black->modelValue());
                } catch (std::exception& e) {
                    // a fit out where the integrand overflows (volatilities of hundreds of percent)
                    QL_FAIL("no fit: helper " << accurate.size() + 1 << " prices " << fitted.back()
                                              << " by the calibrator's integral (3 deviations, 20 intervals) at "
                                              << params << ", and its accurate pricing fails: " << e.what());
                }
            }
            const std::pair<Size, Real> widest = widestGap(helpers, fitted, accurate);
            const Size worst = widest.first;
            if (widest.second <= 0.01) {
                for (Size i = 0; i < helpers.size(); ++i)
                    boost::dynamic_pointer_cast<BlackCalibrationHelper>(helpers[i])->setPricingEngine(engines[i]);
                return;
            }
            try {
                refit();
            } catch (std::exception& e) {
                QL_FAIL("no fit: helper " << worst + 1 << " prices " << accurate[worst]
                                          << " by the model's accurate integral and " << fitted[worst]
                                          << " by the calibrator's (3 deviations, 20 intervals) at " << params
                                          << ", and the fit from there with the accurate pricing failed: "
                                          << e.what());
            }
        }

        //! the model's rule out of its constraint for a scope
        class RuleSuspension {
          public:
            explicit RuleSuspension(CrossableRule& model) : model_(model) { model_.suspendRule(true); }
            ~RuleSuspension() { model_.suspendRule(false); }
            RuleSuspension(const RuleSuspension&) = delete;
            RuleSuspension& operator=(const RuleSuspension&) = delete;

          private:
            CrossableRule& model_;
        };

        /* The restarts of a calibration's rounds. Each generator gives points
           where the optimiser's end shows one symptom; the rounds price each
           once and go on from the lowest. */

        /* From a start where every helper is at a clip the optimiser has no
           slope to follow (a volatility of 1e-6 on a model whose own curve
           leaves the swaptions out of the money, or so large that every
           implied volatility is at its cap): one free parameter at a time
           moved by a decade, then two, up to six, either way, in that order;
           a point barely off the plateau would leave the optimiser as flat. */
        std::vector<Array> offPlateau(const Array& start, const std::vector<bool>& fixed) {
            std::vector<Array> points;
            for (int decades = 1; decades <= 6; ++decades)
                for (Size i = 0; i < start.size(); ++i)
                    for (Real factor : {std::pow(10.0, decades), std::pow(10.0, -decades)}) {
                        Array x = start;
                        x[i] *= factor;
                        if ((fixed.empty() || !fixed[i]) && x[i] != start[i])
                            points.push_back(x);
                    }
            return points;
        }

        /* The errors' Jacobian at the fit, column by free parameter (empty
           where it could not be priced): the optimiser's last difference
           along the parameter where that was priced (Levenberg-Marquardt
           stops after taking them at its end), or one of 1e-4 of it, forward
           or backward. */
        std::vector<Array> jacobian(const Array& fit, const Array& errors, const std::vector<bool>& fixed,
                                    const std::function<bool(const Array&)>& feasible,
                                    const std::function<bool(const Array&, Array&)>& errorsAt,
                                    const std::function<Real(const Array&, Size)>& neighbour) {
            std::vector<Array> columns(fit.size());
            Array moved;
            for (Size i = 0; i < fit.size(); ++i) {
                if (!fixed.empty() && fixed[i])
                    continue;
                Array x = fit;
                const Real h = fit[i] != 0.0 ? 1e-4 * std::fabs(fit[i]) : 1e-8;
                for (Real to : {neighbour(fit, i), fit[i] + h, fit[i] - h}) {
                    x[i] = to;
                    if (to != Null<Real>() && feasible(x) && errorsAt(x, moved)) {
                        columns[i] = (moved - errors) / (to - fit[i]);
                        break;
                    }
                }
            }
            return columns;
        }

        //! the decrease of the cost a free parameter's own Gauss-Newton step promises, 0 where it has none
        Real ownGain(const Array& errors, const std::vector<Array>& columns, Size i) {
            if (columns[i].empty())
                return 0.0;
            const Real size = DotProduct(columns[i], columns[i]), slope = DotProduct(columns[i], errors);
            return size > 0.0 ? slope * slope / size : 0.0;
        }

        /* Levenberg-Marquardt scales its steps by each parameter's effect on
           the errors: beside a parameter of little effect (a speed near 0,
           and the long-term level it multiplies) its steps are refused or go
           nowhere, the trust region shrinks, and it stops with the others
           unfitted (sigma at its start). Where a free parameter's own
           Gauss-Newton step would take more than a thousandth off the cost,
           the points: that step, and the parameter moved 1 to 8 decades its
           way (a speed near 0 may have to grow by decades, which the trust
           region, grown from its size, does not reach). */
        std::vector<Array> alongOwnSteps(const Array& fit, const Array& errors, const std::vector<Array>& columns,
                                         Size i) {
            std::vector<Array> points;
            if (!(ownGain(errors, columns, i) > 1e-3 * DotProduct(errors, errors)))
                return points;
            const Real step = -DotProduct(columns[i], errors) / DotProduct(columns[i], columns[i]);
            Array x = fit;
            x[i] = fit[i] + step;
            points.push_back(x);
            // a positive parameter by factors of ten its way, another by multiples of its step
            for (Real scale = 10.0; scale <= 1e8; scale *= 10.0) {
                x[i] = fit[i] <= 0.0 ? fit[i] + scale * step : step > 0.0 ? fit[i] * scale : fit[i] / scale;
                points.push_back(x);
            }
            return points;
        }

        /* An optimiser such as Levenberg-Marquardt meets a bound only as
           infeasible trial points: where its step points out of the feasible
           set it shrinks the step until it stops on the bound, the other
           parameters unfitted (Black-Karasinski's speed at 0 with its
           volatility where it was). Where some are held so, the points: the
           others' joint Gauss-Newton step, the held ones kept, whole and
           halved up to three times. */
        std::vector<Array> alongBounds(const Array& fit, const Array& errors, const std::vector<Array>& columns,
                                       const std::vector<bool>& held) {
            std::vector<Size> others;
            for (Size i = 0; i < fit.size(); ++i)
                if (!held[i] && !columns[i].empty())
                    others.push_back(i);
            if (others.empty() || std::find(held.begin(), held.end(), true) == held.end())
                return {};
            Matrix J(errors.size(), others.size());
            for (Size k = 0; k < others.size(); ++k)
                std::copy(columns[others[k]].begin(), columns[others[k]].end(), J.column_begin(k));
            const Array step = SVD(J).solveFor(-1.0 * errors);
            std::vector<Array> points;
            for (Real part : {1.0, 0.5, 0.25, 0.125}) {
                Array x = fit;
                for (Size k = 0; k < others.size(); ++k)
                    x[others[k]] += part * step[k];
                points.push_back(x);
            }
            return points;
        }

        /* Where only the product of two parameters matters (a speed near 0
           and the long-term level it multiplies: the drift alpha longterm),
           the cost lies in a curved valley along which Levenberg-Marquardt's
           steps, scaled by each parameter alone, crawl until its evaluations
           run out, and where they stop need not be near the valley's floor.
           The points: the two scaled 1 to 6 decades against each other,
           their product kept. */
        std::vector<Array> alongProduct(const Array& fit, Size i, Size j, const std::vector<bool>& fixed) {
            std::vector<Array> points;
            if ((!fixed.empty() && (fixed[i] || fixed[j])) || !(fit[i] > 0.0 && fit[j] > 0.0))
                return points;
            for (Real factor = 10.0; factor <= 1e6; factor *= 10.0)
                for (Real scale : {factor, 1.0 / factor}) {
                    Array x = fit;
                    x[i] *= scale;
                    x[j] /= scale;
                    points.push_back(x);
                }
            return points;
        }

        /* At a speed near 0 the helpers see speed and level only by their
           product, and the valley the optimiser follows along it can run
           off to a speed of 1e-10 and a level of 1e9 while the fit lies at
           a speed the curve's slope asks for (a lowest cost a hundred times
           lower). No point scaled along the valley leaves it, and none
           ranks above the valley's floor by its first pricing: the points,
           the speed at 0.01, 0.1 and 1 with the level at r0 or at the
           product over the speed, are fitted from whatever they price. */
        std::vector<Array> offValley(const Array& fit, const std::vector<bool>& fixed) {
            const Size speed = ConstantShortRateModel::speedArgument, level = ConstantShortRateModel::levelArgument;
            std::vector<Array> points;
            if ((!fixed.empty() && (fixed[speed] || fixed[level])) || !(fit[speed] > 0.0 && fit[speed] < 1e-3))
                return points;
            for (Real to : {0.01, 0.1, 1.0})
                for (Real at : {fit[ConstantShortRateModel::r0Argument], fit[speed] * fit[level] / to}) {
                    Array x = fit;
                    x[speed] = to;
                    x[level] = at;
                    points.push_back(x);
                }
            return points;
        }

        /* A positive parameter run to 0 where it moves no price leaves the
           optimiser no slope to climb back by, its steps scaled by its own
           size: a speed of 4e-28, whose drift alpha (longterm - r) vanishes
           and the level's every effect with it (the curve asked for 0.24
           and half the level); a volatility of 1e-8, where every swaption
           is worth its intrinsic value; G2's second speed of 1e-9, where
           the fit with the factors' roles swapped is lower. So does one run
           to hundreds: a speed of 1,000, where the short rate sits on its
           level and the volatility moves no price either. For each free
           parameter below 1e-3 that, doubled, moves the errors by less than
           a thousandth of their size, the points: that parameter at 1e-3,
           1e-2, 0.1 and 1; for each above 100 that, halved, moves them as
           little, that parameter at 1, 0.1, 0.01 and 1e-3; the others kept;
           and where several vanished, all of them so together. */
        std::vector<Array> fromVanished(const Array& fit, const Array& errors, const std::vector<bool>& fixed,
                                        const std::function<bool(const Array&)>& feasible,
                                        const std::function<bool(const Array&, Array&)>& errorsAt) {
            const Real resets[] = {1e-3, 1e-2, 0.1, 1.0};
            std::vector<std::pair<Size, bool> > vanished;  // a parameter, and whether it ran to 0
            Array moved;
            for (Size i = 0; i < fit.size(); ++i) {
                const bool small = fit[i] > 0.0 && fit[i] < 1e-3, large = fit[i] > 100.0;
                if ((!fixed.empty() && fixed[i]) || !(small || large))
                    continue;
                Array x = fit;
                x[i] *= small ? 2.0 : 0.5;
                if (feasible(x) && errorsAt(x, moved) && Norm2(moved - errors) < 1e-3 * Norm2(errors))
                    vanished.emplace_back(i, small);
            }
            // each alone, and where several vanished all together: one alone leaves the others' helpers flat
            std::vector<Array> points;
            for (Size k = 0; k < vanished.size() + (vanished.size() > 1 ? 1 : 0); ++k)
                for (Real from : resets) {
                    Array x = fit;
                    for (Size v = 0; v < vanished.size(); ++v)
                        if (v == k || k == vanished.size())
                            x[vanished[v].first] = vanished[v].second ? from : 1e-3 / from;
                    points.push_back(x);
                }
            return points;
        }

        /* One calibration: rounds of the optimiser, at most maxRounds, each
           from a restart. After each, at the lowest point: a jump to the
           lowest restart its generators give there, priced once each, where
           it lowers the cost by more than gainCounted; else the optimiser
           again from the lowest point until a round from it gains less (it
           is polished); else the next refit start, whose gain shows only
           after a fit, on a short fit. The rounds end at a polished point
           with no refit start left, which a calibration from it would reach
           by the same rounds (that calibration's first round ends where the
           polish did: where that is a little lower, the restarts are tried
           from there too). Every point is priced once (TrialPricing), and
           the helpers the optimiser sees read it. */
        class Rounds {
          public:
            Rounds(CalibratedModel& model, const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                   OptimizationMethod& method, const EndCriteria& criteria, const Constraint& constraint,
                   const std::vector<Real>& weights, const std::vector<bool>& fixed, const Clips& clips,
                   CrossableRule* crossable, bool drift, bool probing = true)
            : model_(model), helpers_(helpers), method_(method), criteria_(criteria), constraint_(constraint),
              weights_(weights), fixed_(fixed), clips_(clips), crossable_(crossable), drift_(drift),
              probing_(probing),
              pricing_(boost::make_shared<TrialPricing>(model, helpers, clips)),
              trial_(constraint.empty() ? Constraint(TrialConstraint(pricing_))
                                        : Constraint(CompositeConstraint(constraint, TrialConstraint(pricing_)))) {
                for (Size i = 0; i < helpers.size(); ++i)
                    guarded_.push_back(boost::make_shared<GuardedHelper>(helpers[i], i + 1, model, pricing_));
            }

            //! fits the model from where it stands
            void run();

          private:
            bool feasible(const Array& x) const {
                return model_.constraint()->test(x) && (constraint_.empty() || constraint_.test(x));
            }
            //! the weighted errors at a point, where it is admitted
            bool errorsAt(const Array& x, Array& errors) {
                if (!pricing_->admits(x))
                    return false;
                errors = Array(helpers_.size());
                for (Size i = 0; i < helpers_.size(); ++i)
                    errors[i] = std::sqrt(weights_.empty() ? 1.0 : weights_[i]) * pricing_->error(i);
                return true;
            }
            //! the weighted cost at a feasible point, infinite where it is not admitted
            Real costAt(const Array& x) { return feasible(x) && pricing_->admits(x) ? pricing_->cost(weights_) : QL_MAX_REAL; }
            //! a point to fit from, and the parameters held while fitting from it
            struct Restart {
                Array point;
                std::vector<bool> held;
                bool bound;  // off a bound, which goes before a parameter's own step
                Real cost = Null<Real>();  // where priced
                Size moved = Null<Size>();  // the parameter it moves, where not the first it differs in from the fit
            };
            void leavePlateau(const Array& start, bool anyCost = false);
            Array optimise(const Array& from, const std::vector<bool>& held, bool trial);
            Array round(const Restart& from, bool trial);
            //! the rounds with the model's rule suspended: whether their fit, keeping the rule, is the calibration's
            bool fitAcrossRule();
            /*! the restarts a pricing tries, and in refits the points whose gain shows only after a fit
                (a vanished parameter, the drift's product) */
            std::vector<Restart> restarts(const Array& fit, std::vector<Restart>& refits);
            void ownSteps(const Array& point, const Array& errors, const std::vector<Array>& columns,
                          std::vector<Restart>& all, std::vector<Restart>& lowest);
            //! the refit starts at a fit, in the order they are fitted from
            std::vector<Restart> refitStarts(const Array& fit, const std::vector<Restart>& refits);

            CalibratedModel& model_;
            const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers_;
            OptimizationMethod& method_;
            const EndCriteria& criteria_;
            const Constraint& constraint_;
            const std::vector<Real>& weights_;
            const std::vector<bool>& fixed_;
            const Clips& clips_;
            CrossableRule* crossable_;
            bool drift_;
            // whether refit starts are fitted from, not on a refit of a fit whose own were
            bool probing_;
            boost::shared_ptr<TrialPricing> pricing_;
            Constraint trial_;
            std::vector<boost::shared_ptr<CalibrationHelper> > guarded_;
            bool fitted_ = false;
            Array origin_;
            // refit starts: the start's own steps (once) and the latest fit's
            std::vector<Restart> fromStart_, fromFit_;
            // the latest fit's starts off the drift's valley, fitted from whatever they price
            std::vector<Restart> offValley_;
        };

        /* A point where every error is at a clip, or whose cost is within
           0.1% of pricing nothing, gives the optimiser no slope: the model
           moves to the first of offPlateau's points whose cost is lower by
           more than 0.1%, as it does from a fit no better than pricing
           nothing (anyCost). Where none is it stays, or, where every error is
           at a clip, the calibration fails. */
        void Rounds::leavePlateau(const Array& start, bool anyCost) {
            if (!pricing_->price(start))
                return;
            const bool flat = pricing_->flat();
            const Real cost = pricing_->cost(weights_), nothing = clips_.nothingCost(weights_);
            // where some error still moves, the optimiser may find its way off a start no point a
            // decade away improves, and the fit's own cost decides
            if (!anyCost && !flat && std::fabs(cost - nothing) > 1e-3 * nothing)
                return;
            for (const Array& x : offPlateau(start, fixed_))
                if (feasible(x) && pricing_->price(x) && !pricing_->flat() &&
                    pricing_->cost(weights_) < (1.0 - 1e-3) * cost)
                    return;
            model_.setParams(start);
            QL_REQUIRE(!flat, "no fit: every helper's error is at a clip (a model price of 0, or an implied "
                              "volatility at QuantLib's floor or cap) at "
                                  << start << ", and no point with one parameter 1 to 6 decades away lowers the cost");
        }

        /* The optimiser's fit from a point (a refit start's on a tenth of the
           evaluations). A failure is thrown until the model has a fit, and
           ends the rounds after. */
        Array Rounds::optimise(const Array& from, const std::vector<bool>& held, bool trial) {
            model_.setParams(from);
            // a refit start is tried on a tenth of the evaluations; one that lowers the cost goes on in full
            const Size evaluations = std::max<Size>(criteria_.maxIterations() / 10, 2);
            model_.calibrate(guarded_, method_,
                             trial ? EndCriteria(evaluations,
                                                 std::min(criteria_.maxStationaryStateIterations(), evaluations - 1),
                                                 criteria_.rootEpsilon(), criteria_.functionEpsilon(),
                                                 criteria_.gradientNormEpsilon())
                                   : criteria_,
                             trial_, weights_, held);
            fitted_ = true;
            return model_.params();
        }

        /* A model whose rule an optimiser may cross is fitted first by rounds
           with the rule suspended, as QuantLib's own model of the kind is (an
           optimiser held to a bound that moves with the parameters, as CIR's
           Feller bound does, stops on it). A fit that keeps the rule is the
           calibration's; where it breaks the rule, or fails, the rounds under
           the rule start from the lower of the start and the last point
           keeping the rule on the line to that fit. */
        bool Rounds::fitAcrossRule() {
            const Array start = model_.params();
            Array crossed;
            {
                const RuleSuspension suspended(*crossable_);
                try {
                    Rounds(model_, helpers_, method_, criteria_, constraint_, weights_, fixed_, clips_, nullptr,
                           drift_, probing_)
                        .run();
                    crossed = model_.params();
                } catch (std::exception&) {
                    // the rounds under the rule decide
                }
            }
            const auto keeps = [&](const Array& x) { return model_.constraint()->test(x); };
            if (!crossed.empty() && keeps(crossed)) {
                model_.setParams(crossed);
                return true;
            }
            model_.setParams(start);
            if (crossed.empty())
                return false;
            Real inside = 0.0, outside = 1.0;
            for (Size k = 0; k < 50; ++k) {
                const Real t = 0.5 * (inside + outside);
                (keeps(start + t * (crossed - start)) ? inside : outside) = t;
            }
            // a pricing moves the model: it starts where chosen
            const Array line = start + inside * (crossed - start);
            model_.setParams(costAt(line) < costAt(start) ? line : start);
            return false;
        }

        /* Each free parameter's own steps at a point, fitted alone first, into
           all, and the lowest of each into lowest: the starts a calibration
           from that point would fit from where the optimiser left it. A
           step promising less than the caller's functionEpsilon is tried by
           its pricing alone: a fit from it gains nothing the caller counts.
           The decades are priced outwards until the cost turns up by more
           than gainCounted: beyond, the parameter alone climbs. */
        void Rounds::ownSteps(const Array& point, const Array& errors, const std::vector<Array>& columns,
                              std::vector<Restart>& all, std::vector<Restart>& lowest) {
            for (Size i = 0; i < point.size(); ++i) {
                std::vector<bool> others(point.size(), true);
                others[i] = false;
                const Size first = all.size();
                const std::vector<Array> steps = alongOwnSteps(point, errors, columns, i);
                Real inward = DotProduct(errors, errors);
                for (Size k = 0; k < steps.size(); ++k) {
                    all.push_back({steps[k], others, false, costAt(steps[k])});
                    if (k == 0)
                        continue;
                    if (all.back().cost > (1.0 + gainCounted) * inward)
                        break;
                    inward = all.back().cost;
                }
                const auto best = std::min_element(all.begin() + first, all.end(),
                                                   [](const Restart& a, const Restart& b) { return a.cost < b.cost; });
                if (best != all.end() && best->cost < QL_MAX_REAL &&
                    ownGain(errors, columns, i) > criteria_.functionEpsilon())
                    lowest.push_back(*best);
            }
        }

        //! the generators' restarts at a fit, where it is admitted
        std::vector<Rounds::Restart> Rounds::restarts(const Array& fit, std::vector<Restart>& refits) {
            Array errors;
            if (!errorsAt(fit, errors))
                return {};
            const auto isFeasible = [&](const Array& x) { return feasible(x); };
            const auto errorsOf = [&](const Array& x, Array& e) { return errorsAt(x, e); };
            const auto columns = jacobian(fit, errors, fixed_, isFeasible, errorsOf,
                                          [&](const Array& x, Size i) { return pricing_->neighbour(x, i); });
            std::vector<Restart> out;
            // a parameter held by a bound: the others fitted first, the held ones fixed, before any own step
            auto held = heldByBounds(fit, isFeasible, fixed_, [&](const Array& x) { return costAt(x); });
            const auto bounded = alongBounds(fit, errors, columns, held);
            for (Size i = 0; i < held.size(); ++i)
                held[i] = held[i] || (!fixed_.empty() && fixed_[i]);
            for (const Array& x : bounded)
                out.push_back({x, held, true, costAt(x)});
            // and the others fitted from the fit itself, which a pricing cannot rank
            if (!bounded.empty())
                refits.push_back({fit, held, false});
            fromFit_.clear();
            ownSteps(fit, errors, columns, out, fromFit_);
            for (const Array& x : fromVanished(fit, errors, fixed_, isFeasible, errorsOf))
                refits.push_back({x, fixed_, false});
            /* the drift's product, where the optimiser ran out or left the speed where the product alone
               matters: priced, as the valley's floor may fall along it faster than the optimiser crawls, and
               fitted from, as it may rise first; not where it prices as the fit, at the valley's end */
            const Real cost = DotProduct(errors, errors);
            if (drift_ && (model_.endCriteria() == EndCriteria::MaxIterations ||
                           fit[ConstantShortRateModel::speedArgument] < 1e-3))
                for (const Array& x : alongProduct(fit, ConstantShortRateModel::speedArgument,
                                                   ConstantShortRateModel::levelArgument, fixed_)) {
                    out.push_back({x, fixed_, false, costAt(x)});
                    if (std::fabs(out.back().cost - cost) > gainCounted * cost)
                        refits.push_back(out.back());
                }
            offValley_.clear();
            if (drift_)
                for (const Array& x : offValley(fit, fixed_))
                    offValley_.push_back({x, fixed_, false});
            // once, where the first fit left a parameter unfitted or is no better than pricing nothing: the
            // start's own steps
            Array startErrors;
            const bool nothingBetter = !(cost < (1.0 - 1e-3) * clips_.nothingCost(weights_));
            if (!origin_.empty() && (!fromFit_.empty() || nothingBetter) && errorsAt(origin_, startErrors)) {
                std::vector<Restart> all;
                ownSteps(origin_, startErrors,
                         jacobian(origin_, startErrors, fixed_, isFeasible, errorsOf,
                                  [](const Array&, Size) { return Null<Real>(); }),
                         all, fromStart_);
            }
            /* once, where the start costs more than pricing nothing: its errors, beyond any clip (a
               volatility that prices swaptions at 1e60 times their value), steered the optimiser's first
               steps; the start with one parameter moved by decades */
            if (!origin_.empty() && costAt(origin_) > clips_.nothingCost(weights_))
                for (const Array& x : offPlateau(origin_, fixed_))
                    fromStart_.push_back({x, fixed_, false});
            // the start's moves by the parameter each moves off the start
            if (!origin_.empty())
                for (Restart& r : fromStart_)
                    r.moved = std::mismatch(r.point.begin(), r.point.end(), origin_.begin()).first -
                              r.point.begin();
            origin_ = Array();
            return out;
        }

        /* Up to maxRefits of each generator's refit starts (the fit's bound,
           vanished parameters and drift product; the drift's valley; the
           start's own steps, once; the fit's own steps), lowest cost first,
           taken in turn: each generator's first, then each one's second, and
           within a generator each parameter's lowest before any one's
           second. A vanished volatility's starts all price as the fit does,
           and would crowd out a vanished speed's, which gain only after a
           fit; and the rounds may end before a generator's turn comes. The
           own steps go last: each gains a little where the optimiser cannot
           move, and a crawl by them would use up the rounds. */
        std::vector<Rounds::Restart> Rounds::refitStarts(const Array& fit, const std::vector<Restart>& refits) {
            struct Ranked {
                Real cost;
                Size generator, moved, place;
                const Restart* start;
            };
            std::vector<Ranked> ranked;
            Size generator = 0;
            const std::vector<Restart>* generators[] = {&refits, &offValley_, &fromStart_, &fromFit_};
            for (const auto* starts : generators) {
                const Size first = ranked.size();
                for (const Restart& r : *starts) {
                    // each point once
                    if (std::any_of(ranked.begin(), ranked.end(),
                                    [&r](const Ranked& q) { return q.start->point == r.point; }))
                        continue;
                    const Real c = r.cost != Null<Real>() ? r.cost : costAt(r.point);
                    const Size moved = r.moved != Null<Size>()
                                           ? r.moved
                                           : std::mismatch(r.point.begin(), r.point.end(), fit.begin()).first -
                                                 r.point.begin();
                    if (c < QL_MAX_REAL)
                        ranked.push_back({c, generator, moved, 0, &r});
                }
                std::stable_sort(ranked.begin() + first, ranked.end(),
                                 [](const Ranked& a, const Ranked& b) { return a.cost < b.cost; });
                for (Size k = first; k < ranked.size(); ++k)
                    ranked[k].place = std::count_if(ranked.begin() + first, ranked.begin() + k,
                                                    [&](const Ranked& r) { return r.moved == ranked[k].moved; });
                std::stable_sort(ranked.begin() + first, ranked.end(),
                                 [](const Ranked& a, const Ranked& b) { return a.place < b.place; });
                for (Size k = first; k < ranked.size(); ++k)
                    ranked[k].place = k - first;
                ranked.resize(std::min(ranked.size(), first + maxRefits));
                ++generator;
            }
            std::stable_sort(ranked.begin(), ranked.end(),
                             [](const Ranked& a, const Ranked& b) { return a.place < b.place; });
            std::vector<Restart> starts;
            for (const Ranked& r : ranked)
                starts.push_back(*r.start);
            return starts;
        }

        /* A round: the optimiser from a restart, its held parameters fixed
           first (again from each end while that gains), then all freed. */
        Array Rounds::round(const Restart& from, bool trial) {
            Array end = optimise(from.point, from.held, trial);
            if (from.held == fixed_)
                return end;
            /* again from its end while that gains, the same held, the optimiser's trust region new:
               the steps it shrank by where they left the feasible set are gone, and a fit of all
               would stop again where a held one met its bound */
            for (Size again = 0; again < maxRounds; ++again) {
                const Real before = costAt(end);
                const Array next = optimise(end, from.held, trial);
                const bool gains = costAt(next) < (1.0 - gainCounted) * before;
                end = next;
                if (!gains)
                    break;
            }
            return optimise(end, fixed_, trial);
        }

        void Rounds::run() {
            const Real nothing = clips_.nothingCost(weights_);
            if (crossable_ && fitAcrossRule())
                return;
            leavePlateau(model_.params());
            pricing_->refuseFlat();
            // the lowest point, and where restarts were last screened
            Array best, screenedAt;
            // the lowest cost where a round from the lowest point last gained too little, and where refit
            // starts were last probed; a point lower by less than moveNoticed counts as that one
            Real lowest = QL_MAX_REAL, polishedAt = QL_MAX_REAL, probedAt = QL_MAX_REAL;
            const auto same = [&lowest](Real at) { return lowest >= (1.0 - moveNoticed) * at; };
            std::vector<Restart> refits, pending;
            /* a polish's end lower by more than moveNoticed, where a calibration from the fit would start:
               its restarts and refit starts are tried once for each fit, the fit kept */
            Array polishEnd, exploredFor;
            Restart next{model_.params(), fixed_, false};
            bool trial = false, offNothing = false;
            origin_ = model_.params();
            const auto noFit = [&]() {
                std::ostringstream message;
                message << "no fit: the cost " << lowest << " at " << best
                        << " is no lower than that of pricing every helper at 0 or at its volatility cap, " << nothing;
                return message.str();
            };
            for (Size rounds = 0; rounds < maxRounds; ++rounds) {
                const bool fromBest = !trial && next.point == best && next.held == fixed_;
                Array end;
                try {
                    end = round(next, trial);
                } catch (std::exception&) {
                    if (!fitted_)
                        throw;
                    break;
                }
                requireFinite(end, "calibrated parameters");
                const Real cost = costAt(end);
                // a full round that ran out of evaluations is a crawl, which a refit start may cut short
                const bool crawled = !trial && model_.endCriteria() == EndCriteria::MaxIterations;
                // a round from the lowest point moves it only where it gains gainCounted: less is the
                // optimiser's noise on a flat cost (G2 with its two speeds equal), and the fit stays where
                // the optimiser first ended
                const bool gained = cost < (1.0 - gainCounted) * lowest;
                if (best.empty() || (fromBest ? gained : cost < lowest)) {
                    lowest = cost;
                    best = end;
                }
                if (fromBest && !gained) {
                    polishedAt = lowest;
                    if (probing_ && cost < (1.0 - moveNoticed) * lowest && exploredFor != best) {
                        polishEnd = end;
                        exploredFor = best;
                    }
                }
                if (exploredFor != best)
                    polishEnd = Array();
                trial = false;
                const Array at = polishEnd.empty() ? best : polishEnd;
                // the restarts a pricing tries, once at each lowest point: the lowest that lowers the cost by
                // gainCounted, of the bound's where one does
                if (at != screenedAt) {
                    screenedAt = at;
                    refits.clear();
                    Restart jump{best, fixed_, false};
                    Real lower = (1.0 - gainCounted) * lowest;
                    for (const Restart& r : restarts(at, refits)) {
                        if (jump.bound && !r.bound)
                            break;
                        if (r.cost < lower) {
                            lower = r.cost;
                            jump = r;
                        }
                    }
                    if (jump.point != best) {
                        lowest = jump.cost;
                        best = next.point = jump.point;
                        next.held = jump.held;
                        continue;
                    }
                }
                // the optimiser again from the lowest point until it gains too little, unless it crawled there
                if (!same(polishedAt) && !crawled) {
                    next = {best, fixed_, false};
                    continue;
                }
                /* refit starts, whose gain shows only after a fit: each on a short fit, probed again after the
                   cost has fallen by gainCounted (a crawl by less would use up the rounds on the same ones), and
                   at the end where the lowest point has moved since: a calibration from it would try its own */
                const bool ending = pending.empty() && same(polishedAt) && (!same(probedAt) || !polishEnd.empty());
                if (probing_ && (lowest < (1.0 - gainCounted) * probedAt || ending)) {
                    probedAt = lowest;
                    pending = refitStarts(at, refits);
                    fromStart_.clear();
                    // the fit itself was screened before its polish
                    if (!polishEnd.empty())
                        screenedAt = best;
                    polishEnd = Array();
                }
                if (!pending.empty()) {
                    next = pending.front();
                    pending.erase(pending.begin());
                    trial = true;
                    continue;
                }
                if (!same(polishedAt)) {
                    next = {best, fixed_, false};
                    continue;
                }
                if (lowest < (1.0 - 1e-3) * nothing)
                    break;
                // no better than pricing nothing: off the fit's end once more, then no fit
                QL_REQUIRE(!offNothing, noFit());
                offNothing = true;
                leavePlateau(best, true);
                next = {model_.params(), fixed_, false};
            }
            QL_REQUIRE(lowest < (1.0 - 1e-3) * nothing, noFit());
            model_.setParams(best);
        }
    }

    ModelCalibrator::ModelCalibrator(Size treeSteps) : treeSteps_(treeSteps) {
        QL_REQUIRE(treeSteps > 0, "the tree needs at least one time step");
    }

    void ModelCalibrator::attach_any_engines(
        const boost::shared_ptr<ProcessValue>& processModel,
        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) const {
        requireHelpersDatedAsModel(*processModel, helpers);
        if (attach_engines(processModel, helpers))
            return;
        const auto oneFactor = boost::dynamic_pointer_cast<OneFactorModel>(processModel);
        if (!oneFactor)
            return;
        // refused before any tree is built: its memory grows with the square of the steps
        if (const auto bk = boost::dynamic_pointer_cast<BK1F_Model>(processModel))
            bk->requireTreeSteps(treeSteps_);
        // one engine serves all helpers: it prices each on the model's tree over its own dates
        const auto engine = boost::make_shared<OneThreadTreeSwaptionEngine>(oneFactor, treeSteps_);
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
        for (const auto& h : helpers) {
            const auto helper = boost::dynamic_pointer_cast<BlackCalibrationHelper>(h);
            QL_REQUIRE(helper, "BlackCalibrationHelper type is required");
            if (!analytic)
                continue;
            if (curve.empty()) {
                const auto rates = boost::dynamic_pointer_cast<IR_ProcessModel>(processModel);
                QL_REQUIRE(rates, "short-rate model is required");
                curve = Handle<YieldTermStructure>(rates->model_yieldcurve());
            }
            if (twoFactor)
                helper->setPricingEngine(
                    boost::make_shared<TwoFactorSwaptionEngine>(twoFactor, curve, 3.0, 20));
            else
                helper->setPricingEngine(boost::make_shared<AffineSwaptionEngine>(oneFactor, curve));
        }
        return analytic;
    }

    namespace {
        /* Levenberg-Marquardt fits no more unknowns than it has errors, and
           QuantLib's refusal ("less functions (3) than available variables
           (4)") names neither the model nor the helpers */
        void requireEnoughHelpers(const ProcessValue& value, const CalibratedModel& model, Size helpers,
                                  const OptimizationMethod& method, const std::vector<bool>& fixed) {
            if (dynamic_cast<const LevenbergMarquardt*>(&method) == nullptr)
                return;
            const Size free = model.params().size() - Size(std::count(fixed.begin(), fixed.end(), true));
            QL_REQUIRE(helpers >= free, value.name << " has " << free << " free parameters and " << helpers
                                                   << " calibration helpers: Levenberg-Marquardt needs at least "
                                                      "as many helpers as free parameters (add helpers or fix "
                                                      "parameters)");
        }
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
        QL_REQUIRE(model, "CalibratedModel type is required");
        requireFinite(weights, "weights");
        // checked before anything reads them by helper or by parameter, with QuantLib's words
        QL_REQUIRE(weights.empty() || weights.size() == helpers.size(),
                   "mismatch between number of instruments (" << helpers.size() << ") and weights ("
                                                              << weights.size() << ")");
        QL_REQUIRE(fixParameters.empty() || fixParameters.size() == model->params().size(),
                   "mismatch between number of parameters (" << model->params().size()
                                                             << ") and fixed-parameter specs ("
                                                             << fixParameters.size() << ")");
        requireEnoughHelpers(*processModel, *model, helpers.size(), method, fixParameters);
        attach_any_engines(processModel, helpers);
        const bool drift = boost::dynamic_pointer_cast<ConstantShortRateModel>(processModel) != nullptr;
        // a failed calibration leaves the model as it was, not at the optimizer's last trial
        const Array saved = model->params();
        try {
            const Clips clips(helpers);
            const auto fit = [&](bool probing) {
                Rounds(*model, helpers, method, criteria, constraint, weights, fixParameters, clips,
                       dynamic_cast<CrossableRule*>(processModel.get()), drift, probing)
                    .run();
            };
            fit(true);
            /* a refit on the accurate pricing goes on from the fit without its refit starts, tried on the
               calibrator's pricing a little off; a fit far out where the calibrator's integral failed may be
               flat to the accurate one, and is fitted again from the start with all */
            checkAccurately(processModel, helpers, treeSteps_, [&]() {
                try {
                    fit(false);
                } catch (std::exception&) {
                    model->setParams(saved);
                    fit(true);
                }
            });
        } catch (...) {
            model->setParams(saved);
            throw;
        }
        const Array params = model->params();
        return {params.begin(), params.end()};
    }

}
