/*
 Where each helper's error stops moving with its model price, found once
 per calibration, and the cost of pricing nothing.
*/

#ifndef selvarant_clips_hpp
#define selvarant_clips_hpp

#include <ql/models/calibrationhelper.hpp>
#include <boost/shared_ptr.hpp>
#include <vector>

namespace QuantLib {

    namespace detail {

        /* Where a helper's error stops moving with its model price: at a
           price of 0 and, for an implied-volatility error, beyond the cap
           where QuantLib clips the volatility (it clips at 0.1% and 1000%
           lognormal, 0.5 bp and 50% normal). A helper at one of them prices
           nothing the optimiser can follow. */
        class Clips {
          public:
            explicit Clips(const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers);
            //! whether the error is the helper's at its cap or within 1e-10 of its error at 0
            bool holds(Size i, Real error) const;
            //! the helper's error at a price of 0, Null where it is not known
            Real floor(Size i) const { return floor_[i]; }
            //! the least cost of pricing every helper at one of its clips
            Real nothingCost(const std::vector<Real>& weights) const;

          private:
            std::vector<Real> floor_, cap_;
        };

    }

}

#endif
