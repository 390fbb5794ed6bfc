/*
 Where a calibration's rounds start from: off a plateau, across the
 model's rule, and the restarts each of their generators (restarts/) gives
 at a fit, where the optimiser's end shows one symptom; the rounds price
 each once and go on from the lowest.
*/

#include <selvarant/calibrator/rounds.hpp>
#include <selvarant/calibrator/nofit.hpp>
#include <selvarant/calibrator/restarts/alongbounds.hpp>
#include <selvarant/calibrator/restarts/alongcrawl.hpp>
#include <selvarant/calibrator/restarts/alongproduct.hpp>
#include <selvarant/calibrator/restarts/fromvanished.hpp>
#include <selvarant/calibrator/restarts/jacobian.hpp>
#include <selvarant/calibrator/restarts/movingbound.hpp>
#include <selvarant/calibrator/restarts/offdecades.hpp>
#include <selvarant/calibrator/restarts/offplateau.hpp>
#include <selvarant/calibrator/restarts/offridge.hpp>
#include <selvarant/calibrator/restarts/offvalley.hpp>
#include <selvarant/calibrator/restarts/ownsteps.hpp>
#include <selvarant/processes/model/constantshortratemodel.hpp>
#include <algorithm>
#include <exception>
#include <tuple>

namespace QuantLib {

    namespace detail {

        namespace {

            //! the model's rule out of its constraint for a scope
            class RuleSuspension {
              public:
                explicit RuleSuspension(CrossableRule& model) : model_(model) { model_.suspendRule(true); }
                ~RuleSuspension() { model_.suspendRule(false); }
                RuleSuspension(const RuleSuspension&) = delete;
                RuleSuspension& operator=(const RuleSuspension&) = delete;

              private:
                CrossableRule& model_;
            };

        }

        /* A point where every error is at a clip, or whose cost is within
           0.1% of pricing nothing, gives the optimiser no slope: the model
           moves to the lowest of offPlateau's nearest points whose cost is
           lower by more than 0.1%, as it does from a fit no better than pricing
           nothing (anyCost). Where none is it stays, or, where every error is
           at a clip, the calibration fails. */
        void Rounds::leavePlateau(const Array& start, bool anyCost) {
            if (!pricing_->price(start))
                return;
            const bool flat = pricing_->flat();
            const Real cost = pricing_->cost(weights_), nothing = clips_.nothingCost(weights_);
            // where some error still moves, the optimiser may find its way off a start no point a
            // decade away improves, and the fit's own cost decides
            if (!anyCost && !flat && std::fabs(cost - nothing) > 1e-3 * nothing)
                return;
            /* the lowest of the nearest that lower it: the first found may go the wrong way (a G2 start
               whose every implied volatility is at its cap moved its sigma from 0.24 a decade up, where one
               helper's error fell by rounding, and failed where a decade down fits) */
            for (const std::vector<Array>& level : offPlateau(start, fixed_)) {
                Real lowest = (1.0 - 1e-3) * cost;
                Array to;
                for (const Array& x : level)
                    if (feasible(x) && pricing_->price(x) && !pricing_->flat() && pricing_->cost(weights_) < lowest) {
                        lowest = pricing_->cost(weights_);
                        to = x;
                    }
                if (!to.empty()) {
                    model_.setParams(to);
                    return;
                }
            }
            model_.setParams(start);
            SELVARANT_REQUIRE_FIT(!flat, "every helper's error is at a clip (a model price of 0, or an implied "
                              "volatility at QuantLib's floor or cap) at "
                                  << start << ", and no point with one parameter 1 to 6 decades away lowers the cost");
        }

        /* A model whose rule an optimiser may cross is fitted first by rounds
           with the rule suspended, as QuantLib's own model of the kind is (an
           optimiser held to a bound that moves with the parameters, as CIR's
           Feller bound does, stops on it). A fit that keeps the rule is the
           calibration's; where it breaks the rule, or fails, the rounds under
           the rule start from the lower of the start and the last point
           keeping the rule on the line to that fit. */
        bool Rounds::fitAcrossRule() {
            const Array start = model_.params();
            Array crossed;
            bool settledAcross = false;
            {
                const RuleSuspension suspended(*crossable_);
                try {
                    Rounds across(model_, helpers_, method_, criteria_, constraint_, weights_, fixed_, clips_, nullptr,
                                  drift_, probing_);
                    across.run();
                    crossed = model_.params();
                    settledAcross = across.settled();
                } catch (std::exception&) {
                    // the rounds under the rule decide
                }
            }
            const auto keeps = [&](const Array& x) { return model_.constraint()->test(x); };
            if (!crossed.empty() && keeps(crossed)) {
                model_.setParams(crossed);
                settled_ = settledAcross;
                return true;
            }
            model_.setParams(start);
            if (crossed.empty())
                return false;
            Real inside = 0.0, outside = 1.0;
            for (Size k = 0; k < 50; ++k) {
                const Real t = 0.5 * (inside + outside);
                (keeps(start + t * (crossed - start)) ? inside : outside) = t;
            }
            // a pricing moves the model: it starts where chosen
            const Array line = start + inside * (crossed - start);
            model_.setParams(costAt(line) < costAt(start) ? line : start);
            return false;
        }

