/*
 The engines the calibrator gives its helpers beside the models' own:
 QuantLib's tree engine on one thread, an engine that prices only where
 the dates agree with the model's and names what it cannot price, and a
 fixed price that reads a helper's error at it.
*/

#ifndef selvarant_calibrationengines_hpp
#define selvarant_calibrationengines_hpp

#include <selvarant/calibrator/helperdates.hpp>
#include <selvarant/calibrator/modelcurve.hpp>
#include <selvarant/engines/floatingbasis.hpp>
#include <selvarant/utilities/engineof.hpp>
#include <selvarant/utilities/singlethreaded.hpp>
#include <ql/errors.hpp>
#include <ql/instruments/swaption.hpp>
#include <ql/math/array.hpp>
#include <ql/pricingengines/swaption/treeswaptionengine.hpp>
#include <ql/settings.hpp>
#include <boost/shared_ptr.hpp>
#include <exception>
#include <sstream>
#include <utility>

namespace QuantLib {

    namespace detail {

        /*! QuantLib's tree engine, stepping its lattice back on the calling thread alone, the floating
            leg's basis (FloatingBasis) taken as its spread: the tree reads the swap's own coupons */
        class OneThreadTreeSwaptionEngine : public TreeSwaptionEngine {
          public:
            using TreeSwaptionEngine::TreeSwaptionEngine;
            void calculate() const override {
                const SingleThreaded oneThread;
                boost::shared_ptr<VanillaSwap> swap = basis_.withSpread(arguments_);
                if (!swap) {
                    TreeSwaptionEngine::calculate();
                    return;
                }
                arguments_.swap.swap(swap);
                try {
                    TreeSwaptionEngine::calculate();
                } catch (...) {
                    arguments_.swap.swap(swap);
                    throw;
                }
                arguments_.swap.swap(swap);
            }

          private:
            mutable FloatingBasis basis_;
        };

        /*! a swaption a calibrated model's engine could not price, named with the model and its parameters
            (QuantLib's search for a critical rate says only where it gave up); the engine's own words kept
            apart for a calibration, which names the helper and the point its own way */
        class UnpricedSwaption : public Error {
          public:
            UnpricedSwaption(const std::string& model, const Date& exercise, const Array& params,
                             std::string reason)
            : Error(__FILE__, __LINE__, BOOST_CURRENT_FUNCTION, named(model, exercise, params, reason)),
              reason_(std::move(reason)) {}
            const std::string& reason() const { return reason_; }

          private:
            static std::string named(const std::string& model, const Date& exercise, const Array& params,
                                     const std::string& reason) {
                std::ostringstream out;
                out << model << ": " << HelperName{Null<Size>(), exercise} << " cannot be priced at " << params
                    << ": " << reason;
                return out.str();
            }
            std::string reason_;
        };

        //! an engine's failure in its own words
        inline std::string reasonOf(const std::exception& e) {
            const auto* unpriced = dynamic_cast<const UnpricedSwaption*>(&e);
            return unpriced != nullptr ? unpriced->reason() : e.what();
        }

        /* A calibrated model's engine, which prices a swaption only where its
           dates agree with the model's as they did when it was calibrated:
           the evaluation date may have moved since, and a model on a curve
           of a fixed date then prices the helper from that date while its
           market value runs from the new one (QuantLib's Hull-White and
           Jamshidian engine say nothing, and the helper's error jumps from
           0.0025 to 0.041). */
        template <class Engine>
        class DatedAsModel : public Engine {
          public:
            //! the model's name and the curve it dates its swaptions by, then the engine's own arguments
            template <class... Args>
            DatedAsModel(std::string model, Handle<YieldTermStructure> curve, Args&&... args)
            : Engine(std::forward<Args>(args)...), name_(std::move(model)), curve_(std::move(curve)) {
                this->registerWith(curve_);
                this->registerWith(Settings::instance().evaluationDate());
            }
            void calculate() const override {
                /* checked again where the swap, the evaluation date or the model's curve's date is another
                   than at the last check, or where a curve the swap's dates are read from moved (a helper
                   builds its swap again then, a swaption kept from before does not): a calibration prices
                   one swap hundreds of times */
                const Date today = Settings::instance().evaluationDate(), dated = curve_->referenceDate();
                if (this->arguments_.swap != checkedSwap_ || today != checkedOn_ || dated != checkedDated_ ||
                    swapCurves_.moved) {
                    const VanillaSwap& swap = *this->arguments_.swap;
                    const HelperName helper{Null<Size>(), this->arguments_.exercise->date(0)};
                    requireSwapDatedAsModel(name_, dated, swap, helper);
                    // a model's own curve follows its parameters: it discounts on no helper's
                    if (!dynamic_cast<const OwnCurveAtEvaluationDate*>(curve_.currentLink().get()))
                        requireDiscountedAsModel(name_, **curve_, swap, *this->arguments_.exercise, helper);
                    swapCurves_.watch(swap);
                    checkedSwap_ = this->arguments_.swap;
                    checkedOn_ = today;
                    checkedDated_ = dated;
                }
                try {
                    Engine::calculate();
                } catch (std::exception& e) {
                    throw UnpricedSwaption(name_, this->arguments_.exercise->date(0), this->model_->params(),
                                           e.what());
                }
            }

          private:
            /* told where a curve the checked swap's dates are read from moves (is relinked, or follows the
               evaluation date); apart from the engine, which the model tells of every trial point */
            class SwapCurves : public Observer {
              public:
                void watch(const VanillaSwap& swap) {
                    unregisterWithAll();
                    for (const DatingCurve& c : datingCurves(swap))
                        registerWith(c.curve);
                    moved = false;
                }
                void update() override { moved = true; }
                bool moved = false;
            };
            mutable SwapCurves swapCurves_;
            std::string name_;
            Handle<YieldTermStructure> curve_;
            // the last swap checked, held so that no other swap takes its place
            mutable boost::shared_ptr<VanillaSwap> checkedSwap_;
            mutable Date checkedOn_, checkedDated_;
        };

        //! a price for every swaption: a helper's error at that model price
        class FixedPriceEngine : public GenericEngine<Swaption::arguments, Instrument::results> {
          public:
            explicit FixedPriceEngine(Real price) : price_(price) {}
            void calculate() const override { results_.value = price_; }

          private:
            Real price_;
        };

    }

}

#endif
