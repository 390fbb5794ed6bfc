/*
 * Runs an optimisation method on a cost guarded by its constraint. minimize() wraps the caller's
 * cost in a FeasibleCost, poses a second problem from the caller's current point, solves it with a
 * new copy of the method where newMethod can make one, and writes the outcome back. FeasibleCost
 * holds references only, so the caller's cost and constraint must outlive the run.
 */
#include <selvarant/calibrator/feasiblemethod.hpp>
#include <ql/math/optimization/armijo.hpp>
#include <ql/math/optimization/bfgs.hpp>
#include <ql/math/optimization/conjugategradient.hpp>
#include <ql/math/optimization/goldstein.hpp>
#include <ql/math/optimization/steepestdescent.hpp>
#include <memory>
#include <typeinfo>

namespace QuantLib {

    namespace detail {

        namespace {

            //! a line search as new: its parameters, no gradient of a run before
            template <class Search>
            class NewSearch : public Search {
              public:
                // With an empty gradient QuantLib's search takes its first slope from the
                // problem's gradient norm instead of a product with an old gradient.
                explicit NewSearch(const Search& search) : Search(search) { this->gradient_ = Array(); }
            };

            //! the line search a method was given, which QuantLib keeps to its derived classes
            class SearchOf : public LineSearchBasedMethod {
              public:
                static const ext::shared_ptr<LineSearch>& of(const LineSearchBasedMethod& method) {
                    // Naming the protected member through this derived class gives a pointer to a
                    // member of the base, which then works on any LineSearchBasedMethod.
                    return method.*(&SearchOf::lineSearch_);
                }
            };

            // Asks for the exact type, since copying a derived search as its base would drop what
            // the derived class adds.
            template <class Search>
            bool isA(const LineSearch& search) { return typeid(search) == typeid(Search); }

            //! a copy as new of the search, or none where it is of another kind
            ext::shared_ptr<LineSearch> newSearch(const LineSearch& search) {
                if (isA<ArmijoLineSearch>(search))
                    return ext::make_shared<NewSearch<ArmijoLineSearch> >(
                        dynamic_cast<const ArmijoLineSearch&>(search));
                if (isA<GoldsteinLineSearch>(search))
                    return ext::make_shared<NewSearch<GoldsteinLineSearch> >(
                        dynamic_cast<const GoldsteinLineSearch&>(search));
                return {};
            }

            template <class Method>
            std::unique_ptr<OptimizationMethod> newMethod(const OptimizationMethod& method) {
                // A class derived from Method is turned down too, because the new object would
                // lose its overrides. Null lets minimize() try the next type.
                if (typeid(method) != typeid(Method))
                    return nullptr;
                const auto search = newSearch(*SearchOf::of(dynamic_cast<const Method&>(method)));
                return search ? std::make_unique<Method>(search) : nullptr;
            }

        }

        Real FeasibleCost::value(const Array& x) const {
            // The constraint is asked first, so the model never sees a refused point.
            return constraint_.test(x) ? cost_.value(x) : QL_MAX_REAL;
        }

        void FeasibleCost::gradient(Array& grad, const Array& x) const {
            const Real eps = cost_.finiteDifferenceEpsilon();
            Array xx(x);
            // The cost at x, needed only for one-sided differences and computed at most once per
            // gradient.
            Real at = Null<Real>();
            for (Size i = 0; i < x.size(); ++i) {
                xx[i] = x[i] + eps;
                const bool up = constraint_.test(xx);
                const Real fp = up ? cost_.value(xx) : 0.0;
                xx[i] = x[i] - eps;
                const bool down = constraint_.test(xx);
                const Real fm = down ? cost_.value(xx) : 0.0;
                // Puts the coordinate back so that the next difference moves one parameter alone.
                xx[i] = x[i];
                if (up && down) {
                    grad[i] = 0.5 * (fp - fm) / eps;
                    continue;
                }
                // at a bound the difference is one-sided, off the point itself; none where neither side is feasible
                if (at == Null<Real>() && (up || down))
                    at = cost_.value(x);
                // For example, with eps 1e-8, a parameter at 5e-9 and a positivity constraint, the
                // lower point -5e-9 is refused and the slope is (f(1.5e-8) - f(5e-9)) / 1e-8.
                grad[i] = up ? (fp - at) / eps : down ? (at - fm) / eps : 0.0;
            }
        }

        EndCriteria::Type FeasibleMethod::minimize(Problem& P, const EndCriteria& endCriteria) {
            FeasibleCost cost(P.costFunction(), P.constraint());
            Problem feasible(cost, P.constraint(), P.currentValue());
            std::unique_ptr<OptimizationMethod> fresh = newMethod<BFGS>(method_);
            if (!fresh)
                fresh = newMethod<ConjugateGradient>(method_);
            if (!fresh)
                fresh = newMethod<SteepestDescent>(method_);
            const EndCriteria::Type end = (fresh ? *fresh : method_).minimize(feasible, endCriteria);
            // The run worked on its own Problem, so point, value and gradient norm are copied
            // over; the evaluation counts stay behind with the inner problem.
            P.setCurrentValue(feasible.currentValue());
            P.setFunctionValue(feasible.functionValue());
            P.setGradientNormValue(feasible.gradientNormValue());
            return end;
        }

    }

}
