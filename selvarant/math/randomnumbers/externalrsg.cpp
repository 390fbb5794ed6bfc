#include <selvarant/math/randomnumbers/externalrsg.hpp>
#include <ql/errors.hpp>

namespace QuantLib {

    ExternalRsgWrapper_2d::ExternalRsgWrapper_2d(long sampleNum,
                                                 long dimension,
                                                 const std::vector<std::vector<double> >& arr2d)
    : IRsgWrapper("External", {sampleNum, dimension, 0, 0, false, External}) {
        QL_REQUIRE(long(arr2d.size()) == sampleNum,
                   "array size(" << arr2d.size() << ") must be same to sampleNum(" << sampleNum
                                 << ")");
        for (Size i = 0; i < arr2d.size(); ++i)
            QL_REQUIRE(long(arr2d[i].size()) == dimension,
                       "array[" << i << "] size must be same to dimension(" << dimension << ")");
        arr2d_ = arr2d;
    }

    const std::vector<Real>& ExternalRsgWrapper_2d::next() const {
        QL_REQUIRE(rowIndex_ < arr2d_.size(), "not enough external array size - " << arr2d_.size());
        return arr2d_[rowIndex_++];
    }

}
