/*
 Conditions: logical combinations, ranges and constants; relations
 between payoffs and numbers (with the free operators that build them);
 and conditions observed over a set of dates. Every check stores its
 outcome as the condition's last check.
*/

#ifndef selvarant_conditionmc_hpp
#define selvarant_conditionmc_hpp

#include <selvarant/instruments/items/commons.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <boost/shared_ptr.hpp>
#include <algorithm>
#include <iterator>
#include <utility>

namespace QuantLib {

    //! a list of conditions checked in order, stopping at the first giving the deciding outcome
    class ConditionListMC : public ConditionMC {
      public:
        void setLocation(const LocationHelper& location) const override;
        bool inHistory(const Date& date) const override;
        std::vector<std::string> index_names() const override;
        std::vector<std::string> model_names() const override;
        std::string name() const override;
        bool check(const ScenarioPath& path) const override;
        bool check(const Date& date) const override;

      protected:
        //! checks the list: at least two entries, none empty
        ConditionListMC(const std::vector<boost::shared_ptr<ConditionMC>>& conditions, bool deciding,
                        const char* separator);
        //! takes the two as they are
        ConditionListMC(const boost::shared_ptr<ConditionMC>& condition1,
                        const boost::shared_ptr<ConditionMC>& condition2, bool deciding, const char* separator);

      private:
        template <class Position>
        bool checkAt(const Position& at) const;
        std::vector<boost::shared_ptr<ConditionMC>> conditions_;
        bool deciding_;
        const char* separator_;
    };

    class ANDConditionMC : public ConditionListMC {
      public:
        explicit ANDConditionMC(const std::vector<boost::shared_ptr<ConditionMC>>& conditions)
        : ConditionListMC(conditions, false, " && ") {}
        ANDConditionMC(const boost::shared_ptr<ConditionMC>& condition1, const boost::shared_ptr<ConditionMC>& condition2)
        : ConditionListMC(condition1, condition2, false, " && ") {}
    };

    class ORConditionMC : public ConditionListMC {
      public:
        explicit ORConditionMC(const std::vector<boost::shared_ptr<ConditionMC>>& conditions)
        : ConditionListMC(conditions, true, " || ") {}
        ORConditionMC(const boost::shared_ptr<ConditionMC>& condition1, const boost::shared_ptr<ConditionMC>& condition2)
        : ConditionListMC(condition1, condition2, true, " || ") {}
    };

    //! a condition on one item's value: a payoff's number or a condition's outcome
    template <class Item>
    class UnaryConditionMC : public ConditionMC {
      public:
        void setLocation(const LocationHelper& location) const override { item_->setLocation(location); }
        bool inHistory(const Date& date) const override { return item_->inHistory(date); }
        std::vector<std::string> index_names() const override { return item_->index_names(); }
        std::vector<std::string> model_names() const override { return item_->model_names(); }
        bool check(const ScenarioPath& path) const override { return store(holds(detail::valueOf(*item_, path))); }
        bool check(const Date& date) const override { return store(holds(detail::valueOf(*item_, date))); }

      protected:
        typedef decltype(detail::valueOf(std::declval<const Item&>(), Date())) value_type;
        explicit UnaryConditionMC(const boost::shared_ptr<Item>& item) : item_(item) { nestOver(item_); }
        virtual bool holds(value_type value) const = 0;
        boost::shared_ptr<Item> item_;
    };

    //! a condition on two items' values, the first always evaluated before the second
    template <class Item>
    class BinaryConditionMC : public ConditionMC {
      public:
        void setLocation(const LocationHelper& location) const override {
            first_->setLocation(location);
            second_->setLocation(location);
        }
        bool inHistory(const Date& date) const override { return first_->inHistory(date) && second_->inHistory(date); }
        std::vector<std::string> index_names() const override { return merged(&PathCalculatableMC::index_names); }
        std::vector<std::string> model_names() const override { return merged(&PathCalculatableMC::model_names); }
        bool check(const ScenarioPath& path) const override { return checkAt(path); }
        bool check(const Date& date) const override { return checkAt(date); }

