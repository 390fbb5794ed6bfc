/*
 Path arithmetic: sums, differences, products and quotients of two process
 values or of a process value and a constant, a linear map, the identity,
 and the free operators that build them; and the path operators shift,
 overwrite and fund.
*/

#ifndef selvarant_wrappercalcs_hpp
#define selvarant_wrappercalcs_hpp

#include <selvarant/calculations/additionalcalc/wrapperbasecalc.hpp>
#include <ql/utilities/null.hpp>

namespace QuantLib {

    //! c in fixed notation with six decimals, as calculations write numbers into names
    std::string fixed_text(Real c);

    //! the longest name an operator calculation keeps whole
    const Size maxComposedNameLength = 1000;

    /*! an operator calculation's name, composed from its operands' names:
        whole up to maxComposedNameLength characters, else its first and
        last halves around "...". A name composed from a cut one is then
        the cut of the whole name, and each calculation holds a bounded
        name however operators are chained (x + x doubles the whole). */
    std::string composed_name(std::string name);

    //! the source itself, or fails as the dereference of an empty pointer does
    const boost::shared_ptr<ProcessValue>& non_empty(const boost::shared_ptr<ProcessValue>& source);

    /*! the source itself, or fails naming the calculation (user, of the
        kind what) and the source: a logarithm, a return or a divisor of
        values that can reach zero or below gives NaN, an infinity or
        returns without bound */
    const boost::shared_ptr<ProcessValue>& positive_source(const boost::shared_ptr<ProcessValue>& source,
                                                           const std::string& user, const std::string& what);

    //! the source under another name: its path, types and source are handed on
    class IdentityWrapperCalc : public UnaryWrapperCalc {
      public:
        IdentityWrapperCalc(std::string name, const boost::shared_ptr<ProcessValue>& source);
        const Array& current_path_arr() const override { return base_pv()->current_path_arr(); }
        std::string model_type() const override { return base_pv()->model_type(); }
        std::string source_name() const override { return base_pv()->source_name(); }
        std::string type() const override { return base_pv()->type(); }
        bool positive_values() const override { return base_pv()->positive_values(); }
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const override;
    };

    class PlusOperCalc : public IdentityWrapperCalc {
      public:
        explicit PlusOperCalc(const boost::shared_ptr<ProcessValue>& source);
    };

    //! multiple * x + spread
    class LinearOperWrapperCalc : public UnaryWrapperCalc {
      public:
        LinearOperWrapperCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                              Real multiple, Real spread);
        std::string type() const override { return "linearoperwrapper"; }
        bool positive_values() const override;
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const override;

