/* The engine's own value for each function exprtk computes through a
   formula that loses digits, or whose value of a NaN depends on where the
   NaN stands. exprtk evaluates, folds and maps over a vector every built-in
   function through one template per function; these are their
   specialisations for doubles, so that every form of a call (of numbers,
   of constants exprtk folds, element by element over a vector) gives the
   same value. Included right after exprtk, in the one translation unit
   that includes it, before anything instantiates its parser. */

#ifndef selvarant_exprtk_functions_ipp
#define selvarant_exprtk_functions_ipp

#include <ql/types.hpp>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace QuantLib {

    namespace engineFunctions {

        inline Real nan() { return std::numeric_limits<Real>::quiet_NaN(); }

        /* Phi(x) = erfc(z) / 2 at z = -x / sqrt(2). erfc's relative slope is
           about 2z, so the rounding of z (of the product and of 1 / sqrt(2))
           would cost up to z^2 ulps far in the tail (ncdf(-10) 19 ulps,
           ncdf(-37) 759): it is put back to first order, through erfc's
           derivative. */
        inline Real normalCdf(Real x) {
            const Real s = 0.70710678118654757;            // 1 / sqrt(2), rounded
            const Real sLow = -4.8336466567264567e-17;     // 1 / sqrt(2) - s
            const Real z = -x * s;
            if (!std::isfinite(z))
                return 0.5 * std::erfc(z);
            const Real dz = std::fma(-x, s, -z) - x * sLow;
            return 0.5 * (std::erfc(z) - dz * 1.1283791670955126 * std::exp(-z * z));
        }

        // sin(x) / x, 1 at 0, 0 at the infinities, NaN of NaN
        inline Real sinc(Real x) {
            if (x == 0.0)
                return 1.0;
            return std::isinf(x) ? 0.0 : std::sin(x) / x;
        }

        // 1, -1 or 0, NaN of NaN
        inline Real sign(Real x) {
            return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : x == 0.0 ? 0.0 : x;
        }

        /* The real n-th root, n the degree truncated (exprtk's reading):
           of a negative x where n is odd; NaN where n is even, 0 or
           negative. pow(x, 1 / n) loses with 1 / n's rounding a relative
           |log x| / n of an ulp (60 at 1e308 and n = 5), which one Newton
           step puts back, on x scaled by 2^(n j) to near 1, whose root is
           then scaled by 2^j. Past n = 2000 the loss is under 0.4 ulp. */
        inline Real root(Real x, Real degree) {
            if (!(degree >= 1.0))
                return nan();
            const Real n = std::trunc(degree);
            if (x < 0.0)
                return std::fmod(n, 2.0) == 0.0 ? nan() : -root(-x, n);
            if (n == 1.0)
                return x;
            if (n == 2.0)
                return std::sqrt(x);
            if (!(x > 0.0 && x < std::numeric_limits<Real>::infinity()) || n > 2000.0)
                return std::pow(x, 1.0 / n);
            const int j = static_cast<int>(std::lround(std::ilogb(x) / n));
            const Real y = std::ldexp(x, -static_cast<int>(n) * j);   // within 2^-1000 and 2^1000
            Real r = std::pow(y, 1.0 / n);
            r += r * (y / std::pow(r, n) - 1.0) / n;
            return std::ldexp(r, j);
        }

        /* x rounded half away from 0 to places decimals (exprtk's places,
           floored, within [0, 16]): x times 10^places is rounded as the
           exact product, where exprtk rounds its rounding (floor(p + 0.5)
           makes 0.49999999999999994 1) */
        inline Real roundDecimals(Real x, Real places) {
            static const Real powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                          1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
            const int i = std::max(0, std::min(16, static_cast<int>(std::floor(places))));
            const Real scale = powers[i];
            const Real p = x * scale;
            if (!(std::fabs(p) < 0x1p53))
                return x;   // whole to an ulp finer than the places already (or NaN)
            const Real e = std::fma(x, scale, -p);    // the product is p + e exactly
            Real r = std::round(p);
            const Real f = p - r;
            if (std::fabs(f) == 0.5 && e != 0.0)
                r = e > 0.0 ? std::ceil(p) : std::floor(p);     // p at a half: e tells the side
            else if (f == 0.0 && std::fabs(e) == 0.5 && (e > 0.0) == (p > 0.0))
                r += e > 0.0 ? 1.0 : -1.0;                      // a half beyond a whole p
            return r / scale;
        }

        // clamp(low, x, high) and the others of three numbers: NaN of a NaN, which no range holds
        inline Real clamp(Real low, Real x, Real high) {
            if (std::isnan(low) || std::isnan(x) || std::isnan(high))
                return nan();
            return x < low ? low : x > high ? high : x;
        }
        inline Real inverseClamp(Real low, Real x, Real high) {
            if (std::isnan(low) || std::isnan(x) || std::isnan(high))
                return nan();
            if (x <= low || x >= high)
                return x;
            return 2.0 * x <= high + low ? low : high;
        }
        inline Real inRange(Real low, Real x, Real high) {
            return low <= x && x <= high ? 1.0 : 0.0;
        }

        /* equal within a relative 1e-10 (exprtk's tolerance), an infinity to
           itself; not_equal its negation, 1 of a NaN as != is */
        inline Real nearlyEqual(Real a, Real b) {
            return a == b || std::fabs(a - b) <= std::max(1.0, std::max(std::fabs(a), std::fabs(b))) * 1e-10
                       ? 1.0
                       : 0.0;
        }

        /* the larger (greater) or the smaller of best and b; NaN where either
           is, best where they are equal (0 and -0). One comparison, false of
           a NaN, keeps best; only where it fails is best tested for NaN. */
        template <bool greater>
        inline Real extreme(Real best, Real b) {
            return (greater ? b <= best : b >= best) || std::isnan(best) ? best : b;
        }

        // best, or b where it lies beyond: a NaN best is kept, a NaN b passed over (minsd, maxsd)
        template <bool greater>
        inline Real beyond(Real best, Real b) {
            return (greater ? b > best : b < best) ? b : best;
        }

        /* The extreme of x[0..n), n > 0, as extreme() of each in turn gives it.
           Each pair's is compared with the running extreme, half the
           comparisons; the elements' sum, NaN where one is (or where
           infinities of both signs meet, which a search then tells apart),
           stands for a NaN test of each. */
        template <bool greater>
        inline Real extreme(const Real* x, std::size_t n) {
            Real best = x[0], sum = x[0];
            std::size_t i = 1;
            for (; i + 1 < n; i += 2) {
                best = beyond<greater>(best, beyond<greater>(x[i], x[i + 1]));
                sum += x[i] + x[i + 1];
            }
            if (i < n) {
                best = beyond<greater>(best, x[i]);
                sum += x[i];
            }
            if (!std::isnan(sum))
                return best;
            return std::any_of(x, x + n, [](Real e) { return std::isnan(e); }) ? nan() : best;
        }

    }

}

