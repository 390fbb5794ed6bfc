/*
 * Turns the path of a short-rate model into rates, bond prices, bond returns and discount factors.
 * For a simulation, set_array has the cached calculations store the model's coefficients through
 * cache, and calculate_path then applies them to each scenario, so set_array must come first and
 * on the same grid. A path handed to test_calc_arr takes the other route, through plain_calc,
 * which needs no stored coefficients. The discount factor stands apart: it sums the path itself
 * and asks the model for nothing. The swap rate also keeps a fixed leg that depends on the global
 * evaluation date.
 */
#include <selvarant/calculations/additionalcalc/ratescalc.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/settings.hpp>
#include <ql/termstructure.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <boost/make_shared.hpp>
#include <cmath>
#include <sstream>

namespace QuantLib {

    namespace {

        // An empty array stands for "no fixing". Null<Real>() is an ordinary finite number in
        // QuantLib, so it passes the finiteness check and has to be compared for separately.
        Array fixing_list(Real fixing) {
            return requireFinite(fixing, "fixing") == Null<Real>() ? Array() : Array(1, fixing);
        }

        // The cast yields null both for a null source and for a process of another kind, so one
        // check covers the two; the message then tells them apart.
        boost::shared_ptr<IR_ProcessModel> rate_model(const boost::shared_ptr<ProcessValue>& source,
                                                      const std::string& user) {
            auto model = boost::dynamic_pointer_cast<IR_ProcessModel>(source);
            QL_REQUIRE(model, user << ": pv must be a short-rate model (HullWhite1F, BK1F, Vasicek1F, CIR1F, "
                                   << "G2EXT), "
                                   << (source ? source->name + " is " + source->model_type() : "none was given"));
            return model;
        }

        // the model is refused before the index is read
        const SwapIndex& checked_index(const boost::shared_ptr<ProcessValue>& source,
                                       const boost::shared_ptr<SwapIndex>& index, const std::string& user) {
            rate_model(source, user);
            return *index;
        }

    }

    // Recovers a yearly rate from a growth factor. With compound = 1.1025 and t = 2, Simple gives
    // 0.1025 / 2 = 0.05125, Compounded gives 1.05 - 1 = 0.05, and Continuous gives about 0.04879.
    // All the formulas divide by t, so t must not be zero.
    Real convert_rate(Real compound, Compounding c, Time t) {
        switch (c) {
          case Simple:
            return (compound - 1.0) / t;
          case Compounded:
            return std::pow(compound, 1.0 / t) - 1.0;
          case Continuous:
            return std::log(compound) / t;
          case SimpleThenCompounded:
            // At t = 1 both branches give compound - 1, so the rate does not jump where the
            // convention switches.
            return t <= 1.0 ? (compound - 1.0) / t : std::pow(compound, 1.0 / t) - 1.0;
          default:
            QL_FAIL("unknown compounding convention (" << Integer(c) << ")");
        }
    }

