#include <selvarant/utilities/hugepagevalues.hpp>
#include <cstdlib>
#include <limits>
#include <new>
#include <sys/mman.h>

namespace QuantLib {

    Real* allocateHugePageValues(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(Real) - hugePageBytes)
            throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(Real);
        const bool huge = bytes >= hugePageBytes;
        const std::size_t room = huge ? (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes : bytes;
        void* values = nullptr;
        if (posix_memalign(&values, huge ? hugePageBytes : 64, room) != 0)
            throw std::bad_alloc();
        if (huge)
            madvise(values, room, MADV_HUGEPAGE);
        return static_cast<Real*>(values);
    }

}
