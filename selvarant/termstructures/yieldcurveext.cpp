/*
 * Builds yield curves from nodes of tenor and value, and answers discount factors from two parts:
 * an inner QuantLib curve up to the last node's time and an extrapolation beyond it. Node values
 * may be zero rates or discount factors; the latter become continuous zero rates before
 * interpolation. Most constructors store nodes and conventions, fix max_time_ and let rebuild make
 * both parts, while the flat curve sets its inner curve itself. The extrapolation is always fitted
 * to the inner curve, so that curve must exist first, and a part is replaced only once the fitting
 * has succeeded.
 */
#include <selvarant/termstructures/yieldcurveext.hpp>
#include <selvarant/marketconvension.hpp>
#include <selvarant/math/interpolations/interpolatorchoice.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <ql/termstructures/yield/flatforward.hpp>
#include <ql/termstructures/yield/zerocurve.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/daycounters/actual365fixed.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <type_traits>

namespace QuantLib {

    namespace {
        // Lets setNodes treat both node types alike: periods pass through unchanged, and the
        // overload below parses text.
        std::vector<Period> periodsOf(std::vector<Period> periods) { return periods; }

        std::vector<Period> periodsOf(const std::vector<std::string>& tenors) {
            std::vector<Period> periods;
            for (const auto& tenor : tenors)
                periods.push_back(PeriodParserExt::parse(tenor));
            return periods;
        }

        // a kind outside its enumeration is printed as its number, so the dump that
        // reports it can be written whole
        template <class Kind>
        void printKind(std::ostream& out, Kind kind, Kind first, Kind last) {
            if (kind >= first && kind <= last)
                out << kind;
            else
                out << int(kind);
        }
    }

    // Stores the nodes and, where the first tenor is not zero, puts a 0D node in front with a copy
    // of the first value: 3M and 6M with 0.03 and 0.032 become 0D, 3M, 6M with 0.03, 0.03, 0.032.
    // The sizes are compared before that, on what the caller gave. From here on periods_ and data_
    // have equal length, which json and makeInner rely on.
    template <class Nodes>
    void YieldCurveExt::setNodes(Nodes nodes) {
        QL_REQUIRE(nodes.size() == data_.size(), "periods size is not same data size");
        QL_REQUIRE(nodes.size() > 0, "periods is empty");
        periods_ = periodsOf(std::move(nodes));
        // the curve always starts at its reference date
        if (periods_.front().length() != 0) {
            periods_.insert(periods_.begin(), Period(0, Days));
            data_.insert(data_.begin(), data_.front());
        }
    }

    // Only stores its arguments. The constructors that delegate to it must still set the nodes and
    // the conventions before building.
    YieldCurveExt::YieldCurveExt(const Date& refDate, CurveType curveType,
                                 Interpolator1D::Type interpolator1DType,
                                 Extrapolator1D::Type extrapolator1DType, std::string familyname,
                                 std::vector<Real> data)
    : ref_date_(refDate), data_(std::move(data)), interpolator1DType_(interpolator1DType),
      extrapolator1DType_(extrapolator1DType), familyname_(std::move(familyname)),
      curveType_(curveType) {}

    // Nodes and conventions may be set in either order, but both must be in place before
    // buildFromPeriods, which rolls the tenors to dates.
    YieldCurveExt::YieldCurveExt(const Date& refDate, CurveType curveType,
                                 std::vector<std::string> tenors, std::vector<Real> data,
                                 Interpolator1D::Type interpolator1DType,
                                 Extrapolator1D::Type extrapolator1DType,
                                 const std::string& familyname)
    : YieldCurveExt(refDate, curveType, interpolator1DType, extrapolator1DType, familyname,
                    std::move(data)) {
        setNodes(std::move(tenors));
        setFamilyConventions(familyname);
        buildFromPeriods();
    }

