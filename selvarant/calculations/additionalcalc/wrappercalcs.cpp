/*
 * Builds new calculations out of existing ones: arithmetic, shifts, overwritten nodes and weighted
 * sums. The operators pick a wrapper class and return it as a shared pointer; the wrapper later
 * applies its formula to source paths at least as long as the output. Finite arguments, a zero
 * divisor and the sign of a source are tested in constructors, while limits that depend on the
 * node count wait until the grid or the output is known. positive_values() links the pieces, since
 * a source is admitted as a divisor on that claim and not on its path.
 */
#include <selvarant/calculations/additionalcalc/wrappercalcs.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <boost/make_shared.hpp>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace QuantLib {

    namespace {

        // Applies f node by node. The length of out sets the range, so x may be longer but not
        // shorter.
        template <class F>
        void transform(const Array& x, Array& out, F f) {
            for (Size i = 0; i < out.size(); ++i)
                out[i] = f(x[i]);
        }

        // Puts the operands in the order they are written: source S, constant 2 and sign + give
        // S+2.000000, or 2.000000+S with the constant first.
        std::string operand_name(const boost::shared_ptr<ProcessValue>& source, Real c,
                                 const std::string& sign, bool constantFirst) {
            const std::string constant = fixed_text(c);
            return composed_name(constantFirst ? constant + sign + source->name : source->name + sign + constant);
        }

    }

    // Six decimals whatever the size of the number: 0.05 becomes 0.050000, and constants that
    // differ only further down get the same text.
    std::string fixed_text(Real c) {
        std::ostringstream text;
        text << std::fixed << std::setprecision(6) << c;
        return text.str();
    }

    // Keeps both ends of a long name and drops the middle. The dots come on top of the two halves:
    // with a limit of 10, abcdefghijkl becomes abcde...hijkl, which is 13 characters.
    std::string composed_name(std::string name) {
        if (name.size() <= maxComposedNameLength)
            return name;
        const Size half = maxComposedNameLength / 2;
        return name.substr(0, half) + "..." + name.substr(name.size() - half);
    }

    // The arrow operator of boost::shared_ptr asserts that the pointer is not null, where
    // assertions are enabled. Handing the reference back lets the test sit inside an initializer
    // list, ahead of the base constructor.
    const boost::shared_ptr<ProcessValue>& non_empty(const boost::shared_ptr<ProcessValue>& source) {
        (void)source.operator->();
        return source;
    }

    // Goes by what the source claims of itself, not by a path, so it can run at construction
    // before there is a grid.
    const boost::shared_ptr<ProcessValue>& positive_source(const boost::shared_ptr<ProcessValue>& source,
                                                           const std::string& user, const std::string& what) {
        QL_REQUIRE(non_empty(source)->positive_values(),
                   user << " (" << what << ") needs values above zero: " << source->name << " ("
                        << source->model_type() << ") is not known to stay above zero");
        return source;
    }

    IdentityWrapperCalc::IdentityWrapperCalc(std::string name,
                                             const boost::shared_ptr<ProcessValue>& source)
    : UnaryWrapperCalc(std::move(name), non_empty(source)) {}

    // The count comes from out, so the extra tail of a longer source is left out.
    void IdentityWrapperCalc::calculate_path(const Array& source, const TimeGridExt&, Array& out) const {
        std::copy(source.begin(), source.begin() + out.size(), out.begin());
    }

    PlusOperCalc::PlusOperCalc(const boost::shared_ptr<ProcessValue>& source)
    : IdentityWrapperCalc(composed_name("(+1)*" + source->name), source) {}

    // Both numbers are tested while the members are initialised, so an object with a NaN or
    // infinite coefficient cannot be built.
    LinearOperWrapperCalc::LinearOperWrapperCalc(std::string name,
                                                 const boost::shared_ptr<ProcessValue>& source,
                                                 Real multiple, Real spread)
    : UnaryWrapperCalc(std::move(name), non_empty(source)), multiple_(requireFinite(multiple, "multiple")),
      spread_(requireFinite(spread, "spread")) {}

    // Sufficient conditions, not exact ones. Multiple 0 and spread 2 is the constant 2 and passes
    // whatever the source is; both 0 fails; multiple 1 with spread -1 fails even if the source
    // stays above 5.
    bool LinearOperWrapperCalc::positive_values() const {
        return multiple_ >= 0.0 && spread_ >= 0.0 && (multiple_ > 0.0 ? base_pv()->positive_values() : spread_ > 0.0);
    }

    void LinearOperWrapperCalc::calculate_path(const Array& source, const TimeGridExt&, Array& out) const {
        const Real m = multiple_, s = spread_;
        transform(source, out, [m, s](Real x) { return m * x + s; });
    }

    // Composes the name from the operands, then delegates to the constructor that takes a finished
    // name.
    ConstOperandCalc::ConstOperandCalc(const boost::shared_ptr<ProcessValue>& source, Real c,
                                       const std::string& sign, bool constantFirst, std::string type)
    : ConstOperandCalc(operand_name(source, c, sign, constantFirst), source, c, std::move(type)) {}

    ConstOperandCalc::ConstOperandCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                                       Real c, std::string type)
    : UnaryWrapperCalc(std::move(name), source), constant_(requireFinite(c, "v")), type_(std::move(type)) {}

    // Tested in the body, where the composed name is ready for the message.
    DivisionConstUnderlyingWrapperCalc::DivisionConstUnderlyingWrapperCalc(
        const boost::shared_ptr<ProcessValue>& source, Real c)
    : ConstOperationCalc(source, c) {
        QL_REQUIRE(c != 0.0, name << " (division) divides by zero");
    }

    // Here the source is the divisor, so it must be known to stay above zero.
    DivisionConstReverseUnderlyingWrapperCalc::DivisionConstReverseUnderlyingWrapperCalc(
        Real c, const boost::shared_ptr<ProcessValue>& source)
    : ConstOperationCalc(source, c) {
        positive_source(source, name, type());
    }

    // Just the second source divides; the first may take either sign.
    DivisionWrapperCalc::DivisionWrapperCalc(const boost::shared_ptr<ProcessValue>& first,
                                             const boost::shared_ptr<ProcessValue>& second)
    : PathOperationCalc(first, second) {
        positive_source(second, name, type());
    }

    // Negation is multiplication by -1.0 under a name of its own, in place of one composed from
    // the constant.
    MinusOperCalc::MinusOperCalc(const boost::shared_ptr<ProcessValue>& source)
    : MultiplicationConstUnderlyingWrapperCalc(composed_name("(-1)*" + source->name), source, -1.0) {}

    namespace {
        // Creates the concrete class but returns the common base pointer, so the operators can
        // share one return type.
        template <class Calc, class... Args>
        boost::shared_ptr<AdditionalCalc> make(Args&&... args) {
            return boost::make_shared<Calc>(std::forward<Args>(args)...);
        }
    }

    // Unary plus still creates a new calculation with its own name; it does not hand back pv.
    boost::shared_ptr<AdditionalCalc> operator+(const ProcessValuePtr& pv) {
        return make<PlusOperCalc>(pv);
    }
    boost::shared_ptr<AdditionalCalc> operator-(const ProcessValuePtr& pv) {
        return make<MinusOperCalc>(pv);
    }
    boost::shared_ptr<AdditionalCalc> operator+(const ProcessValuePtr& a, const ProcessValuePtr& b) {
        return make<AdditionWrapperCalc>(a, b);
    }
    boost::shared_ptr<AdditionalCalc> operator-(const ProcessValuePtr& a, const ProcessValuePtr& b) {
        return make<SubtractionWrapperCalc>(a, b);
    }
    boost::shared_ptr<AdditionalCalc> operator*(const ProcessValuePtr& a, const ProcessValuePtr& b) {
        return make<MultiplicationWrapperCalc>(a, b);
    }
    boost::shared_ptr<AdditionalCalc> operator/(const ProcessValuePtr& a, const ProcessValuePtr& b) {
        return make<DivisionWrapperCalc>(a, b);
    }
    boost::shared_ptr<AdditionalCalc> operator+(const ProcessValuePtr& pv, Real c) {
        return make<AdditionConstUnderlyingWrapperCalc>(pv, c);
    }
    boost::shared_ptr<AdditionalCalc> operator-(const ProcessValuePtr& pv, Real c) {
        return make<SubtractionConstUnderlyingWrapperCalc>(pv, c);
    }
    boost::shared_ptr<AdditionalCalc> operator*(const ProcessValuePtr& pv, Real c) {
        return make<MultiplicationConstUnderlyingWrapperCalc>(pv, c);
    }
    boost::shared_ptr<AdditionalCalc> operator/(const ProcessValuePtr& pv, Real c) {
        return make<DivisionConstUnderlyingWrapperCalc>(pv, c);
    }
    // The overloads with the constant on the left use classes of their own, because c - x and x -
    // c, or c / x and x / c, differ.
    boost::shared_ptr<AdditionalCalc> operator+(Real c, const ProcessValuePtr& pv) {
        return make<AdditionConstReverseUnderlyingWrapperCalc>(c, pv);
    }
    boost::shared_ptr<AdditionalCalc> operator-(Real c, const ProcessValuePtr& pv) {
        return make<SubtractionConstReverseUnderlyingWrapperCalc>(c, pv);
    }
    boost::shared_ptr<AdditionalCalc> operator*(Real c, const ProcessValuePtr& pv) {
        return make<MultiplicationConstReverseUnderlyingWrapperCalc>(c, pv);
    }
    boost::shared_ptr<AdditionalCalc> operator/(Real c, const ProcessValuePtr& pv) {
        return make<DivisionConstReverseUnderlyingWrapperCalc>(c, pv);
    }

    // Null<Real>() is a large finite number in QuantLib, so it passes the finiteness test and can
    // mark that the fill is to come from the source.
    ShiftWrapperCalc::ShiftWrapperCalc(std::string name, const boost::shared_ptr<ProcessValue>& source,
                                       int shift, Real fill_value)
    : UnaryWrapperCalc(std::move(name), non_empty(source)), shift_(shift),
      fill_value_(requireFinite(fill_value, "fill_value")) {}

    namespace {
        // |shift| without overflow at the most negative int
        Size magnitude(int shift) { return shift < 0 ? Size(-(long long)shift) : Size(shift); }
    }

    // The output holds source values and the fill alone, so both have to be above zero. A fill
    // taken from the source is covered by the source's own claim.
    bool ShiftWrapperCalc::positive_values() const {
        return base_pv()->positive_values() && (fill_value_ == Null<Real>() || fill_value_ > 0.0);
    }

    // The shift must be smaller than the node count in either direction, so at least one source
    // value stays in the path: 4 nodes allow -3 to 3.
    void ShiftWrapperCalc::set_array(const TimeGridExt& grid) {
        UnaryWrapperCalc::set_array(grid);
        QL_REQUIRE(magnitude(shift_) < grid.size(),
                   "shift(" << shift_ << ") is greater than timegrid size(" << grid.size() << ")");
    }

    // A positive shift moves values to later nodes, a negative one to earlier nodes. With fill 0,
    // the path 1, 2, 3, 4 becomes 0, 1, 2, 3 for shift 1 and 3, 4, 0, 0 for shift -2. source and
    // out must be separate arrays, as the fill would overwrite values still to be copied.
    void ShiftWrapperCalc::calculate_path(const Array& source, const TimeGridExt&, Array& out) const {
        const Size n = out.size();
        // the direct route does not pass through set_array
        QL_REQUIRE(magnitude(shift_) < n, "shift(" << shift_ << ") is greater than timegrid size(" << n << ")");
        const bool fromSource = fill_value_ == Null<Real>();
        const Size k = magnitude(shift_);
        // A shift of 0 comes here with k = 0: nothing is filled and the whole path is copied.
        if (shift_ >= 0) {
            const Real fill = fromSource ? source[0] : fill_value_;
            std::fill(out.begin(), out.begin() + k, fill);
            std::copy(source.begin(), source.begin() + (n - k), out.begin() + k);
        } else {
            const Real fill = fromSource ? source[n - k] : fill_value_;
            std::copy(source.begin() + k, source.begin() + n, out.begin());
            std::fill(out.begin() + (n - k), out.end(), fill);
        }
    }

    // Tests just that the values are finite; the position and an empty list are left to
    // check_values(), which knows the node count.
    OverwriteWrapperCalc::OverwriteWrapperCalc(std::string name,
                                               const boost::shared_ptr<ProcessValue>& source,
                                               int start_pos, std::vector<Real> values)
    : UnaryWrapperCalc(std::move(name), non_empty(source)), start_pos_(start_pos),
      values_(std::move(values)) {
        requireFinite(values_, "arr");
    }

    // The sign is tested before the cast to Size, where a negative position would turn into a huge
    // one. A position past the end raises std::out_of_range, unlike the two failures above it,
    // which are QuantLib errors.
    void OverwriteWrapperCalc::check_values(Size nodes) const {
        QL_REQUIRE(start_pos_ >= 0, name << " (overwrite): start_pos " << start_pos_ << " is negative");
        QL_REQUIRE(!values_.empty(), name << " (overwrite): arr is empty, there is nothing to write");
        if (Size(start_pos_) >= nodes)
            throw std::out_of_range(name + " (overwrite): start_pos " + std::to_string(start_pos_)
                                    + " is past the last node (" + std::to_string(nodes - 1) + ")");
    }

    // Runs the check as soon as the grid is known, before a scenario is calculated.
    void OverwriteWrapperCalc::set_array(const TimeGridExt& grid) {
        UnaryWrapperCalc::set_array(grid);
        check_values(grid.size());
    }

    void OverwriteWrapperCalc::calculate_path(const Array& source, const TimeGridExt&, Array& out) const {
        // the direct routes (a given path, the analytic path) do not pass through set_array
        check_values(out.size());
        std::copy(source.begin(), source.begin() + out.size(), out.begin());
        // a later grid of more nodes takes more of the values
        const Size start = start_pos_;
        // check_values() has made sure that start lies below out.size(), so the subtraction cannot
        // wrap. With 5 nodes, start 3 and four values, the count is 2 and nodes 3 and 4 are
        // written.
        const Size count = std::min(values_.size(), out.size() - start);
        std::copy(values_.begin(), values_.begin() + count, out.begin() + start);
    }

    // The base constructor runs first and refuses an empty source list, so the tests here deal
    // with the weights. One weight belongs to each source, matched by position.
    FundWrapperCalc::FundWrapperCalc(std::string name, std::vector<Real> weights,
                                     const std::vector<boost::shared_ptr<ProcessValue> >& sources)
    : MultaryWrapperCalc(std::move(name), sources), weights_(std::move(weights)) {
        QL_REQUIRE(!weights_.empty(), this->name << " (fund): weights is empty");
        QL_REQUIRE(weights_.size() == sources.size(),
                   this->name << " (fund): " << weights_.size() << " weights for " << sources.size()
                              << (sources.size() == 1 ? " process value" : " process values"));
        requireFinite(weights_, "weights");
    }

    // Needs every weight at or above zero, every source positive and at least one weight above
    // zero. A source with weight 0 is still asked, and weights that are all 0 give a path of
    // zeros, hence false.
    bool FundWrapperCalc::positive_values() const {
        bool some = false;
        for (Size i = 0; i < weights_.size(); ++i) {
            if (weights_[i] < 0.0 || !pv_list()[i]->positive_values())
                return false;
            some = some || weights_[i] > 0.0;
        }
        return some;
    }

    // The weights are used as given and not scaled to sum to one: 0.6 and 0.4 on values 100 and 50
    // give 80, while 1 and 1 give 150.
    void FundWrapperCalc::calculate_path(const std::vector<const Array*>& sources, const TimeGridExt&,
                                         Array& out) const {
        const Real w0 = weights_[0];
        // The first source assigns, which clears what an earlier scenario left in out; the loop
        // after it adds. Starting with an addition would carry old values over.
        transform(*sources[0], out, [w0](Real x) { return w0 * x; });
        for (Size i = 1; i < sources.size(); ++i) {
            const Array& s = *sources[i];
            const Real w = weights_[i];
            for (Size j = 0; j < out.size(); ++j)
                out[j] += w * s[j];
        }
    }

}
