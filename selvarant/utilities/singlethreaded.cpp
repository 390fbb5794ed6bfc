#include <selvarant/utilities/singlethreaded.hpp>
#include <omp.h>

namespace QuantLib {

    // the thread's own count of threads for the regions it starts (its nthreads ICV)
    SingleThreaded::SingleThreaded() : saved_(omp_get_max_threads()) { omp_set_num_threads(1); }

    SingleThreaded::~SingleThreaded() { omp_set_num_threads(saved_); }

}
