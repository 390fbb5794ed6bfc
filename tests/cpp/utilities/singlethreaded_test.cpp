/*
 * Checks that a SingleThreaded object limits OpenMP regions to one thread during its scope and
 * restores the previous limit afterwards.
 */
#include <selvarant/utilities/singlethreaded.hpp>
#include <gtest/gtest.h>
#include <omp.h>

using namespace QuantLib;

namespace {

    // the threads of a region started here, as QuantLib's lattices start theirs
    int team() {
        int threads = 0;
        #pragma omp parallel
        {
            #pragma omp atomic
            // The counter is shared, so unguarded increments could be lost.
            ++threads;
        }
        return threads;
    }

}

TEST(SingleThreaded, RunsRegionsOnTheThreadAndGivesItsSettingBack) {
    // The setting outlives the test, so it is put back at the end.
    const int host = omp_get_max_threads();
    omp_set_num_threads(3);
    EXPECT_EQ(team(), 3);
    {
        const SingleThreaded guard;
        EXPECT_EQ(omp_get_max_threads(), 1);
        EXPECT_EQ(team(), 1);
    }
    EXPECT_EQ(omp_get_max_threads(), 3);
    EXPECT_EQ(team(), 3);
    omp_set_num_threads(host);
}
