/*
 Conditions: logical combinations, ranges and constants; relations
 between payoffs and numbers (with the free operators that build them);
 and conditions observed over a set of dates. Every check stores its
 outcome as the condition's last check.
*/

#ifndef selvarant_conditionmc_hpp
#define selvarant_conditionmc_hpp

#include <selvarant/instruments/items/commons.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    //! a list of conditions checked in order, stopping at the first giving the deciding outcome
    class ConditionListMC : public ConditionMC {
      public:
        void setLocation(const LocationHelper& location) const override;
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

    //! exactly one of two; both are always checked
    class XORConditionMC : public ConditionMC {
      public:
        XORConditionMC(const boost::shared_ptr<ConditionMC>& condition1, const boost::shared_ptr<ConditionMC>& condition2);
        void setLocation(const LocationHelper& location) const override;
        std::vector<std::string> index_names() const override;
        std::vector<std::string> model_names() const override;
        std::string name() const override { return first_->name() + " xor " + second_->name(); }
        bool check(const ScenarioPath& path) const override;
        bool check(const Date& date) const override;

      private:
        boost::shared_ptr<ConditionMC> first_, second_;
    };

    class NOTConditionMC : public ConditionMC {
      public:
        explicit NOTConditionMC(const boost::shared_ptr<ConditionMC>& condition);
        void setLocation(const LocationHelper& location) const override { condition_->setLocation(location); }
        std::vector<std::string> index_names() const override { return condition_->index_names(); }
        std::vector<std::string> model_names() const override { return condition_->model_names(); }
        std::string name() const override { return "!" + condition_->name(); }
        bool check(const ScenarioPath& path) const override { return store(!condition_->check(path)); }
        bool check(const Date& date) const override { return store(!condition_->check(date)); }

      private:
        boost::shared_ptr<ConditionMC> condition_;
    };

    //! low <= value <= high; NaN never holds
    class RangeConditionMC : public ConditionMC {
      public:
        RangeConditionMC(const boost::shared_ptr<PayoffMC>& payoff, Real low, Real high);
        void setLocation(const LocationHelper& location) const override { payoff_->setLocation(location); }
        std::vector<std::string> index_names() const override { return payoff_->index_names(); }
        std::vector<std::string> model_names() const override { return payoff_->model_names(); }
        std::string name() const override;
        bool check(const ScenarioPath& path) const override { return store(inRange(payoff_->calc_payoff(path))); }
        bool check(const Date& date) const override { return store(inRange(payoff_->calc_payoff(date))); }

      private:
        bool inRange(Real v) const { return v >= low_ && v <= high_; }
        Real low_, high_;
        boost::shared_ptr<PayoffMC> payoff_;
    };

    //! its value everywhere, which is also its last check from construction on
    class ConstConditionMC : public ConditionMC {
      public:
        explicit ConstConditionMC(bool value) : value_(value) { last_check_ = value; }
        void setLocation(const LocationHelper&) const override {}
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
    class RelationalConditionMC : public ConditionMC {
      public:
        void setLocation(const LocationHelper& location) const override;
        std::vector<std::string> index_names() const override;
        std::vector<std::string> model_names() const override;
        std::string name() const override;
        bool check(const ScenarioPath& path) const override;
        bool check(const Date& date) const override;

      protected:
        RelationalConditionMC(const boost::shared_ptr<PayoffMC>& first, const boost::shared_ptr<PayoffMC>& second,
                              const Relation& relation)
        : first_(first), second_(second), relation_(relation) {}

      private:
        boost::shared_ptr<PayoffMC> first_, second_;
        const Relation& relation_;
    };

    //! a payoff on one side and a constant on the other
    class PayoffConstantRelationMC : public ConditionMC {
      public:
        void setLocation(const LocationHelper& location) const override { payoff_->setLocation(location); }
        std::vector<std::string> index_names() const override { return sortedUnique(payoff_->index_names()); }
        std::vector<std::string> model_names() const override { return sortedUnique(payoff_->model_names()); }
        std::string name() const override;
        bool check(const ScenarioPath& path) const override { return store(holds(payoff_->calc_payoff(path))); }
        bool check(const Date& date) const override { return store(holds(payoff_->calc_payoff(date))); }

      protected:
        PayoffConstantRelationMC(const boost::shared_ptr<PayoffMC>& payoff, Real constant, bool constantFirst,
                                 const Relation& relation)
        : payoff_(payoff), constant_(constant), constantFirst_(constantFirst), relation_(relation) {}

      private:
        bool holds(Real value) const {
            return constantFirst_ ? relation_.holds(constant_, value) : relation_.holds(value, constant_);
        }
        boost::shared_ptr<PayoffMC> payoff_;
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
        date at construction are history, checked once there; the others
        are observed on the path, which a check leaves exactly as it found
        it. */
    class DatesConditionMC : public ConditionMC {
      public:
        void setLocation(const LocationHelper& location) const override;
        std::vector<std::string> index_names() const override { return condition_->index_names(); }
        std::vector<std::string> model_names() const override { return condition_->model_names(); }
        std::string name() const override;
        bool check(const ScenarioPath& path) const override;
        //! over the listed dates on or before a date before the evaluation date
        bool check(const Date& date) const override;

      protected:
        //! deciding: the outcome that stops the observation (false for AND, true for OR)
        DatesConditionMC(const boost::shared_ptr<ConditionMC>& condition, std::vector<Date> dates, bool deciding,
                         std::string prefix);

      private:
        boost::shared_ptr<ConditionMC> condition_;
        std::vector<Date> dates_;
        std::vector<Date> pastDates_;
        bool deciding_;
        std::string prefix_;
        bool history_;
        mutable std::vector<LinearInterpolationHelper> placements_;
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
