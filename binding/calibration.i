/*
 Calibration of the short-rate models to QuantLib's swaption helpers.
*/

%import(module="QuantLib") "quantlibcalibrationtypes.i"

%{
#include <selvarant/calibrator/modelcalibrator.hpp>
#include <ql/math/optimization/method.hpp>
%}

%feature("python:cdefaultargs") ModelCalibrator::calibrate_model;

%rename(core_ModelCalibrator) ModelCalibrator;
class ModelCalibrator {
  public:
    ModelCalibrator();
    std::vector<Real> calibrate_model(
        const ext::shared_ptr<ProcessModel>& processModel,
        const std::vector<ext::shared_ptr<CalibrationHelper> >& helpers,
        OptimizationMethod& method,
        const EndCriteria& criteria,
        const Constraint& constraint = Constraint(),
        const std::vector<Real>& weights = std::vector<Real>(),
        const std::vector<bool>& fixParameters = std::vector<bool>());
};
