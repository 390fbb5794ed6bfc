// Test payoffs and conditions with values set by the test.
#ifndef selvarant_tests_fixedpayoff_hpp
#define selvarant_tests_fixedpayoff_hpp

#include <selvarant/instruments/items/commons.hpp>
#include <selvarant/time/timegridext.hpp>
#include <boost/make_shared.hpp>

namespace selvarant_test {

    using namespace QuantLib;

    //! a named value, the same on every path and date; counts its evaluations
    class FixedPayoff : public PayoffMC {
      public:
        // The same list serves as index names and as model names. By default it is empty, so the
        // payoff asks nothing of a file.
        FixedPayoff(std::string name, Real value, std::vector<std::string> indexes = {})
        : name_(std::move(name)), value(value), indexes_(std::move(indexes)) {}
        // Ignores the location and only counts the call, so a test can tell whether and how often
        // an enclosing item passed its binding on.
        void setLocation(const LocationHelper&) const override { ++bindings; }
        std::vector<std::string> index_names() const override { return indexes_; }
        std::vector<std::string> model_names() const override { return indexes_; }
        std::string name() const override { return name_; }
        // The comma operator counts first and then yields the value; the path is never read.
        Real calc_payoff(const ScenarioPath&) const override { return ++evaluations, value; }
        Real calc_payoff(const Date&) const override { return ++evaluations, value; }

        std::string name_;
        Real value;
        std::vector<std::string> indexes_;
        // Mutable because the overridden methods that count are const.
        mutable int evaluations = 0, bindings = 0;
    };

    class FixedCondition : public ConditionMC {
      public:
        FixedCondition(std::string name, bool value, std::vector<std::string> indexes = {})
        : name_(std::move(name)), value(value), indexes_(std::move(indexes)) {}
        void setLocation(const LocationHelper&) const override {}
        std::vector<std::string> index_names() const override { return indexes_; }
        std::vector<std::string> model_names() const override { return indexes_; }
        std::string name() const override { return name_; }
        // Goes through store, so the fixed answer is also what the result getters report after a
        // check.
        bool check(const ScenarioPath&) const override { return ++evaluations, store(value); }
        bool check(const Date&) const override { return ++evaluations, store(value); }

        std::string name_;
        bool value;
        std::vector<std::string> indexes_;
        mutable int evaluations = 0;
    };

    // Returns the concrete type rather than a PayoffMC pointer, so that a test can still read the
    // counters.
    inline boost::shared_ptr<FixedPayoff> fixed(const std::string& name, Real value,
                                                std::vector<std::string> indexes = {}) {
        return boost::make_shared<FixedPayoff>(name, value, std::move(indexes));
    }

    inline boost::shared_ptr<FixedCondition> fixedCondition(const std::string& name, bool value,
                                                            std::vector<std::string> indexes = {}) {
        return boost::make_shared<FixedCondition>(name, value, std::move(indexes));
    }

    //! a one-asset path on a two-node grid, for payoffs that ignore it
    struct AnyPath {
        // The grid and the values must stay declared ahead of path, which is built from both.
        TimeGridExt grid{1.0, 1};
        boost::shared_array<double> values{new double[2]{0.0, 0.0}};
        ScenarioPath path{0, 1, {values}, grid};
    };

}

#endif
