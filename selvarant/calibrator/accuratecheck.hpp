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

        /*! Gives a two-factor model's helpers its accurate integral, the pricing its fits end on; the other
            models' engines are theirs already. */
        void priceAccurately(const boost::shared_ptr<ProcessValue>& processModel,
                             const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers);

        /* The two-factor engine integrates over 3 deviations of x in 20
           intervals, within 1% of a swaption's market value of the model's
           accurate pricing near a fit, and far off where the integrand lies
           far out (a large volatility, a factor that vanishes): the fit goes
           on from there with the accurate pricing (refit), which the helpers
           keep, so that the cost and values returned are its and the fit a
           fixed point on it, or fails naming the helper whose two values
           part most. The one-factor affine engines are exact; a fit on a
           tree of treeSteps is checked on a finer tree. */
        void checkAccurately(const boost::shared_ptr<ProcessValue>& processModel,
                             const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                             Size treeSteps,
                             const std::function<void()>& refit);

    }

}

#endif
