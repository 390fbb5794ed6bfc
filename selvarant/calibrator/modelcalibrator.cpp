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
            requireFinite(model->params(), "calibrated parameters");
        } catch (...) {
            model->setParams(saved);
            throw;
        }
        const Array params = model->params();
        return {params.begin(), params.end()};
    }

}
