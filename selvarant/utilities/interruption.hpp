/*
 A way for the host to stop the core's long loops: drawing skipped or
 averaged sequences can take minutes. The host installs a check that throws
 when the work is to stop (the Python binding throws on a pending signal);
 the core calls it between batches of work and is left as any exception
 leaves it.
*/

#ifndef selvarant_interruption_hpp
#define selvarant_interruption_hpp

#include <ql/types.hpp>

namespace QuantLib {

    class Interruption {
      public:
        typedef void (*Check)();
        //! the host's check; null for none
        static void setCheck(Check check);
        //! runs the check on every 1024th step of a loop counting from 0
        static void poll(Size step) {
            if ((step & 1023) == 0)
                check();
        }
        //! runs the check now
        static void check() {
            if (check_)
                check_();
        }

      private:
        static Check check_;
    };

}

#endif
