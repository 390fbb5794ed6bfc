/*
 QuantLib steps its lattices back in OpenMP regions, one per time step. A
 region waits for every thread of its team, so on a machine whose cores
 are busy a tree of a few hundred nodes takes minutes where one thread
 takes a fraction of a second. The guard runs the OpenMP regions its
 thread starts on that thread alone for its life, and gives the thread
 its own setting back.
*/

#ifndef selvarant_singlethreaded_hpp
#define selvarant_singlethreaded_hpp

namespace QuantLib {

    class SingleThreaded {
      public:
        SingleThreaded();
        ~SingleThreaded();
        SingleThreaded(const SingleThreaded&) = delete;
        SingleThreaded& operator=(const SingleThreaded&) = delete;

      private:
        int saved_;
    };

}

#endif
