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
#include <functional>

namespace QuantLib {

    class ModelCalibrator {
      public:
        //! the tree engine's time steps, for models priced on a tree (QuantLib's own examples take 50)
        explicit ModelCalibrator(Size treeSteps = 50);

        /*! calibrates the model in place and returns its parameters, argument
            after argument; the swaption helpers' discount and forwarding
            curves must be dated as the model's curve */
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

        /*! refits where the optimiser ended on a bound of the constraint,
            under the trial constraint, which also refuses points it cannot
            price; costAt gives the weighted cost at a point */
        static void followBounds(CalibratedModel& model,
                                 const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                                 OptimizationMethod& method,
                                 const EndCriteria& criteria,
                                 const Constraint& constraint,
                                 const Constraint& trial,
                                 const std::function<Real(const Array&)>& costAt,
                                 const std::vector<Real>& weights,
                                 const std::vector<bool>& fixParameters);

        /*! refits where the optimiser stopped with a parameter unfitted;
            errorsAt gives the weighted errors at a point, false where the
            point is not admitted, and neighbour the i-th coordinate of the
            optimiser's last difference along it from a point, or Null */
        static void leaveStall(CalibratedModel& model,
                               const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                               OptimizationMethod& method,
                               const EndCriteria& criteria,
                               const Constraint& constraint,
                               const Constraint& trial,
                               const Array& start,
                               const std::function<bool(const Array&, Array&)>& errorsAt,
                               const std::function<Real(const Array&, Size)>& neighbour,
                               const std::vector<bool>& fixParameters,
                               const std::vector<Real>& weights);

        /*! refits from each start in turn, the first that lowers the cost
            by more than 0.1% kept; the model at its fit where none does */
        static void refitFromFirst(CalibratedModel& model,
                                   const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                                   OptimizationMethod& method,
                                   const EndCriteria& criteria,
                                   const Constraint& constraint,
                                   const Constraint& trial,
                                   const std::vector<Array>& starts,
                                   const std::function<bool(const Array&, Array&)>& errorsAt,
                                   const std::vector<bool>& fixParameters,
                                   const std::vector<Real>& weights);

        Size treeSteps_;
    };

}

#endif
