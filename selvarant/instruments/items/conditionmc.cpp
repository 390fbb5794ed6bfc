/*
 * Decides boolean conditions, either on a positioned scenario path or from history at a date.
 * Lists of conditions and a condition repeated over dates share one scheme: a deciding outcome
 * ends the search as soon as it is seen, and its opposite is returned when it never appears. The
 * condition over dates must be bound before it is checked on a path, because setLocation settles
 * the historical dates and places the others on the grid. The comparison operators build condition
 * objects from payoffs and numbers and evaluate nothing themselves.
 */
#include <selvarant/instruments/items/conditionmc.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <boost/make_shared.hpp>
#include <cmath>

namespace QuantLib {

    namespace {

        // the machine epsilon of a double, as an absolute tolerance
        const Real tolerance = 2.220446049250313e-16;

        // A NaN on either side makes each of the six relations false, notEqual included. Two
        // opposite relations can therefore both fail.
        bool lessThan(Real a, Real b) { return a < b; }
        bool lessThanEqual(Real a, Real b) { return a <= b; }
        // The tolerance is absolute, so its effect depends on size. Near 0 it absorbs rounding,
        // and 0 equals 1e-17; from 1 upwards neighbouring doubles are at least that far apart, so
        // only identical values are equal.
        bool equal(Real a, Real b) { return std::fabs(a - b) < tolerance; }
        bool notEqual(Real a, Real b) { return std::fabs(a - b) > tolerance; }
        bool greaterThan(Real a, Real b) { return a > b; }
        bool greaterThanEqual(Real a, Real b) { return a >= b; }

    }

    // The functions need the QuantLib:: prefix, because inside these initialisers the bare name
    // would find the static member of Relation being defined.
    const Relation Relation::lessThan = {"<", &QuantLib::lessThan};
    const Relation Relation::lessThanEqual = {"<=", &QuantLib::lessThanEqual};
    const Relation Relation::equal = {"=", &QuantLib::equal};
    const Relation Relation::notEqual = {"!=", &QuantLib::notEqual};
    const Relation Relation::greaterThan = {">", &QuantLib::greaterThan};
    const Relation Relation::greaterThanEqual = {">=", &QuantLib::greaterThanEqual};

    // The deciding flag is the outcome that settles the whole list. With false the list is an AND,
    // as one failure is enough; with true it is an OR, as one success is enough.
    ConditionListMC::ConditionListMC(const std::vector<boost::shared_ptr<ConditionMC>>& conditions, bool deciding,
                                     const char* separator)
    : conditions_(conditions), deciding_(deciding), separator_(separator) {
        QL_REQUIRE(conditions_.size() >= 2, "at least 2 conditions is required");
        // Checked here with its index, so that a null entry is reported at construction and not
        // when the list is first bound or read.
        for (Size i = 0; i < conditions_.size(); ++i)
            QL_REQUIRE(conditions_[i], "condition[" << i << "] is null");
        nestOverEach(conditions_);
    }

    ConditionListMC::ConditionListMC(const boost::shared_ptr<ConditionMC>& condition1,
                                     const boost::shared_ptr<ConditionMC>& condition2, bool deciding,
                                     const char* separator)
    : conditions_{condition1, condition2}, deciding_(deciding), separator_(separator) {
        nestOverEach(conditions_);
    }

    void ConditionListMC::setLocation(const LocationHelper& location) const {
        for (const auto& c : conditions_)
            c->setLocation(location);
    }

    std::vector<std::string> ConditionListMC::index_names() const {
        return mergedNames(conditions_.begin(), conditions_.end(), &PathCalculatableMC::index_names);
    }

    std::vector<std::string> ConditionListMC::model_names() const {
        return mergedNames(conditions_.begin(), conditions_.end(), &PathCalculatableMC::model_names);
    }

