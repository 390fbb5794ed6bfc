/*
 A process value that evolves itself along the grid, scenario by scenario,
 from its block of the scenario's normal numbers.

 Random numbers come factor-major: for F factors of the whole container and
 n grid nodes, block k holds the n - 1 numbers of factor k in step order; a
 model reads the blocks from its factor_location on. The run state (path,
 sums, averages, the numbers used) changes under const operations called by
 the simulation loop, hence mutable.
*/

#ifndef selvarant_processmodel_hpp
#define selvarant_processmodel_hpp

#include <selvarant/processvalue.hpp>
#include <selvarant/processes/multipathext.hpp>
#include <ql/math/randomnumbers/rngtraits.hpp>
#include <ql/stochasticprocess.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <cmath>
#include <algorithm>

namespace QuantLib {

    class ProcessModel : public ProcessValue {
      public:
        ProcessModel(const std::string& name, std::string model_type);

        Array analytic_path(const TimeGridExt& grid) const override;
        std::string model_type() const override { return model_type_name; }
        std::string source_name() const override { return {}; }
        std::string type() const override { return {}; }
        Size source_num() const override { return 0; }
        //! zeroes the run arrays and computes the analytic path
        void set_array(const TimeGridExt& grid) override;

        //! random factors consumed per time step
        virtual Size factors() const = 0;
        //! pre-computes the per-step constants for the grid
        virtual void set_timeGrid(const TimeGridExt& grid) const = 0;
        /*! Reads the model's curves as they stand where one moved since it
            last read them (refresh), then the step constants of the grid
            unless they are of these very times on these curves already: a
            run reads everything as it stands when it starts. */
        void prepare(const TimeGridExt& grid);
        /*! Where a curve moved since the model last read it: reads again
            what the model copied from its curves (reread) and redoes the
            step constants on the next grid, or else on the grid it last
            prepared, if any. */
        void refresh(const TimeGridExt* next = nullptr);
        //! expected value at every node; out holds grid.size() zeros
        virtual void analytic_value(Array& out, const TimeGridExt& grid, int selector) const;
        virtual std::vector<std::vector<Real> > test_generate(Size paths,
                                                              Size horizon,
                                                              Size stepsPerUnit,
                                                              Size seed) const;
        //! records the container slot and first random factor
        virtual void process_list(std::vector<boost::shared_ptr<StochasticProcess> >& processes,
                                  Size location,
                                  Size factor_location) = 0;
        virtual void set_model_internal_random(const TimeGridExt&, Size) {}
        /*! moves the path so that the run's average becomes the analytic
            path: by the difference, or for models of positive values by the
            ratio, which keeps them positive */
        virtual void momentmatching(Array& path) const;
        virtual void accumulate_current_path_arr() const;
        virtual void calculate_factor_aver_path_arr() const;
        virtual const Array& accumulated_path_arr(Size factor) const;
        virtual const Array& aver_path_arr(Size factor) const;
        virtual void set_aver_path_arr(Size factor, const Array& values) const;
        virtual Array current_factor_arr() const;
        //! the arrays of the current scenario's normal numbers, one per factor
        virtual std::vector<Array*> used_numbers() const { return {&rnd_arr}; }
        //! one scenario: writes the path into paths[location] and path_arr
        virtual void evolve_all(const TimeGridExt& grid,
                                const std::vector<Real>& rnd,
                                Size model_count,
                                MultiPathExt& paths) const;
        //! a scenario from three separate sequences: no model takes it
        virtual void evolve_all(const TimeGridExt& grid,
                                const std::vector<Real>& rnd1,
                                const std::vector<Real>& rnd2,
                                const std::vector<Real>& rnd3,
                                Size model_count,
                                MultiPathExt& paths) const;
        //! a scenario from one sequence per factor: no model takes it
        virtual void evolve_all(const TimeGridExt& grid,
                                std::vector<std::vector<Real> >& rnd,
                                Size model_count,
                                MultiPathExt& paths) const;

        //! closed forms of the one-factor affine short-rate models
        Real model_discountBond(Time now, Time maturity, Real rate) const;
        Real model_discount(Time t) const;
        Real model_spot(Time now, Time spot_maturity_t, Real rate) const;
        Real model_forward(Time now, Time start_t, Time forward_period_t, Real rate) const;

        mutable Array accumulated_arr;
        mutable Array aver_arr;
        Array analytic_arr;
        mutable Size accumulated_count = 0;
        //! entry i+1: the first factor's number of step i
        mutable Array rnd_arr;
        std::string model_type_name;
        boost::shared_ptr<StochasticProcess> process;
        Size location = 0;
        Size factor_location = 0;