    YieldCurveExt::YieldCurveExt(const Date& refDate, CurveType curveType,
                                 std::vector<Period> periods, std::vector<Real> data,
                                 Interpolator1D::Type interpolator1DType,
                                 Extrapolator1D::Type extrapolator1DType,
                                 const std::string& familyname)
    : YieldCurveExt(refDate, curveType, interpolator1DType, extrapolator1DType, familyname,
                    std::move(data)) {
        setNodes(std::move(periods));
        setFamilyConventions(familyname);
        buildFromPeriods();
    }

    // Sets the conventions ahead of the try block so that the dump can show them. When the nodes
    // or the build fail, the reason and the input go to std::cout, and the caller receives a plain
    // std::exception without that text.
    YieldCurveExt::YieldCurveExt(const Date& refDate, CurveType curveType,
                                 std::vector<std::string> tenors, std::vector<Real> data,
                                 Interpolator1D::Type interpolator1DType,
                                 Extrapolator1D::Type extrapolator1DType, Calendar calendar,
                                 DayCounter dayCounter, BusinessDayConvention bdc,
                                 Compounding compounding)
    : YieldCurveExt(refDate, curveType, interpolator1DType, extrapolator1DType, "custom",
                    std::move(data)) {
        setConventions(calendar, dayCounter, bdc, compounding);
        try {
            setNodes(std::move(tenors));
            buildFromPeriods();
        } catch (const std::exception& e) {
            dump(std::cout, e.what());
            throw std::exception();
        }
    }

    // A bare start for derived constructors that fill in the nodes and build the curve in their
    // own way; the conventions set here are placeholders they replace.
    YieldCurveExt::YieldCurveExt(const Date& refDate) : ref_date_(refDate) {
        setConventions(NullCalendar(), Actual365Fixed(), ModifiedFollowing, Compounded);
    }

    void YieldCurveExt::setConventions(const Calendar& calendar, const DayCounter& dayCounter,
                                       BusinessDayConvention bdc, Compounding compounding) {
        calendar_ = calendar;
        dayCounter_ = dayCounter;
        bdc_ = bdc;
        compounding_ = compounding;
    }

    void YieldCurveExt::setFamilyConventions(const std::string& familyname) {
        setConventions(marketConvension::get_calendar(familyname),
                       marketConvension::get_daycounter(familyname),
                       marketConvension::get_businessDayConvention(familyname),
                       marketConvension::get_compounding(familyname));
    }

    // Counts from ref_date_ with end-of-month rolling off: from 28 February, 1M is 28 March and
    // not 31 March, before the business day adjustment. max_time_, nodeTimes and json all go
    // through this, so they agree on the dates.
    Date YieldCurveExt::nodeDate(const Period& p) const {
        return calendar().advance(ref_date_, p, bdc_, false);
    }

    // max_time_ is where discountImpl passes from the inner curve to the extrapolation. It depends
    // on the last period and the conventions, so it must be fixed anew if either changes.
    void YieldCurveExt::fixMaxTime() {
        max_time_ = dayCounter().yearFraction(ref_date_, nodeDate(last_period()));
    }

    void YieldCurveExt::buildFromPeriods() {
        fixMaxTime();
        // Empty dates tell makeInner to roll the node dates from the periods.
        build_this_yield_ts({});
        enableExtrapolation();
    }

    void YieldCurveExt::dump(std::ostream& out, const std::string& message) const {
        out << "YieldCurveExt input - dump " << std::endl;
        out << "curveType : " << int(curveType_) << std::endl;
        out << "ref_date : " << ref_date_ << std::endl;
        out << "periods_ : " << periods_.size();
        // At most three nodes are printed after the count, so a long curve stays readable and an
        // empty one prints just 0.
        for (Size i = 0; i < std::min<Size>(3, periods_.size()); ++i)
            out << ", " << periods_[i];
        out << std::endl;
        out << "data_ : " << data_.size();
        for (Size i = 0; i < std::min<Size>(3, data_.size()); ++i)
            out << ", " << data_[i];
        out << std::endl;
        out << "interpolator1DType : ";
        printKind(out, interpolator1DType_, Interpolator1D::BackwardFlat,
                  Interpolator1D::MonotonicLogParabolic);
        out << std::endl << "extrapolator1DType : ";
        printKind(out, extrapolator1DType_, Extrapolator1D::FlatForward, Extrapolator1D::SmithWilson);
        out << std::endl;
        // QuantLib throws when an empty calendar is asked for its name, which would cut the dump
        // short; the day counter is handled likewise.
        out << "calendar : " << (calendar_.empty() ? std::string() : calendar_.name())
            << std::endl;
        out << "dayCounter : " << (dayCounter_.empty() ? std::string() : dayCounter_.name())
            << std::endl;
        out << "bdc : " << bdc_ << std::endl;
        out << "compounding : " << int(compounding_) << std::endl;
        out << "YieldCurveExt message : " << message << std::endl;
        out << std::endl;
    }

