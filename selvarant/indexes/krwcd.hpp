/*
 The Korean won CD rate: one settlement day on the KRX calendar,
 Actual/365 (Fixed), with the business-day rule and end-of-month flag
 depending on the tenor's unit.
*/

#ifndef selvarant_krwcd_hpp
#define selvarant_krwcd_hpp

#include <ql/handle.hpp>
#include <ql/indexes/iborindex.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>

namespace QuantLib {

    class KrwCD : public IborIndex {
      public:
        //! daily tenors are refused, as QuantLib's own Ibor indexes do
        explicit KrwCD(const Period& tenor,
                       const Handle<YieldTermStructure>& h = Handle<YieldTermStructure>());
        ~KrwCD() override = default;

        //! Following for days and weeks, ModifiedFollowing for months and years
        static BusinessDayConvention KrwCDConvention(const Period& p);
        //! end of month for months and years only
        static bool KrwCDEOM(const Period& p);
    };

}

#endif
