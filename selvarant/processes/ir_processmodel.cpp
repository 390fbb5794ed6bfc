/*
 * Gives the short-rate models their shared groundwork: storage for pre-computed bond coefficients,
 * a measure of time between dates, name lists that tell rates from other outputs, and a failing
 * default for the rate operations defined here. A model overrides the operations it can evaluate,
 * and a call to one it leaves alone ends in not_supported, which throws an error naming the
 * operation and the model. Each overload fails on its own, so overriding a pre-computation does
 * not enable the variant that reads its records.
 */
#include <selvarant/processes/ir_processmodel.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <algorithm>

namespace QuantLib {

    // The arrays are allocated without initial values, so a model must write an entry before
    // anything reads it. Copies of the object share the same arrays through their reference
    // counts, so a write through one copy shows in the others.
    PreCalculatedValues_IRModel::PreCalculatedValues_IRModel(Size n, Size factors)
    : a_arr(new Real[n]), b_arr(new Real[n]), tau_arr(new Real[n]), b_start_arr(new Real[n]),
      n_(n) {
        // With one factor the second-factor arrays stay null and must not be indexed. For n = 4,
        // one factor gives four arrays of 4 values, and two factors give six.
        if (factors != 1) {
            b2_arr.reset(new Real[n]);
            b2_start_arr.reset(new Real[n]);
        }
    }

    Time model_time_span(const Date& from, const Date& to) {
        // ISDA splits the span at year ends and divides the days in a leap year by 366, the others
        // by 365. From 1 July 2023 to 1 July 2024 that is 184/365 + 182/366, about 1.0014 and not
        // exactly 1. Dates in reverse order give a negative span.
        return ActualActual(ActualActual::ISDA).yearFraction(from, to);
    }

    const std::vector<std::string>& shortRateModelTypes() {
        // Built on the first call and kept until the program ends, so the returned reference stays
        // valid for callers that hold it.
        static const std::vector<std::string> types = {"HullWhite1F", "BK1F", "Vasicek1F", "CIR1F", "G2EXT"};
        return types;
    }

    bool isNonRateOutputType(const std::string& outputType) {
        // Entries must be in lower case, because the queried name is lowered before the search and
        // a capital here would never match.
        static const std::vector<std::string> others = {"discountfactor", "discountbond", "discountbondreturn",
                                                        "fixedratecmbond", "discount"};
        const std::string type = boost::algorithm::to_lower_copy(outputType);
        // The whole name has to match: "DiscountBond" is found as "discountbond", while a name
        // with anything appended, such as "discountbond_5y", gives false.
        return std::find(others.begin(), others.end(), type) != others.end();
    }

    // Declared noreturn, which is what lets the value-returning defaults below end without a
    // return statement. It must therefore throw on every path.
    void IR_ProcessModel::not_supported(const char* operation) const {
        QL_FAIL("not support from this model( " << operation << " ) : " << model_type_name);
    }

    boost::shared_ptr<YieldTermStructure> IR_ProcessModel::model_yieldcurve() const {
        not_supported("model_yieldcurve");
    }

    void IR_ProcessModel::spot_calc(const TimeGridExt&, const Array&, Array&, Real) const {
        not_supported("spot_calc");
    }
    // Both overloads report the same operation name, so the error text does not tell whether the
    // call came with records or without.
    void IR_ProcessModel::spot_calc(const TimeGridExt&, const Array&, Array&, Real,
                                    const PreCalculatedValues_IRModel&) const {
        not_supported("spot_calc");
    }
    PreCalculatedValues_IRModel IR_ProcessModel::preCalculatedValues_spot_calc(const TimeGridExt&,
                                                                               Real) const {
        not_supported("preCalculatedValues_spot_calc");
    }

    void IR_ProcessModel::forward_calc(const TimeGridExt&, const Array&, Array&, Real, Real) const {
        not_supported("forward_calc");
    }
    void IR_ProcessModel::forward_calc(const TimeGridExt&, const Array&, Array&, Real, Real,
                                       const Records&) const {
        not_supported("forward_calc");
    }
    IR_ProcessModel::Records IR_ProcessModel::preCalculatedValues_forward_calc(const TimeGridExt&,
                                                                               Real, Real) const {
        not_supported("preCalculatedValues_forward_calc");
    }