      protected:
        typedef decltype(detail::valueOf(std::declval<const Item&>(), Date())) value_type;
        BinaryConditionMC(const boost::shared_ptr<Item>& first, const boost::shared_ptr<Item>& second)
        : first_(first), second_(second) {
            nestOver(first_);
            nestOver(second_);
        }
        virtual bool holds(value_type first, value_type second) const = 0;
        boost::shared_ptr<Item> first_, second_;

      private:
        std::vector<std::string> merged(NameList kind) const {
            // dereferenced, so an empty item fails here as everywhere else
            const PathCalculatableMC* items[] = {&*first_, &*second_};
            return mergedNames(std::begin(items), std::end(items), kind);
        }
        template <class Position>
        bool checkAt(const Position& at) const {
            const value_type a = detail::valueOf(*first_, at);
            return store(holds(a, detail::valueOf(*second_, at)));
        }
    };

    //! exactly one of two; both are always checked
    class XORConditionMC : public BinaryConditionMC<ConditionMC> {
      public:
        XORConditionMC(const boost::shared_ptr<ConditionMC>& condition1, const boost::shared_ptr<ConditionMC>& condition2);
        std::string name() const override { return first_->name() + " xor " + second_->name(); }

      private:
        bool holds(bool first, bool second) const override { return first != second; }
    };

    class NOTConditionMC : public UnaryConditionMC<ConditionMC> {
      public:
        explicit NOTConditionMC(const boost::shared_ptr<ConditionMC>& condition);
        std::string name() const override { return "!" + item_->name(); }

      private:
        bool holds(bool outcome) const override { return !outcome; }
    };

    //! low <= value <= high; NaN never holds
    class RangeConditionMC : public UnaryConditionMC<PayoffMC> {
      public:
        RangeConditionMC(const boost::shared_ptr<PayoffMC>& payoff, Real low, Real high);
        std::string name() const override;

      private:
        bool holds(Real v) const override { return v >= low_ && v <= high_; }
        Real low_, high_;
    };

    //! its value everywhere, which is also its last check from construction on
    class ConstConditionMC : public ConditionMC {
      public:
        explicit ConstConditionMC(bool value) : value_(value) { last_check_ = value; }
        void setLocation(const LocationHelper&) const override {}
        bool inHistory(const Date&) const override { return true; }
        std::vector<std::string> index_names() const override { return {}; }
        std::vector<std::string> model_names() const override { return {}; }
        std::string name() const override { return value_ ? "true" : "false"; }
        bool check(const ScenarioPath&) const override { return value_; }
        bool check(const Date&) const override { return value_; }

      private:
        bool value_;
    };

    //! how a relational condition compares its left and right sides
    struct Relation {
        const char* symbol;
        bool (*holds)(Real left, Real right);
        static const Relation lessThan, lessThanEqual, equal, notEqual, greaterThan, greaterThanEqual;
    };

    //! payoff against payoff; empty payoffs fail when first reached
    class RelationalConditionMC : public BinaryConditionMC<PayoffMC> {
      public:
        std::string name() const override;

      protected:
        RelationalConditionMC(const boost::shared_ptr<PayoffMC>& first, const boost::shared_ptr<PayoffMC>& second,
                              const Relation& relation)
        : BinaryConditionMC<PayoffMC>(first, second), relation_(relation) {}

      private:
        bool holds(Real first, Real second) const override { return relation_.holds(first, second); }
        const Relation& relation_;
    };

    //! a payoff on one side and a constant on the other
    class PayoffConstantRelationMC : public UnaryConditionMC<PayoffMC> {
      public:
        std::vector<std::string> index_names() const override { return sortedUnique(item_->index_names()); }
        std::vector<std::string> model_names() const override { return sortedUnique(item_->model_names()); }
        std::string name() const override;

