#include <selvarant/instruments/structuredinstrument.hpp>
#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/instruments/items/compositecoupons.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/processes/ir_processmodel.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <boost/config.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/pointer_cast.hpp>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace QuantLib {

    void StructuredInstrument::setupArguments(PricingEngine::arguments* args) const {
        QL_REQUIRE(dynamic_cast<StructuredInstrument::arguments*>(args) != nullptr, "wrong argument type");
    }

    void StructuredInstrument::fetchResults(const PricingEngine::results* r) const { Instrument::fetchResults(r); }

    Real StructuredInstrument::scenario_calculate(Size) const { return 0.0; }

    MCStructuredInstrumentEngine::MCStructuredInstrumentEngine(std::string text)
    : valuationDate_(payoffEvaluationDate()), text_(std::move(text)) {}

    void MCStructuredInstrumentEngine::setTimeGrid(const TimeGridExt& grid) {
        lastPayable_ = lastStepAfter(grid);
        timeGrid_ = grid;
    }

    Real MCStructuredInstrumentEngine::discount(const ScenarioPath& path,
                                                Size rateIndex,
                                                const DayCounter&,
                                                Size discountIndex,
                                                const DateMCHelper& from,
                                                const DateMCHelper& to) const {
        const Real end = factor(path, rateIndex, discountIndex, to);
        return end / factor(path, rateIndex, discountIndex, from);
    }

    Real MCStructuredInstrumentEngine::factor(const ScenarioPath& path, Size rateIndex, Size discountIndex,
                                              const DateMCHelper& at) const {
        QL_REQUIRE(!timeGrid_.empty(), "the engine has no time grid");
        QL_REQUIRE(rateIndex < path.asset_num && discountIndex < path.asset_num,
                   "rate column " << rateIndex << " or discount column " << discountIndex
                                  << " is beyond the scenario's " << path.asset_num << " items");
        QL_REQUIRE(timeGrid_.size() <= path.timegrid->size(), "the engine's grid is longer than the scenario's");
        // a short rate held flat far past the file makes up a discount whose convexity grows with the gap
        if (BOOST_UNLIKELY(at.date > lastPayable_))
            throw std::out_of_range(datePastLastStep(at.date, timeGrid_, "payment date"));
        return carried(path, rateIndex, discountIndex, at.time);
    }

    Real MCStructuredInstrumentEngine::carried(const ScenarioPath& path, Size rateIndex, Size discountIndex,
                                               Time t) const {
        const Size i = timeGrid_.closestIndex(t, -1);
        return std::exp(-path.paths[rateIndex][i] * (t - timeGrid_[i])) * path.paths[discountIndex][i];
    }

    Real MCStructuredInstrumentEngine::factor(const ScenarioPath& path, Size rateIndex, Size discountIndex,
                                              const DateMCHelper& at, bool checked) const {
#ifdef SELVARANT_SHADOW_CHECKS
        static_cast<void>(checked);    // the sanitize build makes again every check payable() made once
#else
        if (checked)
            return carried(path, rateIndex, discountIndex, at.time);
#endif
        return factor(path, rateIndex, discountIndex, at);
    }

    bool MCStructuredInstrumentEngine::payable(const std::vector<boost::shared_ptr<CouponMC> >& coupons,
                                               Size columns,
                                               Size rateIndex,
                                               Size discountIndex,
                                               const Date& valuation,
                                               const Date& until) const {
        // factor's checks on every path of the grid set: its grid is the path's own
        if (timeGrid_.empty() || rateIndex >= columns || discountIndex >= columns || valuation > lastPayable_)
            return false;
        return std::none_of(coupons.begin(), coupons.end(), [&](const auto& c) {
            return valuation < c->date() && c->date() <= until && c->date() > lastPayable_;
        });
    }

    namespace {
        //! the refusal of a coupon's number, out of the loop's way
        [[noreturn]] BOOST_NOINLINE void failNonFinite(Real value, const char* what, const CouponMC& coupon,
                                                       Size scenario, const Date& valuation) {
            failNonFiniteResult(std::string(what) + " of " + coupon.description(), value, scenario,
                                "valued " + readOn(valuation));
        }

        //! a coupon's number handed back per scenario: its amount, discount or present value
        inline Real finiteOf(Real value, const char* what, const CouponMC& coupon, Size scenario,
                             const Date& valuation) {
            if (BOOST_UNLIKELY(!std::isfinite(value)))
                failNonFinite(value, what, coupon, scenario, valuation);
            return value;
        }
    }

    Real MCStructuredInstrumentEngine::legAmt(const std::vector<boost::shared_ptr<CouponMC> >& coupons,
                                              Size first,
                                              const ScenarioPath& path,
                                              Size rateIndex,
                                              const DayCounter&,
                                              Size discountIndex,
                                              const DateMCHelper& valuation,
                                              const Date& until,
                                              bool computeAmounts,
                                              bool checked) const {
        Real total = 0.0;
        // the valuation end is the same for every coupon: read once, when the first one counts
        Real valuationFactor = Null<Real>();
        for (Size k = first; k < coupons.size(); ++k) {
            const CouponMC& coupon = *coupons[k];
            const Date paid = coupon.date();
            if (!(valuation.date < paid && paid <= until))
                continue;
            Real amount;
            if (computeAmounts)
                amount = coupon.calculate_path(path);
            else {
                const std::vector<Real>& recorded = coupon.accumulate_amounts();
                QL_REQUIRE(path.scenario_index < recorded.size(),
                           "coupon paying on " << io::iso_date(paid) << " holds no amount for scenario "
                                               << path.scenario_index);
                amount = recorded[path.scenario_index];
            }
            const Real end = factor(path, rateIndex, discountIndex, coupon.dateMCHelper(), checked);
            if (valuationFactor == Null<Real>())
                valuationFactor = factor(path, rateIndex, discountIndex, valuation, checked);
            const Size s = path.scenario_index;
            const Real df = finiteOf(end / valuationFactor, "the discount", coupon, s, valuation.date);
            if (computeAmounts)
                coupon.accumulate_results(finiteOf(amount, "the amount", coupon, s, valuation.date), df);
            total += finiteOf(amount * df, "the present value", coupon, s, valuation.date);
        }
        return total;
    }

    bool MCStructuredInstrumentEngine::in_array(const std::string& name, const std::vector<std::string>& names) const {
        return get_index(name, names) >= 0;
    }

    int MCStructuredInstrumentEngine::get_index(const std::string& name, const std::vector<std::string>& names) const {
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : int(it - names.begin());
    }

    void MCLegEngine::recordCutOff(const std::vector<boost::shared_ptr<CouponMC> >& coupons,
                                   Size call,
                                   const ScenarioPath& path,
                                   Size rateIndex,
                                   Size discountIndex,
                                   const DateMCHelper& valuation,
                                   const Date& until) const {
        const DayCounter none;
        const Date end = coupons[call]->date();
        // the leg is in payment order: what follows the call, up to until; a call before the valuation leaves
        // nothing of the coupons paid before it to record
        const Date after = std::max(end, valuation.date);
        for (Size k = call + 1; k < coupons.size() && coupons[k]->date() <= until; ++k) {
            const CouponMC& c = *coupons[k];
            if (after < c.date())
                c.accumulate_results(0.0, finiteOf(discount(path, rateIndex, none, discountIndex, valuation,
                                                            c.dateMCHelper()),
                                                   "the discount", c, path.scenario_index, valuation.date));
        }
    }

    void MCLegEngine::calculate() const { QL_FAIL("MCLegEngine values legs through legAmounts; it prices no instrument"); }

    namespace {
        Size columnOf(const std::map<std::string, Size>& columns, const std::string& name) {
            const std::string key = boost::algorithm::to_lower_copy(name);
            const auto it = columns.find(key);
            QL_REQUIRE(it != columns.end(), "index does not exist in scenario - " << name);
            return it->second;
        }

        //! the short rate the engine carries factors between nodes with: a short-rate model's own column
        Size rateColumn(const LocationHelper& location, const std::string& name) {
            const Size column = columnOf(location.location_map, name);
            const ColumnRecord& record = location.record(name);
            QL_REQUIRE(record.isShortRate(), "rate column " << name << " is " << record.kind()
                                                             << ", not a short-rate model's own column ("
                                                             << boost::algorithm::join(shortRateModelTypes(), ", ")
                                                             << ")");
            return column;
        }

        //! the path's discount factor on that short rate: a discount-factor calculation on the rate column's model
        Size discountColumn(const LocationHelper& location, const std::string& name, const std::string& rateName) {
            const Size column = columnOf(location.location_map, name);
            const ColumnRecord& record = location.record(name);
            // the output type DiscountFactorCalc records
            QL_REQUIRE(!record.isModel() && boost::algorithm::iequals(record.outputType, "discountfactor")
                           && boost::algorithm::iequals(record.source, rateName),
                       "discount column " << name << " is " << record.kind()
                                          << ", not the discount factor of the rate column " << rateName
                                          << " (a discountfactor calculation on it)");
            return column;
        }

        using Callables = std::vector<std::pair<Size, boost::shared_ptr<AutoCallableCouponMC> > >;

        /*! the auto-callable coupons fixed not after until that the coupon at the leg's position is or holds, at
            any depth: a call held ends the note at its holder's payment, as one in the leg at its own */
        void addCalls(Size position, const boost::shared_ptr<CouponMC>& coupon, const Date& until,
                      Callables& calls) {
            const auto callable = boost::dynamic_pointer_cast<AutoCallableCouponMC>(coupon);
            if (callable && callable->fixingDate() <= until)
                calls.emplace_back(position, callable);
            for (const auto& c : coupon->child_coupons())
                addCalls(position, c, until, calls);
        }

        /*! the position of the coupon whose call is seen first on the path (in the order of the fixings, then of
            the leg), Null<Size>() when none is: a note called is not observed again */
        Size firstCall(const Callables& callables, const ScenarioPath& path) {
            for (const auto& c : callables)
                if (c.second->isAutoCalled(path))
                    return c.first;
            return Null<Size>();
        }
    }

    std::vector<Real> MCLegEngine::legAmounts(const ScenarioResultReader& reader,
                                              const LegInfo& leg,
                                              const std::string& rateName,
                                              const std::string& discountName,
                                              const Date& until,
                                              const Calendar& calendar) {
        // a valuation that fails leaves no earlier leg's calls behind, nor calls of its own
        called_.clear();
        std::vector<boost::shared_ptr<CouponMC> > coupons;
        // a leg holds coupons alone
        for (const auto& c : leg.coupons())
            coupons.push_back(boost::dynamic_pointer_cast<CouponMC>(c));
        // the evaluation date as it stands when the valuation starts, as the coupons bind to it below
        valuationDate_ = payoffEvaluationDate();
        const TimeGridExt& grid = reader.timeGrid();
        const LocationHelper location(reader, calendar);
        const Size rate = rateColumn(location, rateName);
        const Size discount = discountColumn(location, discountName, rateName);
        // the file's discount is known from its first node to its last: not on the days around them
        if (valuationDate_ < grid.dates().front() || valuationDate_ > grid.dates().back())
            throw std::out_of_range(dateOffGrid(valuationDate_, grid, "evaluation date"));
        setTimeGrid(grid);
        for (const auto& c : coupons) {
            // binding a leg of many thousand coupons, expressions above all, takes seconds
            Interruption::check();
            c->setLocation(location);
            c->clear_results();
            c->reserve_results(reader.simulNum());
        }
        const DateMCHelper valuation(valuationDate_, grid);
        // every call of the leg can end it, one already paid too (a call fixed before the valuation is history,
        // the same on every path), and one paid after until too: seen first, it leaves no later call to end it.
        // One fixed after until is paid after it and seen after every call that can cut a coupon counted: it
        // changes nothing, and the file may end before it
        Callables callables;
        for (Size k = 0; k < coupons.size(); ++k)
            addCalls(k, coupons[k], until, callables);
        std::stable_sort(callables.begin(), callables.end(), [](const auto& a, const auto& b) {
            return a.second->fixingDate() < b.second->fixingDate();
        });
        const DayCounter none;
        // the discount's checks, decided once for the leg: the paths are read on the file's columns and grid
        const bool checked = payable(coupons, reader.assetNum(), rate, discount, valuation.date, until);
        std::vector<Real> totals(reader.simulNum());
        std::vector<Size> called(totals.size(), Null<Size>());
        // one operation on the file: it is checked unchanged once, not at each scenario's read
        reader.operation([&] {
            for (Size s = 0; s < totals.size(); ++s) {
                // a scenario may value thousands of coupon nodes: look for Ctrl-C on each
                Interruption::check();
                const ScenarioPath path(s, reader.assetNum(), reader.multiPath_ptr(s), grid);
                const Size call = firstCall(callables, path);
                const Date end = call == Null<Size>() ? until : std::min(until, coupons[call]->date());
                totals[s] = legAmt(coupons, 0, path, rate, none, discount, valuation, end, true, checked);
                // each present value is finite: only their sum can still overflow
                if (!std::isfinite(totals[s]))
                    failNonFiniteResult("the leg's value", totals[s], s, "valued " + readOn(valuation.date));
                if (call != Null<Size>()) {
                    recordCutOff(coupons, call, path, rate, discount, valuation, until);
                    called[s] = call;
                }
            }
        });
        called_ = std::move(called);
        return totals;
    }

}
