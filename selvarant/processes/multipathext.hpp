/*
 The paths of one scenario: one array per asset, models first in container
 order, then the additional calculations. Models write their simulated
 values into the array at their location.
*/

#ifndef selvarant_multipathext_hpp
#define selvarant_multipathext_hpp

#include <selvarant/time/timegridext.hpp>
#include <ql/math/array.hpp>
#include <vector>

namespace QuantLib {

    struct MultiPathExt {
        MultiPathExt() = default;
        //! assets arrays of one zero per grid node
        MultiPathExt(const TimeGridExt& grid, Size assets)
        : timegrid(grid), paths(assets, Array(grid.size(), 0.0)) {}

        Size size() const { return paths.size(); }
        Array& operator[](Size i) { return paths[i]; }
        const Array& operator[](Size i) const { return paths[i]; }

        TimeGridExt timegrid;
        std::vector<Array> paths;
    };

}

#endif