      protected:
        //! fails with "<type> <name>: <parameter> must be finite" unless the value is
        Real requireFiniteParameter(Real value, const std::string& parameter) const {
            QL_REQUIRE(std::isfinite(value), model_type_name << " " << name << ": " << parameter << " must be finite");
            return value;
        }
        //! the same for each value
        template <class Values>
        void requireFiniteParameter(const Values& values, const std::string& parameter) const {
            for (Real x : values)
                requireFiniteParameter(x, parameter);
        }
        /*! Checks, once per scenario, that the run arrays, the random
            sequence and the model's slot fit the grid; returns the slot. */
        Array& evolution_slot(const TimeGridExt& grid,
                              const std::vector<Real>& rnd,
                              MultiPathExt& paths) const;
        /*! Paths of the model's one-dimensional process on the regular grid
            of stepsPerUnit steps per unit out to horizon, from QuantLib's
            Mersenne twister with the seed. */
        std::vector<std::vector<Real> > simulate_process1D(Size paths,
                                                           Size horizon,
                                                           Size stepsPerUnit,
                                                           Size seed) const;
        //! records the slot and first random factor and appends the model's process
        void place(std::vector<boost::shared_ptr<StochasticProcess> >& processes,
                   Size location,
                   Size factor_location);
        /*! A one-factor path into the checked slot and path_arr: step(x, i, z)
            moves the state x over step i with its number z, which is
            recorded in rnd_arr; the path holds value0 at the first node and
            value(x) after each step. */
        template <class Step, class Value>
        void evolve_path(Array& path,
                         const Real* z,
                         Real x0,
                         Real value0,
                         const Step& step,
                         const Value& value) const {
            Real* out = path.begin();
            Real* used = rnd_arr.begin();
            Real x = x0;
            out[0] = value0;
            for (Size i = 0; i + 1 < path.size(); ++i) {
                used[i + 1] = z[i];
                x = step(x, i, z[i]);
                out[i + 1] = value(x);
            }
            std::copy(path.begin(), path.end(), path_arr.begin());
        }
        //! a path that is the state itself, from x0
        template <class Step>
        void evolve_path(Array& path, const Real* z, Real x0, const Step& step) const {
            evolve_path(path, z, x0, x0, step, [](Real x) { return x; });
        }
        //! a path through the model's one-dimensional process, each step with its number
        void evolve_process1D(const TimeGridExt& grid, const std::vector<Real>& rnd, MultiPathExt& paths) const;
        /*! A path through the model's multi-dimensional process into the
            checked slot and path_arr: each step hands the process the
            step's number of every factor, recorded in numbers (one array
            per factor); the path holds value(x, i, t) of the state x at
            node i and time t, the first node read at time 0. */
        template <class Value>
        void evolve_process(Array& slot,
                            const TimeGridExt& grid,
                            const std::vector<Real>& rnd,
                            const std::vector<Array*>& numbers,
                            const Value& value) const {
            const Size n = grid.size(), factorCount = numbers.size();
            for (const Array* used : numbers)
                QL_REQUIRE(used->size() == n,
                           name << " is not set up for a grid of " << n << " nodes (set_array)");
            Array x = process->initialValues();
            Array dw(factorCount, 0.0);
            slot[0] = path_arr[0] = value(x, 0, 0.0);
            for (Size i = 0; i + 1 < n; ++i) {
                for (Size f = 0; f < factorCount; ++f)
                    dw[f] = (*numbers[f])[i + 1] = rnd[random_offset(grid, f) + i];
                x = process->evolve(grid[i], x, grid.dt(i), dw);
                slot[i + 1] = path_arr[i + 1] = value(x, i + 1, grid[i] + grid.dt(i));
            }
        }
        /*! the private generator of a model: a number per step, seeded by
            the generator's seed and the model's slot */
        PseudoRandom::rsg_type internal_generator(const TimeGridExt& grid, Size seed) const;
        //! checks that set_timeGrid prepared per-step arrays of the grid's size
        void check_prepared(Size prepared, const TimeGridExt& grid) const;
        //! the grid's step lengths and their square roots, one per node
        static void step_lengths(const TimeGridExt& grid,
                                 std::vector<Real>& dt,
                                 std::vector<Real>& sqrtDt);
        /*! set_timeGrid records its grid, so that new parameters (a
            calibration) can redo the step constants on it */
        void keep_grid(const TimeGridExt& grid) const {
            if (!kept(grid))
                prepared_grid_ = boost::make_shared<TimeGridExt>(grid);
        }
        /*! whether set_timeGrid last prepared a grid of these very times,
            on the curves as they stand */
        bool prepared_for(const TimeGridExt& grid) const { return kept(grid) && !curvesMoved(); }
        /*! reads again what the model copied from its curves when it was
            built (a start rate, a process); nothing by default */
        virtual void reread() {}
        //! redoes set_timeGrid on the recorded grid, if there is one
        void refresh_grid() const {
            if (prepared_grid_)
                set_timeGrid(*prepared_grid_);
        }
        //! index of the first number of the model's factor in the sequence
        Size random_offset(const TimeGridExt& grid, Size factor = 0) const {
            return (factor_location + factor) * (grid.size() - 1);
        }

      private:
        //! whether the recorded grid has these very times
        bool kept(const TimeGridExt& grid) const {
            return prepared_grid_ && prepared_grid_->size() == grid.size() &&
                   std::equal(grid.begin(), grid.end(), prepared_grid_->begin());
        }
        mutable boost::shared_ptr<TimeGridExt> prepared_grid_;
    };

}

#endif
