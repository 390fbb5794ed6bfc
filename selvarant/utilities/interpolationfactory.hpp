/*
 Interpolations chosen by name.
*/

#ifndef selvarant_interpolationfactory_hpp
#define selvarant_interpolationfactory_hpp

#include <ql/math/interpolation.hpp>
#include <string>
#include <vector>

namespace QuantLib {

    class Factory {
      public:
        /*! The interpolation named by an Interpolator1D key (any case),
            updated once. Like every QuantLib interpolation it refers to
            \p x and \p y, which must outlive it and keep their size. */
        static Interpolation interpolation1D(const std::string& name,
                                             const std::vector<Real>& x,
                                             const std::vector<Real>& y);
    };

}

#endif