      private:
        Real multiple_, spread_;
    };

    /* Each operation: its sign, its output type, its value, and whether it
       is known positive from whether each operand is. */
    struct AdditionOperation {
        static constexpr const char* sign = "+";
        static constexpr const char* type = "addition";
        static Real apply(Real a, Real b) { return a + b; }
        static bool positive(bool a, bool b) { return a && b; }
    };
    struct SubtractionOperation {
        static constexpr const char* sign = "-";
        static constexpr const char* type = "subtraction";
        static Real apply(Real a, Real b) { return a - b; }
        static bool positive(bool, bool) { return false; }
    };
    struct MultiplicationOperation {
        static constexpr const char* sign = "*";
        static constexpr const char* type = "multiplication";
        static Real apply(Real a, Real b) { return a * b; }
        static bool positive(bool a, bool b) { return a && b; }
    };
    struct DivisionOperation {
        static constexpr const char* sign = "/";
        static constexpr const char* type = "division";
        static Real apply(Real a, Real b) { return a / b; }
        static bool positive(bool a, bool b) { return a && b; }
    };

    //! a process value and a constant, named after both
    class ConstOperandCalc : public UnaryWrapperCalc {
      public:
        std::string type() const override { return type_; }
        Real constant() const { return constant_; }

      protected:
        //! sign between the source's name and the constant; constantFirst puts the constant first
        ConstOperandCalc(const boost::shared_ptr<ProcessValue>& source, Real c, const std::string& sign,
                         bool constantFirst, std::string type);
        ConstOperandCalc(std::string name, const boost::shared_ptr<ProcessValue>& source, Real c,
                         std::string type);

      private:
        Real constant_;
        std::string type_;
    };

    //! x op c, or c op x when ConstantFirst
    template <class Operation, bool ConstantFirst>
    class ConstOperationCalc : public ConstOperandCalc {
      public:
        bool positive_values() const override {
            const bool x = base_pv()->positive_values(), c = constant() > 0.0;
            return ConstantFirst ? Operation::positive(c, x) : Operation::positive(x, c);
        }
        void calculate_path(const Array& x, const TimeGridExt&, Array& out) const override {
            const Real c = constant();
            for (Size i = 0; i < out.size(); ++i)
                out[i] = ConstantFirst ? Operation::apply(c, x[i]) : Operation::apply(x[i], c);
        }

      protected:
        //! named after the operands; a commutative operation may name the constant first
        ConstOperationCalc(const boost::shared_ptr<ProcessValue>& source, Real c,
                           bool constantFirst = ConstantFirst)
        : ConstOperandCalc(source, c, Operation::sign, constantFirst, Operation::type) {}
        ConstOperationCalc(std::string name, const boost::shared_ptr<ProcessValue>& source, Real c)
        : ConstOperandCalc(std::move(name), source, c, Operation::type) {}
    };

    class AdditionConstUnderlyingWrapperCalc : public ConstOperationCalc<AdditionOperation, false> {
      public:
        AdditionConstUnderlyingWrapperCalc(const boost::shared_ptr<ProcessValue>& source, Real c)
        : ConstOperationCalc(source, c) {}

      protected:
        AdditionConstUnderlyingWrapperCalc(Real c, const boost::shared_ptr<ProcessValue>& source)
        : ConstOperationCalc(source, c, true) {}
    };

    class SubtractionConstUnderlyingWrapperCalc : public ConstOperationCalc<SubtractionOperation, false> {
      public:
        SubtractionConstUnderlyingWrapperCalc(const boost::shared_ptr<ProcessValue>& source, Real c)
        : ConstOperationCalc(source, c) {}
    };

    class MultiplicationConstUnderlyingWrapperCalc : public ConstOperationCalc<MultiplicationOperation, false> {
      public:
        MultiplicationConstUnderlyingWrapperCalc(const boost::shared_ptr<ProcessValue>& source, Real c)
        : ConstOperationCalc(source, c) {}

      protected:
        MultiplicationConstUnderlyingWrapperCalc(Real c, const boost::shared_ptr<ProcessValue>& source)
        : ConstOperationCalc(source, c, true) {}
        MultiplicationConstUnderlyingWrapperCalc(std::string name,
                                                 const boost::shared_ptr<ProcessValue>& source, Real c)
        : ConstOperationCalc(std::move(name), source, c) {}
    };

    //! refuses a divisor of zero
    class DivisionConstUnderlyingWrapperCalc : public ConstOperationCalc<DivisionOperation, false> {
      public:
        DivisionConstUnderlyingWrapperCalc(const boost::shared_ptr<ProcessValue>& source, Real c);
    };

    class AdditionConstReverseUnderlyingWrapperCalc : public AdditionConstUnderlyingWrapperCalc {
      public:
        AdditionConstReverseUnderlyingWrapperCalc(Real c, const boost::shared_ptr<ProcessValue>& source)
        : AdditionConstUnderlyingWrapperCalc(c, source) {}
    };

    class SubtractionConstReverseUnderlyingWrapperCalc : public ConstOperationCalc<SubtractionOperation, true> {
      public:
        SubtractionConstReverseUnderlyingWrapperCalc(Real c, const boost::shared_ptr<ProcessValue>& source)
        : ConstOperationCalc(source, c) {}
    };

    class MultiplicationConstReverseUnderlyingWrapperCalc : public MultiplicationConstUnderlyingWrapperCalc {
      public:
        MultiplicationConstReverseUnderlyingWrapperCalc(Real c,
                                                        const boost::shared_ptr<ProcessValue>& source)
        : MultiplicationConstUnderlyingWrapperCalc(c, source) {}
    };

    //! refuses a source not known positive
    class DivisionConstReverseUnderlyingWrapperCalc : public ConstOperationCalc<DivisionOperation, true> {
      public:
        DivisionConstReverseUnderlyingWrapperCalc(Real c, const boost::shared_ptr<ProcessValue>& source);
    };

    //! the multiplication by -1
    class MinusOperCalc : public MultiplicationConstUnderlyingWrapperCalc {
      public:
        explicit MinusOperCalc(const boost::shared_ptr<ProcessValue>& source);
    };

    //! a node-by-node operation on two process values, named a + sign + b
    template <class Operation>
    class PathOperationCalc : public BinaryWrapperCalc {
      public:
        PathOperationCalc(const boost::shared_ptr<ProcessValue>& first,
                          const boost::shared_ptr<ProcessValue>& second)
        : BinaryWrapperCalc(composed_name(first->name + Operation::sign + second->name), first, second) {}
        std::string type() const override { return Operation::type; }
        bool positive_values() const override {
            return Operation::positive(base_pv1()->positive_values(), base_pv2()->positive_values());
        }
        void calculate_path(const Array& a, const Array& b, const TimeGridExt&, Array& out) const override {
            for (Size i = 0; i < out.size(); ++i)
                out[i] = Operation::apply(a[i], b[i]);
        }
    };

    class AdditionWrapperCalc : public PathOperationCalc<AdditionOperation> {
        using PathOperationCalc::PathOperationCalc;
    };
    class SubtractionWrapperCalc : public PathOperationCalc<SubtractionOperation> {
        using PathOperationCalc::PathOperationCalc;
    };
    class MultiplicationWrapperCalc : public PathOperationCalc<MultiplicationOperation> {
        using PathOperationCalc::PathOperationCalc;
    };
    //! refuses a divisor not known positive
    class DivisionWrapperCalc : public PathOperationCalc<DivisionOperation> {
      public:
        DivisionWrapperCalc(const boost::shared_ptr<ProcessValue>& first,
                            const boost::shared_ptr<ProcessValue>& second);
    };

    using ProcessValuePtr = boost::shared_ptr<ProcessValue>;
    boost::shared_ptr<AdditionalCalc> operator+(const ProcessValuePtr& pv);
    boost::shared_ptr<AdditionalCalc> operator-(const ProcessValuePtr& pv);
    boost::shared_ptr<AdditionalCalc> operator+(const ProcessValuePtr& a, const ProcessValuePtr& b);
    boost::shared_ptr<AdditionalCalc> operator-(const ProcessValuePtr& a, const ProcessValuePtr& b);
    boost::shared_ptr<AdditionalCalc> operator*(const ProcessValuePtr& a, const ProcessValuePtr& b);
    boost::shared_ptr<AdditionalCalc> operator/(const ProcessValuePtr& a, const ProcessValuePtr& b);
    boost::shared_ptr<AdditionalCalc> operator+(const ProcessValuePtr& pv, Real c);
    boost::shared_ptr<AdditionalCalc> operator-(const ProcessValuePtr& pv, Real c);
    boost::shared_ptr<AdditionalCalc> operator*(const ProcessValuePtr& pv, Real c);
    boost::shared_ptr<AdditionalCalc> operator/(const ProcessValuePtr& pv, Real c);
    boost::shared_ptr<AdditionalCalc> operator+(Real c, const ProcessValuePtr& pv);
    boost::shared_ptr<AdditionalCalc> operator-(Real c, const ProcessValuePtr& pv);
    boost::shared_ptr<AdditionalCalc> operator*(Real c, const ProcessValuePtr& pv);
    boost::shared_ptr<AdditionalCalc> operator/(Real c, const ProcessValuePtr& pv);

    //! the source moved by a whole number of nodes: positive delays, negative advances
    class ShiftWrapperCalc : public UnaryWrapperCalc {
      public:
        ShiftWrapperCalc(std::string name, const boost::shared_ptr<ProcessValue>& source, int shift,
                         Real fill_value = Null<Real>());
        std::string type() const override { return "shift"; }
        bool positive_values() const override;
        void set_array(const TimeGridExt& grid) override;
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const override;

      private:
        int shift_;
        Real fill_value_;
    };

    /*! the source's path with fixed values written over it from the node
        start_pos on; values past the last node are left out, and a start
        past it is refused (std::out_of_range), on a run and on a given path */
    class OverwriteWrapperCalc : public UnaryWrapperCalc {
      public:
        OverwriteWrapperCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                             int start_pos, std::vector<Real> values);
        std::string type() const override { return "overwrite"; }
        void set_array(const TimeGridExt& grid) override;
        //! writes the values that fit on the path; the list itself is kept whole
        void calculate_path(const Array& source, const TimeGridExt& grid, Array& out) const override;

      private:
        //! on a path of that many nodes
        void check_values(Size nodes) const;
        int start_pos_;
        std::vector<Real> values_;
    };

    //! weighted sum of the sources
    class FundWrapperCalc : public MultaryWrapperCalc {
      public:
        FundWrapperCalc(std::string name, std::vector<Real> weights,
                        const std::vector<boost::shared_ptr<ProcessValue> >& sources);
        std::string type() const override { return "fund"; }
        //! positive sources under weights not below zero, one of them above
        bool positive_values() const override;
        void calculate_path(const std::vector<const Array*>& sources, const TimeGridExt& grid,
                            Array& out) const override;

      private:
        std::vector<Real> weights_;
    };

}

#endif