    // The last node's time itself still belongs to the inner curve. The extrapolation is fitted to
    // the inner curve, so a change to one without the other would leave them out of step at this
    // point.
    DiscountFactor YieldCurveExt::discountImpl(Time t) const {
        // a NaN time fails the comparison and goes to the extrapolation
        if (t <= max_time_)
            return this_yield_ts_->discount(t);
        return extrapolation_->discount(t);
    }

    // Returns a reference into periods_, valid only until that vector changes.
    const Period& YieldCurveExt::last_period() const {
        QL_REQUIRE(!periods_.empty(), "periods is empty");
        return periods_.back();
    }

    // Unlike nodeDate, this counts from base_date_ when one is set and falls back to the reference
    // date otherwise.
    Date YieldCurveExt::dateFromPeriod(const Period& p) const {
        const Date& from = base_date_ != Date() ? base_date_ : ref_date_;
        return calendar().advance(from, p, bdc_, false);
    }

    std::vector<Time> YieldCurveExt::nodeTimes() const {
        QL_REQUIRE(!periods_.empty(), "periods is empty");
        std::vector<Time> times;
        for (const auto& p : periods_)
            times.push_back(dayCounter().yearFraction(ref_date_, nodeDate(p)));
        return times;
    }

    // Fits e to the inner curve at the node times, with T the last of them. The casts rely on
    // type() naming the object's real class; a mismatch throws std::bad_cast. The forward-flat
    // case asks for a forward just past T, so the inner curve must allow extrapolation, which
    // rebuild enables beforehand.
    void YieldCurveExt::calibrate(Extrapolation& e, const YieldTermStructure& inner,
                                  const std::vector<Time>& times) const {
        const Time T = times.back();
        switch (e.type()) {
          case Extrapolator1D::FlatForward: {
            /* the inner curve's instantaneous forward at T. Forward-flat zero
               rates jump at T, and QuantLib's forward at a single time is a
               difference centred on it: that kind takes the forward the inner
               curve continues with beyond T instead. */
            const Rate forward =
                interpolator1DType_ == Interpolator1D::ForwardFlat ?
                    inner.forwardRate(T, T + 1.0e-4, Continuous, Annual).rate() :
                    inner.forwardRate(T, T, Continuous, Annual).rate();
            dynamic_cast<FlatForwardExtrapolation&>(e).initialize(T, inner.discount(T), forward);
            break;
          }
          // Carries the continuous zero rate at T onward, so only that one number is needed.
          case Extrapolator1D::FlatSpot:
            dynamic_cast<FlatSpotExtrapolation&>(e).initialize(
                inner.zeroRate(T, Continuous, Annual).rate());
            break;
          case Extrapolator1D::SmithWilson: {
            // the first node lies at the reference date and is left out
            Array nodes(times.size() - 1), dfs(times.size() - 1);
            for (Size i = 1; i < times.size(); ++i) {
                nodes[i - 1] = times[i];
                dfs[i - 1] = inner.discount(times[i]);
            }
            dynamic_cast<SmithWilsonExtrapolation&>(e).initialize(nodes, dfs);
            break;
          }
          default:
            QL_FAIL("unknown extrapolation : " << e.type());
        }
    }

