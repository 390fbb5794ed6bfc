/*
 Calibration of the short-rate models to swaption helpers through
 QuantLib's CalibratedModel::calibrate. Each helper gets the model's
 analytic engine: Jamshidian's decomposition for the one-factor affine
 models, the swaption integral for the two-factor ones; models without
 closed forms keep the engines the caller set.
*/

#ifndef selvarant_modelcalibrator_hpp
#define selvarant_modelcalibrator_hpp

#include <selvarant/processvalue.hpp>
#include <ql/math/optimization/constraint.hpp>
#include <ql/math/optimization/endcriteria.hpp>
#include <ql/math/optimization/method.hpp>
#include <ql/models/calibrationhelper.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    class ModelCalibrator {
      public:
        //! calibrates the model in place and returns its parameters, argument after argument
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
    };

}

#endif
