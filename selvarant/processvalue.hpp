/*
 The root of every quantity simulated along a time grid.

 A process value has a name, one path per scenario over the grid's nodes
 and a flag telling whether that path is up to date for the current
 scenario. Process models evolve their own path; additional calculations
 derive theirs from other values.
*/

#ifndef selvarant_processvalue_hpp
#define selvarant_processvalue_hpp

#include <selvarant/time/timegridext.hpp>
#include <ql/math/array.hpp>
#include <ql/patterns/observable.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

namespace QuantLib {

    class TermStructure;

    class ProcessValue {
      public:
        //! a term structure read by time, with its name ("HW's fitting curve")
        struct CurveRead {
            std::string name;
            boost::shared_ptr<TermStructure> curve;
            //! read at the grid's times; false for one read at times of the reader's own (a bond's payments)
            bool alongGrid = true;
        };
        using Curves = std::vector<CurveRead>;

        explicit ProcessValue(std::string name) : name(std::move(name)) {}
        virtual ~ProcessValue() = default;

        virtual void set_calculated_flag(bool flag) { calculated_flag = flag; }
        //! brings the path of the current scenario up to date
        virtual void calc_arr(const TimeGridExt& grid) { calc_addi_arr(grid); }
        virtual const Array& current_path_arr() const { return path_arr; }
        //! the expected path over the grid
        virtual Array analytic_path(const TimeGridExt& grid) const = 0;
        virtual std::string model_type() const = 0;
        virtual std::string source_name() const = 0;
        //! output type text
        virtual std::string type() const = 0;
        virtual Size source_num() const = 0;
        //! prepares the value for a run on the grid
        virtual void set_array(const TimeGridExt& grid) {
            leaveRun();
            path_arr = Array(grid.size(), 0.0);
        }
        //! the path computed from source paths given by the caller
        virtual Array test_calc_arr(const std::vector<Array>& paths, const TimeGridExt& grid);
        /*! refuses source paths given by the caller that are not `count`
            paths of one length of at least two values, naming the value and
            what was given */
        void requireGivenPaths(const std::vector<Array>& paths, Size count) const;
        virtual void calc_addi_arr(const TimeGridExt&) {}
        /*! every value of every path is above zero: what a logarithm, a
            return or a divisor needs. False where not known. */
        virtual bool positive_values() const { return false; }
        //! the curves the value reads by time, its own and its sources'
        virtual Curves curves() const { return {}; }
        /*! Curves are read by time from their reference date and grids from
            their first node: refuses a curve of curves() dated elsewhere. A
            grid without dates is read from each curve's own date. Refuses
            too a curve the grid runs past, unless it allows extrapolation,
            and a yield curve whose discount factor at a node is not
            positive and finite, naming the value, the curve and the dates. */
        void requireCurvesOnGrid(const TimeGridExt& grid) const;

        Array test_calc_arr(const std::vector<std::vector<Real> >& paths,
                            const TimeGridExt& grid);
        //! the value on the given source paths; a value that is not finite is refused, naming it and its node
        Array calculatePath(const std::vector<Real>& path, const TimeGridExt& grid);
        Array calculatePath(const std::vector<std::vector<Real> >& paths,
                            const TimeGridExt& grid);
        //! sizes the value to the grid, then returns its analytic path, refused as calculatePath's
        Array analyticPath(const TimeGridExt& grid);

        /*! Whether a curve of curves() has moved (a quote, or the evaluation
            date under a curve that follows it) since the value last read
            them, or the value has not read them yet: the value observes its
            curves as QuantLib's models observe their term structures. */
        bool curvesMoved() const { return watch_.moved(); }
        /*! Whether the run `run` sized the value last (set_array) and its
            curves stand as it read them: a run continues on it unprepared. */
        bool preparedBy(const void* run) const { return run_ == run && !curvesMoved(); }
        //! marks the value as read by the run `run` on its curves as they stand
        void readBy(const void* run) const;

        std::string name;
        bool calculated_flag = false;
        mutable Array path_arr;

      protected:
        //! from here a move of a curve of curves() is seen
        void watchCurves() const;
        //! the value's state is no longer any run's
        void leaveRun() const { run_ = nullptr; }

      private:
        class Watch : public Observer {
          public:
            void update() override { moved_ = true; }
            bool moved() const { return moved_; }
            void reset() { moved_ = false; }

          private:
            bool moved_ = true;
        };
        mutable Watch watch_;
        mutable const void* run_ = nullptr;
    };

    /*! fails with "<name> is NaN at node 3 (2024-04-15) of its <which>: a
        result holds finite numbers only" at the first value that is not finite */
    void requireFinitePath(const Array& values, const std::string& name, const TimeGridExt& grid, const char* which);

}

#endif