      protected:
        //! an infinite constant compares as one; NaN, which compares with nothing, is refused
        PayoffConstantRelationMC(const boost::shared_ptr<PayoffMC>& payoff, Real constant, bool constantFirst,
                                 const Relation& relation)
        : UnaryConditionMC<PayoffMC>(payoff), constant_(requireNumber(constant, "v")), constantFirst_(constantFirst),
          relation_(relation) {}

      private:
        bool holds(Real value) const override {
            return constantFirst_ ? relation_.holds(constant_, value) : relation_.holds(value, constant_);
        }
        Real constant_;
        bool constantFirst_;
        const Relation& relation_;
    };

    //! payoff against constant
    class RelationalConstConditionMC : public PayoffConstantRelationMC {
      protected:
        RelationalConstConditionMC(const boost::shared_ptr<PayoffMC>& payoff, Real constant, const Relation& relation)
        : PayoffConstantRelationMC(payoff, constant, false, relation) {}
    };

    //! constant against payoff
    class RelationalReverseConstConditionMC : public PayoffConstantRelationMC {
      protected:
        RelationalReverseConstConditionMC(Real constant, const boost::shared_ptr<PayoffMC>& payoff,
                                          const Relation& relation)
        : PayoffConstantRelationMC(payoff, constant, true, relation) {}
    };


#define SELVARANT_RELATIONAL_CONDITIONS(Name, relation)                                               \
    class Name##ConditionMC : public RelationalConditionMC {                                          \
      public:                                                                                         \
        Name##ConditionMC(const boost::shared_ptr<PayoffMC>& first, const boost::shared_ptr<PayoffMC>& second)                     \
        : RelationalConditionMC(first, second, Relation::relation) {}                                 \
    };                                                                                                \
    class Name##ConstConditionMC : public RelationalConstConditionMC {                                \
      public:                                                                                         \
        Name##ConstConditionMC(const boost::shared_ptr<PayoffMC>& payoff, Real constant)                             \
        : RelationalConstConditionMC(payoff, constant, Relation::relation) {}                         \
    };                                                                                                \
    class Name##ReverseConstConditionMC : public RelationalReverseConstConditionMC {                  \
      public:                                                                                         \
        Name##ReverseConstConditionMC(Real constant, const boost::shared_ptr<PayoffMC>& payoff)                      \
        : RelationalReverseConstConditionMC(constant, payoff, Relation::relation) {}                  \
    };

    SELVARANT_RELATIONAL_CONDITIONS(LessThan, lessThan)
    SELVARANT_RELATIONAL_CONDITIONS(LessThanEqual, lessThanEqual)
    SELVARANT_RELATIONAL_CONDITIONS(Equal, equal)
    SELVARANT_RELATIONAL_CONDITIONS(NotEqual, notEqual)
    SELVARANT_RELATIONAL_CONDITIONS(GreaterThan, greaterThan)
    SELVARANT_RELATIONAL_CONDITIONS(GreaterThanEqual, greaterThanEqual)

