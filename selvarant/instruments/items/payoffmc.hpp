/*
 Payoff combinators: constants, a conditional choice, and the arithmetic,
 minimum and maximum of payoffs and numbers. A combinator asks its
 children for their values at the same position and combines the
 numbers; it stores its result as its last value. Names are built from
 the children's names without parentheses, numbers with six decimals.
*/

#ifndef selvarant_payoffmc_hpp
#define selvarant_payoffmc_hpp

#include <selvarant/instruments/items/commons.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    /*! its constant everywhere; reported as its value before any evaluation.
        An infinity serves as an open cap or floor; NaN is refused. */
    class ConstantPayoffMC : public PayoffMC {
      public:
        // requireNumber sits in the initializer, so a refused value throws before the object
        // exists and v_ needs no later check.
        explicit ConstantPayoffMC(Real v) : v_(requireNumber(v, "v")) {}
        using PayoffMC::get_result_value;
        // Answers whatever the request with the constant itself, not with a stored result. The
        // using line above keeps the base's other overloads visible, which this override would
        // otherwise hide.
        Real get_result_value(const ResultRequest&) const override { return v_; }
        void setLocation(const LocationHelper&) const override {}
        // Reads no fixing, so it never stands in the way of a parent that asks all its children.
        bool inHistory(const Date&) const override { return true; }
        std::vector<std::string> index_names() const override { return {}; }
        std::vector<std::string> model_names() const override { return {}; }
        std::string name() const override;
        // Skips store, unlike the combinators: get_result_value above already reports v_ without
        // one.
        Real calc_payoff(const ScenarioPath&) const override { return v_; }
        Real calc_payoff(const Date&) const override { return v_; }

      private:
        Real v_;
    };

    // Turns a number into a payoff, so it can stand wherever a child is expected;
    // ConditionPayoffMC's overloads with numbers rely on it.
    boost::shared_ptr<PayoffMC> MakeConstantPayoffMCPtr(Real v);

    //! one payoff where the condition holds, the other elsewhere; only the chosen one is evaluated
    class ConditionPayoffMC : public PayoffMC {
      public:
        // The constructor the other three delegate to, so registration of the children happens in
        // one place.
        ConditionPayoffMC(const boost::shared_ptr<ConditionMC>& conditionMC,
                          const boost::shared_ptr<PayoffMC>& payoffMCTrue,
                          const boost::shared_ptr<PayoffMC>& payoffMCFalse);
        ConditionPayoffMC(const boost::shared_ptr<ConditionMC>& conditionMC, Real vTrue,
                          const boost::shared_ptr<PayoffMC>& payoffMCFalse);
        ConditionPayoffMC(const boost::shared_ptr<ConditionMC>& conditionMC,
                          const boost::shared_ptr<PayoffMC>& payoffMCTrue, Real vFalse);
        // With 1 and 0 this turns a condition into an indicator: 1 where it holds, 0 elsewhere.
        ConditionPayoffMC(const boost::shared_ptr<ConditionMC>& conditionMC, Real vTrue, Real vFalse);

        void setLocation(const LocationHelper& location) const override;
        //! the condition's and both payoffs'
        bool inHistory(const Date& date) const override;
        // Merged from the condition and both payoffs, so the list also covers the branch a given
        // path does not take.
        std::vector<std::string> index_names() const override;
        std::vector<std::string> model_names() const override;
        std::string name() const override;
        Real calc_payoff(const ScenarioPath& path) const override;
        Real calc_payoff(const Date& date) const override;

      private:
        // Ownership is shared, not exclusive: a child placed under two parents is one object, and
        // its stored value is that of its latest evaluation through either.
        boost::shared_ptr<ConditionMC> condition_;
        boost::shared_ptr<PayoffMC> true_, false_;
    };

    //! one child, never empty
    class UnaryPayoffMC : public PayoffMC {
      public:
        // payoff_ is dereferenced untested here and below; the constructor has refused null.
        void setLocation(const LocationHelper& location) const override { payoff_->setLocation(location); }
        bool inHistory(const Date& date) const override { return payoff_->inHistory(date); }
        std::vector<std::string> index_names() const override { return {}; }
        std::vector<std::string> model_names() const override { return {}; }

      protected:
        // Protected, as this class only holds the child; how its value is used is left to the
        // derived classes.
        explicit UnaryPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC);
        boost::shared_ptr<PayoffMC> payoff_;
    };

    //! a formula of the child's value at the same position
    class UnaryFormulaPayoffMC : public UnaryPayoffMC {
      public:
        // The child is evaluated first, apply turns its number into this node's, and store records
        // and returns it. Since the date overload calls the same apply, a derived class writes its
        // formula once.
        Real calc_payoff(const ScenarioPath& path) const override { return store(apply(payoff_->calc_payoff(path))); }
        Real calc_payoff(const Date& date) const override { return store(apply(payoff_->calc_payoff(date))); }

      protected:
        // Only passes the child on; the null check and the registration are done by UnaryPayoffMC.
        explicit UnaryFormulaPayoffMC(const boost::shared_ptr<PayoffMC>& payoffMC) : UnaryPayoffMC(payoffMC) {}
        // Receives only the child's value, never the position, so a formula cannot behave
        // differently on a path and in history.
        virtual Real apply(Real c) const = 0;
    };

    // Passes the child's value through unchanged but as a separate node, with its own stored
    // result and its own name.
    class IdentityPayoffMC : public UnaryFormulaPayoffMC {
      public:
        explicit IdentityPayoffMC(const boost::shared_ptr<PayoffMC>& po) : UnaryFormulaPayoffMC(po) {}
        std::string name() const override { return "(+1)*" + payoff_->name(); }

      protected:
        Real apply(Real c) const override { return c; }
    };

    // Differs from IdentityPayoffMC in type alone; the unary operator+ builds the base class, not
    // this one.
    class PlusPayoffMC : public IdentityPayoffMC {
      public:
        explicit PlusPayoffMC(const boost::shared_ptr<PayoffMC>& po) : IdentityPayoffMC(po) {}
    };

    //! c * multiple + spread
    class LinearPayoffMC : public UnaryFormulaPayoffMC {
      public:
        // The base is initialized before the numbers are checked, so a null child is reported
        // ahead of a bad multiple or spread.
        LinearPayoffMC(const boost::shared_ptr<PayoffMC>& po, Real multiple, Real spread)
        : UnaryFormulaPayoffMC(po), multiple_(requireFinite(multiple, "multiple")),
          spread_(requireFinite(spread, "spread")) {}
        std::string name() const override;

      protected:
        // With multiple 2 and spread -1, a child at 3 gives 3 * 2 - 1 = 5.
        Real apply(Real c) const override;

      private:
        // Both have passed requireFinite and nothing changes them afterwards.
        Real multiple_, spread_;
    };

    //! a child and a constant; the name shows them in the written order
    class ConstPayoffMC : public UnaryFormulaPayoffMC {
      public:
        std::string name() const override;

      protected:
        // symbol is kept as a pointer, not copied, so it must outlive the node; the derived
        // classes here pass string literals, which last for the whole program.
        ConstPayoffMC(const boost::shared_ptr<PayoffMC>& po, Real v, bool reverse, const char* symbol)
        : UnaryFormulaPayoffMC(po), v_(requireFinite(v, "v")), reverse_(reverse), symbol_(symbol) {}
        // Protected because each derived apply reads it.
        Real v_;

      private:
        // True when the constant was written before the payoff. It affects the name only; a
        // derived class whose value depends on the order has to put that into apply.
        bool reverse_;
        const char* symbol_;
    };

    //! c + v; reverse only orders the name
    class AdditionConstPayoffMC : public ConstPayoffMC {
      public:
        // With v at 2, reverse gives "2.000000+X" and otherwise "X+2.000000"; both evaluate to the
        // same sum.
        AdditionConstPayoffMC(const boost::shared_ptr<PayoffMC>& po, Real v, bool reverse)
        : ConstPayoffMC(po, v, reverse, "+") {}

      protected:
        Real apply(Real c) const override { return c + v_; }
    };

    // Takes its arguments in the written order, number first, and fixes reverse to true. The
    // operator for a number plus a payoff builds AdditionConstPayoffMC directly instead.
    class AdditionConstReversePayoffMC : public AdditionConstPayoffMC {
      public:
        AdditionConstReversePayoffMC(Real v, const boost::shared_ptr<PayoffMC>& po)
        : AdditionConstPayoffMC(po, v, true) {}
    };

    // The constant is what is taken away: a child at 5 with v at 2 gives 3.
    class SubtractionConstPayoffMC : public ConstPayoffMC {
      public:
        SubtractionConstPayoffMC(const boost::shared_ptr<PayoffMC>& po, Real v) : ConstPayoffMC(po, v, false, "-") {}

      protected:
        Real apply(Real c) const override { return c - v_; }
    };

    // The constant is what the child is taken from: v at 10 and a child at 4 give 6, named
    // "10.000000-X". Passing reverse alone would change the name but not the value, hence the
    // separate apply.
    class SubtractionConstReversePayoffMC : public ConstPayoffMC {
      public:
        SubtractionConstReversePayoffMC(Real v, const boost::shared_ptr<PayoffMC>& po)
        : ConstPayoffMC(po, v, true, "-") {}

      protected:
        Real apply(Real c) const override { return v_ - c; }
    };

    //! c * v; reverse only orders the name
    class MultiplicationConstPayoffMC : public ConstPayoffMC {
      public:
        // A v of 0 does not skip the child: it is still evaluated and stores its own value.
        MultiplicationConstPayoffMC(const boost::shared_ptr<PayoffMC>& po, Real v, bool reverse)
        : ConstPayoffMC(po, v, reverse, "*") {}

      protected:
        Real apply(Real c) const override { return c * v_; }
    };

    // The number-first spelling of the same product; apply is inherited, as the order of the
    // factors does not alter the result.
    class MultiplicationConstReversePayoffMC : public MultiplicationConstPayoffMC {
      public:
        MultiplicationConstReversePayoffMC(Real v, const boost::shared_ptr<PayoffMC>& po)
        : MultiplicationConstPayoffMC(po, v, true) {}
    };

    // Changes the child's sign: 3 becomes -3.
    class MinusPayoffMC : public MultiplicationConstPayoffMC {
      public:
        explicit MinusPayoffMC(const boost::shared_ptr<PayoffMC>& po) : MultiplicationConstPayoffMC(po, -1.0, true) {}
        // Replaces the inherited name, which would spell the constant with six decimals as
        // "-1.000000*".
        std::string name() const override { return "(-1)*" + payoff_->name(); }
    };

    // The constant is the divisor: a child at 6 with v at 4 gives 1.5.
    class DivisionConstPayoffMC : public ConstPayoffMC {
      public:
        DivisionConstPayoffMC(const boost::shared_ptr<PayoffMC>& po, Real v) : ConstPayoffMC(po, v, false, "/") {}

      protected:
        Real apply(Real c) const override { return c / v_; }
    };

    // The constant is the numerator, so the result depends on the child at each position: v at 1
    // gives 0.5 for a child at 2, and under IEEE arithmetic an infinity for a child at 0.
    class DivisionConstReversePayoffMC : public ConstPayoffMC {
      public:
        DivisionConstReversePayoffMC(Real v, const boost::shared_ptr<PayoffMC>& po)
        : ConstPayoffMC(po, v, true, "/") {}

      protected:
        Real apply(Real c) const override { return v_ / c; }
    };

    //! two children, always both evaluated, first then second
    class BinaryPayoffMC : public PayoffMC {
      public:
        // Both children are bound, since every evaluation reads both.
        void setLocation(const LocationHelper& location) const override;
        bool inHistory(const Date& date) const override;
        std::vector<std::string> index_names() const override { return {}; }
        std::vector<std::string> model_names() const override { return {}; }
        Real calc_payoff(const ScenarioPath& path) const override;
        Real calc_payoff(const Date& date) const override;

      protected:
        // Refuses a null child on either side, so the methods use first_ and second_ untested.
        BinaryPayoffMC(const boost::shared_ptr<PayoffMC>& po1, const boost::shared_ptr<PayoffMC>& po2);
        // a is the first child's value and b the second's. Keep that order: subtraction, division
        // and the NaN behaviour of the minimum and maximum depend on it.
        virtual Real apply(Real a, Real b) const = 0;
        //! first, symbol, second
        std::string joined(const char* symbol) const;
        // Both may point to the same payoff, as in p * p; it is then evaluated twice at each
        // position.
        boost::shared_ptr<PayoffMC> first_, second_;
    };

    //! a, unless b < a
    class MinPayoffMC : public BinaryPayoffMC {
      public:
        MinPayoffMC(const boost::shared_ptr<PayoffMC>& po1, const boost::shared_ptr<PayoffMC>& po2)
        : BinaryPayoffMC(po1, po2) {}
        std::string name() const override { return "min(" + joined(",") + ")"; }

      protected:
        // Comparisons with NaN are false, so a is returned: a NaN in the first child comes
        // through, while one in the second is dropped. With a at 2 and b NaN the result is 2; the
        // other way round it is NaN.
        Real apply(Real a, Real b) const override { return b < a ? b : a; }
    };

    //! a, unless a < b
    class MaxPayoffMC : public BinaryPayoffMC {
      public:
        MaxPayoffMC(const boost::shared_ptr<PayoffMC>& po1, const boost::shared_ptr<PayoffMC>& po2)
        : BinaryPayoffMC(po1, po2) {}
        std::string name() const override { return "max(" + joined(",") + ")"; }

      protected:
        // Treats NaN as the minimum does: kept from the first child, dropped from the second. With
        // 3 and 7 the test 3 < 7 holds and 7 is returned.
        Real apply(Real a, Real b) const override { return a < b ? b : a; }
    };

    // A sum of two payoffs; where one side is a plain number, AdditionConstPayoffMC does it with a
    // single child.
    class AdditionPayoffMC : public BinaryPayoffMC {
      public:
        AdditionPayoffMC(const boost::shared_ptr<PayoffMC>& po1, const boost::shared_ptr<PayoffMC>& po2)
        : BinaryPayoffMC(po1, po2) {}
        std::string name() const override { return joined("+"); }

      protected:
        Real apply(Real a, Real b) const override { return a + b; }
    };

    // Second is taken from first, so children at 5 and 8 give -3; the result is not floored at 0.
    class SubtractionPayoffMC : public BinaryPayoffMC {
      public:
        SubtractionPayoffMC(const boost::shared_ptr<PayoffMC>& po1, const boost::shared_ptr<PayoffMC>& po2)
        : BinaryPayoffMC(po1, po2) {}
        std::string name() const override { return joined("-"); }

      protected:
        Real apply(Real a, Real b) const override { return a - b; }
    };

    // The tree, not the name, decides the grouping: (A+B)*C is named "A+B*C", yet with 2, 3 and 4
    // it evaluates to 20, not 14.
    class MultiplicationPayoffMC : public BinaryPayoffMC {
      public:
        MultiplicationPayoffMC(const boost::shared_ptr<PayoffMC>& po1, const boost::shared_ptr<PayoffMC>& po2)
        : BinaryPayoffMC(po1, po2) {}
        std::string name() const override { return joined("*"); }

      protected:
        Real apply(Real a, Real b) const override { return a * b; }
    };

    // First over second; both are evaluated before the division, so a zero divisor is met only in
    // apply and follows floating-point rules.
    class DivisionPayoffMC : public BinaryPayoffMC {
      public:
        DivisionPayoffMC(const boost::shared_ptr<PayoffMC>& po1, const boost::shared_ptr<PayoffMC>& po2)
        : BinaryPayoffMC(po1, po2) {}
        std::string name() const override { return joined("/"); }

      protected:
        // Under IEEE arithmetic 1 / 0 is an infinity and 0 / 0 is NaN, and either is stored and
        // passed to the parent like any other value.
        Real apply(Real a, Real b) const override { return a / b; }
    };

    //! a non-empty list of children, evaluated in order
    class MultaryPayoffMC : public PayoffMC {
      public:
        void setLocation(const LocationHelper& location) const override;
        // Holds only where every child has its history, because an evaluation reads the whole
        // list.
        bool inHistory(const Date& date) const override;
        std::vector<std::string> index_names() const override { return {}; }
        std::vector<std::string> model_names() const override { return {}; }

      protected:
        // Copies the list of pointers, not the payoffs: later changes to the caller's vector have
        // no effect here, while the children themselves stay shared.
        explicit MultaryPayoffMC(const std::vector<boost::shared_ptr<PayoffMC>>& payoffs);
        // The order given is kept; it sets both the order of evaluation and the order in the name.
        std::vector<boost::shared_ptr<PayoffMC>> payoffs_;
    };

    //! funcName(child, child, ...)
    class MultaryFunctionPayoffMC : public MultaryPayoffMC {
      public:
        std::string name() const override;
        Real calc_payoff(const ScenarioPath& path) const override;
        Real calc_payoff(const Date& date) const override;

      protected:
        // funcName appears in the name only; the calculation comes from seed and replaces, so a
        // derived class must keep the two in step.
        MultaryFunctionPayoffMC(const std::vector<boost::shared_ptr<PayoffMC>>& payoffs, std::string funcName)
        : MultaryPayoffMC(payoffs), funcName_(std::move(funcName)) {}
        //! the running value before the first child
        virtual Real seed() const = 0;
        //! whether the child's value replaces the running one
        virtual bool replaces(Real value, Real running) const = 0;

      private:
        // Walks the children once, starting from seed and letting replaces decide at each value;
        // the template covers a path and a date with the same steps.
        template <class Position>
        Real fold(const Position& at) const;
        std::string funcName_;
    };

    // The minimum of a list, a single child included. For two payoffs MinPayoffMC gives the same
    // on ordinary numbers but differs on NaN: this one passes over a NaN in any place, the first
    // too.
    class MinArrayPayoffMC : public MultaryFunctionPayoffMC {
      public:
        explicit MinArrayPayoffMC(const std::vector<boost::shared_ptr<PayoffMC>>& payoffs)
        : MultaryFunctionPayoffMC(payoffs, "min") {}

      protected:
        // The largest finite Real, so any smaller value replaces it at once.
        Real seed() const override { return QL_MAX_REAL; }
        // Strict, so among equal values the earliest stays.
        bool replaces(Real value, Real running) const override { return value < running; }
    };

    // The maximum of a list, the mirror of MinArrayPayoffMC: for 2, 7 and 4 the running value goes
    // to 2, then 7, and stays there.
    class MaxArrayPayoffMC : public MultaryFunctionPayoffMC {
      public:
        explicit MaxArrayPayoffMC(const std::vector<boost::shared_ptr<PayoffMC>>& payoffs)
        : MultaryFunctionPayoffMC(payoffs, "max") {}

      protected:
        // The negated largest Real, not 0: children at -3 and -5 must give -3, which a start at 0
        // would hide.
        Real seed() const override { return -QL_MAX_REAL; }
        bool replaces(Real value, Real running) const override { return value > running; }
    };

    // These operators let formulas be written on shared pointers. Being in the namespace of
    // PayoffMC, they are found by argument-dependent lookup from outside it too. Each returns a
    // new node that shares its operands and evaluates nothing.
    boost::shared_ptr<PayoffMC> operator+(const boost::shared_ptr<PayoffMC>& p);
    boost::shared_ptr<PayoffMC> operator-(const boost::shared_ptr<PayoffMC>& p);
    boost::shared_ptr<PayoffMC> operator+(const boost::shared_ptr<PayoffMC>& p, const boost::shared_ptr<PayoffMC>& q);
    boost::shared_ptr<PayoffMC> operator-(const boost::shared_ptr<PayoffMC>& p, const boost::shared_ptr<PayoffMC>& q);
    boost::shared_ptr<PayoffMC> operator*(const boost::shared_ptr<PayoffMC>& p, const boost::shared_ptr<PayoffMC>& q);
    boost::shared_ptr<PayoffMC> operator/(const boost::shared_ptr<PayoffMC>& p, const boost::shared_ptr<PayoffMC>& q);
    // A number operand is held inside the node, with no constant child. It must pass
    // requireFinite, so an open cap or floor is written with ConstantPayoffMC instead.
    boost::shared_ptr<PayoffMC> operator+(const boost::shared_ptr<PayoffMC>& p, Real x);
    boost::shared_ptr<PayoffMC> operator-(const boost::shared_ptr<PayoffMC>& p, Real x);
    boost::shared_ptr<PayoffMC> operator*(const boost::shared_ptr<PayoffMC>& p, Real x);
    boost::shared_ptr<PayoffMC> operator/(const boost::shared_ptr<PayoffMC>& p, Real x);
    boost::shared_ptr<PayoffMC> operator+(Real x, const boost::shared_ptr<PayoffMC>& p);
    // For the number-first forms the written order matters in subtraction and division, which use
    // the Reverse classes; sums and products only record it for the name.
    boost::shared_ptr<PayoffMC> operator-(Real x, const boost::shared_ptr<PayoffMC>& p);
    boost::shared_ptr<PayoffMC> operator*(Real x, const boost::shared_ptr<PayoffMC>& p);
    boost::shared_ptr<PayoffMC> operator/(Real x, const boost::shared_ptr<PayoffMC>& p);

}

#endif
