/*
 * Checks a caller's table of numbers once, on construction, then serves its rows in order by
 * reference, so a draw costs one bounds test and an index step.
 */
#include <selvarant/math/randomnumbers/externalrsg.hpp>
#include <ql/errors.hpp>
#include <cmath>

namespace QuantLib {

    ExternalRsgWrapper_2d::ExternalRsgWrapper_2d(long sampleNum,
                                                 long dimension,
                                                 const std::vector<std::vector<double> >& arr2d)
    : IRsgWrapper("External", {sampleNum, dimension, 0, 0, false, External}) {
        // Comparing as long makes a negative sampleNum fail here instead of wrapping to a huge
        // unsigned count.
        QL_REQUIRE(long(arr2d.size()) == sampleNum,
                   "array size(" << arr2d.size() << ") must be same to sampleNum(" << sampleNum
                                 << ")");
        for (Size i = 0; i < arr2d.size(); ++i)
            QL_REQUIRE(long(arr2d[i].size()) == dimension,
                       "array[" << i << "] size must be same to dimension(" << dimension << ")");
        // a NaN or an infinity would run on silently through every path drawn from it
        for (Size i = 0; i < arr2d.size(); ++i)
            for (Size j = 0; j < arr2d[i].size(); ++j)
                QL_REQUIRE(std::isfinite(arr2d[i][j]),
                           "arr2d[" << i << "][" << j << "] must be finite (" << arr2d[i][j] << ")");
        arr2d_ = arr2d;
    }

    const std::vector<Real>& ExternalRsgWrapper_2d::next() const {
        // With 3 rows, three calls return rows 0, 1 and 2 and leave rowIndex_ at 3; the fourth
        // fails until reset.
        QL_REQUIRE(rowIndex_ < arr2d_.size(), "not enough external array size - " << arr2d_.size());
        return arr2d_[rowIndex_++];
    }

}