    // Asks for every condition's fixings, although checkAt may stop early, since which conditions
    // it will reach is not known beforehand. If one lacks its fixing on the evaluation date, the
    // whole list is read from the path that day.
    bool ConditionListMC::inHistory(const Date& date) const {
        return allInHistory(conditions_.begin(), conditions_.end(), date);
    }

    // Conditions A, B and C with separator "&" give "A&B&C". No brackets are added, so the nesting
    // of lists does not show in the name.
    std::string ConditionListMC::name() const {
        std::string result;
        for (Size i = 0; i < conditions_.size(); ++i)
            result += (i == 0 ? "" : separator_) + conditions_[i]->name();
        return result;
    }

    template <class Position>
    bool ConditionListMC::checkAt(const Position& at) const {
        // Conditions after the deciding one are not evaluated and keep the outcome of an earlier
        // check. With deciding false and outcomes true, false, true, the second ends the search
        // with false and the third is not asked.
        for (const auto& c : conditions_)
            if (c->check(at) == deciding_)
                return store(deciding_);
        // No condition gave the deciding outcome, so the result is its opposite: an AND in which
        // nothing failed is true, an OR in which nothing held is false.
        return store(!deciding_);
    }

    bool ConditionListMC::check(const ScenarioPath& path) const { return checkAt(path); }

    bool ConditionListMC::check(const Date& date) const { return checkAt(date); }

    XORConditionMC::XORConditionMC(const boost::shared_ptr<ConditionMC>& condition1,
                                   const boost::shared_ptr<ConditionMC>& condition2)
    : BinaryConditionMC<ConditionMC>(condition1, condition2) {
        QL_REQUIRE(first_, "first condition is null");
        QL_REQUIRE(second_, "second condition is null");
    }

    NOTConditionMC::NOTConditionMC(const boost::shared_ptr<ConditionMC>& condition)
    : UnaryConditionMC<ConditionMC>(condition) {
        QL_REQUIRE(item_, "condition is null");
    }

    // an infinite bound leaves that side open
    RangeConditionMC::RangeConditionMC(const boost::shared_ptr<PayoffMC>& payoff, Real low, Real high)
    : UnaryConditionMC<PayoffMC>(payoff), low_(requireNumber(low, "a")), high_(requireNumber(high, "b")) {
        QL_REQUIRE(item_, "payoffMC is null");
    }

    // std::to_string prints six decimals, so a bound of 0.05 reads "0.050000" and one of 1e-7
    // reads "0.000000". Ranges that differ only beyond the sixth decimal get the same name.
    std::string RangeConditionMC::name() const {
        return item_->name() + " in [" + std::to_string(low_) + "," + std::to_string(high_) + "]";
    }

    std::string RelationalConditionMC::name() const {
        // Taken in its own statement so that the first name is built before the second; the
        // operands of + have no set order.
        const std::string a = first_->name();
        return a + relation_.symbol + second_->name();
    }

    // Keeps the order in which the relation was written: the constant 3 first with "<" and an item
    // named S gives "3.000000<S".
    std::string PayoffConstantRelationMC::name() const {
        return constantFirst_ ? std::to_string(constant_) + relation_.symbol + item_->name()
                              : item_->name() + relation_.symbol + std::to_string(constant_);
    }

