#include <selvarant/calibrator/modelcalibrator.hpp>
#include <selvarant/engines/affineswaptionengine.hpp>
#include <selvarant/models/shortrate/twofactoraffinemodel.hpp>
#include <selvarant/engines/twofactorswaptionengine.hpp>
#include <selvarant/processes/ir_processmodel.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <selvarant/utilities/singlethreaded.hpp>
#include <ql/models/model.hpp>
#include <ql/models/shortrate/onefactormodel.hpp>
#include <ql/pricingengines/swaption/treeswaptionengine.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>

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

        /* A helper as the optimiser sees it: priced after a look for Ctrl-C,
           and refused when its error is not finite (an optimiser would take
           the cost for a stationary one). */
        class GuardedHelper : public CalibrationHelper {
          public:
            GuardedHelper(boost::shared_ptr<CalibrationHelper> helper, Size number, const CalibratedModel& model)
            : helper_(std::move(helper)), number_(number), model_(model) {}
            Real calibrationError() override {
                Interruption::check();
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
        };

        // the weighted sum of squared errors at the model's last calibration
        Real calibrationCost(const CalibratedModel& model) {
            const Array& errors = model.problemValues();
            return DotProduct(errors, errors);
        }

        /* The parameters the optimiser may move whose relative step of 1e-6
           one way or the other leaves the feasible set: those it ended on a
           bound of. */
        std::vector<bool> heldByBounds(const CalibratedModel& model, const Constraint& constraint,
                                       const std::vector<bool>& fixed) {
            const Array params = model.params();
            std::vector<bool> held(params.size(), false);
            for (Size i = 0; i < params.size(); ++i) {
                if (!fixed.empty() && fixed[i])
                    continue;
                Array step = params;
                for (Real side : {-1.0, 1.0}) {
                    step[i] = params[i] + side * 1e-6 * std::max(1.0, std::fabs(params[i]));
                    held[i] = held[i] || !model.constraint()->test(step) ||
                              (!constraint.empty() && !constraint.test(step));
                }
            }
            return held;
        }

    }

    ModelCalibrator::ModelCalibrator(Size treeSteps) : treeSteps_(treeSteps) {
        QL_REQUIRE(treeSteps > 0, "the tree needs at least one time step");
    }

    void ModelCalibrator::attach_any_engines(
        const boost::shared_ptr<ProcessValue>& processModel,
        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) const {
        if (attach_engines(processModel, helpers))
            return;
        const auto oneFactor = boost::dynamic_pointer_cast<OneFactorModel>(processModel);
        if (!oneFactor)
            return;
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
        attach_any_engines(processModel, helpers);
        std::vector<boost::shared_ptr<CalibrationHelper> > guarded;
        for (Size i = 0; i < helpers.size(); ++i)
            guarded.push_back(boost::make_shared<GuardedHelper>(helpers[i], i + 1, *model));
        // a failed calibration leaves the model as it was, not at the optimizer's last trial
        const Array saved = model->params();
        try {
            model->calibrate(guarded, method, criteria, constraint, weights, fixParameters);
            followBounds(*model, guarded, method, criteria, constraint, weights, fixParameters);
            requireFinite(model->params(), "calibrated parameters");
        } catch (...) {
            model->setParams(saved);
            throw;
        }
        const Array params = model->params();
        return {params.begin(), params.end()};
    }

    /* An optimiser such as Levenberg-Marquardt meets a bound only as
       infeasible trial points: where its step points out of the feasible set
       it shrinks the step until it stops on the bound, the other parameters
       unfitted (Black-Karasinski's speed at 0 with its volatility where it
       was). Each parameter held there is fixed while the others are fitted,
       then all are freed again; a stage is kept only where it lowers the
       cost. */
    void ModelCalibrator::followBounds(CalibratedModel& model,
                                       const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                                       OptimizationMethod& method,
                                       const EndCriteria& criteria,
                                       const Constraint& constraint,
                                       const std::vector<Real>& weights,
                                       const std::vector<bool>& fixParameters) {
        Real cost = calibrationCost(model);
        for (Size round = 0; round < 2; ++round) {
            std::vector<bool> fixed = heldByBounds(model, constraint, fixParameters);
            if (std::find(fixed.begin(), fixed.end(), true) == fixed.end())
                return;
            for (Size i = 0; i < fixParameters.size(); ++i)
                fixed[i] = fixed[i] || fixParameters[i];
            if (std::find(fixed.begin(), fixed.end(), false) == fixed.end())
                return;
            const Array before = model.params();
            model.calibrate(helpers, method, criteria, constraint, weights, fixed);
            model.calibrate(helpers, method, criteria, constraint, weights, fixParameters);
            const Real after = calibrationCost(model);
            if (!(after < cost)) {
                model.setParams(before);
                return;
            }
            cost = after;
        }
    }

}
