#include <selvarant/utilities/hugepagevalues.hpp>
#include <cstdlib>
#include <limits>
#include <new>
#include <sys/mman.h>

namespace QuantLib {

    Real* allocateHugePageValues(std::size_t count) {
        if (count > (std::numeric_limits<std::size_t>::max() - hugePageBytes) / sizeof(Real))
            throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(Real), whole = bytes / hugePageBytes * hugePageBytes;
        // a last huge page that the values would fill to less than an eighth of the room is left in small pages
        const std::size_t rounded = whole == bytes ? bytes : whole + hugePageBytes;
        const std::size_t room = whole > 0 && rounded - bytes <= bytes / 8 ? rounded : bytes;
        void* values = nullptr;
        if (posix_memalign(&values, whole > 0 ? hugePageBytes : 64, room) != 0)
            throw std::bad_alloc();
        if (room >= hugePageBytes)
            madvise(values, room / hugePageBytes * hugePageBytes, MADV_HUGEPAGE);
        return static_cast<Real*>(values);
    }

}
