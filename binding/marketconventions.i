/*
 Market conventions: handles over the core's convention records, and the
 Ibor index extension that swap conventions require.

 MarketConvension is the shared pointer itself; the core_ classes derive
 from it and build their record through the core's factory.

 Indexes and curve handles are QuantLib's proxies. Their types are named
 here as QuantLib's module names them, so the shared type table resolves
 them (casts of derived indexes included) without importing indexes.i.
*/

%{
#include <selvarant/factories/index_factory.hpp>
#include <selvarant/marketconvension.hpp>
#include <ql/indexes/iborindex.hpp>
#include <ql/interestrate.hpp>
#include <ql/time/daycounters/all.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>

class MarketConvensionPtr : public ext::shared_ptr<MarketConvension> {
  public:
    MarketConvensionPtr() = default;
    explicit MarketConvensionPtr(ext::shared_ptr<MarketConvension> p)
    : ext::shared_ptr<MarketConvension>(std::move(p)) {}
};

class FixedBondMarketConvensionPtr : public MarketConvensionPtr {
  public:
    FixedBondMarketConvensionPtr(Calendar calendar, DayCounter dayCounter,
                                 BusinessDayConvention businessDayConvention,
                                 Natural settlementDays, Period couponTenor,
                                 Compounding compounding, std::string familyname)
    : MarketConvensionPtr(marketConvension::getMarketConvension_fixedbond(
          std::move(calendar), std::move(dayCounter), businessDayConvention, settlementDays,
          couponTenor, compounding, std::move(familyname))) {}
};

class VanillaSwapMarketConvensionPtr : public MarketConvensionPtr {
  public:
    VanillaSwapMarketConvensionPtr(Calendar calendar, DayCounter dayCounter,
                                   BusinessDayConvention businessDayConvention,
                                   Natural settlementDays, Period couponTenor,
                                   const ext::shared_ptr<IborIndex>& iborIndex,
                                   std::string familyname)
    : MarketConvensionPtr(marketConvension::getMarketConvension_vanillaswap(
          std::move(calendar), std::move(dayCounter), businessDayConvention, settlementDays,
          couponTenor, iborIndex, std::move(familyname))) {}
};

// the extension as a QuantLib IborIndex, the only index swap conventions take
ext::shared_ptr<IborIndex> MakeIborIndexExt_(const std::string& name, const std::string& tenor,
                                             const RelinkableHandle<YieldTermStructure>& h) {
    return MakeIborIndexExt(name, tenor, h);
}
%}

// None is an empty index, refused by the core like any index that is no extension
%typemap(in) const ext::shared_ptr<IborIndex>& iborIndex
    (ext::shared_ptr<IborIndex> held, void* argp = 0, int res = 0, int own = 0) {
    if ($input != Py_None) {
        res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor(ext::shared_ptr<IborIndex>*), 0, &own);
        if (!SWIG_IsOK(res)) {
            %argument_fail(res, "$type", $symname, $argnum);
        }
        if (argp)
            held = *reinterpret_cast<ext::shared_ptr<IborIndex>*>(argp);
        // a cast from a derived index's pointer made a new one
        if (own & SWIG_CAST_NEW_MEMORY)
            delete reinterpret_cast<ext::shared_ptr<IborIndex>*>(argp);
    }
    $1 = &held;
}

%ignore MarketConvension;
class MarketConvension {};
%template(MarketConvension) ext::shared_ptr<MarketConvension>;

%rename(core_MarketConvension) MarketConvensionPtr;
class MarketConvensionPtr : public ext::shared_ptr<MarketConvension> {
  public:
    MarketConvensionPtr();
};

%rename(core_FixedBondMarketConvension) FixedBondMarketConvensionPtr;
class FixedBondMarketConvensionPtr : public MarketConvensionPtr {
  public:
    FixedBondMarketConvensionPtr(Calendar calendar, DayCounter dayCounter,
                                 BusinessDayConvention businessDayConvention,
                                 Natural settlementDays, Period couponTenor,
                                 Compounding compounding, std::string familyname);
};

%rename(core_VanillaSwapMarketConvension) VanillaSwapMarketConvensionPtr;
class VanillaSwapMarketConvensionPtr : public MarketConvensionPtr {
  public:
    VanillaSwapMarketConvensionPtr(Calendar calendar, DayCounter dayCounter,
                                   BusinessDayConvention businessDayConvention,
                                   Natural settlementDays, Period couponTenor,
                                   const ext::shared_ptr<IborIndex>& iborIndex,
                                   std::string familyname);
};

%pythoncode %{
# what every convention record holds
_RECORD = """

familyname is the market family the record is filed under (a name only: the
conventions are the ones given). The record holds its values; no other class
of this module takes it."""

_document({
    core_MarketConvension: """
The base of the convention records; built without arguments it holds no record.
""",
    core_FixedBondMarketConvension: """
The conventions of a fixed-rate bond market: its calendar, day counter and
business-day convention, settlementDays business days to settle, a coupon
every couponTenor, its yields compounded by compounding.""" + _RECORD,
    core_VanillaSwapMarketConvension: """
The conventions of a vanilla swap market: its calendar, day counter and
business-day convention, settlementDays business days to settle, a fixed
coupon every couponTenor, and the floating leg's index, which must be an
extended Ibor index (MakeIborIndexExt).""" + _RECORD,
})
del _RECORD
%}

%rename(MakeIborIndexExt) MakeIborIndexExt_;
ext::shared_ptr<IborIndex> MakeIborIndexExt_(const std::string& name, const std::string& tenor,
                                             const RelinkableHandle<YieldTermStructure>& h);
