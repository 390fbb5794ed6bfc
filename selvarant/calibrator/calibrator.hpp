/*
 Calibration of a one-factor affine short-rate model to the swaption
 helpers of a market-data record, with a fixed optimiser (Levenberg-
 Marquardt), end criteria and a positivity constraint.
*/

#ifndef selvarant_calibrator_hpp
#define selvarant_calibrator_hpp

#include <selvarant/processes/processmodel.hpp>
#include <ql/models/calibrationhelper.hpp>

namespace QuantLib {

    //! the calibration instruments
    struct CalibrationMarketData {
        std::vector<boost::shared_ptr<BlackCalibrationHelper> > swaptionHelpers;
    };

    class Calibrator {
      public:
        Calibrator(const boost::shared_ptr<ProcessModel>& model,
                   boost::shared_ptr<CalibrationMarketData> marketData,
                   std::vector<bool> fixParameters,
                   bool calibrateNow);
        //! the calibrated values stay in the model
        void calibrate();

      private:
        boost::shared_ptr<ProcessModel> model_;
        boost::shared_ptr<CalibrationMarketData> marketData_;
        std::vector<bool> fixParameters_;
    };

}

#endif
