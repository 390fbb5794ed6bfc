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
#include <algorithm>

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
        //! runs the check now: for loops whose every step is long
        static void check() {
            if (check_)
                check_();
        }

        /*! Polls a loop by the numbers its steps handle rather than by
            their count, so that the time between checks does not grow
            with the steps: between 2^19 and 2^20 numbers pass between two
            checks, and a step of 2^20 numbers or more is checked every
            time. */
        class WorkPoll {
          public:
            explicit WorkPoll(Size numbersPerStep) : mask_(stride(numbersPerStep) - 1) {}
            //! for the step counting from 0
            void operator()(Size step) const {
                if ((step & mask_) == 0)
                    check();
            }

          private:
            //! steps between checks: a power of two, so that a mask tests it
            static Size stride(Size numbersPerStep) {
                const Size most = (Size(1) << 20) / std::max<Size>(numbersPerStep, 1);
                Size steps = 1;
                while (2 * steps <= most)
                    steps <<= 1;
                return steps;
            }
            Size mask_;
        };

      private:
        static Check check_;
    };

}

#endif
