/*
 * Stores an array's values in the order they arrive and returns them by their C-order index. When
 * size_ reaches room_, addBlock allocates the next block; reads check their range against size_,
 * then split a position into block and offset, going through filePosition for Fortran order.
 */
#include <selvarant/evolver/heldvalues.hpp>
#include <selvarant/utilities/hugepagevalues.hpp>
#include <ql/errors.hpp>
#include <algorithm>

namespace QuantLib {

    // A shape of 2, 3, 4 gives strides 1, 2, 6 and a count of 24. With one dimension both orders
    // agree, so the flag is dropped.
    HeldValues::HeldValues(std::vector<std::size_t> shape, bool fortranOrder)
    : shape_(std::move(shape)), fortran_(fortranOrder && shape_.size() > 1), count_(1), size_(0), room_(0) {
        for (std::size_t d : shape_) {
            fortranStrides_.push_back(count_);
            QL_REQUIRE(!__builtin_mul_overflow(count_, d, &count_), "shape too large");
        }
    }

    void HeldValues::addBlock() {
        // Also keeps the subtraction below from giving zero.
        QL_REQUIRE(size_ < count_, "more values than the shape holds");
        // the last block only as large as the values left; not value-initialised: nothing is touched ahead
        const std::size_t n = std::min(blockValues, count_ - size_);
        // Owned before push_back, which may throw.
        std::unique_ptr<Real[], Free> block(allocateHugePageValues(n));
        blocks_.push_back(std::move(block));
        room_ += n;
    }

    std::size_t HeldValues::filePosition(std::size_t index) const {
        // the C index's digits, last dimension fastest, weighed by the Fortran strides
        std::size_t position = 0;
        // For shape 2, 3, index 4 is element (1, 1): 1 * 2 + 1 * 1 = position 3.
        for (std::size_t d = shape_.size(); d-- > 0;) {
            position += (index % shape_[d]) * fortranStrides_[d];
            index /= shape_[d];
        }
        return position;
    }

    void HeldValues::copy(std::size_t first, std::size_t count, Real* out) const {
        QL_REQUIRE(first <= size_ && count <= size_ - first, "values " << first << " to " << first + count
                                                                        << " asked of " << size_ << " held");
        if (fortran_) {
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t at = filePosition(first + i);
                out[i] = blocks_[at / blockValues][at % blockValues];
            }
            return;
        }
        while (count > 0) {
            // From 262140, ten values split into 4 and 6.
            const std::size_t within = first % blockValues, n = std::min(count, blockValues - within);
            std::copy_n(blocks_[first / blockValues].get() + within, n, out);
            first += n;
            out += n;
            count -= n;
        }
    }

    void HeldValues::gather(std::size_t first, std::size_t step, std::size_t count, Real* out) const {
        if (count == 0)
            return;
        // Dividing avoids an overflowing product; step 0 repeats one value.
        QL_REQUIRE(first < size_ && (step == 0 || count - 1 <= (size_ - 1 - first) / step),
                   count << " values " << step << " apart from " << first << " asked of " << size_ << " held");
        for (std::size_t i = 0, at = first; i < count; ++i, at += step) {
            const std::size_t p = fortran_ ? filePosition(at) : at;
            out[i] = blocks_[p / blockValues][p % blockValues];
        }
    }

}