        /* Each free parameter's own steps at a point, fitted alone first, into
           all, and the lowest of each into lowest: the starts a calibration
           from that point would fit from where the optimiser left it. A
           step promising less than the caller's functionEpsilon is tried by
           its pricing alone: a fit from it gains nothing the caller counts.
           The decades are priced outwards until the cost turns up by more
           than gainCounted: beyond, the parameter alone climbs. */
        void Rounds::ownSteps(const Array& point, const Array& errors, const std::vector<Array>& columns,
                              std::vector<Restart>& all, std::vector<Restart>& lowest) {
            for (Size i = 0; i < point.size(); ++i) {
                std::vector<bool> others(point.size(), true);
                others[i] = false;
                const Size first = all.size();
                const std::vector<Array> steps = alongOwnSteps(point, errors, columns, i);
                Real inward = DotProduct(errors, errors);
                for (Size k = 0; k < steps.size(); ++k) {
                    all.push_back({steps[k], others, false, costAt(steps[k])});
                    if (k == 0)
                        continue;
                    if (all.back().cost > (1.0 + gainCounted) * inward)
                        break;
                    inward = all.back().cost;
                }
                const auto best = std::min_element(all.begin() + first, all.end(),
                                                   [](const Restart& a, const Restart& b) { return a.cost < b.cost; });
                if (best != all.end() && best->cost < QL_MAX_REAL &&
                    ownGain(errors, columns, i) > criteria_.functionEpsilon())
                    lowest.push_back(*best);
            }
        }

        void Rounds::crawlOn(const Array& from, const Array& end, Real cost, std::vector<Restart>& all) {
            Real last = cost;
            for (const Array& x : alongCrawl(from, end)) {
                all.push_back({x, fixed_, false, costAt(x)});
                if (all.back().cost > (1.0 + gainCounted) * last)
                    break;
                last = all.back().cost;
            }
        }

