/*
 The check of a fit against the model's accurate pricing, once the
 rounds have ended: G2's accurate integral, or a finer tree.
*/

#ifndef selvarant_accuratecheck_hpp
#define selvarant_accuratecheck_hpp

#include <selvarant/processvalue.hpp>
#include <ql/models/calibrationhelper.hpp>
#include <boost/shared_ptr.hpp>
#include <functional>
#include <vector>

namespace QuantLib {

    namespace detail {

        /* The two-factor engine integrates over 3 deviations of x in 20
           intervals, which misses the value of a swaption whose integrand
           lies far out (a large volatility, a factor that vanishes): the fit
           is checked against the model's accurate pricing. Where a helper's
           two values part by more than 1% of its market value, the fit goes
           on from there with the accurate pricing (refit), or fails naming
           that helper. The one-factor affine engines are exact; a fit on a
           tree of treeSteps is checked on a finer tree. */
        void checkAccurately(const boost::shared_ptr<ProcessValue>& processModel,
                             const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                             Size treeSteps,
                             const std::function<void()>& refit);

    }

}

#endif
