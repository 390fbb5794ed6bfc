/*
 Ibor indexes from an index key and a tenor text.
*/

#ifndef selvarant_index_factory_hpp
#define selvarant_index_factory_hpp

#include <selvarant/indexes/iborindexext.hpp>
#include <string>

namespace QuantLib {

    //! keys krwcd and default, in any case; the tenor is read by PeriodParserExt
    ext::shared_ptr<IborIndexExt> MakeIborIndexExt(const std::string& name,
                                                   const std::string& tenor,
                                                   const RelinkableHandle<YieldTermStructure>& h);

}

#endif
