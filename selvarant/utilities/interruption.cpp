/*
 * Holds the one check shared by the whole process, initially null.
 */
#include <selvarant/utilities/interruption.hpp>

namespace QuantLib {

    Interruption::Check Interruption::check_ = 0;

    void Interruption::setCheck(Check check) { check_ = check; }

}
