/*
 An Ibor index that keeps the relinkable handle of its forecasting curve,
 so that the curve can be swapped after the index is built (the base's
 Handle copy shares the link). Swap conventions require this kind.
*/

#ifndef selvarant_iborindexext_hpp
#define selvarant_iborindexext_hpp

#include <ql/handle.hpp>
#include <ql/indexes/iborindex.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>

namespace QuantLib {

    class IborIndexExt : public IborIndex {
      public:
        IborIndexExt(const std::string& familyName,
                     const Period& tenor,
                     Natural settlementDays,
                     const Currency& currency,
                     const Calendar& fixingCalendar,
                     BusinessDayConvention convention,
                     bool endOfMonth,
                     const DayCounter& dayCounter,
                     const RelinkableHandle<YieldTermStructure>& h);
        ~IborIndexExt() override = default;

        //! the same index forecasting on another relinkable handle
        ext::shared_ptr<IborIndex> clone_rh(const RelinkableHandle<YieldTermStructure>& h) const;

        RelinkableHandle<YieldTermStructure> rh;
    };

}

#endif
