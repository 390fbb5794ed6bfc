/*
 The results interface shared by payoffs, conditions, coupons and legs,
 and the evaluation of payoffs and conditions on one stored scenario.

 An evaluation binds the item (and everything below it) to the columns of
 the result file, reads the scenario and places it at a node, a time or a
 date; nothing is kept between calls. Binding and evaluation change the
 item although they are const: one item is evaluated by one caller at a
 time.
*/

#ifndef selvarant_instruments_commons_hpp
#define selvarant_instruments_commons_hpp

#include <selvarant/evolver/scenariopath.hpp>
#include <selvarant/utilities/nesting.hpp>
#include <ql/errors.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <ql/time/date.hpp>
#include <boost/any.hpp>
#include <algorithm>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace QuantLib {

    class LocationHelper;
    class ScenarioResultReader;

    //! QuantLib's evaluation date, or today's date when none is set
    Date payoffEvaluationDate();

    /*! A read at the date is history: before the evaluation date, or on it
        where the history holds every value the read takes (held(), asked
        only then), as QuantLib reads an index fixed on that day. */
    template <class Held>
    bool readFromHistory(const Date& date, Held held) {
        const Date e = payoffEvaluationDate();
        return date < e || (date == e && held());
    }

    /*! a date observed on the grid's paths, placed by the grid's node
        dates in Actual/Actual (ISDA) years between them (node k's date at
        node k's time): out of range before the first node date (the first
        node's values are not an earlier date's); one after the last node
        is refused where it is read */
    LinearInterpolationHelper observationOn(const Date& date, const TimeGridExt& grid);

    //! ascending byte-wise, repeats removed
    std::vector<std::string> sortedUnique(std::vector<std::string> names);

    /*! puts the path back where it was (values, time, node, date) when it goes
        out of scope; the values are kept in the caller's buffer, so that
        once sized it allocates nothing */
    class ScenarioPathRestorer {
      public:
        ScenarioPathRestorer(const ScenarioPath& path, std::vector<Real>& saved);
        ~ScenarioPathRestorer();
        ScenarioPathRestorer(const ScenarioPathRestorer&) = delete;
        ScenarioPathRestorer& operator=(const ScenarioPathRestorer&) = delete;

      private:
        const ScenarioPath& path_;
        std::vector<Real>& values_;
        Time time_;
        Size t_pos_;
        Date date_;
        bool past_grid_;
    };

    /*! A value read at a position observes the dates and nodes up to its
        time, and none after: one after it would make the value see later
        nodes than its own. */
    inline bool observedBy(Time observation, Time read) { return observation <= read; }

    /*! the refusal of an item read before it has observed anything: "EQ.average(dates)
        is read at node 12 (2025-01-15), before its first date 2027-03-15, where it has
        observed nothing" */
    std::string readBeforeObserving(const std::string& item, const std::string& position, const char* opening,
                                    const Date& date);

    class IPricingResults {
      public:
        struct ResultRequest {
            //! keeps the name lower-cased
            explicit ResultRequest(const std::string& name);
            std::string name;
        };

        virtual ~IPricingResults() = default;
        //! the request form with the lower-cased name
        virtual Real get_result_value(const std::string& name) const;
        //! the last evaluated value, whatever the name
        virtual Real get_result_value(const ResultRequest& request) const;
        virtual std::vector<Real> get_result_arr(const std::string& name) const;
        //! empty
        virtual std::vector<Real> get_result_arr(const ResultRequest& request) const;
        //! keys of the results map
        virtual std::vector<std::string> resultNames() const;

        //! the stored result under exactly this name
        template <class T>
        T result(const std::string& name) const;

      protected:
        std::map<std::string, boost::any> results_;
        mutable Real calculated_value_ = 0.0;
    };

    //! an item bound to a scenario result file and evaluated on its paths, built on its sub-items
    class PathCalculatableMC : public IPricingResults, public Nested {
      public:
        //! binds the item and all its sub-items to the file's columns and grid
        virtual void setLocation(const LocationHelper& location) const = 0;
        virtual std::vector<std::string> index_names() const = 0;
        virtual std::vector<std::string> model_names() const = 0;
        /*! whether the history holds every fixing the item's read at the
            date takes (none for a constant); an item that does not say reads
            the file on the evaluation date. An expression knows its items
            once bound. */
        virtual bool inHistory(const Date&) const { return false; }
        //! a read at the date is history (readFromHistory)
        bool readFromHistory(const Date& date) const {
            return QuantLib::readFromHistory(date, [&] { return inHistory(date); });
        }

        //! binds the item to the reader's file and returns the scenario unpositioned
        ScenarioPath get_scenarioPath(Size scenario, const ScenarioResultReader& reader, Calendar calendar) const;

      protected:
        /*! the scenario placed at a node (Size), at a time (Time: linear
            between the nodes around it) or at a date (not before the
            evaluation date); a scenario, node, time or date off the file is
            out of range */
        template <class Position>
        ScenarioPath pathAt(Size scenario, Position at, const ScenarioResultReader& reader, Calendar calendar) const;
    };

    //! a real function of a scenario path
    class PayoffMC : public PathCalculatableMC {
      public:
        virtual std::string name() const = 0;
        //! at the path's current position
        virtual Real calc_payoff(const ScenarioPath& path) const = 0;
        //! from history (index fixings)
        virtual Real calc_payoff(const Date& date) const = 0;

        /*! the payoff on the scenario at a date, node or time; a value that
            is not finite is refused, naming the payoff, the scenario and
            where it was read */
        Real calculate_path(Size scenario, Date date, const ScenarioResultReader& reader,
                            Calendar calendar = NullCalendar()) const;
        Real calculate_path(Size scenario, Size t_pos, const ScenarioResultReader& reader,
                            Calendar calendar = NullCalendar()) const;
        Real calculate_path(Size scenario, Time t, const ScenarioResultReader& reader,
                            Calendar calendar = NullCalendar()) const;

        using PathCalculatableMC::get_result_value;
        //! the last evaluated value, refused where it is not finite (a sub-payoff read inside another)
        Real get_result_value(const ResultRequest& request) const override;

      private:
        template <class Position>
        Real valueAt(Size scenario, Position at, const ScenarioResultReader& reader, Calendar calendar) const;

      protected:
        //! keeps the value as the last evaluation's and returns it
        Real store(Real value) const {
            calculated_value_ = value;
            return value;
        }
    };

    //! a boolean function of a scenario path
    class ConditionMC : public PathCalculatableMC {
      public:
        using PathCalculatableMC::get_result_value;
        //! 1.0 when the last check held, else 0.0
        Real get_result_value(const ResultRequest& request) const override;

        virtual std::string name() const = 0;
        virtual bool check(const ScenarioPath& path) const = 0;
        virtual bool check(const Date& date) const = 0;
        //! the last check's outcome, whatever the name
        virtual bool get_result_bool(const std::string& name) const;
        bool get_result_bool() const { return get_result_bool("default"); }

        bool check_path(Size scenario, Date date, const ScenarioResultReader& reader,
                        Calendar calendar = NullCalendar()) const;
        bool check_path(Size scenario, Size t_pos, const ScenarioResultReader& reader,
                        Calendar calendar = NullCalendar()) const;
        bool check_path(Size scenario, Time t, const ScenarioResultReader& reader,
                        Calendar calendar = NullCalendar()) const;

      protected:
        //! keeps the outcome as the last check's and returns it
        bool store(bool outcome) const {
            last_check_ = outcome;
            return outcome;
        }
        mutable bool last_check_ = false;
    };

    typedef std::vector<std::string> (PathCalculatableMC::*NameList)() const;

    //! the items' lists of one kind, concatenated in order, sorted and stripped of repeats
    template <class Iterator>
    std::vector<std::string> mergedNames(Iterator begin, Iterator end, NameList kind) {
        std::vector<std::string> names;
        for (; begin != end; ++begin) {
            const std::vector<std::string> more = ((**begin).*kind)();
            names.insert(names.end(), more.begin(), more.end());
        }
        return sortedUnique(std::move(names));
    }

    //! the history holds every item's read at the date
    template <class Iterator>
    bool allInHistory(Iterator begin, Iterator end, const Date& date) {
        return std::all_of(begin, end, [&date](const auto& item) { return item->inHistory(date); });
    }

    namespace detail {
        //! a payoff's number or a condition's outcome, on a path or from history
        inline Real valueOf(const PayoffMC& payoff, const ScenarioPath& path) { return payoff.calc_payoff(path); }
        //! a payoff of a final class (a column) is called directly
        template <class Payoff,
                  class = std::enable_if_t<std::is_final<Payoff>::value && std::is_base_of<PayoffMC, Payoff>::value>>
        inline Real valueOf(const Payoff& payoff, const ScenarioPath& path) {
            return payoff.calc_payoff(path);
        }
        inline Real valueOf(const PayoffMC& payoff, const Date& date) { return payoff.calc_payoff(date); }
        inline bool valueOf(const ConditionMC& condition, const ScenarioPath& path) { return condition.check(path); }
        inline bool valueOf(const ConditionMC& condition, const Date& date) { return condition.check(date); }
    }

    template <class T>
    T IPricingResults::result(const std::string& name) const {
        const auto it = results_.find(name);
        QL_REQUIRE(it != results_.end(), name << " not provided");
        return boost::any_cast<T>(it->second);
    }

}

#endif
