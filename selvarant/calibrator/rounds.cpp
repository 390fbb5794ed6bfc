#include <selvarant/calibrator/rounds.hpp>
#include <selvarant/calibrator/feasiblemethod.hpp>
#include <selvarant/calibrator/nofit.hpp>
#include <selvarant/calibrator/guardedhelper.hpp>
#include <selvarant/calibrator/restarts/offdecades.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/math/optimization/linesearchbasedmethod.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <exception>
#include <sstream>

namespace QuantLib {

    namespace detail {

        namespace {

            /* whether two points differ by more than half the larger value in a free parameter other than
               those vanished at both: a point with refit starts of its own (y none: any point) */
            bool apart(const Array& x, const Array& y, const std::vector<bool>& fixed,
                       const std::vector<Size>& vanishedAtX, const std::vector<Size>& vanishedAtY) {
                if (y.empty())
                    return true;
                const auto in = [](const std::vector<Size>& v, Size i) {
                    return std::find(v.begin(), v.end(), i) != v.end();
                };
                for (Size i = 0; i < x.size(); ++i)
                    if ((fixed.empty() || !fixed[i]) && !(in(vanishedAtX, i) && in(vanishedAtY, i)) &&
                        std::fabs(x[i] - y[i]) > 0.5 * std::max(std::fabs(x[i]), std::fabs(y[i])))
                        return true;
                return false;
            }

        }

        Rounds::Rounds(CalibratedModel& model, const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                       OptimizationMethod& method, const EndCriteria& criteria, const Constraint& constraint,
                       const std::vector<Real>& weights, const std::vector<bool>& fixed, const Clips& clips,
                       CrossableRule* crossable, bool drift, bool probing, const std::vector<Size>& heldFirst)
        : model_(model), helpers_(helpers), method_(method), criteria_(criteria), constraint_(constraint),
          weights_(weights), fixed_(fixed), clips_(clips), crossable_(crossable), drift_(drift),
          probing_(probing), heldFirst_(heldFirst),
          pricing_(boost::make_shared<TrialPricing>(model, helpers, clips)),
          trial_(constraint.empty() ? Constraint(TrialConstraint(pricing_))
                                    : Constraint(CompositeConstraint(constraint, TrialConstraint(pricing_)))) {
            for (Size i = 0; i < helpers.size(); ++i)
                guarded_.push_back(boost::make_shared<GuardedHelper>(helpers[i], i + 1, model, pricing_));
        }

        /* The optimiser's fit from a point (a refit start's on a tenth of the
           evaluations). A failure is thrown until the model has a fit, and
           ends the rounds after. */
        Array Rounds::optimise(const Array& from, const std::vector<bool>& held, bool trial) {
            model_.setParams(from);
            // a refit start is tried on a tenth of the evaluations; one that lowers the cost goes on in full
            const Size evaluations = std::max<Size>(criteria_.maxIterations() / 10, 2);
            FeasibleMethod method(method_);
            model_.calibrate(guarded_, method,
                             trial ? EndCriteria(evaluations,
                                                 std::min(criteria_.maxStationaryStateIterations(), evaluations - 1),
                                                 criteria_.rootEpsilon(), criteria_.functionEpsilon(),
                                                 criteria_.gradientNormEpsilon())
                                   : criteria_,
                             trial_, weights_, held);
            fitted_ = true;
            return model_.params();
        }

        /* A round: the optimiser from a restart, its held parameters fixed
           first (again from each end while that gains), then all freed. */
        Array Rounds::round(const Restart& from, bool trial) {
            Array end = optimise(from.point, from.held, trial);
            if (from.held == fixed_)
                return end;
            /* again from its end while that gains, the same held, the optimiser's trust region new:
               the steps it shrank by where they left the feasible set are gone, and a fit of all
               would stop again where a held one met its bound */
            for (Size again = 0; again < maxRounds; ++again) {
                const Real before = costAt(end);
                const Array next = optimise(end, from.held, trial);
                const bool gains = costAt(next) < (1.0 - gainCounted) * before;
                end = next;
                if (gains)
                    continue;
                if (model_.endCriteria() != EndCriteria::MaxIterations)
                    heldFitted_.push_back({end, from.held, false});
                break;
            }
            return optimise(end, fixed_, trial);
        }