    // The base is built first and takes over the parameter's text, so the model check has to read
    // the member through this->name; the bare name would be the moved-from parameter.
    RateCalc::RateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source)
    : UnaryWrapperCalc(std::move(name), source), model_(rate_model(source, this->name)) {}

    void RateCalc::check_given_path_source() const {
        QL_REQUIRE(model_->factors() == 1, "not support - " << model_->model_type() << " model "
                                                            << model_->name
                                                            << " evaluates its own factors, not a given path");
    }

    // plain_calc wants one value per grid node, so a short path is padded before the call and the
    // result cut back. On 5 nodes, a path a, b, c is evaluated as a, b, c, c, c and the first 3
    // results are returned. Values of a path longer than the grid are ignored.
    Array RateCalc::test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) {
        requireGivenPaths(paths, 1);
        check_given_path_source();
        const Array& given = paths[0];
        const Size n = std::min(grid.size(), given.size());
        // nodes beyond the given path hold its last value; they do not reach the result
        Array path(grid.size(), given[n - 1]), out(grid.size(), 0.0);
        std::copy(given.begin(), given.begin() + n, path.begin());
        reading_curve(grid, [&] { plain_calc(grid, path, out); });
        return Array(out.begin(), out.begin() + n);
    }

    // This goes through calculate_path, not plain_calc, so the cached calculations use their
    // stored records here as well; those must come from set_array on this same grid.
    Array RateCalc::analytic_path(const TimeGridExt& grid) const {
        Array out(grid.size(), 0.0);
        reading_curve(grid, [&] { calculate_path(model_->analytic_state(grid), grid, out); });
        return out;
    }

    // QuantLib's Error carries only text, so the two refusals are recognised by their wording; if
    // either message changes, its test here must follow. For other errors the function returns,
    // and reading_curve rethrows the original exception.
    void RateCalc::refuse_past_curve(const Error& e, const TimeGridExt& grid) const {
        // the message TermStructure::checkRange gives
        const std::string what = e.what();
        // the model's refusal of its curve's discount factors at a node plus the rate's tenor
        if (what.find("a discount factor must be positive and finite") != std::string::npos)
            QL_FAIL(name << " (" << type() << " on " << model_->name << "): " << what);
        if (what.find("is past max curve time") == std::string::npos)
            return;
        // Lists each curve's last date and, where the grid has dates, its last one, so the reader
        // can see how far the curve falls short.
        std::ostringstream ends;
        for (const auto& curve : model_->curves())
            ends << ": " << curve.name << " ends " << io::iso_date(curve.curve->maxDate());
        if (!grid.dates().empty())
            ends << ", the grid " << io::iso_date(grid.dates().back());
        QL_FAIL(name << " (" << type() << " on " << model_->name << "): " << what << ends.str()
                     << "; its model's curve must reach the last grid node plus the rate's tenor, its end moved to a "
                        "business day, or allow extrapolation");
    }

    SpotRateCalc::SpotRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                               const Period& maturityTenor, Compounding compounding)
    : SpotRateCalc(std::move(name), source, PeriodParserExt::parse_yearfrac(maturityTenor), compounding) {}

    SpotRateCalc::SpotRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                               Real maturity_t, Compounding compounding)
    : ConvertedRateCalc(std::move(name), source, maturity_t, compounding) {
        // The conversion divides by this tenor, which the base has already stored as accrual_; the
        // two checks stop construction before a rate can be computed with it.
        requireFinite(maturity_t, "maturity_t");
        // a rate over no time is 0/0 at every node
        QL_REQUIRE(maturity_t > 0.0, "maturity_t must be positive: " << maturity_t);
    }

    // The records hold for this grid and this tenor only, so calculate_path has to pass the same
    // accrual_ along with them.
    SpotRateCalc::Records SpotRateCalc::cache(const TimeGridExt& grid) const {
        return model().preCalculatedValues_spot_calc(grid, accrual_);
    }

    // The model writes continuous rates into out, and convert then overwrites them in place. A
    // rate of 0.05 over half a year becomes, under Simple, (exp(0.025) - 1) / 0.5, about 0.0506.
    // Under Continuous the values stay as they are.
    void SpotRateCalc::calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const {
        model().spot_calc(grid, source, out, accrual_, records_);
        convert(out);
    }

    void SpotRateCalc::plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const {
        model().spot_calc(grid, path, out, accrual_);
        convert(out);
    }

    ForwardRateCalc::ForwardRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                                     const Period& startTenor, const Period& maturityTenor,
                                     Compounding compounding)
    : ForwardRateCalc(std::move(name), source, PeriodParserExt::parse_yearfrac(startTenor),
                      maturityTenor.length() != 0 ? PeriodParserExt::parse_yearfrac(maturityTenor)
                                                  : PeriodParserExt::parse_yearfrac(startTenor) + 0.0001,
                      compounding) {}

    // Both times are checked within the initializer list, the maturity before the base is built
    // and the start after it, so a non-finite value ends construction before the body runs.
    ForwardRateCalc::ForwardRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                                     Real start_t, Real maturity_t, Compounding compounding)
    : ConvertedRateCalc(std::move(name), source, requireFinite(maturity_t, "maturity_t"), compounding),
      start_(requireFinite(start_t, "start_t")) {}

    // The coefficients depend on both times, so start_ and accrual_ must match those passed in
    // calculate_path. The conversion afterwards uses accrual_ alone.
    ForwardRateCalc::Records ForwardRateCalc::cache(const TimeGridExt& grid) const {
        return model().preCalculatedValues_forward_calc(grid, start_, accrual_);
    }

    void ForwardRateCalc::calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const {
        model().forward_calc(grid, source, out, start_, accrual_, records_);
        convert(out);
    }

    void ForwardRateCalc::plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const {
        model().forward_calc(grid, path, out, start_, accrual_);
        convert(out);
    }

    DiscountBondCalc::DiscountBondCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                                       const Period& maturityTenor)
    : DiscountBondCalc(std::move(name), source, PeriodParserExt::parse_yearfrac(maturityTenor)) {}

    DiscountBondCalc::DiscountBondCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                                       Real maturity_t)
    : CachedRateCalc(std::move(name), source), maturity_(requireFinite(maturity_t, "maturity_t")) {}

    DiscountBondCalc::Records DiscountBondCalc::cache(const TimeGridExt& grid) const {
        return model().preCalculatedValues_discountBond_calc(grid, maturity_);
    }

    // The output is a price, not a rate, so no compounding conversion follows as it does for spot
    // and forward rates.
    void DiscountBondCalc::calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const {
        model().discountBond_calc(grid, source, out, maturity_, records_);
    }

    void DiscountBondCalc::plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const {
        model().discountBond_calc(grid, path, out, maturity_);
    }

    DiscountBondReturnCalc::DiscountBondReturnCalc(std::string name,
                                                   const boost::shared_ptr<ProcessValue>& source,
                                                   const Period& maturityTenor, bool isConstantMaturity)
    : DiscountBondReturnCalc(std::move(name), source, PeriodParserExt::parse_yearfrac(maturityTenor),
                             isConstantMaturity) {}

    DiscountBondReturnCalc::DiscountBondReturnCalc(std::string name,
                                                   const boost::shared_ptr<ProcessValue>& source,
                                                   Real maturity_t, bool isConstantMaturity)
    : CachedRateCalc(std::move(name), source), maturity_(requireFinite(maturity_t, "maturity_t")),
      isConstantMaturity_(isConstantMaturity) {}

    // Both branches return the same record type, so the compiler would not notice coefficients of
    // one kind used with the formula of the other. The flag must therefore choose the same branch
    // here and in calculate_path.
    DiscountBondReturnCalc::Records DiscountBondReturnCalc::cache(const TimeGridExt& grid) const {
        return isConstantMaturity_ ?
                       model().preCalculatedValues_discountBondReturnConstMaturity_calc(grid, maturity_) :
                       model().preCalculatedValues_discountBondReturn_calc(grid, maturity_);
    }

    void DiscountBondReturnCalc::calculate_path(const Array& source, const TimeGridExt& grid,
                                                Array& out) const {
        if (isConstantMaturity_)
            model().discountBondReturnConstMaturity_calc(grid, source, out, maturity_, records_);
        else
            model().discountBondReturn_calc(grid, source, out, maturity_, records_);
    }

    void DiscountBondReturnCalc::plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const {
        if (isConstantMaturity_)
            model().discountBondReturnConstMaturity_calc(grid, path, out, maturity_);
        else
            model().discountBondReturn_calc(grid, path, out, maturity_);
    }

    // Replaces the base version because the sum needs only the given path: there is no check on
    // the number of model factors, no padding to the grid and no curve to read. The result is as
    // long as the shorter of path and grid.
    Array DiscountFactorCalc::test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid) {
        requireGivenPaths(paths, 1);
        Array out(std::min(grid.size(), paths[0].size()), 0.0);
        calculate_path(paths[0], grid, out);
        return out;
    }

    // Each factor uses the rates of earlier nodes only. With steps of 0.5 and rates 0.02, 0.04 and
    // 0.07 the sums are 0, 0.01 and 0.03, so the factors are 1, about 0.9900 and about 0.9704; the
    // last rate has no effect. The test for an empty path protects the write to out[0].
    void DiscountFactorCalc::calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const {
        if (out.empty())
            return;
        out[0] = 1.0;
        Real sum = 0.0;
        for (Size i = 1; i < out.size(); ++i) {
            sum += grid.dt(i - 1) * source[i - 1];
            out[i] = std::exp(-sum);
        }
    }

    LiborCalc::LiborCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                         const boost::shared_ptr<IborIndex>& index, Real fixing)
    : CachedRateCalc(std::move(name), source), index_(index), fixings_(fixing_list(fixing)) {}

    LiborCalc::LiborCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                         const Period& tenor, Natural fixingDays, const Currency& currency,
                         const Calendar& calendar, BusinessDayConvention convention, bool endOfMonth,
                         const DayCounter& dayCounter, Real fixing)
    : LiborCalc(std::move(name), source,
                boost::make_shared<IborIndex>("nofamily", tenor, fixingDays, currency, calendar,
                                              convention, endOfMonth, dayCounter),
                fixing) {}

    // The records are built from the index's tenor and conventions, and calculate_path passes the
    // same ones again, so a change to this list has to be made in both. The fixing is no part of
    // the records; it is handed over with each path.
    LiborCalc::Records LiborCalc::cache(const TimeGridExt& grid) const {
        return model().preCalculatedValues_libor_calc(grid, index_->tenor(), index_->fixingCalendar(),
                                                          index_->dayCounter(),
                                                          index_->businessDayConvention(),
                                                          index_->endOfMonth());
    }

    void LiborCalc::calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const {
        model().libor_calc(grid, source, out, fixings_, index_->tenor(), index_->fixingCalendar(),
                           index_->dayCounter(), index_->businessDayConvention(), index_->endOfMonth(),
                           records_);
    }

    void LiborCalc::plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const {
        model().libor_calc(grid, path, out, fixings_, index_->tenor(), index_->fixingCalendar(),
                           index_->dayCounter(), index_->businessDayConvention(), index_->endOfMonth());
    }

    // The name is copied, not moved: checked_index reads it in the same argument list, and C++
    // does not fix the order in which arguments are evaluated, so a move could empty it first.
    SwapRateCalc::SwapRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                               const boost::shared_ptr<SwapIndex>& index, Real fixing)
    : SwapRateCalc(name, source, checked_index(source, index, name), fixing) {}

    SwapRateCalc::SwapRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                               const SwapIndex& index, Real fixing)
    : SwapRateCalc(std::move(name), source, index.tenor(), index.fixedLegTenor(), index.fixingDays(),
                   index.currency(), index.fixingCalendar(), index.fixedLegConvention(), false,
                   index.dayCounter(), fixing) {}

    SwapRateCalc::SwapRateCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                               const Period& maturity, const Period& coupon, Natural, const Currency&,
                               const Calendar& calendar, BusinessDayConvention convention, bool endOfMonth,
                               const DayCounter& dayCounter, Real fixing)
    : CachedRateCalc(std::move(name), source), maturity_(maturity), coupon_(coupon), calendar_(calendar),
      convention_(convention), endOfMonth_(endOfMonth), dayCounter_(dayCounter), fixings_(fixing_list(fixing)) {
        // Equal periods pass and give a single payment. QuantLib's comparison of periods throws
        // where the units leave the order open, as with 30 days against 1 month.
        QL_REQUIRE(!(maturity_ < coupon_), "couponPeriod is longer than maturityPeriod");
        const Time tenor = PeriodParserExt::parse_yearfrac(coupon_);
        QL_REQUIRE(tenor > 0.0, "non-positive fixed-leg tenor (" << coupon_ << ") not allowed");
        const Real periods = PeriodParserExt::parse_yearfrac(maturity_) / tenor;
        // the annuity of a swap without payment is zero
        QL_REQUIRE(periods >= 1.0, "no fixed-leg payment within " << maturity_);
        // The cast drops a fraction: 2 years of 9-month coupons are about 2.67 periods and give 2
        // payments, with no stub for the rest. The count must be set before layOut, which loops up
        // to it.
        payments_ = Size(periods);
        layOut();
    }

    // Rebuilds the leg only when the evaluation date differs from the one last used. laidFrom_
    // starts as a null date, so the constructor's call does build it. The results are mutable
    // because cache and plain_calc are const.
    void SwapRateCalc::layOut() const {
        const Date reference = Settings::instance().evaluationDate();
        if (reference == laidFrom_)
            return;
        accruals_.clear();
        paymentTimes_.clear();
        // each period accrues on its own dates: 30/360 fractions do not add up across periods
        Date previous = reference;
        for (Size k = 1; k <= payments_; ++k) {
            // Each date is counted from the reference, not from the previous payment, so month
            // ends and holiday shifts do not pile up. Before any holiday shift, two monthly steps
            // from 31 January give 31 March, where going by way of 28 February would give 28
            // March.
            const Date paid = calendar_.advance(reference, coupon_.length() * Integer(k), coupon_.units(),
                                                convention_, endOfMonth_);
            accruals_.push_back(dayCounter_.yearFraction(previous, paid));
            previous = paid;
            // Times run from the reference while accruals cover one period each: a three-year
            // annual leg has times near 1, 2, 3 and accruals near 1, 1, 1.
            paymentTimes_.push_back(model_time_span(reference, paid));
        }
        lastPaymentTime_ = paymentTimes_.back();
        // Recorded last, so that if a date or day-count call throws midway, the next call on this
        // date lays the leg out again.
        laidFrom_ = reference;
    }

    SwapRateCalc::Records SwapRateCalc::cache(const TimeGridExt& grid) const {
        // a run's leg is laid from the evaluation date as it stands when the run starts
        layOut();
        return model().preCalculatedValues_swap_calc(grid, coupon_, maturity_, accruals_, paymentTimes_,
                                                         lastPaymentTime_, calendar_, dayCounter_);
    }

    // Does not call layOut: the records were computed from the leg as it stood in cache, and a leg
    // laid out anew during the run would no longer match them.
    void SwapRateCalc::calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const {
        model().swap_calc(grid, source, out, fixings_, coupon_, maturity_, accruals_, paymentTimes_,
                          lastPaymentTime_, calendar_, dayCounter_, records_);
    }

    // Lays the leg out itself, since a given path can be evaluated without set_array and thus
    // without the call in cache.
    void SwapRateCalc::plain_calc(const TimeGridExt& grid, const Array& path, Array& out) const {
        layOut();
        model().swap_calc(grid, path, out, fixings_, coupon_, maturity_, accruals_, paymentTimes_,
                          lastPaymentTime_, calendar_, dayCounter_);
    }

}
