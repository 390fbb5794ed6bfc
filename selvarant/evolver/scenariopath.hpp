/*
 One simulated scenario in memory, positioned at a node, a time or a
 date; and the once-per-date record that positions many scenarios with
 two multiplications per asset.
*/

#ifndef selvarant_scenariopath_hpp
#define selvarant_scenariopath_hpp

#include <selvarant/time/timegridext.hpp>
#include <ql/errors.hpp>
#include <ql/time/daycounter.hpp>
#include <boost/shared_array.hpp>
#include <string>
#include <vector>

namespace QuantLib {

    /*! a date placed on a grid by its node dates, so that node k's date is
        node k, at node k's time: between two node dates, linear in the
        day counter's years between them, as the file's reader reads a
        date, and at the same share of the step between the two nodes'
        times. A date after the last node date holds the last node's values
        at that node's time plus the years past its date; one before the
        first, node 0's values at the (negative) years to it. */
    class LinearInterpolationHelper {
      public:
        LinearInterpolationHelper();
        //! fails with an out-of-range error on a grid without dates
        LinearInterpolationHelper(const Date& date, const TimeGridExt& timegrid, DayCounter dayCounter);

        Date date;
        //! on the grid's time axis
        Time time;
        //! the node of the nearest date
        Size date_t_pos;
        //! the node of the date on or before it (node 0 before the first)
        Size lower_t_pos;
        //! the next node where the date lies between two, else lower_t_pos
        Size upper_t_pos;
        Real lower_weight;
        Real upper_weight;
        //! after the grid's last node date, where no node holds the date's values
        bool past_grid = false;
    };

    //! a read on a date, in words: "on 2025-03-25"
    std::string readOn(const Date& date);

    /*! Paths are shared with whoever built them and must hold at least
        one value per grid node; the grid is kept by address and must
        outlive the scenario path. Copies share the current values. */
    class ScenarioPath {
      public:
        ScenarioPath(Size scenario_index,
                     Size asset_num,
                     std::vector<boost::shared_array<double>> paths,
                     const TimeGridExt& timegrid);

        //! at node t_pos
        void set_current_underlyings(Size t_pos) const;
        /*! direction 1 or -1: the node after or before t; 0: the node whose
            time t is, else linear between the nodes around it; a time off
            the grid is out of range */
        void set_current_underlyings(Time t, int direction) const;
        void set_current_underlyings_interp(Size t_pos0, Real weight0, Size t_pos1, Real weight1) const;
        /*! a date after the grid's last node date holds the last node's
            values, which no column may be read as (`requireObservable`); one
            before its first reads the first node */
        void set_current_underlyings_interp(const LinearInterpolationHelper& helper) const;
        //! out of range after the grid's last node date, where no node holds the date's values
        void requireObservable(const Date& date) const;
        /*! requireObservable(placement.date) by the flag the placement set on
            the path's grid, as it may run on every read of a window */
        void requireObservable(const LinearInterpolationHelper& placement) const {
#ifdef SELVARANT_SHADOW_CHECKS
            requirePlacementFlag(placement.date, placement.past_grid);
#endif
            if (placement.past_grid)
                requireObservable(placement.date);
        }
        /*! out of range where the path was placed at a date after the grid's
            last node date: called by whatever reads a column, so that an item
            reading none (a constant coupon) may still be placed there. It
            reads the flag its placement set, as it runs on every column read. */
        void requireObservable() const {
#ifdef SELVARANT_SHADOW_CHECKS
            requirePlacementFlag(current_date, past_grid);
#endif
            if (past_grid)
                requireObservable(current_date);
        }

        //! column k's value where the path is placed; k below asset_num, as the caller has checked
        Real current(Size k) const { return current_underlyings.get()[k]; }

        Size scenario_index;
        Size asset_num;
        std::vector<boost::shared_array<double>> paths;
        boost::shared_array<double> current_underlyings;
        //! the time read: a node's, a time's or a date's
        mutable Time current_time;
        //! the node read; for a time or a date between two nodes, the one before it
        mutable Size current_t_pos;
        //! the date read; a null date where the path was placed at a node or a time
        mutable Date current_date;
        //! whether current_date is after the grid's last node date
        mutable bool past_grid = false;
        const TimeGridExt* timegrid;

        //! where the path is read, in words: "on 2025-03-25", "at node 14 (2025-03-16)", "at time 1.2"
        std::string position() const;

      private:
        void requireNode(Size t_pos) const;
        /*! column a's values, which the constructor found non-null: a
            placement reads them untested, the sanitize build tests them */
        const double* column(Size a) const {
#ifdef SELVARANT_SHADOW_CHECKS
            QL_REQUIRE(paths[a], "scenario path's column " << a << " holds no values");
#endif
            return paths[a].get();
        }
#ifdef SELVARANT_SHADOW_CHECKS
        //! the flag read in place of the date's own test is that test (a null date is on no grid)
        void requirePlacementFlag(const Date& date, bool pastGrid) const;
#endif
    };

}

#endif