        void Rounds::run() {
            const Real nothing = clips_.nothingCost(weights_);
            if (crossable_ && fitAcrossRule())
                return;
            leavePlateau(model_.params());
            pricing_->refuseFlat();
            // the lowest point, and where restarts were last screened
            Array best, screenedAt;
            // the lowest cost where a round from the lowest point last gained too little, and where refit
            // starts were last probed; a point lower by less than moveNoticed counts as that one
            Real lowest = QL_MAX_REAL, polishedAt = QL_MAX_REAL, probedAt = QL_MAX_REAL;
            // the parameters vanished where refit starts were last probed
            std::vector<Size> probedVanished;
            // and the point they were probed at
            Array probedPoint;
            const auto same = [&lowest](Real at) { return lowest >= (1.0 - moveNoticed) * at; };
            // the refit starts the rounds hold, those left to fit from, and those fitted from
            std::vector<Restart> refits, pending, tried;
            /* a polish's end lower by more than moveNoticed, where a calibration from the fit would start:
               its restarts and refit starts are tried once for each fit, the fit kept */
            Array polishEnd, exploredFor;
            // where the points a decade off a settled fit towards the start were last priced
            Array decadesAt;
            /* a line search's run ends where its steps shrank, not where the cost is flat (QuantLib's Armijo
               search never lengthens the step its first direction allowed), and a calibration from the fit
               takes its first round whatever it gains and goes on from its end: the end of a polish that
               moved at all, gone on from once per fit, and whether the round went on so */
            const bool lineSearch = dynamic_cast<const LineSearchBasedMethod*>(&method_) != nullptr;
            Array goOnFrom, wentOnFor;
            Real goOnCost = QL_MAX_REAL;
            bool wentOn = false;
            Restart next{model_.params(), fixed_, false};
            if (!heldFirst_.empty()) {
                next.held.resize(next.point.size(), false);
                for (Size i : heldFirst_)
                    next.held[i] = true;
            }
            bool trial = false, offNothing = false;
            origin_ = start_ = model_.params();
            const auto noFit = [&]() {
                std::ostringstream message;
                message << "the cost " << lowest << " at " << best
                        << " is no lower than that of pricing every helper at 0 or at its volatility cap, " << nothing;
                return message.str();
            };
            Size fullRounds = 0, trialRounds = 0;
            const auto another = [&]() { return trial ? trialRounds++ < maxTrialRounds : fullRounds++ < maxRounds; };
            while (another()) {
                const bool fromBest = !trial && next.point == best && next.held == fixed_;
                Array end;
                try {
                    end = round(next, trial);
                } catch (std::exception&) {
                    if (!fitted_)
                        throw;
                    break;
                }
                requireFinite(end, "calibrated parameters");
                const Real cost = costAt(end);
                // a full round that ran out of evaluations is a crawl, which a refit start may cut short
                const bool ranOut = model_.endCriteria() == EndCriteria::MaxIterations;
                const bool crawled = !trial && ranOut;
                /* a short fit cut off by its evaluations, not its own test, within gainCounted of the lowest
                   point may be on its way into a lower valley the lowest point's restarts do not show (a dead
                   G2 factor's speed and volatility run from 0.1 to 5 and 0.12, where a step off the second
                   speed's bound leads on to 2e7 and 2e9, 9% lower): its restarts are priced too */
                const bool cutShort = trial && ranOut && end != best && cost < (1.0 + gainCounted) * lowest;
                // a round from the lowest point moves it only where it gains gainCounted: less is the
                // optimiser's noise on a flat cost (G2 with its two speeds equal), and the fit stays where
                // the optimiser first ended
                // and a round from a polish's end, as a calibration from the fit would go on, where it gains
                // gainCounted on that end
                const bool fromPolish = wentOn;
                wentOn = false;
                const bool gained = cost < (1.0 - gainCounted) * (fromPolish ? goOnCost : lowest);
                if (best.empty() || (fromBest || fromPolish || next.elsewhere ? gained : cost < lowest)) {
                    lowest = cost;
                    best = end;
                }
                if (fromBest && !gained) {
                    polishedAt = lowest;
                    /* ... or one at the same cost moved apart (a Vasicek speed and volatility from 1.4e5 and 3.9
                       to 1e8 and 1,259, both vanished there, where their joint reset went 10% lower) */
                    if (probing_ &&
                        (cost < (1.0 - moveNoticed) * lowest || apart(end, best, fixed_, vanished_, vanished_)) &&
                        exploredFor != best) {
                        polishEnd = end;
                        exploredFor = best;
                    }
                    if (lineSearch && end != best && wentOnFor != best) {
                        goOnFrom = end;
                        goOnCost = cost;
                        wentOnFor = best;
                    }
                }
                if (exploredFor != best)
                    polishEnd = Array();
                if (wentOnFor != best)
                    goOnFrom = Array();
                trial = false;
                const Array at = polishEnd.empty() ? best : polishEnd;
                /* the restarts a pricing tries, once at each lowest point, and the points on along a round that
                   ran out of evaluations, after any such round (a calibration from its start would try them,
                   however little it gained): the lowest that lowers the cost by gainCounted, of the bound's
                   where one does */
                std::vector<Restart> candidates;
                if (at != screenedAt) {
                    screenedAt = at;
                    refits.clear();
                    candidates = restarts(at, refits);
                }
                if (cutShort)
                    for (const Restart& r : restartsApart(end))
                        candidates.push_back(r);
                if (crawled && end != next.point)
                    crawlOn(next.point, end, cost, candidates);
                Restart jump{best, fixed_, false};
                Real lower = (1.0 - gainCounted) * lowest;
                for (const Restart& r : candidates) {
                    if (jump.bound && !r.bound)
                        break;
                    if (r.cost < lower) {
                        lower = r.cost;
                        jump = r;
                    }
                }
                if (jump.point != best) {
                    lowest = jump.cost;
                    best = jump.point;
                    next = jump;
                    continue;
                }
                // a line search from its polish's end, once
                if (!goOnFrom.empty()) {
                    wentOn = true;
                    next = {goOnFrom, fixed_, false};
                    goOnFrom = Array();
                    continue;
                }
                // the optimiser again from the lowest point until it gains too little, unless it crawled there
                if (!same(polishedAt) && !crawled) {
                    next = {best, fixed_, false};
                    continue;
                }
                /* refit starts, whose gain shows only after a fit: each on a short fit, probed again after the
                   cost has fallen by gainCounted (a crawl by less would use up the rounds on the same ones), and
                   where the lowest point, polished, has moved since: a calibration from it would try its own, not
                   those left of the point it moved from (near copies of its own where it moved little) */
                /* ... or at the end where another parameter has vanished since, however little that gained: its
                   resets are new (G2's first speed went from 4e-4 to 5e-8, 1e-5 lower, and a second call's resets
                   of both vanished speeds went 8.2% lower) */
                /* ... or where it has moved apart at the same cost: a parameter the errors barely see moved by a
                   factor (a dead factor's volatility from 0.036 to 0.36 beside its speed at 1e8, where a second
                   call's own step of it went 9% lower) */
                const bool elsewhere =
                    same(polishedAt) &&
                    (!same(probedAt) ||
                     (pending.empty() && (!polishEnd.empty() || vanished_ != probedVanished ||
                                          apart(at, probedPoint, fixed_, vanished_, probedVanished))));
                if (probing_ && (lowest < (1.0 - gainCounted) * probedAt || elsewhere)) {
                    probedAt = lowest;
                    probedVanished = vanished_;
                    probedPoint = at;
                    pending = refitStarts(at, refits);
                    fromStart_.clear();
                    offStart_.clear();
                    // the fit itself was screened before its polish
                    if (!polishEnd.empty())
                        screenedAt = best;
                    polishEnd = Array();
                }
                /* a short fit from a start already fitted from, with the same held, ends where it did then,
                   which was no lower than the lowest point is now */
                while (!pending.empty() && std::any_of(tried.begin(), tried.end(), [&](const Restart& r) {
                           return r.point == pending.front().point && r.held == pending.front().held;
                       }))
                    pending.erase(pending.begin());
                if (!pending.empty()) {
                    tried.push_back(pending.front());
                    next = pending.front();
                    pending.erase(pending.begin());
                    trial = true;
                    continue;
                }
                if (!same(polishedAt)) {
                    next = {best, fixed_, false};
                    continue;
                }
                // once at each settled point: a decade back towards the start, the others refitted, may be in
                // a lower valley
                if (probing_ && decadesAt != best) {
                    decadesAt = best;
                    Restart off{best, fixed_, false, lowest};
                    for (const Array& x : offDecades(best, start_, fixed_, [&](const Array& y) { return feasible(y); },
                                                     [&](const Array& y, Array& e) { return errorsAt(y, e); })) {
                        const Real c = costAt(x);
                        if (c < off.cost && c < (1.0 - gainCounted) * lowest)
                            off = {x, fixed_, false, c};
                    }
                    if (off.point != best) {
                        lowest = off.cost;
                        best = off.point;
                        next = off;
                        continue;
                    }
                }
                if (lowest < (1.0 - 1e-3) * nothing) {
                    settled_ = true;
                    break;
                }
                // no better than pricing nothing: off the fit's end once more, then no fit
                SELVARANT_REQUIRE_FIT(!offNothing, noFit());
                offNothing = true;
                leavePlateau(best, true);
                next = {model_.params(), fixed_, false};
            }
            SELVARANT_REQUIRE_FIT(lowest < (1.0 - 1e-3) * nothing, noFit());
            model_.setParams(best);
        }

    }

}
