/*
 The depth and expanded size of an object built on others. Naming, binding,
 evaluating, sizing and destroying a payoff, condition, coupon or
 calculation recurse through its parts, one call chain per level, and
 nothing is memoised: a part reached along two routes is walked twice. So
 the depth bounds the stack those walks take, and the expanded size (the
 object itself plus the expanded sizes of its parts, a shared part counted
 once per route) bounds their work and how often a name repeats its
 parts' names. Both are fixed when the object is built and refused beyond
 their limits: no graph deeper or larger than the limits can exist.
*/

#ifndef selvarant_nesting_hpp
#define selvarant_nesting_hpp

#include <ql/errors.hpp>
#include <ql/types.hpp>
#include <boost/shared_ptr.hpp>
#include <algorithm>

namespace QuantLib {

    /*! The deepest graph accepted. The costliest recursion, binding math
        expressions nested through their dictionaries, takes about 750
        bytes of stack per level in an optimised build and the others at
        most 270 (bench/stack_per_level.py measures them); a thousand
        levels so fit a 1 MB thread stack and leave the default 8 MB stack
        ten times the room, for sanitizers and unoptimised builds, whose
        frames are larger. */
    const Size maxNestingDepth = 1000;

    /*! The largest expanded size accepted: far beyond any product written
        by hand, while a graph that reuses a part doubles its size with
        each level (`p = p + p` forty times reaches 2^40). Naming and one
        evaluation stay within milliseconds: 65,535 nodes over one index
        give a name of 98,303 characters in 2 ms and a value in 3 ms. */
    const Size maxExpandedSize = 100000;

    class Nested {
      public:
        //! 1 for an object without parts
        Size depth() const { return depth_; }
        //! nodes a walk through every route visits; 1 for an object without parts
        Size expandedSize() const { return size_; }

      protected:
        Nested() = default;
        ~Nested() = default;
        /*! one level above a part so deep and large; a part that is not
            nested counts as one level and one node */
        void nestAbove(Size partDepth, Size partSize) {
            QL_REQUIRE(partDepth < maxNestingDepth,
                       "objects nested " << partDepth + 1 << " levels deep; at most " << maxNestingDepth
                                         << " are allowed");
            // both terms are within the limit, so the sum cannot overflow
            QL_REQUIRE(partSize <= maxExpandedSize - size_,
                       "objects expanding to " << size_ + partSize
                                               << " parts, shared parts counted once for each use; at most "
                                               << maxExpandedSize << " are allowed");
            depth_ = std::max(depth_, partDepth + 1);
            size_ += partSize;
        }
        //! none for an empty part
        void nestOver(const Nested* part) {
            if (part != nullptr)
                nestAbove(part->depth_, part->size_);
        }
        template <class Part>
        void nestOver(const boost::shared_ptr<Part>& part) {
            nestOver(static_cast<const Nested*>(part.get()));
        }
        template <class Parts>
        void nestOverEach(const Parts& parts) {
            for (const auto& p : parts)
                nestOver(p);
        }

      private:
        Size depth_ = 1;
        Size size_ = 1;
    };

}

#endif