    // These operators take over from comparing the pointers themselves. An ordering of payoff
    // pointers by address has to go through get().
    boost::shared_ptr<ConditionMC> operator<(const boost::shared_ptr<PayoffMC>& a, const boost::shared_ptr<PayoffMC>& b) {
        return boost::make_shared<LessThanConditionMC>(a, b);
    }
    boost::shared_ptr<ConditionMC> operator<=(const boost::shared_ptr<PayoffMC>& a, const boost::shared_ptr<PayoffMC>& b) {
        return boost::make_shared<LessThanEqualConditionMC>(a, b);
    }
    // Does not test whether two pointers are the same. The returned condition is a non-null
    // pointer, so "if (a == b)" on two payoffs is true whatever they are; compare a.get() with
    // b.get() for identity.
    boost::shared_ptr<ConditionMC> operator==(const boost::shared_ptr<PayoffMC>& a, const boost::shared_ptr<PayoffMC>& b) {
        return boost::make_shared<EqualConditionMC>(a, b);
    }
    boost::shared_ptr<ConditionMC> operator!=(const boost::shared_ptr<PayoffMC>& a, const boost::shared_ptr<PayoffMC>& b) {
        return boost::make_shared<NotEqualConditionMC>(a, b);
    }
    boost::shared_ptr<ConditionMC> operator>(const boost::shared_ptr<PayoffMC>& a, const boost::shared_ptr<PayoffMC>& b) {
        return boost::make_shared<GreaterThanConditionMC>(a, b);
    }
    boost::shared_ptr<ConditionMC> operator>=(const boost::shared_ptr<PayoffMC>& a, const boost::shared_ptr<PayoffMC>& b) {
        return boost::make_shared<GreaterThanEqualConditionMC>(a, b);
    }
    boost::shared_ptr<ConditionMC> operator<(const boost::shared_ptr<PayoffMC>& a, Real v) {
        return boost::make_shared<LessThanConstConditionMC>(a, v);
    }
    boost::shared_ptr<ConditionMC> operator<=(const boost::shared_ptr<PayoffMC>& a, Real v) {
        return boost::make_shared<LessThanEqualConstConditionMC>(a, v);
    }
    boost::shared_ptr<ConditionMC> operator==(const boost::shared_ptr<PayoffMC>& a, Real v) {
        return boost::make_shared<EqualConstConditionMC>(a, v);
    }
    boost::shared_ptr<ConditionMC> operator!=(const boost::shared_ptr<PayoffMC>& a, Real v) {
        return boost::make_shared<NotEqualConstConditionMC>(a, v);
    }
    boost::shared_ptr<ConditionMC> operator>(const boost::shared_ptr<PayoffMC>& a, Real v) {
        return boost::make_shared<GreaterThanConstConditionMC>(a, v);
    }
    boost::shared_ptr<ConditionMC> operator>=(const boost::shared_ptr<PayoffMC>& a, Real v) {
        return boost::make_shared<GreaterThanEqualConstConditionMC>(a, v);
    }
    // With the number on the left a separate type is built and the operands are not swapped, so 3
    // < S stays "3 < S" and does not become "S > 3".
    boost::shared_ptr<ConditionMC> operator<(Real v, const boost::shared_ptr<PayoffMC>& b) {
        return boost::make_shared<LessThanReverseConstConditionMC>(v, b);
    }
    boost::shared_ptr<ConditionMC> operator<=(Real v, const boost::shared_ptr<PayoffMC>& b) {
        return boost::make_shared<LessThanEqualReverseConstConditionMC>(v, b);
    }
    boost::shared_ptr<ConditionMC> operator==(Real v, const boost::shared_ptr<PayoffMC>& b) {
        return boost::make_shared<EqualReverseConstConditionMC>(v, b);
    }
    boost::shared_ptr<ConditionMC> operator!=(Real v, const boost::shared_ptr<PayoffMC>& b) {
        return boost::make_shared<NotEqualReverseConstConditionMC>(v, b);
    }
    boost::shared_ptr<ConditionMC> operator>(Real v, const boost::shared_ptr<PayoffMC>& b) {
        return boost::make_shared<GreaterThanReverseConstConditionMC>(v, b);
    }
    boost::shared_ptr<ConditionMC> operator>=(Real v, const boost::shared_ptr<PayoffMC>& b) {
        return boost::make_shared<GreaterThanEqualReverseConstConditionMC>(v, b);
    }

