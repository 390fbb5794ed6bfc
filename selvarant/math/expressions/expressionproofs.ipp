/* Proofs: an index proven within its vector from the ranges of what it
   reads needs no check, a short loop counted from a whole number to a whole
   number is charged whole before it runs, and an argument exprtk converts
   to an integer needs no guard when its range fits. What is not proven is
   checked at run time, by the calls the rewritten text makes. */

#include <selvarant/math/expressions/expressionvalidator.ipp>
#include <cmath>
#include <sstream>

namespace QuantLib {

    /* trunc and frac go through a long long, roundn's places through an int
       once floored, root's degree through a std::size_t unless negative */
    const WholeArgument wholeArguments[] = {
        {"trunc", 0, -9223372036854775808.0, 9223372036854774784.0},
        {"frac", 0, -9223372036854775808.0, 9223372036854774784.0},
        {"roundn", 1, -2147483647.0, 2147483647.0},
        {"root", 1, -std::numeric_limits<Real>::infinity(), 18446744073709549568.0}};
    const std::size_t wholeArgumentsSize = sizeof(wholeArguments) / sizeof(wholeArguments[0]);

    std::string WholeArgument::outside(Real x) const {
        std::ostringstream out;
        // a NaN's sign means nothing here
        out << "math expression: " << (std::isnan(x) ? std::fabs(x) : x) << " is outside the numbers " << function
            << " converts (argument " << argument + 1 << ")";
        return out.str();
    }

    namespace {

        // the ranges of operations and functions, for the indices they compute

        Range Validator::bounds(token::token_type op, const Value& a, const Value& b) {
            const Range &x = a.range, &y = b.range;
            switch (op) {
              case token::e_lt: case token::e_lte: case token::e_eq:
              case token::e_ne: case token::e_gte: case token::e_gt:
                return within(0.0, 1.0, true);
              default:
                break;
            }
            switch (op) {
              case token::e_add: return exact(x, y, x.low + y.low, x.high + y.high, x.terms + y.terms);
              case token::e_sub: return exact(x, y, x.low - y.high, x.high - y.low, x.terms + y.terms);
              case token::e_mul: return product(x, y);
              case token::e_mod: return remainder(x, y);
              default: return Range();
            }
        }

        /* monotonic functions map bounds to bounds; rounding a number that
           is not whole would turn the last bit of its arithmetic into a unit */
        Range Validator::bounds(const std::string& f, const std::vector<Value>& args) {
            Range r;
            if (!std::all_of(args.begin(), args.end(),
                             [](const Value& a) { return a.range.known; }))
                return r;
            const Range& x = args[0].range;
            r = x;
            if (f == "floor" || f == "ceil" || f == "round" || f == "trunc") {
                if (!x.whole || (f == "trunc" && !(std::fabs(x.low) < 9e18 && std::fabs(x.high) < 9e18)))
                    return Range();
                std::vector<Value> bound(1);
                bound[0].number = x.low;
                folded(f, bound, r.low);
                bound[0].number = x.high;
                folded(f, bound, r.high);
                r.whole = true;
            } else if (f == "abs") {
                r.low = x.low >= 0.0 ? x.low : x.high <= 0.0 ? -x.high : 0.0;
                r.high = std::max(-x.low, x.high);
            } else if (f == "min" || f == "max") {
                for (const Value& a : args) {
                    const Real low = a.range.low, high = a.range.high;
                    r.low = f == "min" ? std::min(r.low, low) : std::max(r.low, low);
                    r.high = f == "min" ? std::min(r.high, high) : std::max(r.high, high);
                    r.whole = r.whole && a.range.whole;
                }
            } else if (f == "clamp") {
                // clamp(low, y, high): low if y < low, else high if y > high, else y
                const Range &low = args[0].range, &y = args[1].range, &high = args[2].range;
                r.low = std::min(high.low, std::max(low.low, y.low));
                r.high = std::max(low.high, std::min(high.high, y.high));
                r.whole = low.whole && y.whole && high.whole;
            } else {
                return Range();
            }
            r.terms = r.largest();  // exprtk regroups no sum or product across a function
            return r;
        }

