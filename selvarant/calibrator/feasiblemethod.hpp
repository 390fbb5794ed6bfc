/*
 The caller's optimisation method on a cost that is only ever evaluated at
 feasible points, each run as from a new method.
*/

#ifndef selvarant_feasiblemethod_hpp
#define selvarant_feasiblemethod_hpp

#include <ql/math/optimization/costfunction.hpp>
#include <ql/math/optimization/method.hpp>
#include <ql/math/optimization/problem.hpp>

namespace QuantLib {

    namespace detail {

        /* A cost evaluated only where the constraint admits the point: QuantLib's
           gradient takes central differences and its simplex shrinks towards its
           lowest vertex without asking the constraint, and a model refuses a
           parameter past its bound (a volatility of -1e-8) with a bare error. A
           point refused costs QL_MAX_REAL; a difference that would leave the
           feasible set is taken on the side that stays. */
        class FeasibleCost : public CostFunction {
          public:
            FeasibleCost(const CostFunction& cost, Constraint& constraint)
            : cost_(cost), constraint_(constraint) {}
            Real value(const Array& x) const override;
            Array values(const Array& x) const override { return cost_.values(x); }
            void gradient(Array& grad, const Array& x) const override;

          private:
            const CostFunction& cost_;
            Constraint& constraint_;
        };

        /* The method on the problem's cost made feasible, each run from a
           method as new: QuantLib's line searches keep the last gradient of
           the run before and take its product with the next run's first
           direction as that direction's slope (where the run before held
           other parameters, the sizes differ and the product throws), and
           its BFGS keeps its inverse Hessian. A run from a fit would go on
           otherwise as a second calibration, with a new method, does not:
           the rounds would end where a second call gains more. QuantLib's
           BFGS, ConjugateGradient and SteepestDescent on its Armijo or
           Goldstein search are run from a copy as new; any other method
           starts afresh in its own minimize (Levenberg-Marquardt, Simplex)
           or runs as given. */
        class FeasibleMethod : public OptimizationMethod {
          public:
            explicit FeasibleMethod(OptimizationMethod& method) : method_(method) {}
            EndCriteria::Type minimize(Problem& P, const EndCriteria& endCriteria) override;

          private:
            OptimizationMethod& method_;
        };

    }

}

#endif
