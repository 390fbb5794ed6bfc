/*
 * Learns the error each helper reports at a price of zero and at a huge price, by lending it a
 * FixedPriceEngine and then giving its own engine back. The constructor stores both per helper, in
 * the order given, and the other methods look them up by that index.
 */
#include <selvarant/calibrator/clips.hpp>
#include <selvarant/calibrator/calibrationengines.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <exception>

namespace QuantLib {

    namespace detail {

        Clips::Clips(const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) {
            for (const auto& h : helpers) {
                const auto black = boost::dynamic_pointer_cast<BlackCalibrationHelper>(h);
                const auto engine = EngineOf<BlackCalibrationHelper>::get(*black);
                const auto errorAt = [&black](Real price) {
                    black->setPricingEngine(boost::make_shared<FixedPriceEngine>(price));
                    return black->calibrationError();
                };
                Real floor = Null<Real>(), cap = Null<Real>();
                try {
                    const Real atZero = errorAt(0.0), beyond = errorAt(1e100);
                    floor = atZero;
                    // Only an error that is the same at 1e100 and 1e200 has stopped moving; a
                    // relative price error still grows between them and leaves no cap.
                    cap = beyond == errorAt(1e200) ? beyond : Null<Real>();
                } catch (std::exception&) {
                    // a helper of another instrument: no clip known
                }
                black->setPricingEngine(engine);
                floor_.push_back(floor);
                cap_.push_back(cap);
            }
        }

        bool Clips::holds(Size i, Real error) const {
            return (floor_[i] != Null<Real>() && std::fabs(error - floor_[i]) <= 1e-10 * std::fabs(floor_[i])) ||
                   (cap_[i] != Null<Real>() && error == cap_[i]);
        }

        Real Clips::nothingCost(const std::vector<Real>& weights) const {
            Real sum = 0.0;
            for (Size i = 0; i < floor_.size(); ++i) {
                if (floor_[i] == Null<Real>())
                    return QL_MAX_REAL;
                const Real cap = cap_[i] == Null<Real>() ? QL_MAX_REAL : cap_[i] * cap_[i];
                // A helper with floor 1, cap 9 and weight 2 adds 2 * min(1, 81) = 2.
                sum += (weights.empty() ? 1.0 : weights[i]) * std::min(floor_[i] * floor_[i], cap);
            }
            return sum;
        }

    }

}
