/*
 * Fits a one-factor affine short-rate model to market swaptions and leaves the result in the
 * model. The constructor stores its inputs and can start the fit at once; calibrate() checks the
 * kind of model first and then leaves the work to ModelCalibrator.
 */
#include <selvarant/calibrator/calibrator.hpp>
#include <selvarant/calibrator/modelcalibrator.hpp>
#include <selvarant/models/shortrate/onefactoraffinemodels.hpp>
#include <selvarant/processes/ir_processmodel.hpp>
#include <ql/math/optimization/levenbergmarquardt.hpp>
#include <ql/models/model.hpp>

namespace QuantLib {

    Calibrator::Calibrator(const boost::shared_ptr<ProcessModel>& model,
                           boost::shared_ptr<CalibrationMarketData> marketData,
                           std::vector<bool> fixParameters,
                           bool calibrateNow)
    : model_(model), marketData_(std::move(marketData)), fixParameters_(std::move(fixParameters)) {
        // A check that fails in calibrate() throws out of the constructor, so no Calibrator exists
        // afterwards.
        if (calibrateNow)
            calibrate();
    }

    void Calibrator::calibrate() {
        QL_REQUIRE(boost::dynamic_pointer_cast<IR_ProcessModel>(model_),
                   "short-rate model is required");
        // Copied because a vector of derived pointers does not convert to a vector of base
        // pointers.
        const std::vector<boost::shared_ptr<CalibrationHelper> > helpers(
            marketData_->swaptionHelpers.begin(), marketData_->swaptionHelpers.end());
        const auto oneFactor = boost::dynamic_pointer_cast<OneFactorAffineModelExt>(model_);
        QL_REQUIRE(oneFactor && oneFactor->affine(), "single factor affine model needed.");
        QL_REQUIRE(boost::dynamic_pointer_cast<CalibratedModel>(model_), "calibrated model needed.");
        LevenbergMarquardt method(1e-8, 1e-8, 1e-8);
        const EndCriteria criteria(50, 5, 1e-15, 1e-15, 1e-15);
        // Each helper weighs the same, 1.0.
        ModelCalibrator().calibrate_model(model_, helpers, method, criteria, PositiveConstraint(),
                                          std::vector<Real>(helpers.size(), 1.0), fixParameters_);
    }

}
