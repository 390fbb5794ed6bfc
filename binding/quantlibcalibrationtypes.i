/*
 QuantLib's calibration classes, declared as QuantLib's own module declares
 them and imported without their interface files.
*/

#ifndef selvarant_quantlibcalibrationtypes_i
#define selvarant_quantlibcalibrationtypes_i

%shared_ptr(CalibrationHelper)
class CalibrationHelper {
  private:
    CalibrationHelper();
};

%shared_ptr(EndCriteria)
class EndCriteria {
  private:
    EndCriteria();
};

%shared_ptr(OptimizationMethod)
class OptimizationMethod {
  private:
    OptimizationMethod();
};

namespace std {
    %template(CalibrationHelperVector) vector<ext::shared_ptr<CalibrationHelper> >;
}

#endif