    void IR_ProcessModel::discountBond_calc(const TimeGridExt&, const Array&, Array&, Real) const {
        not_supported("discountBond_calc");
    }
    void IR_ProcessModel::discountBond_calc(const TimeGridExt&, const Array&, Array&, Real,
                                            const PreCalculatedValues_IRModel&) const {
        not_supported("discountBond_calc");
    }
    PreCalculatedValues_IRModel
    IR_ProcessModel::preCalculatedValues_discountBond_calc(const TimeGridExt&, Real) const {
        not_supported("preCalculatedValues_discountBond_calc");
    }

    void IR_ProcessModel::discountBondReturn_calc(const TimeGridExt&, const Array&, Array&,
                                                  Real) const {
        not_supported("discountBondReturn_calc");
    }
    void IR_ProcessModel::discountBondReturn_calc(const TimeGridExt&, const Array&, Array&, Real,
                                                  const PreCalculatedValues_IRModel&) const {
        not_supported("discountBondReturn_calc");
    }
    PreCalculatedValues_IRModel
    IR_ProcessModel::preCalculatedValues_discountBondReturn_calc(const TimeGridExt&, Real) const {
        not_supported("preCalculatedValues_discountBondReturn_calc");
    }

    void IR_ProcessModel::discountBondReturnConstMaturity_calc(const TimeGridExt&, const Array&,
                                                               Array&, Real) const {
        not_supported("discountBondReturnConstMaturity_calc");
    }
    void IR_ProcessModel::discountBondReturnConstMaturity_calc(
        const TimeGridExt&, const Array&, Array&, Real, const PreCalculatedValues_IRModel&) const {
        not_supported("discountBondReturnConstMaturity_calc");
    }
    PreCalculatedValues_IRModel
    IR_ProcessModel::preCalculatedValues_discountBondReturnConstMaturity_calc(const TimeGridExt&,
                                                                              Real) const {
        not_supported("preCalculatedValues_discountBondReturnConstMaturity_calc");
    }

    void IR_ProcessModel::libor_calc(const TimeGridExt&, const Array&, Array&, const Array&,
                                     const Period&, const Calendar&, const DayCounter&,
                                     BusinessDayConvention, bool,
                                     const PreCalculatedValues_IRModel&) const {
        not_supported("libor_calc");
    }
    // IR_AffineModel overrides only the overload that takes records, so a Libor call without them
    // still lands here unless a class further down overrides it.
    void IR_ProcessModel::libor_calc(const TimeGridExt&, const Array&, Array&, const Array&,
                                     const Period&, const Calendar&, const DayCounter&,
                                     BusinessDayConvention, bool) const {
        not_supported("libor_calc");
    }
    PreCalculatedValues_IRModel
    IR_ProcessModel::preCalculatedValues_libor_calc(const TimeGridExt&, const Period&,
                                                    const Calendar&, const DayCounter&,
                                                    BusinessDayConvention, bool) const {
        not_supported("preCalculatedValues_libor_calc");
    }

    void IR_ProcessModel::swap_calc(const TimeGridExt&, const Array&, Array&, const Array&,
                                    const Period&, const Period&, const std::vector<Real>&,
                                    const std::vector<Real>&, Real, const Calendar&,
                                    const DayCounter&, const Records&) const {
        not_supported("swap_calc");
    }
    // As with the Libor rate, IR_AffineModel leaves this overload without records to the failing
    // default.
    void IR_ProcessModel::swap_calc(const TimeGridExt&, const Array&, Array&, const Array&,
                                    const Period&, const Period&, const std::vector<Real>&,
                                    const std::vector<Real>&, Real, const Calendar&,
                                    const DayCounter&) const {
        not_supported("swap_calc");
    }
    IR_ProcessModel::Records
    IR_ProcessModel::preCalculatedValues_swap_calc(const TimeGridExt&, const Period&, const Period&,
                                                   const std::vector<Real>&,
                                                   const std::vector<Real>&, Real,
                                                   const Calendar&, const DayCounter&) const {
        not_supported("preCalculatedValues_swap_calc");
    }

    // Throws instead of returning a null pointer, so a caller never receives an empty engine from
    // this default.
    boost::shared_ptr<PricingEngine> IR_ProcessModel::swaption_engine() const {
        not_supported("swaption_engine");
    }

    // This and the two price functions below are not virtual: a derived class can hide them but
    // not override them, and a call through the base type always throws.
    Real IR_ProcessModel::rate(Real, Real) const {
        not_supported("rate");
    }

    Real IR_ProcessModel::modelCapPrice(Real) const {
        not_supported("modelCapPrice");
    }

    Real IR_ProcessModel::modelSwaptionPrice(Real) const {
        not_supported("modelSwaptionPrice");
    }

}
