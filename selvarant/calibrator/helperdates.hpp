/*
 The dates a swaption helper reads its market from, which must agree
 with the model's: its curves' and the evaluation date.
*/

#ifndef selvarant_helperdates_hpp
#define selvarant_helperdates_hpp

#include <selvarant/processvalue.hpp>
#include <ql/models/calibrationhelper.hpp>
#include <boost/shared_ptr.hpp>
#include <vector>

namespace QuantLib {

    namespace detail {

        /* The model prices a helper's dates by time from its curve's date and
           the market from the helper's curves': the dates must agree. The
           helper's Black price runs its volatility from the evaluation date:
           the model's curve is dated there, or at the spot date its swap
           starts from (a spot curve, as in QuantLib's own calibrations); a
           curve of another date prices every expiry longer or shorter than
           the market does (dated 200 days before, a Hull-White speed of 0.47
           where the market asks for 0.03). */
        void requireHelpersDatedAsModel(const ProcessValue& processModel,
                                        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers);

    }

}

#endif
