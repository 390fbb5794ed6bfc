/*
 The dates a swaption helper reads its market from, which must agree
 with the model's.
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
           the market from the helper's curves': the dates must agree. */
        void requireHelpersDatedAsModel(const ProcessValue& processModel,
                                        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers);

    }

}

#endif