    // With deciding true the condition has to hold on one of the dates, with false on all of them.
    // The checks in the body read the members, since the dates argument has been moved from by
    // then.
    DatesConditionMC::DatesConditionMC(const boost::shared_ptr<ConditionMC>& condition, std::vector<Date> dates,
                                       bool deciding, std::string prefix)
    : condition_(condition), dates_(std::move(dates)), deciding_(deciding), prefix_(std::move(prefix)) {
        QL_REQUIRE(!dates_.empty(), "dates is empty");
        QL_REQUIRE(condition_, "condition is null");
        nestOver(condition_);
    }

    // Evaluates the historical dates once per binding, as their outcomes are the same on every
    // scenario. A fixing or an evaluation date changed later is not seen until the next
    // setLocation.
    void DatesConditionMC::splitOn() const {
        pastDates_.clear();
        for (const Date& d : dates_)
            if (condition_->readFromHistory(d))
                pastDates_.push_back(d);
        // The opposite of deciding stands for "not settled by history", also when there is no past
        // date. With deciding true and past outcomes false, true, the flag ends as true and check
        // on a path returns at once.
        history_ = !deciding_;
        for (const Date& d : pastDates_)
            if (condition_->check(d) == deciding_) {
                history_ = deciding_;
                break;
            }
    }

    std::string DatesConditionMC::name() const { return prefix_ + "(" + condition_->name() + ")"; }

    void DatesConditionMC::setLocation(const LocationHelper& location) const {
        // the history and the path split at one evaluation date, as it stands when the read starts
        condition_->setLocation(location);
        // Needs the condition bound first: whether a date on the evaluation day is history depends
        // on inHistory, and an expression knows its items only once bound.
        splitOn();
        // Without this a second binding would add to the placements of the previous grid.
        placements_.clear();
        // Takes the dates splitOn left out, so each date is read either from history or from the
        // path. One that lies before the grid's first node makes observationOn throw.
        for (const Date& d : dates_)
            if (!condition_->readFromHistory(d))
                placements_.push_back(observationOn(d, location.grid()));
    }

    bool DatesConditionMC::check(const ScenarioPath& path) const {
        // History has settled the outcome, so the path is neither moved nor copied, and the
        // position of the read does not matter.
        if (history_ == deciding_)
            return store(deciding_);
        // Taken before the loop moves the path, so that each date is compared with the caller's
        // position and not with the date visited just before.
        const Time read = path.current_time;
        // Past dates count as observed: splitOn has checked them, and none gave the deciding
        // outcome if this line is reached.
        bool observed = !pastDates_.empty();
        const ScenarioPathRestorer restorer(path, saved_);
        // With placements at 0.5, 1.0 and 1.5 and a read at 1.0, the first two are checked and the
        // third is skipped. The loop goes on after a skip, so it does not rely on the dates being
        // sorted.
        for (const auto& placement : placements_)
            if (observedBy(placement.time, read)) {
                observed = true;
                path.set_current_underlyings_interp(placement);
                if (condition_->check(path) == deciding_)
                    return store(deciding_);
            }
        // nothing observed, the path has not moved
        QL_REQUIRE(observed, readBeforeObserving(name(), path.position(), "first date", firstDate()));
        return store(!deciding_);
    }

    // Works from the dates themselves and not from the split made at binding, as a historical read
    // may lie before some of the past dates.
    bool DatesConditionMC::check(const Date& date) const {
        QL_REQUIRE(readFromHistory(date), "date must be earlier than evaluationDate, or on it where the history "
                                          "holds that day: "
                                              << io::iso_date(date) << " on "
                                              << io::iso_date(payoffEvaluationDate()));
        // Without a date at or before the read the loop below would check nothing, and the
        // opposite of deciding would be returned as if it had been observed.
        QL_REQUIRE(firstDate() <= date, readBeforeObserving(name(), readOn(date), "first date", firstDate()));
        for (const Date& d : dates_)
            if (d <= date && condition_->check(d) == deciding_)
                return store(deciding_);
        return store(!deciding_);
    }

}
