/*
 One calibration's loop: rounds of the optimiser, each from a restart, until
 a polished fit with no refit start left.
*/

#ifndef selvarant_rounds_hpp
#define selvarant_rounds_hpp

#include <selvarant/calibrator/clips.hpp>
#include <selvarant/calibrator/trialpricing.hpp>
#include <selvarant/models/shortrate/admissibleparameters.hpp>
#include <ql/math/optimization/endcriteria.hpp>
#include <ql/math/optimization/method.hpp>
#include <ql/models/model.hpp>
#include <cmath>
#include <vector>

namespace QuantLib {

    namespace detail {

        //! the most rounds of the optimiser one calibration runs, each from the last one's end or a restart
        const Size maxRounds = 20;
        /*! and the most refit starts' short rounds, each on a tenth of the evaluations: counted with the
            others they used up the rounds with starts left, which a second call then fitted from (a Vasicek
            fit 60% lower) */
        const Size maxTrialRounds = 3 * maxRounds;
        //! the most refit starts a settled fit is fitted from, lowest cost first
        const Size maxRefits = 4;
        //! a round, or a restart, counts where it lowers the cost by more than this part of it
        const Real gainCounted = 1e-3;
        //! a lowest point that moved by less than this part of its cost is polished and probed as it was
        const Real moveNoticed = 1e-4;

        /* One calibration: rounds of the optimiser, at most maxRounds (and
           maxTrialRounds short ones from refit starts), each from a restart.
           After each, at the lowest point: a jump to the lowest restart its
           generators give there (and, after a round that ran out of
           evaluations, the points on along its move), priced once each,
           where it lowers the cost by more than gainCounted; else the optimiser
           again from the lowest point until a round from it gains less (it
           is polished); else the next refit start, whose gain shows only
           after a fit, on a short fit. The rounds end at a polished point
           with no refit start left, which a calibration from it would reach
           by the same rounds (that calibration's first round ends where the
           polish did: where that is a little lower, or apart at the same
           cost, the restarts are tried
           from there too, and a line search goes on from there once).
           Every point is priced once (TrialPricing), and the helpers the
           optimiser sees read it. */
        class Rounds {
          public:
            Rounds(CalibratedModel& model, const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                   OptimizationMethod& method, const EndCriteria& criteria, const Constraint& constraint,
                   const std::vector<Real>& weights, const std::vector<bool>& fixed, const Clips& clips,
                   CrossableRule* crossable, bool drift, bool probing = true,
                   const std::vector<Size>& heldFirst = {});

            //! fits the model from where it stands
            void run();
            /*! whether the rounds ended with no restart nor refit start left, not run out: a refit of the fit
                on another pricing needs its refit starts only where they did not */
            bool settled() const { return settled_; }
            //! the parameters vanished at the fit
            const std::vector<Size>& vanished() const { return vanished_; }

          private:
            bool feasible(const Array& x) const {
                return model_.constraint()->test(x) && (constraint_.empty() || constraint_.test(x));
            }
            //! the weighted errors at a point, where it is admitted
            bool errorsAt(const Array& x, Array& errors) {
                if (!pricing_->admits(x))
                    return false;
                errors = Array(helpers_.size());
                for (Size i = 0; i < helpers_.size(); ++i)
                    errors[i] = std::sqrt(weights_.empty() ? 1.0 : weights_[i]) * pricing_->error(i);
                return true;
            }
            //! the weighted cost at a feasible point, infinite where it is not admitted
            Real costAt(const Array& x) { return feasible(x) && pricing_->admits(x) ? pricing_->cost(weights_) : QL_MAX_REAL; }
            //! a point to fit from, and the parameters held while fitting from it
            struct Restart {
                Array point;
                std::vector<bool> held;
                bool bound;  // off a bound, which goes before a parameter's own step
                Real cost = Null<Real>();  // where priced
                Size moved = Null<Size>();  // the parameter it moves, where not the first it differs in from the fit
                /* in another valley, whose round counts only where it gains gainCounted: less is the same
                   valley's flat floor reached another way */
                bool elsewhere = false;
            };
            void leavePlateau(const Array& start, bool anyCost = false);
            Array optimise(const Array& from, const std::vector<bool>& held, bool trial);
            Array round(const Restart& from, bool trial);
            //! the rounds with the model's rule suspended: whether their fit, keeping the rule, is the calibration's
            bool fitAcrossRule();
            /*! the restarts a pricing tries, and in refits the points whose gain shows only after a fit
                (a vanished parameter, the drift's product, G2 off the ridge where its speeds meet) */
            std::vector<Restart> restarts(const Array& fit, std::vector<Restart>& refits);
            //! the restarts at a point other than the fit, the fit's refit starts and kinds kept
            std::vector<Restart> restartsApart(const Array& point);
            void ownSteps(const Array& point, const Array& errors, const std::vector<Array>& columns,
                          std::vector<Restart>& all, std::vector<Restart>& lowest);
            /*! the points on along a crawled round's move from its start to its end (of that cost), priced
                outwards until the cost turns up */
            void crawlOn(const Array& from, const Array& end, Real cost, std::vector<Restart>& all);
            //! the refit starts at a fit, in the order they are fitted from
            std::vector<Restart> refitStarts(const Array& fit, const std::vector<Restart>& refits);

            CalibratedModel& model_;
            const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers_;
            OptimizationMethod& method_;
            const EndCriteria& criteria_;
            const Constraint& constraint_;
            const std::vector<Real>& weights_;
            const std::vector<bool>& fixed_;
            const Clips& clips_;
            CrossableRule* crossable_;
            bool drift_;
            // whether refit starts are fitted from, not on a refit of a settled fit whose own were
            bool probing_;
            // the parameters the first round holds before it frees them
            std::vector<Size> heldFirst_;
            bool settled_ = false;
            boost::shared_ptr<TrialPricing> pricing_;
            Constraint trial_;
            std::vector<boost::shared_ptr<CalibrationHelper> > guarded_;
            bool fitted_ = false;
            Array origin_;
            /* refit starts: the start's own steps (once), its moves by decades where it costs more than
               pricing nothing (once), and the latest fit's own steps */
            std::vector<Restart> fromStart_, offStart_, fromFit_;
            // the calibration's start, and the latest fit with a parameter it moved far back at the start's value
            Array start_;
            std::vector<Restart> toStart_;
            // the latest fit with its bound-held parameters fixed, where a bound holds any
            std::vector<Restart> onBound_;
            /* where a round's fits with some parameters held ended, with those held: the last, from the one
               before's end, gained too little and stopped on the optimiser's own test, its evaluations not
               run out; another from there is what the round declined */
            std::vector<Restart> heldFitted_;
            // the latest fit's starts off the drift's valley, fitted from whatever they price
            std::vector<Restart> offValley_;
            // the latest fit's vanished parameters reset together to the same values
            std::vector<Restart> alike_;
            // and those run to hundreds reset alike, those run to 0 kept
            std::vector<Restart> revived_;
            // the parameters vanished at the latest fit screened
            std::vector<Size> vanished_;
        };

    }

}

#endif