    // Works on a clone, so the caller's object is left alone, and installs it only after
    // calibration, so a failure keeps the former one. extrapolator1DType_ does not change:
    // set_data keeps the extrapolation installed here, while build_this_yield_ts returns to the
    // stored kind with its default parameters.
    void YieldCurveExt::set_extrapolation(const boost::shared_ptr<Extrapolation>& e) {
        const std::vector<Time> times = nodeTimes();
        boost::shared_ptr<Extrapolation> own = e->clone();
        calibrate(*own, *this_yield_ts_, times);
        extrapolation_ = own;
    }

    // Tests the curve's stored kind, not the installed object, and then fits a new extrapolation
    // with the given alpha and ufr to the existing inner curve.
    void YieldCurveExt::set_smithwilson_parameter(Real alpha, Real ufr) {
        QL_REQUIRE(extrapolator1DType_ == Extrapolator1D::SmithWilson,
                   "curve's extrapolation trait must be smithwilson");
        set_extrapolation(boost::make_shared<SmithWilsonExtrapolation>(alpha, ufr));
    }

    namespace {
        const SmithWilsonExtrapolation& smithWilson(const boost::shared_ptr<Extrapolation>& e) {
            // The cast also yields null for an empty pointer, so a curve with no extrapolation yet
            // gets the same message.
            const auto* sw = dynamic_cast<const SmithWilsonExtrapolation*>(e.get());
            QL_REQUIRE(sw != nullptr, "curve's extrapolation trait must be smithwilson");
            return *sw;
        }
    }

    Real YieldCurveExt::smithwilson_alpha() const { return smithWilson(extrapolation_).alpha(); }

    Real YieldCurveExt::smithwilson_ufr() const { return smithWilson(extrapolation_).ufr(); }

    // Clears the stored inputs. With no periods left, last_period, nodeTimes and makeInner refuse
    // to work until nodes are set again.
    void YieldCurveExt::initialize() {
        ref_date_ = Date();
        periods_.clear();
        data_.clear();
        interpolator1DType_ = Interpolator1D::Linear;
        familyname_ = "DEFAULT";
    }

    // Replaces the node values while the tenors stay, so max_time_ need not be fixed again. The
    // size must match the stored data, including a 0D node added by setNodes: a curve given as 3M
    // and 6M expects three values here.
    void YieldCurveExt::set_data(const std::vector<Real>& data) {
        QL_REQUIRE(data.size() == data_.size(), "data size is not same");
        // rebuild reads data_, so the new values must be in place before it runs. On failure the
        // old ones are swapped back, and as rebuild has then replaced nothing, the curve is as it
        // was.
        std::vector<Real> previous = data_;
        data_ = data;
        try {
            // the installed extrapolation, with its parameters, is fitted anew
            rebuild(givenDates_, extrapolation_);
        } catch (...) {
            data_.swap(previous);
            throw;
        }
    }

