/*
 The values of an array entry converted into memory, as doubles.

 They are held in blocks of a fixed size, each allocated when its first
 value arrives: the values take their own size and at most one block
 more, whatever the entry claims, and growing copies nothing (a vector
 that doubles holds its old and new buffers at once). A whole block is
 a huge page where the system gives them: a file's values then take a
 page fault every 2 MiB, not every 4 KiB, and a read across scenarios,
 a value every few kilobytes, keeps its addresses translated. An entry
 in Fortran order keeps its file order; a read finds each value's place.
*/

#ifndef selvarant_heldvalues_hpp
#define selvarant_heldvalues_hpp

#include <ql/types.hpp>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace QuantLib {

    class HeldValues {
      public:
        //! 2^18 values (2 MiB, a huge page) a block
        static constexpr std::size_t blockValues = std::size_t(1) << 18;

        //! room for the values of shape, allocated only as they arrive
        HeldValues(std::vector<std::size_t> shape, bool fortranOrder);

        //! the next value in file order; at most the shape's count
        void push_back(Real value) {
            if (size_ == room_)
                addBlock();
            blocks_.back()[size_ % blockValues] = value;
            ++size_;
        }
        /*! The next count values in file order, read(room, n) writing
            each piece of n straight into the block it fills. */
        template <class Read>
        void append(std::size_t count, const Read& read) {
            while (count > 0) {
                if (size_ == room_)
                    addBlock();
                const std::size_t n = std::min(count, room_ - size_);
                read(blocks_.back().get() + size_ % blockValues, n);
                size_ += n;
                count -= n;
            }
        }
        std::size_t size() const { return size_; }
        std::size_t count() const { return count_; }
        const std::vector<std::size_t>& shape() const { return shape_; }

        //! count values in C order from first, all of which have arrived
        void copy(std::size_t first, std::size_t count, Real* out) const;
        //! count values in C order, step apart from first, all of which have arrived
        void gather(std::size_t first, std::size_t step, std::size_t count, Real* out) const;

      private:
        void addBlock();
        //! the file position of the value at C position index, of a Fortran-order entry
        std::size_t filePosition(std::size_t index) const;

        std::vector<std::size_t> shape_, fortranStrides_;
        bool fortran_;
        //! room_: the values the blocks allocated so far take
        std::size_t count_, size_, room_;
        struct Free {
            void operator()(Real* p) const { std::free(p); }
        };
        std::vector<std::unique_ptr<Real[], Free>> blocks_;
    };

}

#endif