        //! the generators' restarts at a fit, where it is admitted
        std::vector<Rounds::Restart> Rounds::restarts(const Array& fit, std::vector<Restart>& refits) {
            Array errors;
            vanished_.clear();
            if (!errorsAt(fit, errors))
                return {};
            const auto isFeasible = [&](const Array& x) { return feasible(x); };
            const auto errorsOf = [&](const Array& x, Array& e) { return errorsAt(x, e); };
            const auto columns = jacobian(fit, errors, fixed_, isFeasible, errorsOf,
                                          [&](const Array& x, Size i) { return pricing_->neighbour(x, i); });
            std::vector<Restart> out;
            // a parameter held by a bound: the others fitted first, the held ones fixed, before any own step
            auto held = heldByBounds(fit, isFeasible, fixed_, [&](const Array& x) { return costAt(x); });
            const auto bounded = alongBounds(fit, errors, columns, held);
            // a bound that moves with the others: along it, all free
            const auto alongBound = alongMovingBound(fit, errors, columns, fixed_, isFeasible, errorsOf, moveNoticed);
            for (Size i = 0; i < held.size(); ++i)
                held[i] = held[i] || (!fixed_.empty() && fixed_[i]);
            for (const Array& x : bounded)
                out.push_back({x, held, true, costAt(x)});
            for (const Array& x : alongBound)
                out.push_back({x, fixed_, true, costAt(x)});
            /* and the others fitted from the fit itself, which a pricing cannot rank, unless a fit with the
               same held ended there: a round's fit of them from there is one it found gains too little, and
               the fit of all from there is the one that left the fit where it is */
            onBound_.clear();
            if (!bounded.empty() && std::none_of(heldFitted_.begin(), heldFitted_.end(), [&](const Restart& r) {
                    return r.point == fit && r.held == held;
                }))
                onBound_.push_back({fit, held, false});
            fromFit_.clear();
            ownSteps(fit, errors, columns, out, fromFit_);
            /* resets of several vanished parameters together, each back its own way, are a kind of their own:
               ranked by the first they move, they would be crowded out by that one's resets alone, which price
               nearer the fit; those to the same values are a generator of their own, whose cheapest would come
               first and turn the fit aside (a G2 fit from b at 0.1 beside eta at 0.01 went 27% lower than from
               both at 1e-3) */
            const VanishedResets vanished = fromVanished(fit, errors, fixed_, isFeasible, errorsOf);
            /* the live parameters' joint step, the vanished held: a vanished parameter's column is rounding
               noise that stops the optimiser as a bound does, and each live one's own step, fitted alone,
               zigzags down their valley (a G2 factor's speed and volatility beside a dead factor: the rounds
               ran out at 0.1876, where with their joint step the fit goes on to 0.1234) */
            if (!vanished.vanished.empty()) {
                std::vector<bool> dead = fixed_.empty() ? std::vector<bool>(fit.size(), false) : fixed_;
                for (Size i : vanished.vanished)
                    dead[i] = true;
                for (const Array& x : alongBounds(fit, errors, columns, dead))
                    out.push_back({x, dead, false, costAt(x)});
            }
            for (const Array& x : vanished.alone)
                refits.push_back({x, fixed_, false});
            for (const Array& x : vanished.together)
                refits.push_back({x, fixed_, false, Null<Real>(), fit.size()});
            vanished_ = vanished.vanished;
            alike_.clear();
            for (const Array& x : vanished.alike)
                alike_.push_back({x, fixed_, false});
            revived_.clear();
            for (const Array& x : vanished.revived)
                revived_.push_back({x, fixed_, false});
            // G2's speeds met: priced, and fitted from, as the ridge's slope off it may show only after a fit
            for (const Array& x : offRidge(model_, fit, fixed_)) {
                out.push_back({x, fixed_, false, costAt(x)});
                refits.push_back(out.back());
            }
            /* the drift's product, where the optimiser ran out or left the speed where the product alone
               matters: priced, as the valley's floor may fall along it faster than the optimiser crawls, and
               fitted from, as it may rise first; not where it prices as the fit, at the valley's end */
            const Real cost = DotProduct(errors, errors);
            if (drift_ && (model_.endCriteria() == EndCriteria::MaxIterations ||
                           fit[ConstantShortRateModel::speedArgument] < 1e-3))
                for (const Array& x : alongProduct(fit, ConstantShortRateModel::speedArgument,
                                                   ConstantShortRateModel::levelArgument, fixed_)) {
                    out.push_back({x, fixed_, false, costAt(x)});
                    if (std::fabs(out.back().cost - cost) > gainCounted * cost)
                        refits.push_back(out.back());
                }
            offValley_.clear();
            if (drift_)
                for (const Array& x : offValley(fit, fixed_))
                    offValley_.push_back({x, fixed_, false});
            // once, where the first fit left a parameter unfitted or is no better than pricing nothing: the
            // start's own steps
            Array startErrors;
            const bool nothingBetter = !(cost < (1.0 - 1e-3) * clips_.nothingCost(weights_));
            if (!origin_.empty() && (!fromFit_.empty() || nothingBetter) && errorsAt(origin_, startErrors)) {
                std::vector<Restart> all;
                ownSteps(origin_, startErrors,
                         jacobian(origin_, startErrors, fixed_, isFeasible, errorsOf,
                                  [](const Array&, Size) { return Null<Real>(); }),
                         all, fromStart_);
            }
            /* once, where the start costs more than pricing nothing: its errors, beyond any clip (a
               volatility that prices swaptions at 1e60 times their value), steered the optimiser's first
               steps; the start with one parameter moved by decades */
            if (!origin_.empty() && costAt(origin_) > clips_.nothingCost(weights_))
                for (const std::vector<Array>& level : offPlateau(origin_, fixed_))
                    for (const Array& x : level)
                        offStart_.push_back({x, fixed_, false});
            /* each free parameter the fit ran up by more than a decade from the calibration's start, or moved
               by more than a factor of 2 where another has run below 1e-3 or above 100, back at the start's
               value and held while the others are refitted: the rounds may have crossed a ridge the optimiser
               does not cross back (a Vasicek speed from 1.76 to 18.6 beside its level run to 0, where the fit
               at 1.76 is already 16% lower and leads to a valley 6.4 times lower; a CIR speed from 0.066 to
               6.2, where the fit with it held there goes on 32% lower). A parameter run down by decades has
               its vanished resets and its decade back; one run up short of hundreds has none */
            toStart_.clear();
            const Real farther = vanished_.empty() ? 1.0 : std::log10(2.0);
            for (Size i = 0; i < fit.size(); ++i) {
                if ((!fixed_.empty() && fixed_[i]) || decadesBetween(fit[i], start_[i]) <= farther ||
                    (vanished_.empty() && fit[i] < start_[i]) ||
                    std::find(vanished_.begin(), vanished_.end(), i) != vanished_.end())
                    continue;
                Array x = fit;
                x[i] = start_[i];
                std::vector<bool> held = fixed_.empty() ? std::vector<bool>(fit.size(), false) : fixed_;
                held[i] = true;
                if (feasible(x))
                    toStart_.push_back({x, held, false, Null<Real>(), Null<Size>(), true});
            }
            // the start's moves by the parameter each moves off the start
            if (!origin_.empty())
                for (auto* starts : {&fromStart_, &offStart_})
                    for (Restart& r : *starts)
                        r.moved = std::mismatch(r.point.begin(), r.point.end(), origin_.begin()).first -
                                  r.point.begin();
            origin_ = Array();
            return out;
        }