#undef SELVARANT_RELATIONAL_CONDITIONS

    boost::shared_ptr<ConditionMC> operator<(const boost::shared_ptr<PayoffMC>& a, const boost::shared_ptr<PayoffMC>& b);
    boost::shared_ptr<ConditionMC> operator<=(const boost::shared_ptr<PayoffMC>& a, const boost::shared_ptr<PayoffMC>& b);
    boost::shared_ptr<ConditionMC> operator==(const boost::shared_ptr<PayoffMC>& a, const boost::shared_ptr<PayoffMC>& b);
    boost::shared_ptr<ConditionMC> operator!=(const boost::shared_ptr<PayoffMC>& a, const boost::shared_ptr<PayoffMC>& b);
    boost::shared_ptr<ConditionMC> operator>(const boost::shared_ptr<PayoffMC>& a, const boost::shared_ptr<PayoffMC>& b);
    boost::shared_ptr<ConditionMC> operator>=(const boost::shared_ptr<PayoffMC>& a, const boost::shared_ptr<PayoffMC>& b);
    boost::shared_ptr<ConditionMC> operator<(const boost::shared_ptr<PayoffMC>& a, Real v);
    boost::shared_ptr<ConditionMC> operator<=(const boost::shared_ptr<PayoffMC>& a, Real v);
    boost::shared_ptr<ConditionMC> operator==(const boost::shared_ptr<PayoffMC>& a, Real v);
    boost::shared_ptr<ConditionMC> operator!=(const boost::shared_ptr<PayoffMC>& a, Real v);
    boost::shared_ptr<ConditionMC> operator>(const boost::shared_ptr<PayoffMC>& a, Real v);
    boost::shared_ptr<ConditionMC> operator>=(const boost::shared_ptr<PayoffMC>& a, Real v);
    boost::shared_ptr<ConditionMC> operator<(Real v, const boost::shared_ptr<PayoffMC>& b);
    boost::shared_ptr<ConditionMC> operator<=(Real v, const boost::shared_ptr<PayoffMC>& b);
    boost::shared_ptr<ConditionMC> operator==(Real v, const boost::shared_ptr<PayoffMC>& b);
    boost::shared_ptr<ConditionMC> operator!=(Real v, const boost::shared_ptr<PayoffMC>& b);
    boost::shared_ptr<ConditionMC> operator>(Real v, const boost::shared_ptr<PayoffMC>& b);
    boost::shared_ptr<ConditionMC> operator>=(Real v, const boost::shared_ptr<PayoffMC>& b);

    /*! A condition over observation dates: those before the evaluation
        date, as it stands when the condition is bound, are history (and the
        evaluation date itself where the history holds it), checked then on
        the history as it then stands; the others
        are observed on the path, which a check leaves exactly as it found
        it. Checked at a position, it holds on all (AND) or any (OR) of the
        dates its time has reached (observedBy): a check fixed there sees no
        later node. Checked where it has observed no date, it refuses. */
    class DatesConditionMC : public ConditionMC {
      public:
        void setLocation(const LocationHelper& location) const override;
        bool inHistory(const Date& date) const override { return condition_->inHistory(date); }
        std::vector<std::string> index_names() const override { return condition_->index_names(); }
        std::vector<std::string> model_names() const override { return condition_->model_names(); }
        std::string name() const override;
        bool check(const ScenarioPath& path) const override;
        //! over the listed dates on or before a date read from history
        bool check(const Date& date) const override;
        //! the earliest date, which a check before it has not observed
        Date firstDate() const { return *std::min_element(dates_.begin(), dates_.end()); }

      protected:
        //! deciding: the outcome that stops the observation (false for AND, true for OR)
        DatesConditionMC(const boost::shared_ptr<ConditionMC>& condition, std::vector<Date> dates, bool deciding,
                         std::string prefix);

      private:
        //! the dates read from history (readFromHistory) and the outcome of their history
        void splitOn() const;
        boost::shared_ptr<ConditionMC> condition_;
        std::vector<Date> dates_;
        mutable std::vector<Date> pastDates_;
        bool deciding_;
        std::string prefix_;
        mutable bool history_ = false;
        mutable std::vector<LinearInterpolationHelper> placements_;
        //! where the path's position is kept while the dates are observed
        mutable std::vector<Real> saved_;
    };

    class ANDDatesConditionMC : public DatesConditionMC {
      public:
        ANDDatesConditionMC(const boost::shared_ptr<ConditionMC>& condition, std::vector<Date> dates)
        : DatesConditionMC(condition, std::move(dates), false, "ANDDates") {}
    };

    class ORDatesConditionMC : public DatesConditionMC {
      public:
        ORDatesConditionMC(const boost::shared_ptr<ConditionMC>& condition, std::vector<Date> dates)
        : DatesConditionMC(condition, std::move(dates), true, "ORDates") {}
    };

}

#endif