        // indices

        // exprtk reads the element an index truncates to
        bool Validator::inside(Real index, Real size) { return index > -1.0 && index < size; }

        // an element read at an index: proven within its vector, checked, or left to exprtk at a constant
        Value Validator::element(Value v, const std::string& key, const Value& index,
                                 std::size_t from, std::size_t to) {
            const std::string& name = v.name;
            /* exprtk folds a constant index and refuses it out of range: one in
               range is left as it is, so that exprtk builds the same node as
               it would alone; the others are refused here, whether exprtk
               would fold them or not. */
            const Range& r = index.range;
            if (!index.constant)
                work(1.0);
            if (!index.constant && !(r.known && inside(r.low, v.size) && inside(r.high, v.size))) {
                checkIndex(checkedIndexName, name, v.size, from, to);
                v.size = 0.0;
                return v;
            }
            if (index.constant && !inside(index.number, v.size)) {
                std::ostringstream message;
                message << "math expression: index " << index.number
                        << " out of range for vector '" << name << "' of size " << v.size;
                refuse(message.str());
            }
            /* exprtk checks a constant index itself as it compiles, and makes
               a variable of the element: a check would change the node */
            if (index.constant) {
                v.variable = true;
                constantElement(key, index.number);
                if (checkConstants_)
                    checkIndex(checkedIndexName, name, v.size, from, to);
            } else {
                if (checkProofs_)
                    checkIndex(provenIndexName, name, v.size, from, to);
                /* exprtk may fold it to a constant index (`i * 0 + 3`) and keep the
                   element; counted with its proof checked too, so both refuse alike */
                if (r.low == r.high && foldedElements_.emplace(key, static_cast<long long>(r.low)).second)
                    newLocal();
            }
            v.size = 0.0;
            return v;
        }

        void Validator::checkIndex(const char* check, const std::string& name, Real size,
                                   std::size_t from, std::size_t to) {
            std::size_t id = result_.vectors.size();
            const auto known = checked_.emplace(std::make_pair(lower(name), size), id);
            if (known.second)
                result_.vectors.push_back({name, size});
            else
                id = known.first->second;
            if (check == checkedIndexName)
                ++checks_;
            enclose(from, to, std::string(check) + "((", "), " + number(size) + ", " + std::to_string(id) + ")");
        }

        // arguments exprtk converts to integers

        /* exprtk converts the argument of trunc and frac to a long long, and
           the places of roundn to an int, with no check: outside their range
           the result is undefined (a wrong number in practice). A constant is
           checked here; another argument whose range is not known to fit
           goes through wholeArgumentName(x, k), which fails outside
           wholeArguments[k]. */
        void Validator::guardConversion(const std::string& function, std::size_t argument, const Value& x,
                                        std::size_t from, std::size_t to) {
            const std::string f = lower(function);
            std::size_t k = 0;
            while (k < wholeArgumentsSize && (f != wholeArguments[k].function ||
                                              argument != wholeArguments[k].argument))
                ++k;
            if (k == wholeArgumentsSize)
                return;
            if (x.surelyVector())
                refuse("math expression function '" + function + "' does not take a vector");
            const WholeArgument& w = wholeArguments[k];
            if (x.null)     // a constant NaN, which exprtk would fold the call to
                refuse(w.outside(std::numeric_limits<Real>::quiet_NaN()));
            if (x.constant) {
                if (!w.holds(x.number))
                    refuse(w.outside(x.number));
            } else if (!(x.range.known && w.holds(x.range.low) && w.holds(x.range.high))) {
                ++checks_;
                enclose(from, to, std::string(wholeArgumentName) + "((", "), " + std::to_string(k) + ")");
            }
        }

        // counted loops

        // `counter < bound` ahead (or <=, >, >=), then end
        bool Validator::countedCondition(Counter& c, token::token_type end) const {
            const token::token_type op = tok(1).type;
            c.up = op == token::e_lt || op == token::e_lte;
            c.inclusive = op == token::e_lte || op == token::e_gte;
            return c.known && isName(0, c.key) && (c.up || op == token::e_gt || op == token::e_gte) &&
                   wholeAt(2, c.to) && tok(3).type == end;
        }

