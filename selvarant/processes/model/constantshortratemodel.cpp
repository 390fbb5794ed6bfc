/*
 * Supplies the behaviour shared by short-rate models whose four parameters are constant in time:
 * the expected rate on a grid, registration of the process and a yield curve derived from the
 * model itself. Parameters are read at the moment of each call, so results follow whatever values
 * the calibration arguments hold then.
 */
#include <selvarant/processes/model/constantshortratemodel.hpp>
#include <cmath>

namespace QuantLib {

    // The affine base is built with four arguments before the references bind to its slots, so
    // arguments_ must not be resized afterwards.
    ConstantShortRateModel::ConstantShortRateModel(const std::string& name,
                                                   const std::string& model_type)
    : IR_1FactorModel(name, model_type), OneFactorAffineModelExt(4), r0_(arguments_[0]),
      a_(arguments_[1]), b_(arguments_[2]), sigma_(arguments_[3]) {}

    void ConstantShortRateModel::analytic_value(Array& out, const TimeGridExt& grid, int) const {
        const Real r0 = r0_(0.0), a = a_(0.0), b = b_(0.0);
        // out needs at least grid.size() entries. With r0 0.02, a 0.5, b 0.05 and time 2, h is
        // 0.3679 and the result 0.0390.
        for (Size i = 0; i < grid.size(); ++i) {
            const Real h = std::exp(-a * grid[i]);
            out[i] = r0 * h + (1.0 - h) * b;
        }
    }

    void ConstantShortRateModel::process_list(
        std::vector<boost::shared_ptr<StochasticProcess> >& processes,
        Size location,
        Size factor_location) {
        place(processes, location, factor_location);
    }

    boost::shared_ptr<YieldTermStructure> ConstantShortRateModel::model_yieldcurve() const {
        try {
            return build_model_yieldcurve(this);
        } catch (Error& e) {
            // a level or r0 typed in percent (10 for 10%) puts the bonds beyond floating point within 100 years
            const std::vector<Real> p = params();
            QL_FAIL(name << "'s own curve cannot be built at r0 " << p[0] << ", alpha " << p[1] << ", longterm " << p[2]
                         << " and sigma " << p[3] << " (rates are fractions: 10% is 0.1): " << e.what());
        }
    }

    boost::shared_ptr<OneFactorModel::ShortRateDynamics> ConstantShortRateModel::dynamics() const {
        QL_FAIL("not implemented");
    }

    std::vector<Real> ConstantShortRateModel::params() const {
        return {r0_(0.0), a_(0.0), b_(0.0), sigma_(0.0)};
    }

}