    // Makes the inner curve and a matching extrapolation from the curve's nodes without changing
    // the curve. The extrapolation comes back unfitted, and rebuild calibrates it. The refusal
    // text is only spliced into the error messages.
    std::pair<boost::shared_ptr<YieldTermStructure>, boost::shared_ptr<Extrapolation>>
    YieldCurveExt::makeInner(const YieldCurveExt& curve, const std::vector<Date>& givenDates,
                             const std::string& refusal) {
        QL_REQUIRE(!curve.periods_.empty(), "periods is empty");
        const Calendar calendar = curve.calendar();
        const DayCounter dayCounter = curve.dayCounter();

        std::vector<Date> dates = givenDates;
        // Given dates take the place of the rolled periods entirely; there must then be one for
        // each value.
        if (dates.empty()) {
            for (Size i = 0; i < curve.periods_.size(); ++i) {
                // a zero first tenor keeps the node on a holiday reference date
                const bool keepRef = i == 0 && curve.periods_[0] == Period() &&
                                     !calendar.isBusinessDay(curve.ref_date_);
                dates.push_back(keepRef ? curve.ref_date_ : curve.nodeDate(curve.periods_[i]));
            }
        }

        boost::shared_ptr<Extrapolation> extrapolation;
        switch (curve.extrapolator1DType_) {
          case Extrapolator1D::SmithWilson:
            // The arguments are alpha and ufr, in that order. These defaults hold until
            // set_smithwilson_parameter installs others.
            extrapolation = boost::make_shared<SmithWilsonExtrapolation>(0.14, 0.042);
            break;
          case Extrapolator1D::FlatSpot:
            extrapolation = boost::make_shared<FlatSpotExtrapolation>();
            break;
          case Extrapolator1D::FlatForward:
            extrapolation = boost::make_shared<FlatForwardExtrapolation>();
            break;
          default:
            QL_FAIL("unknown extrapolation : " << curve.extrapolator1DType_);
        }

        std::vector<Rate> rates = curve.data_;
        // The inner curve interpolates zero rates, so discount factors are converted first and
        // forward or swap rates are refused. Zero rates pass through as they are.
        switch (curve.curveType_) {
          case ForwardRates:
            QL_FAIL("zero or discount only" << refusal << "(forward) : " << int(ForwardRates)
                                            << ", data[0] : " << rates.front());
          case SwapRates:
            QL_FAIL("zero or discount only" << refusal << "(swap) : " << int(SwapRates)
                                            << ", data[0] : " << rates.front());
          case DiscountFactors:
            rates = continuousZeroRates(rates, dates, curve.ref_date_, dayCounter);
            break;
          default:
            break;
        }

        // withInterpolator calls the lambda with the interpolator object for the chosen kind. Each
        // kind gives a different curve class, so the lambda states the common base pointer as its
        // return type. The rates are read as continuous here, whatever compounding_ holds.
        auto inner = withInterpolator(
            curve.interpolator1DType_,
            [&](const auto& interpolator) -> boost::shared_ptr<YieldTermStructure> {
                using I = std::decay_t<decltype(interpolator)>;
                return boost::make_shared<InterpolatedZeroCurve<I>>(
                    dates, rates, dayCounter, calendar, interpolator, Continuous, Annual);
            });
        return {inner, extrapolation};
    }

    // Turns each discount factor into -log(df) / t, with t counted from refDate. Factors 0.97,
    // 0.97 and 0.95 at times 0, 1 and 2 give 0.03046, 0.03046 and 0.02565: the value at time 0
    // must be positive but is otherwise ignored.
    std::vector<Rate> YieldCurveExt::continuousZeroRates(const std::vector<Real>& dfs,
                                                         const std::vector<Date>& dates,
                                                         const Date& refDate,
                                                         const DayCounter& dayCounter) {
        QL_REQUIRE(dfs.size() == dates.size(),
                   "node dates and discount factors differ in number: " << dates.size()
                       << " dates, " << dfs.size() << " discount factors");
        std::vector<Rate> rates(dfs.size());
        bool found = false;
        // Stays zero if no node lies after the reference date, and every rate is then zero.
        Rate first = 0.0;
        for (Size i = 0; i < dfs.size(); ++i) {
            const Time t = dayCounter.yearFraction(refDate, dates[i]);
            QL_REQUIRE(dfs[i] > 0.0, "discount factor at node " << i << " ("
                                         << io::iso_date(dates[i])
                                         << ") must be positive: " << dfs[i]);
            // A node at or before the reference date would divide by zero or a negative time, so
            // it is marked with QuantLib's null value and filled in below.
            rates[i] = t > 0.0 ? -std::log(dfs[i]) / t : Null<Rate>();
            if (!found && t > 0.0) {
                first = rates[i];
                found = true;
            }
        }
        // nodes at the reference date take the rate of the first later node
        for (auto& r : rates)
            if (r == Null<Rate>())
                r = first;
        return rates;
    }

    // Builds from scratch: passing no extrapolation to keep gives the curve the default one of its
    // kind.
    void YieldCurveExt::build_this_yield_ts(const std::vector<Date>& dates) {
        rebuild(dates, boost::shared_ptr<Extrapolation>());
    }