        // `counter += step` ahead when counting up, `counter -= step` down, then end
        bool Validator::countedStep(Counter& c, std::size_t ahead, token::token_type end) const {
            return c.known && isName(ahead, c.key) &&
                   tok(ahead + 1).type == (c.up ? token::e_addass : token::e_subass) &&
                   wholeAt(ahead + 2, c.step) && c.step > 0.0 && c.exact() &&
                   tok(ahead + 3).type == end;
        }

        bool Validator::writing(token::token_type t) {
            return t == token::e_assign || t == token::e_swap ||
                   (t >= token::e_addass && t <= token::e_modass);
        }

        // the tokens that may write a name: any swap, or the name before an assignment
        void Validator::findWrites() {
            for (std::size_t i = 0; i < ts_.size(); ++i) {
                const token& t = ts_[i];
                if (t.type == token::e_swap ||
                    (t.type == token::e_symbol && exprtk::details::imatch(t.value, "swap")))
                    swaps_.push_back(i);
                else if (t.type == token::e_symbol && i + 1 < ts_.size() && writing(ts_[i + 1].type))
                    written_[lower(t.value)].push_back(i);
            }
        }

        // whether the tokens from pos_ to end may write key
        bool Validator::writes(const std::string& key, std::size_t end) const {
            return writes(key, pos_, end);
        }

        bool Validator::writes(const std::string& key, std::size_t from, std::size_t end) const {
            const auto within = [from, end](const std::vector<std::size_t>& at) {
                const auto i = std::lower_bound(at.begin(), at.end(), from);
                return i != at.end() && *i < end;
            };
            const auto w = written_.find(key);
            return within(swaps_) || (w != written_.end() && within(w->second));
        }

        /* Reads a loop's body: the counter keeps its range in it, and no other
           writer. The tokens show the usual writes before the body is read;
           one they miss, as `(i) -= 1`, is refused once it is. */
        void Validator::countedBody(const char* loop, Counter& c, std::size_t end, std::size_t steps) {
            c.known = c.known && end < ts_.size() && !writes(c.key, end);
            Local* counter = c.known ? &scopes_.back()[c.key] : 0;
            if (counter)
                counter->range = c.range();
            const std::size_t written = writes_[c.key];
            ++loopDepth_;
            block(loop);
            --loopDepth_;
            if (counter)
                counter->range = Range();
            if (c.known && writes_[c.key] != written + steps)
                refuse("math expression writes the counter '" + c.key +
                       "' of a counted loop in a form that is not supported");
        }

        /* A while loop counts as a for loop does when its counter is defined
           with a whole number by the statement just before, and the body's
           last statement, run on every iteration without continue, steps it. */
        Counter Validator::whileCounter() const {
            Counter c;
            if (statementAt_ != pos_ || counterAt_ + 1 != pos_)
                return c;
            c.key = counterKey_;
            c.from = counterFrom_;
            std::tie(c.fromAt, c.fromTo) = counterSpelling_;
            c.known = true;
            return c;
        }

        /* A short counted loop is charged whole where it stands, and runs
           without a charge per iteration: with at most maxCounted
           operations between two looks for a signal. */
        void Validator::countLoop(Loop& loop, const Counter& c) {
            static const Real maxCounted = 4096.0;
            const Real cost = (c.iterations() + 1.0) * loop.operations;   // the condition runs once more
            if (cost > maxCounted)
                return;
            loop.counted = true;
            charge(cost);
            if (!checkProofs_)
                return;
            // the start enters the loop, and each condition counts against the proof
            const std::string id = std::to_string(result_.countedLoops.size());
            result_.countedLoops.push_back(c.iterations() + 1.0);
            enclose(c.fromAt, c.fromTo, std::string(loopEntryName) + "(" + id + ", ", ")");
            enclose(loop.conditionFrom, loop.conditionTo, std::string(countedLoopName) + "(" + id + ", (", "))");
        }

    }

}