namespace exprtk {

    namespace details {

        namespace numeric {

            namespace details {

                namespace engine = QuantLib::engineFunctions;

                // exprtk's v < 0 ? -v : v keeps -0's sign: 1 / abs(-0) would be -inf
                template <> inline double abs_impl<double>(const double v, real_type_tag) {
                    return std::fabs(v);
                }
                template <> inline double expm1_impl<double>(const double v, real_type_tag) {
                    return std::expm1(v);
                }
                template <> inline double log1p_impl<double>(const double v, real_type_tag) {
                    return std::log1p(v);
                }
                template <> inline double ncdf_impl<double>(const double v, real_type_tag) {
                    return engine::normalCdf(v);
                }
                template <> inline double atanh_impl<double>(const double v, real_type_tag) {
                    return std::atanh(v);
                }
                template <> inline double log2_impl<double>(const double v, real_type_tag) {
                    return std::log2(v);
                }
                template <> inline double sinc_impl<double>(const double v, real_type_tag) {
                    return engine::sinc(v);
                }
                template <> inline double sgn_impl<double>(const double v, real_type_tag) {
                    return engine::sign(v);
                }
                template <> inline double round_impl<double>(const double v, real_type_tag) {
                    return std::round(v);
                }
                template <> inline double roundn_impl<double>(const double v0, const double v1, real_type_tag) {
                    return engine::roundDecimals(v0, v1);
                }
                template <> inline double equal_impl<double>(const double v0, const double v1, real_type_tag) {
                    return engine::nearlyEqual(v0, v1);
                }
                template <> inline double nequal_impl<double>(const double v0, const double v1, real_type_tag) {
                    return 1.0 - engine::nearlyEqual(v0, v1);
                }
                template <> inline double root_impl<double>(const double v0, const double v1, real_type_tag) {
                    return engine::root(v0, v1);
                }

            }

        }

        /* x ^ n and pow(x, n) of a constant whole n, 1 <= |n| <= 60: exprtk
           builds nodes of its own for them, whose repeated products lose up
           to 45 ulps and whose x ^ -n, 1 / x ^ n, is 0 where x ^ n overflows
           (1e6 ^ -52). Each of them gives the C library's pow here, as x ^ y
           of a variable y and a vector's power do, but for x, x * x and 1 / x,
           one rounding each: exact to the last digit, and cheaper. */
        namespace numeric {