    // Builds and calibrates in local variables and assigns the members last, so an exception
    // leaves the previous curve usable. set_data passes givenDates_ and extrapolation_ themselves
    // as arguments, another reason to read both fully before assigning.
    void YieldCurveExt::rebuild(const std::vector<Date>& dates,
                                const boost::shared_ptr<Extrapolation>& kept) {
        auto built = makeInner(*this, dates, " ");
        built.first->enableExtrapolation();
        // The kept extrapolation is cloned because calibration alters it, and the installed one
        // must survive a failure.
        const boost::shared_ptr<Extrapolation> extrapolation = kept ? kept->clone() : built.second;
        calibrate(*extrapolation, *built.first, nodeTimes());
        this_yield_ts_ = built.first;
        extrapolation_ = extrapolation;
        // Remembered so that set_data rebuilds on the same dates; an empty list means rolling the
        // periods again.
        givenDates_ = dates;
    }

    // Returns the plain inner curve without extrapolation enabled, so QuantLib refuses times past
    // its last node unless the caller enables it.
    boost::shared_ptr<YieldTermStructure>
    YieldCurveExt::_build_yield_curve(const YieldCurveExt& curve, const std::vector<Date>& dates) {
        return makeInner(curve, dates, "").first;
    }

    boost::shared_ptr<YieldTermStructure> YieldCurveExt::build_yield_curve(const YieldCurveExt& curve) {
        return _build_yield_curve(curve, {});
    }

    // Writes the stored inputs, not the interpolated curve. The "rate" entry holds the raw node
    // value, which for a discount curve is a discount factor, and a 0D node added by setNodes is
    // written too.
    Json::Value YieldCurveExt::json() const {
        Json::Value result;
        result["interpolation"] = int(interpolator1DType_);
        Json::Value values;
        for (Size i = 0; i < periods_.size(); ++i) {
            Json::Value node;
            node["tenor"] = PeriodParserExt::parsePeriodToStr(periods_[i]);
            node["date_serial"] = Json::Int64(nodeDate(periods_[i]).serialNumber());
            node["rate"] = data_[i];
            values.append(node);
        }
        result["values"] = values;
        // A null reference date is written as 0.
        result["ref_date_serial"] =
            Json::Int64(ref_date_ == Date() ? 0 : ref_date_.serialNumber());
        result["daycounter"] = dayCounter().name();
        result["calendar"] = calendar().name();
        result["businessdayconvention"] = BusinessDayConvParser::to_string(bdc_);
        result["family"] = familyname_;
        return result;
    }

    // Needs no interpolation: QuantLib's FlatForward serves as the inner curve, with the rate read
    // under the given compounding at annual frequency.
    FlatYieldCurveExt::FlatYieldCurveExt(const Date& refDate, Rate rate, Calendar calendar,
                                         DayCounter dayCounter, BusinessDayConvention bdc,
                                         Compounding compounding)
    : YieldCurveExt(refDate) {
        setConventions(calendar, dayCounter, bdc, compounding);
        // The two nodes mainly set the range, with max_time_ at about 150 years. QuantLib dates
        // end in 2199, so the reference date must lie before 2050.
        periods_ = {Period(1, Days), Period(150, Years)};
        data_ = {rate, rate};
        fixMaxTime();
        this_yield_ts_ =
            boost::make_shared<FlatForward>(refDate, rate, dayCounter, compounding, Annual);
        // Must follow the assignment of this_yield_ts_, since the extrapolation is calibrated on
        // it.
        set_extrapolation(boost::make_shared<FlatForwardExtrapolation>());
        enableExtrapolation();
    }

    ZeroYieldCurveExt::ZeroYieldCurveExt(const Date& refDate, std::vector<std::string> tenors,
                                         std::vector<Real> zeroRates,
                                         Interpolator1D::Type interpolator1DType,
                                         Extrapolator1D::Type extrapolator1DType,
                                         const std::string& familyname)
    : YieldCurveExt(refDate, ZeroRates, std::move(tenors), std::move(zeroRates),
                    interpolator1DType, extrapolator1DType, familyname) {}

