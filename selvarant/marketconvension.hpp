/*
 Market-convention families and convention records.

 A family name (IRSKRW_KRCCP, IRSUSD, KTB, NULL, in any case) stands for
 the calendar, day counter, business-day convention, compounding and index
 of one market. Records are held through shared pointers to the base and
 told apart by dynamic casts.
*/

#ifndef selvarant_marketconvension_hpp
#define selvarant_marketconvension_hpp

#include <selvarant/indexes/iborindexext.hpp>
#include <ql/compounding.hpp>
#include <ql/handle.hpp>
#include <ql/index.hpp>
#include <ql/indexes/iborindex.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>
#include <ql/time/businessdayconvention.hpp>
#include <ql/time/calendar.hpp>
#include <ql/time/daycounter.hpp>
#include <ql/time/frequency.hpp>
#include <ql/time/period.hpp>
#include <string>

namespace QuantLib {

    class MarketConvension {
      public:
        MarketConvension();
        virtual ~MarketConvension() = default;

        Calendar calendar;
        DayCounter dayCounter;
        BusinessDayConvention businessDayConvention = ModifiedFollowing;
        std::string familyname = "dummy";
    };

    //! the index of a family, with the tenors quoted on it
    class MarketConvension_Index : public MarketConvension {
      public:
        Period tenor = Period(0, Days);
        Period indexTenor = Period(0, Days);
        Frequency indexFrequency = Frequency(0);
        ext::shared_ptr<IborIndex> index;
    };

    //! conventions of swap quotes
    class MarketConvension_VanillaSwap : public MarketConvension {
      public:
        Natural settlementDays = 1;
        Period couponTenor = Period(3, Months);
        std::string label = "dummy";
        ext::shared_ptr<IborIndexExt> iborIndex;
    };

    //! conventions of bond quotes
    class MarketConvension_FixedBond : public MarketConvension {
      public:
        Natural settlementDays = 1;
        Period couponTenor = Period(6, Months);
        Compounding compounding = Compounded;
    };

    class marketConvension {
      public:
        static Calendar get_calendar(const std::string& familyname);
        static DayCounter get_daycounter(const std::string& familyname);
        static BusinessDayConvention get_businessDayConvention(const std::string& familyname);
        static Compounding get_compounding(const std::string& familyname);

        //! the index record of a family; KRCCP swaps forecast on an empty handle of their own
        static ext::shared_ptr<MarketConvension>
        getMarketConvension_index(const std::string& familyname,
                                  const Handle<YieldTermStructure>& h);
        //! an index record with the given conventions and no index
        static ext::shared_ptr<MarketConvension>
        getMarketConvension_index(Calendar calendar,
                                  DayCounter dayCounter,
                                  BusinessDayConvention businessDayConvention,
                                  std::string familyname);
        //! the index must be an IborIndexExt
        static ext::shared_ptr<MarketConvension>
        getMarketConvension_vanillaswap(Calendar calendar,
                                        DayCounter dayCounter,
                                        BusinessDayConvention businessDayConvention,
                                        Natural settlementDays,
                                        Period couponTenor,
                                        const ext::shared_ptr<Index>& iborIndex,
                                        std::string familyname);
        static ext::shared_ptr<MarketConvension>
        getMarketConvension_fixedbond(Calendar calendar,
                                      DayCounter dayCounter,
                                      BusinessDayConvention businessDayConvention,
                                      Natural settlementDays,
                                      Period couponTenor,
                                      Compounding compounding,
                                      std::string familyname);
    };

}

#endif
