/*
 Room for values that the system may back with huge pages.

 A page is faulted in at its first touch: 4 KiB at a time, unless the
 memory is a whole, aligned huge page (2 MiB) that the program asked the
 system to back with one (madvise), which then faults once. Filling a
 fresh megabyte takes 256 faults in small pages, and one where it lies in
 a huge page.
*/

#ifndef selvarant_hugepagevalues_hpp
#define selvarant_hugepagevalues_hpp

#include <ql/types.hpp>
#include <cstddef>

namespace QuantLib {

    //! the bytes of a huge page where the system has them
    constexpr std::size_t hugePageBytes = std::size_t(1) << 21;

    /*! Room for count values, not initialised, to be freed with std::free;
        std::bad_alloc where there is none. Room of a huge page or more is
        aligned to one and its whole huge pages advised to take them (a
        hint: where the system gives none, the room is as it was); its end
        is rounded up to a whole huge page where that adds at most an eighth
        to it, and is otherwise left in small pages, as is smaller room:
        a huge page it filled only in part would take memory it never uses. */
    Real* allocateHugePageValues(std::size_t count);

}

#endif
