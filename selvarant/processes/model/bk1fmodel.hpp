/*
 Black-Karasinski one-factor model: ln r = x + phi(t), with x an
 Ornstein-Uhlenbeck factor (speed alpha, volatility sigma) started at 0 and
 phi fitted to a yield curve on a trinomial tree over the simulation grid.

 Paths step the log-rate by its exact transition: over step i the next
 log-rate is normal with mean decay_i ln r + level_i and deviation dev_i,
 so rates stay positive. Decay and deviation integrate alpha and sigma
 over their pieces inside the step, so a step across a jump of either
 parameter has the exact law. The levels follow the tree's fitted log-rate
 means, so the simulated rates reprice the curve as the tree does. Node 0
 holds f(0), today's instantaneous forward; the tree's first level is the
 log of the rate over the first step, which the tree fits to P(t_1).
*/

#ifndef selvarant_bk1fmodel_hpp
#define selvarant_bk1fmodel_hpp

#include <selvarant/processes/model/fittedshortratemodel.hpp>
#include <selvarant/time/timegridext.hpp>

namespace QuantLib {

    class BK1FactorProcess;

    class BK1F_Model : public FittedShortRateModel {
      public:
        class Dynamics;

        BK1F_Model(const std::string& name,
                   const boost::shared_ptr<YieldTermStructure>& fittingCurve,
                   const Parameter& alpha,
                   const Parameter& sigma,
                   bool forward_measure = false,
                   const std::vector<Date>& dates = {});

        void set_timeGrid(const TimeGridExt& grid) const override;
        //! the expected short rate per node
        void analytic_value(Array& out, const TimeGridExt& grid, int selector) const override;
        void process_list(std::vector<boost::shared_ptr<StochasticProcess> >& processes,
                          Size location,
                          Size factor_location) override;
        void evolve_all(const TimeGridExt& grid,
                        const std::vector<Real>& rnd,
                        Size model_count,
                        MultiPathExt& paths) const override;
        //! not affine: refused
        Real A(Time t, Time T) const override;
        Real B(Time t, Time T) const override;
        bool affine() const override { return false; }

        /*! The most time steps a tree takes. Its nodes grow with the square
            of its steps: each step adds a node on either side until the
            speed bends the edges back, so at a speed near 0 a tree of n
            steps holds about n^2 nodes of treeNodeBytes each. */
        static constexpr Size maxTreeSteps = 5000;
        static constexpr Real treeNodeBytes = 36.0;
        //! refuses a tree of more than maxTreeSteps, naming the model and the memory it would hold
        void requireTreeSteps(Size steps) const;
        //! refuses a sigma at or below zero, naming the model: a tree of no spacing fits no curve
        void requireSpreadTree() const;

        Real discountBondOption(Option::Type type,
                                Real strike,
                                Time maturity,
                                Time bondMaturity) const override;

        /*! Fits the log-rate levels on a trinomial tree over the grid and
            keeps them in fitted(): entry 0 is ln f(0), entry i+1 the level
            of step i (the last repeated), n + 1 entries in all; theta()
            gets the drift level of each step, read with alpha at time 0. */
        void calc_fitting_theta(const TimeGrid& grid) const;
        //! the fit under the forward measure: refused
        void calc_fitting_theta_forward(const TimeGrid& grid) const;
        //! the fitted tree, through which QuantLib's tree engines price
        boost::shared_ptr<Lattice> tree(const TimeGrid& grid) const override;
        //! the fitted levels and the drift levels of the last fit
        const std::vector<Real>& fitted() const { return fitted_; }
        const std::vector<Real>& theta() const { return theta_; }

      protected:
        //! the process and the step constants follow the parameters
        void generateArguments() override;

      private:
        boost::shared_ptr<OneFactorModel::ShortRateTree> fit(const TimeGrid& grid,
                                                             std::vector<Real>& fitted) const;
        //! mean of the log-rate at node i of a fit over n nodes
        static Real level(const std::vector<Real>& fitted, Size i);
        /*! per step: the decay of the log-rate and its deviation, both
            integrated over the pieces of alpha and sigma inside the step,
            and the level that moves its mean onto the next fitted one */
        void steps(const TimeGrid& grid,
                   const std::vector<Real>& fitted,
                   std::vector<Real>& decay,
                   std::vector<Real>& level,
                   std::vector<Real>& deviation) const;

        bool forwardMeasure_;
        mutable std::vector<Real> fitted_, theta_, decay_, level_, deviation_;
    };

    class BK1F_Model::Dynamics : public OneFactorModel::ShortRateDynamics {
      public:
        Dynamics(const Parameter& phi, const Parameter& alpha, const Parameter& sigma);
        Real variable(Time t, Rate r) const override;
        Rate shortRate(Time t, Real x) const override;

      private:
        Parameter phi_;
    };

}

#endif