    ZeroYieldCurveExt::ZeroYieldCurveExt(const Date& refDate, std::vector<Period> periods,
                                         std::vector<Real> zeroRates,
                                         Interpolator1D::Type interpolator1DType,
                                         Extrapolator1D::Type extrapolator1DType,
                                         const std::string& familyname)
    : YieldCurveExt(refDate, ZeroRates, std::move(periods), std::move(zeroRates),
                    interpolator1DType, extrapolator1DType, familyname) {}

    // Takes the route with explicit conventions, where the family name is stored as "custom" and a
    // failed build prints its input.
    ZeroYieldCurveExt::ZeroYieldCurveExt(const Date& refDate, std::vector<std::string> tenors,
                                         std::vector<Real> zeroRates,
                                         Interpolator1D::Type interpolator1DType,
                                         Extrapolator1D::Type extrapolator1DType,
                                         Calendar calendar, DayCounter dayCounter,
                                         BusinessDayConvention bdc, Compounding compounding)
    : YieldCurveExt(refDate, ZeroRates, std::move(tenors), std::move(zeroRates),
                    interpolator1DType, extrapolator1DType, std::move(calendar),
                    std::move(dayCounter), bdc, compounding) {}

    // The values are discount factors seen from refDate and must all be positive; makeInner
    // converts them to continuous zero rates.
    DiscountFactorCurveExt::DiscountFactorCurveExt(const Date& refDate,
                                                   std::vector<std::string> tenors,
                                                   std::vector<Real> discountFactors,
                                                   Interpolator1D::Type interpolator1DType,
                                                   Extrapolator1D::Type extrapolator1DType,
                                                   const std::string& familyname)
    : YieldCurveExt(refDate, DiscountFactors, std::move(tenors), std::move(discountFactors),
                    interpolator1DType, extrapolator1DType, familyname) {}

    BootstrapYieldCurveExt::BootstrapYieldCurveExt(const Date& refDate,
                                                   std::vector<std::string> tenors,
                                                   std::vector<Real> data,
                                                   std::vector<MarketCurveRate::Type> rateTypes,
                                                   Interpolator1D::Type interpolator1DType,
                                                   Extrapolator1D::Type extrapolator1DType,
                                                   const std::string& familyname)
    : YieldCurveExt(refDate, SwapRates, std::move(tenors), std::move(data), interpolator1DType,
                    extrapolator1DType, familyname) {
        rateTypes_ = std::move(rateTypes);
    }

    // Takes nodes whose dates are already worked out and bypasses setNodes, so the periods must
    // begin with the 0D node themselves. The inner curve uses the dates, while max_time_ and the
    // calibration times come from rolling the periods with the family's conventions, so the two
    // must agree.
    BootstrapYieldCurveCCPExt::BootstrapYieldCurveCCPExt(
        const Date& refDate, std::vector<Period> periods, const std::vector<Date>& dates,
        std::vector<Real> zeroRates, std::vector<MarketCurveRate::Type> rateTypes,
        Interpolator1D::Type interpolator1DType, Extrapolator1D::Type extrapolator1DType,
        const std::string& familyname)
    : YieldCurveExt(refDate) {
        // the stored inputs pair each tenor with its value
        QL_REQUIRE(periods.size() == zeroRates.size(), "periods size is not same data size");
        base_date_ = refDate;
        rateTypes_ = std::move(rateTypes);
        periods_ = std::move(periods);
        data_ = std::move(zeroRates);
        interpolator1DType_ = interpolator1DType;
        extrapolator1DType_ = extrapolator1DType;
        familyname_ = familyname;
        setFamilyConventions(familyname);
        // Must come after setFamilyConventions, which would overwrite it with the family's
        // compounding; the zero rates given here are continuous.
        compounding_ = Continuous;
        fixMaxTime();
        build_this_yield_ts(dates);
    }

}
