/*
 The depth of an object built on others: one level for the object itself
 plus the depth of its deepest part. Naming, binding, evaluating, sizing
 and destroying a payoff, condition, coupon or calculation recurse through
 its parts, one call chain per level, so the depth is fixed and bounded
 when the object is built: no graph deeper than the limit can exist.
*/

#ifndef selvarant_nesting_hpp
#define selvarant_nesting_hpp

#include <ql/errors.hpp>
#include <ql/types.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    /*! The deepest graph accepted. The costliest recursion, binding math
        expressions nested through their dictionaries, takes about 750
        bytes of stack per level in an optimised build and the others at
        most 270 (bench/stack_per_level.py measures them); a thousand
        levels so fit a 1 MB thread stack and leave the default 8 MB stack
        ten times the room, for sanitizers and unoptimised builds, whose
        frames are larger. */
    const Size maxNestingDepth = 1000;

    class Nested {
      public:
        //! 1 for an object without parts
        Size depth() const { return depth_; }

      protected:
        Nested() = default;
        ~Nested() = default;
        //! one level above a part so deep, unless deeper already
        void nestAbove(Size partDepth) {
            if (partDepth < depth_)
                return;
            QL_REQUIRE(partDepth < maxNestingDepth,
                       "objects nested " << partDepth + 1 << " levels deep; at most " << maxNestingDepth
                                         << " are allowed");
            depth_ = partDepth + 1;
        }
        //! none for an empty part
        void nestOver(const Nested* part) {
            if (part != nullptr)
                nestAbove(part->depth_);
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
    };

}

#endif