        std::vector<Rounds::Restart> Rounds::restartsApart(const Array& point) {
            const auto kept = std::make_tuple(fromFit_, toStart_, onBound_, offValley_, alike_, revived_, vanished_);
            std::vector<Restart> refits;
            std::vector<Restart> out = restarts(point, refits);
            std::tie(fromFit_, toStart_, onBound_, offValley_, alike_, revived_, vanished_) = kept;
            return out;
        }

        /* Up to maxRefits of each generator's refit starts (the fit with its
           bound-held parameters fixed; the fit's vanished parameters and
           drift product; its vanished parameters reset alike; those run to
           hundreds reset alike, those run to 0 kept; the drift's valley; the
           fit's parameters moved far back at the start's values; the
           start's own steps, once; its moves by decades where it costs more
           than pricing nothing, once, nearest first; the fit's own steps),
           lowest cost first, taken in turn: each generator's first, then
           each one's second, and within a generator each parameter's lowest
           before any one's second. A vanished
           volatility's starts all price as the fit does, and would crowd out
           a vanished speed's, which gain only after a fit; the fit on its
           bound prices as the fit, and would crowd out a vanished speed's
           last reset, the one a fit with the factors' roles swapped needs
           (G2's first speed at 7e-9, on its bound, reset to 1 went 13% lower
           from the fit). The rounds may end before a generator's turn comes.
           The own steps go last: each gains a little where the optimiser
           cannot move, and a crawl by them would use up the rounds. */
        std::vector<Rounds::Restart> Rounds::refitStarts(const Array& fit, const std::vector<Restart>& refits) {
            struct Ranked {
                Real cost;
                Size generator, moved, place;
                const Restart* start;
            };
            std::vector<Ranked> ranked;
            Size generator = 0;
            const std::vector<Restart>* generators[] = {&onBound_,   &refits,  &alike_,    &revived_, &offValley_,
                                                        &toStart_, &fromStart_, &offStart_, &fromFit_};
            for (const auto* starts : generators) {
                const Size first = ranked.size();
                for (const Restart& r : *starts) {
                    // each point once
                    if (std::any_of(ranked.begin(), ranked.end(),
                                    [&r](const Ranked& q) { return q.start->point == r.point; }))
                        continue;
                    Real c = r.cost != Null<Real>() ? r.cost : costAt(r.point);
                    // beyond every clip a cost ranks nothing: the start's moves rank nearest first
                    if (starts == &offStart_ && c < QL_MAX_REAL)
                        c = Real(&r - starts->data());
                    const Size moved = r.moved != Null<Size>()
                                           ? r.moved
                                           : std::mismatch(r.point.begin(), r.point.end(), fit.begin()).first -
                                                 r.point.begin();
                    if (c < QL_MAX_REAL)
                        ranked.push_back({c, generator, moved, 0, &r});
                }
                std::stable_sort(ranked.begin() + first, ranked.end(),
                                 [](const Ranked& a, const Ranked& b) { return a.cost < b.cost; });
                for (Size k = first; k < ranked.size(); ++k)
                    ranked[k].place = std::count_if(ranked.begin() + first, ranked.begin() + k,
                                                    [&](const Ranked& r) { return r.moved == ranked[k].moved; });
                std::stable_sort(ranked.begin() + first, ranked.end(),
                                 [](const Ranked& a, const Ranked& b) { return a.place < b.place; });
                for (Size k = first; k < ranked.size(); ++k)
                    ranked[k].place = k - first;
                ranked.resize(std::min(ranked.size(), first + maxRefits));
                ++generator;
            }
            std::stable_sort(ranked.begin(), ranked.end(),
                             [](const Ranked& a, const Ranked& b) { return a.place < b.place; });
            std::vector<Restart> starts;
            for (const Ranked& r : ranked)
                starts.push_back(*r.start);
            return starts;
        }

    }

}
