/*
 * Looks up a step function whose pieces are closed on the right, and checks its times on
 * construction so that the lookup can scan them in order.
 */
#include <selvarant/models/shortrate/piecewiseconstantparameter2.hpp>
#include <selvarant/utilities/finiteness.hpp>

namespace QuantLib {

    Real PiecewiseConstantParameter2::Impl::value(const Array& params, Time t) const {
        QL_REQUIRE(!times_.empty(), "piecewise-constant parameter without times");
        // The first time not before t wins: with times {1, 2}, t = 1 reads params[0], t = 1.5
        // reads params[1], and t = 3 falls through to the last value.
        for (Size i = 0; i < times_.size(); ++i)
            if (times_[i] >= t)
                return params[i];
        return params[times_.size() - 1];
    }

    PiecewiseConstantParameter2::PiecewiseConstantParameter2(const std::vector<Time>& times,
                                                             const Constraint& constraint,
                                                             const std::vector<std::string>&)
    : Parameter(times.size(), boost::make_shared<Impl>(times), constraint) {
        // Needed beside the comparisons below, which an infinite last time would pass.
        requireFinite(times, "times");
        // a piece ends after the one before it, and after the start
        for (Size i = 0; i < times.size(); ++i) {
            QL_REQUIRE(times[i] > 0.0, "PiecewiseConstantParameter2 times must be positive: times[" << i << "] is "
                                                                                                   << times[i]);
            // Equal times are refused too, since the later one's value could never be reached.
            QL_REQUIRE(i == 0 || times[i - 1] < times[i],
                       "PiecewiseConstantParameter2 times must be strictly increasing: times["
                           << i - 1 << "] is " << times[i - 1] << ", times[" << i << "] " << times[i]);
        }
        // values start at zero until the caller sets them
        params_ = Array(times.size(), 0.0);
    }

}
