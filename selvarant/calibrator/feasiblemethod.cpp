#include <selvarant/calibrator/feasiblemethod.hpp>

namespace QuantLib {

    namespace detail {

        Real FeasibleCost::value(const Array& x) const {
            return constraint_.test(x) ? cost_.value(x) : QL_MAX_REAL;
        }

        void FeasibleCost::gradient(Array& grad, const Array& x) const {
            const Real eps = cost_.finiteDifferenceEpsilon();
            Array xx(x);
            Real at = Null<Real>();
            for (Size i = 0; i < x.size(); ++i) {
                xx[i] = x[i] + eps;
                const bool up = constraint_.test(xx);
                const Real fp = up ? cost_.value(xx) : 0.0;
                xx[i] = x[i] - eps;
                const bool down = constraint_.test(xx);
                const Real fm = down ? cost_.value(xx) : 0.0;
                xx[i] = x[i];
                if (up && down) {
                    grad[i] = 0.5 * (fp - fm) / eps;
                    continue;
                }
                // at a bound the difference is one-sided, off the point itself; none where neither side is feasible
                if (at == Null<Real>() && (up || down))
                    at = cost_.value(x);
                grad[i] = up ? (fp - at) / eps : down ? (at - fm) / eps : 0.0;
            }
        }

        EndCriteria::Type FeasibleMethod::minimize(Problem& P, const EndCriteria& endCriteria) {
            FeasibleCost cost(P.costFunction(), P.constraint());
            Problem feasible(cost, P.constraint(), P.currentValue());
            const EndCriteria::Type end = method_.minimize(feasible, endCriteria);
            P.setCurrentValue(feasible.currentValue());
            P.setFunctionValue(feasible.functionValue());
            P.setGradientNormValue(feasible.gradientNormValue());
            return end;
        }

    }

}
