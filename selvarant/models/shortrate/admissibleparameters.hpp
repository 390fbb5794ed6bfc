/*
 What parameter values a calibrated model takes. A change of parameters is
 all or nothing: values the model refuses (its generateArguments fails)
 leave it as it was. A model can also state a rule for the values it takes
 beside its arguments' own constraints; the rule joins the model's
 constraint, so that QuantLib's optimisers treat other values as
 infeasible points, as they do for a violated constraint, instead of
 stopping on the model's refusal.
*/

#ifndef selvarant_admissibleparameters_hpp
#define selvarant_admissibleparameters_hpp

#include <ql/math/optimization/constraint.hpp>
#include <ql/models/model.hpp>
#include <boost/make_shared.hpp>
#include <functional>
#include <vector>

namespace QuantLib {

    //! true when the model takes these arguments
    typedef std::function<bool(const std::vector<Parameter>&)> ArgumentsRule;

    /*! Tests candidate values through a rule on copies of the model's
        arguments (copies share the arguments' implementations, so the
        constraint does not refer to the model). */
    class ArgumentsConstraint : public Constraint {
        class Impl : public Constraint::Impl {
          public:
            Impl(std::vector<Parameter> arguments, ArgumentsRule rule)
            : arguments_(std::move(arguments)), rule_(std::move(rule)) {}
            bool test(const Array& params) const override {
                std::vector<Parameter> candidate = arguments_;
                Size k = 0;
                for (Parameter& p : candidate)
                    for (Size j = 0; j < p.size(); ++j, ++k)
                        if (k < params.size())
                            p.setParam(j, params[k]);
                // an array of another size is no point of this model
                return k == params.size() && rule_(candidate);
            }

          private:
            std::vector<Parameter> arguments_;
            ArgumentsRule rule_;
        };

      public:
        ArgumentsConstraint(const std::vector<Parameter>& arguments, ArgumentsRule rule)
        : Constraint(boost::make_shared<Impl>(arguments, std::move(rule))) {}
    };

    /*! A model whose rule an optimiser may cross on its way to a fit, as
        QuantLib's own model of the kind does (which tests the rule with the
        values it was built with only); the fit returned keeps it. */
    class CrossableRule {
      public:
        virtual ~CrossableRule() = default;
        //! takes the rule out of the constraint calibration tests, or puts it back
        virtual void suspendRule(bool suspended) = 0;
    };

    template <class Base>
    class AdmissibleParameters : public Base {
      public:
        using Base::Base;

        //! refused as a whole: on failure the model keeps the values it had
        void setParams(const Array& params) override {
            const Array saved = this->params();
            try {
                Base::setParams(params);
            } catch (...) {
                // values it held before, with which it was built
                Base::setParams(saved);
                throw;
            }
        }

      protected:
        /*! adds the model's rule to the constraint calibration tests;
            called once the arguments are set */
        void admit(ArgumentsRule rule) {
            unruled_ = this->constraint_;
            this->constraint_ = ruled_ = boost::make_shared<CompositeConstraint>(
                *this->constraint_, ArgumentsConstraint(this->arguments_, std::move(rule)));
        }
        //! the constraint with or without the rule
        void holdRule(bool held) { this->constraint_ = held ? ruled_ : unruled_; }

      private:
        boost::shared_ptr<Constraint> unruled_, ruled_;
    };

}

#endif