            template <unsigned int N>
            struct engine_power {
                static inline double result(const double v) {
                    return N == 1 ? v : N == 2 ? v * v : std::pow(v, double(N));
                }
                static inline double inverse(const double v) {
                    return N == 1 ? 1.0 / v : std::pow(v, -double(N));
                }
            };
            template <unsigned int N> struct fast_exp<double, N> : engine_power<N> {};
            // exprtk's own for 0 to 10, of any type, would be as specialised as the one above: each is named
            template <> struct fast_exp<double, 0> : engine_power<0> {};
            template <> struct fast_exp<double, 1> : engine_power<1> {};
            template <> struct fast_exp<double, 2> : engine_power<2> {};
            template <> struct fast_exp<double, 3> : engine_power<3> {};
            template <> struct fast_exp<double, 4> : engine_power<4> {};
            template <> struct fast_exp<double, 5> : engine_power<5> {};
            template <> struct fast_exp<double, 6> : engine_power<6> {};
            template <> struct fast_exp<double, 7> : engine_power<7> {};
            template <> struct fast_exp<double, 8> : engine_power<8> {};
            template <> struct fast_exp<double, 9> : engine_power<9> {};
            template <> struct fast_exp<double, 10> : engine_power<10> {};

        }

        // x ^ -n of a variable x
        template <unsigned int N>
        class ipowinv_node<double, numeric::fast_exp<double, N>> final : public expression_node<double> {
          public:
            explicit ipowinv_node(const double& v) : v_(v) {}
            ipowinv_node(const ipowinv_node&) = delete;
            ipowinv_node& operator=(const ipowinv_node&) = delete;
            double value() const override { return numeric::engine_power<N>::inverse(v_); }
            node_type type() const override { return e_ipowinv; }

          private:
            const double& v_;
        };

        // e ^ -n of an expression e
        template <unsigned int N>
        class bipowninv_node<double, numeric::fast_exp<double, N>> final : public expression_node<double> {
          public:
            explicit bipowninv_node(expression_ptr branch) { construct_branch_pair(branch_, branch); }
            bipowninv_node(const bipowninv_node&) = delete;
            bipowninv_node& operator=(const bipowninv_node&) = delete;
            double value() const override {
                return numeric::engine_power<N>::inverse(branch_.first->value());
            }
            node_type type() const override { return e_ipowinv; }
            void collect_nodes(noderef_list_t& node_delete_list) override {
                ndb_t::collect(branch_, node_delete_list);
            }
            std::size_t node_depth() const override { return ndb_t::compute_node_depth(branch_); }

          private:
            std::pair<expression_ptr, bool> branch_;
        };

        template <>
        inline double trinary_node<double>::value() const {
            const double arg0 = branch_[0].first->value();
            const double arg1 = branch_[1].first->value();
            const double arg2 = branch_[2].first->value();
            switch (operation_) {
              case e_inrange: return QuantLib::engineFunctions::inRange(arg0, arg1, arg2);
              case e_clamp: return QuantLib::engineFunctions::clamp(arg0, arg1, arg2);
              case e_iclamp: return QuantLib::engineFunctions::inverseClamp(arg0, arg1, arg2);
              default: return std::numeric_limits<double>::quiet_NaN();
            }
        }

        // min and max of numbers and of a vector: every argument evaluated, NaN where one is
        template <bool greater>
        struct engine_extreme_op : public opr_base<double> {
            template <typename Type, typename Allocator, template <typename, typename> class Sequence>
            static inline double process(const Sequence<Type, Allocator>& arg_list) {
                // the bounds in locals: each argument's call would have the list read again
                const Type* arg = arg_list.data();
                const Type* const end = arg + arg_list.size();
                if (arg == end)
                    return 0.0;
                double result = value(*arg);
                while (++arg != end)
                    result = QuantLib::engineFunctions::extreme<greater>(result, value(*arg));
                return result;
            }
            static inline double process(vector_interface<double>* v) {
                const auto& x = v->vec()->vds();
                return QuantLib::engineFunctions::extreme<greater>(x.data(), x.size());
            }
        };
        template <> struct vararg_min_op<double> : engine_extreme_op<false> {};
        template <> struct vararg_max_op<double> : engine_extreme_op<true> {};
        template <> struct vec_min_op<double> : engine_extreme_op<false> {};
        template <> struct vec_max_op<double> : engine_extreme_op<true> {};

    }

}

#endif
