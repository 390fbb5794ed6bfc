/*
 Calibration of the short-rate models to QuantLib's swaption helpers.
*/

%import(module="QuantLib") "quantlibcalibrationtypes.i"

%{
#include <selvarant/calibrator/modelcalibrator.hpp>
#include <ql/math/optimization/method.hpp>
%}

%feature("python:cdefaultargs") ModelCalibrator::calibrate_model;

%feature("python:cdefaultargs") ModelCalibrator::ModelCalibrator;
%rename(core_ModelCalibrator) ModelCalibrator;
class ModelCalibrator {
  public:
    ModelCalibrator(Size treeSteps = 50);
    std::vector<Real> calibrate_model(
        const ext::shared_ptr<ProcessModel>& processModel,
        const std::vector<ext::shared_ptr<CalibrationHelper> >& helpers,
        OptimizationMethod& method,
        const EndCriteria& criteria,
        const Constraint& constraint = Constraint(),
        const std::vector<Real>& weights = std::vector<Real>(),
        const std::vector<bool>& fixParameters = std::vector<bool>());
};
%pythoncode %{
core_ModelCalibrator.__doc__ = """
Calibrates a short-rate model to QuantLib swaption helpers, giving each helper
the model's engine: analytic ones for Hull-White, Vasicek, CIR and G2, and
QuantLib's TreeSwaptionEngine on the model's own tree for Black-Karasinski, of
treeSteps time steps (50 by default):

    core_ModelCalibrator(100).calibrate_model(bk, helpers, ql.LevenbergMarquardt(), criteria)

The helpers keep the engines, which check their dates at every pricing as the
calibration does: read after the evaluation date moved, a helper's model value
is priced from the new date where the model's curve and the helpers' move with
it (Vasicek's and CIR's own curves do), and refused naming the dates otherwise.
"""
%}
