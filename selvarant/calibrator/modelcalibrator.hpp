/*
 Calibration of the short-rate models to swaption helpers through
 QuantLib's CalibratedModel::calibrate. Each helper gets the model's
 engine: Jamshidian's decomposition for the one-factor affine models, the
 swaption integral for the two-factor ones, and QuantLib's tree swaption
 engine for a one-factor model without closed-form bonds
 (Black-Karasinski), on the model's own fitted tree.
*/

#ifndef selvarant_modelcalibrator_hpp
#define selvarant_modelcalibrator_hpp

#include <selvarant/processvalue.hpp>
#include <ql/math/optimization/constraint.hpp>
#include <ql/math/optimization/endcriteria.hpp>
#include <ql/math/optimization/method.hpp>
#include <ql/models/calibrationhelper.hpp>
#include <ql/models/model.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    class ModelCalibrator {
      public:
        //! the tree engine's time steps, for models priced on a tree (QuantLib's own examples take 50)
        explicit ModelCalibrator(Size treeSteps = 50);

        /*! calibrates the model in place and returns its parameters, argument
            after argument; the swaption helpers' discount and forwarding
            curves must be dated as the model's curve, and that at the
            evaluation date or the helpers' spot date */
        std::vector<Real> calibrate_model(
            const boost::shared_ptr<ProcessValue>& processModel,
            const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
            OptimizationMethod& method,
            const EndCriteria& criteria,
            const Constraint& constraint = Constraint(),
            const std::vector<Real>& weights = std::vector<Real>(),
            const std::vector<bool>& fixParameters = std::vector<bool>()) const;

        /*! Gives every helper the model's analytic swaption engine on the
            model's own yield curve; returns whether the model has one. */
        static bool attach_engines(const boost::shared_ptr<ProcessValue>& processModel,
                                   const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers);

        Size treeSteps() const { return treeSteps_; }

      private:
        /*! The analytic engines, or a tree engine of treeSteps_ steps for a
            one-factor model without closed forms; other models keep the
            caller's engines. */
        void attach_any_engines(const boost::shared_ptr<ProcessValue>& processModel,
                                const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) const;

        Size treeSteps_;
    };

}

#endif
