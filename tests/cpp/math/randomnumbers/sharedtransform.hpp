/*
 * Puts a copy of a transform behind a trait's static pointer while one object lives.
 */
#ifndef selvarant_test_sharedtransform_hpp
#define selvarant_test_sharedtransform_hpp

#include <selvarant/math/randomnumbers/rngtraits.hpp>
#include <boost/make_shared.hpp>

namespace selvarant_test {

    //! sets a generator trait's shared transform for the scope
    template <class Trait, class IC>
    struct SharedTransform {
        explicit SharedTransform(const IC& ic) { Trait::icInstance = boost::make_shared<IC>(ic); }
        // Leaves the pointer empty, not at its earlier value, so scopes of one trait must not
        // nest.
        ~SharedTransform() { Trait::icInstance.reset(); }
        SharedTransform(const SharedTransform&) = delete;
        SharedTransform& operator=(const SharedTransform&) = delete;
    };

}

#endif
