/*
 Argument checks shared by the rate families of the short-rate models: the
 families write into caller-sized arrays, so every size is checked before
 the first write.
*/

#ifndef selvarant_ratechecks_hpp
#define selvarant_ratechecks_hpp

#include <selvarant/processes/ir_processmodel.hpp>
#include <selvarant/time/timegridext.hpp>
#include <algorithm>

namespace QuantLib {

    namespace ratechecks {

        inline void paths(const TimeGridExt& grid, const Array& path, const Array& out) {
            QL_REQUIRE(out.size() == grid.size(), "output path must hold " << grid.size()
                                                      << " values, not " << out.size());
            QL_REQUIRE(path.size() >= grid.size(), "short-rate path must hold "
                                                       << grid.size() << " values, not "
                                                       << path.size());
        }

        inline void records(const TimeGridExt& grid, const PreCalculatedValues_IRModel& records) {
            QL_REQUIRE(records.size() >= grid.size(), "pre-calculated values of "
                                                          << records.size()
                                                          << " nodes do not fit a grid of "
                                                          << grid.size() << " nodes");
        }

        // fixings fill the first nodes; more fixings than nodes would write past the path
        inline void copy_fixings(const TimeGridExt& grid, const Array& fixings, Array& out) {
            QL_REQUIRE(fixings.size() <= grid.size(), "fixings size(" << fixings.size()
                                                          << ") must not exceed grid size("
                                                          << grid.size() << ")");
            std::copy(fixings.begin(), fixings.end(), out.begin());
        }

        // without a payment the annuity is zero
        inline void swap_payments(const std::vector<Real>& accruals,
                                  const std::vector<Real>& paymentTimes) {
            QL_REQUIRE(!accruals.empty(), "swap requires at least one payment");
            QL_REQUIRE(paymentTimes.size() >= accruals.size(),
                       "payment times(" << paymentTimes.size() << ") are fewer than accruals("
                                        << accruals.size() << ")");
        }

    }

}

#endif
