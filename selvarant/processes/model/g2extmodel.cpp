#include <selvarant/processes/model/g2extmodel.hpp>
#include <selvarant/models/shortrate/decayintegrals.hpp>
#include <selvarant/math/solvers1d/finitebracket.hpp>
#include <selvarant/models/shortrate/gaussianbondoption.hpp>
#include <selvarant/models/shortrate/modelparameter.hpp>
#include <selvarant/processes/g2extprocess.hpp>
#include <ql/math/distributions/normaldistribution.hpp>
#include <ql/math/integrals/segmentintegral.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    namespace {

        ConstantParameter positive(const std::string& model, Real value, const std::string& name,
                                   const std::string& role = "") {
            return modelParameter(model, name + role, value);
        }

        /* The integral of f over a unit Gaussian's deviations z, at shift + z unit, from eight
           deviations below the lowest of its terms' centres to eight above the highest, at the
           spacing of 20 intervals over 6 deviations */
        template <class F>
        Real beyondEveryCentre(const F& f, Real lowest, Real highest, Real shift = 0.0, Real unit = 1.0) {
            const Real lower = lowest - 8.0, upper = highest + 8.0;
            const auto intervals = static_cast<Size>(std::ceil((upper - lower) * 10.0 / 3.0));
            // by reference: the integrator's function would copy f, its vectors, for each integral
            return SegmentIntegral(intervals)([&f](Real z) { return f(z); }, shift + lower * unit,
                                              shift + upper * unit);
        }

        /* y where sum lambda_i exp(-b_i y) = 1. For lambda_i >= 0 and
           b_i > 0 the sum's logarithm is convex and falling in y, so that Newton's steps on it
           reach the root from either side, monotonically from the left, in a few steps from a
           near guess (the last node's root, as an integral's nodes come in order). Where a few
           small terms are negative (basis bonds) the steps are taken as well, and the root they
           reach is a root, which the caller proves the only one (crossesOnce). Where they do not
           settle, or a step leaves the finite values, the root is searched for by bracket from
           [-reach, reach], to the accuracy given. */
        Real unitSumRoot(const std::vector<Real>& lambda, const std::vector<Real>& b, Real guess,
                         Real accuracy, Real reach) {
            const Size n = lambda.size();
            bool falling = true;
            for (Size i = 0; i < n; ++i)
                falling = falling && b[i] > 0.0;
            Real y = guess;
            for (Size k = 0; falling && k < 50; ++k) {
                Real sum = 0.0, slope = 0.0;
                for (Size i = 0; i < n; ++i) {
                    const Real term = lambda[i] * std::exp(-b[i] * y);
                    sum += term;
                    slope += b[i] * term;
                }
                if (!(sum > 0.0 && slope > 0.0 && std::isfinite(sum) && std::isfinite(slope)))
                    break;
                const Real step = std::log(sum) * sum / slope;
                y += step;
                /* to 1e-10 of y whatever the bracket's accuracy: a step stops short of the root by up to
                   the slopes' ratio, and a G2 fit from a volatility of 0.91 went elsewhere, to no fit,
                   where the steps stopped at 1e-6 */
                if (std::fabs(step) <= 1e-10 * std::max(1.0, std::fabs(y)))
                    return y;
            }
            return finiteBracketRoot(
                [&](Real x) {
                    Real value = 1.0;
                    for (Size i = 0; i < n; ++i)
                        value -= lambda[i] * std::exp(-b[i] * x);
                    return value;
                },
                accuracy, 0.0, -reach, reach);
        }

        /* Whether sum lambda_i exp(-b_i y) - 1, at its root y, is positive below y and negative above,
           the terms taken by rising b_i > 0 (in the order given, or as they come where it is empty).
           By Abel's summation about y it is where every sum of the terms at y from the first to some
           i but the last is below 1 and below the whole sum: so wherever every lambda_i >= 0, and
           where a few small ones are negative, as a floating leg's basis bonds among the fixed
           payments are. terms: room for them. */
        bool crossesOnce(const std::vector<Real>& lambda, const std::vector<Real>& b, Real y,
                         const std::vector<Size>& order, std::vector<Real>& terms) {
            const Size n = lambda.size();
            Real whole = 0.0;
            for (Size k = 0; k < n; ++k) {
                const Size i = order.empty() ? k : order[k];
                whole += terms[k] = lambda[i] * std::exp(-b[i] * y);
            }
            const Real bound = std::min(1.0, whole);
            Real sum = 0.0;
            for (Size k = 0; k + 1 < n; ++k)
                if (!((sum += terms[k]) < bound))
                    return false;
            return true;
        }

        /* The integral of max(payoff(z), 0) over a unit Gaussian's z, at 1e-2 of a deviation: the
           payoff's own integral where no closed form finds where its sign changes */
        template <class F>
        Real positivePartIntegral(const F& payoff) {
            return SegmentIntegral(1600)(
                [&payoff](Real z) { return std::max(payoff(z), 0.0) * std::exp(-0.5 * z * z) / 2.5066282746310002; },
                -8.0, 8.0);
        }

    }

    class G2Ext_Model::FittingParameter : public Parameter {
        class Impl : public Parameter::Impl {
          public:
            Impl(Handle<YieldTermStructure> curve, const Parameter& a, const Parameter& sigma,
                 const Parameter& b, const Parameter& eta, Real rho)
            : curve_(std::move(curve)), a_(a), sigma_(sigma), b_(b), eta_(eta), rho_(rho) {}
            Real value(const Array&, Time t) const override {
                const Real a = a_(t), b = b_(t);
                const Real g = sigma_(t) * decayIntegral(a, t);
                const Real h = eta_(t) * decayIntegral(b, t);
                const Real f = curve_->forwardRate(t, t, Continuous, NoFrequency).rate();
                return f + 0.5 * g * g + 0.5 * h * h + rho_ * g * h;
            }

          private:
            Handle<YieldTermStructure> curve_;
            const Parameter &a_, &sigma_, &b_, &eta_;
            Real rho_;
        };

      public:
        FittingParameter(const Handle<YieldTermStructure>& curve, const Parameter& a,
                         const Parameter& sigma, const Parameter& b, const Parameter& eta, Real rho)
        : Parameter(0, boost::make_shared<Impl>(curve, a, sigma, b, eta, rho), NoConstraint()) {}
    };

    class G2Ext_Model::SwaptionPricingFunction {
      public:
        /*! coupons: each payment per unit of the bond to the start, the notional with the last, less
            the basis bonds; held by reference for the pricing */
        SwaptionPricingFunction(Real a, Real sigma, Real b, Real eta, Real rho, Real w, Time start,
                                const std::vector<Time>& payTimes, const std::vector<Real>& coupons,
                                const G2Ext_Model& model)
        : a_(a), sigma_(sigma), b_(b), eta_(eta), rho_(rho), w_(w), T_(start), t_(payTimes), coupons_(coupons),
          mixed_(std::any_of(coupons.begin(), coupons.end(), [](Real c) { return c < 0.0; })), A_(t_.size()),
          Ba_(t_.size()), Bb_(t_.size()), lambda_(t_.size()), terms_(mixed_ ? t_.size() : 0) {
            // the factors' law at the start under its forward measure
            sigmax_ = sigma_ * std::sqrt(decayIntegral(2.0 * a_, T_));
            sigmay_ = eta_ * std::sqrt(decayIntegral(2.0 * b_, T_));
            // |rhoxy| <= |rho|, and is 1 at |rho| = 1 and a = b, where it may round beyond
            rhoxy_ = std::max(-1.0, std::min(1.0, rho_ * eta_ * sigma_ * decayIntegral(a_ + b_, T_) /
                                                      (sigmax_ * sigmay_)));
            txy_ = std::sqrt(1.0 - rhoxy_ * rhoxy_);
            const Real cross = rho_ * sigma_ * eta_;
            mux_ = -(sigma_ * sigma_ * decayedDecayIntegral(a_, a_, T_) +
                     cross * decayedDecayIntegral(a_, b_, T_));
            muy_ = -(eta_ * eta_ * decayedDecayIntegral(b_, b_, T_) +
                     cross * decayedDecayIntegral(b_, a_, T_));
            // within the curve's range, which the swaption's pricing checked
            const YieldTermStructure& curve = **model.termStructure();
            const DiscountFactor startDiscount = curve.discount(T_, true);
            const Real startVariance = model.varianceFromToday(T_);
            for (Size i = 0; i < t_.size(); ++i) {
                A_[i] = model.A(T_, t_[i], startDiscount, startVariance, curve.discount(t_[i], true),
                                model.varianceFromToday(t_[i]));
                Ba_[i] = model.B(a_, t_[i] - T_);
                Bb_[i] = model.B(b_, t_[i] - T_);
            }
        }

        Real mux() const { return mux_; }
        Real sigmax() const { return sigmax_; }

        /* Each term of the integrand is, in x's deviations z from its mean,
           a unit Gaussian centred at z = -(Ba sigmax + Bb rhoxy sigmay), times
           at most 1: the lowest and highest centres, with z = 0 among them. */
        std::pair<Real, Real> centres() const {
            Real lowest = 0.0, highest = 0.0;
            for (Size i = 0; i < t_.size(); ++i) {
                const Real centre = -(Ba_[i] * sigmax_ + Bb_[i] * rhoxy_ * sigmay_);
                lowest = std::min(lowest, centre);
                highest = std::max(highest, centre);
            }
            return {lowest, highest};
        }

        /* The swaption is Jamshidian's on one factor, in closed form, where y
           is a function of x (full correlation at a = b) or where a factor
           moves the bonds' logarithms at the start by less than 1e-6 of the
           other (the value then moves by about as little): the integral's
           value, the caller's sign and discount to come. Null where both
           factors move the bonds. */
        Real oneFactorValue(const YieldTermStructure& curve) const {
            const Real vanishing = 1e-6;
            const Real xMoves = sigmax_ * *std::max_element(Ba_.begin(), Ba_.end());
            const Real yMoves = sigmay_ * *std::max_element(Bb_.begin(), Bb_.end());
            if (txy_ != 0.0 && xMoves > vanishing * yMoves && yMoves > vanishing * xMoves)
                return Null<Real>();
            // each bond's logarithm at the start moves by -s z, z standard normal
            const auto deviation = [&](Size i) {
                if (txy_ == 0.0)
                    return Ba_[i] * sigmax_ + Bb_[i] * rhoxy_ * sigmay_;
                return xMoves >= yMoves ? Ba_[i] * sigmax_ : Bb_[i] * sigmay_;
            };
            const Size n = t_.size();
            // each bond at the start is its forward times exp(-s z - s^2 / 2), at z = 0 lambda
            std::vector<Real> weighted(n), s(n), lambda(n);
            for (Size i = 0; i < n; ++i) {
                weighted[i] = coupon(i) * curve.discount(t_[i], true) / curve.discount(T_, true);
                s[i] = deviation(i);
                lambda[i] = weighted[i] * std::exp(-0.5 * s[i] * s[i]);
            }
            // z's sign is immaterial: the bonds fall together as it rises
            if (s.back() < 0.0)
                for (Real& si : s)
                    si = -si;
            const auto excess = [&](Real z) {
                Real value = 1.0;
                for (Size i = 0; i < n; ++i)
                    value -= lambda[i] * std::exp(-s[i] * z);
                return value;
            };
            if (std::all_of(s.begin(), s.end(), [](Real si) { return si == 0.0; }))
                return w_ * excess(0.0) > 0.0 ? excess(0.0) : 0.0;
            const Real zStar = finiteBracketRoot(excess, 1e-12, 0.0, -10.0, 10.0);
            // with basis bonds among the payments the root is proved the only one, or the payoff integrated
            if (mixed_ && !crossesOnce(lambda, s, zStar, {}, terms_))
                return w_ * positivePartIntegral([&](Real z) { return w_ * excess(z); });
            const CumulativeNormalDistribution N;
            Real value = N(-w_ * zStar);
            for (Size i = 0; i < n; ++i)
                value -= weighted[i] * N(-w_ * (zStar + s[i]));
            return value;
        }

        /* The integral taken across the exercise boundary. The G2 formula integrates over x and
           values y given x in closed form, so its integrand turns at the boundary within y's
           deviation given x: in x's deviations about txy times y's moves over x's, a near-kink
           a fixed spacing misses (0.7% of a co-terminal swaption's value at eta 1e-5, sigma
           0.006) as one factor vanishes or the factors' correlation nears +-1. Here the
           standard normals are turned so that the inner one moves the coupon-weighted bonds'
           logarithms at the start and the outer one leaves them as they are: the swaption,
           valued in closed form along the inner normal, changes slowly along the outer one
           (not at all in the one-factor limits). Null where some bond does not fall as the
           inner normal rises (factors moving the bonds against each other), as the closed
           form needs them all to fall together, or, with basis bonds among the payments, where
           the payoff along the inner normal is not proved to change sign once. */
        Real integralAcrossTheBoundary() const {
            const Size n = t_.size();
            std::vector<Real> weight(n);
            Real dx = 0.0, dy = 0.0;
            for (Size i = 0; i < n; ++i) {
                weight[i] = coupon(i) * A_[i];
                dx += weight[i] * Ba_[i];
                dy += weight[i] * Bb_[i];
            }
            // x = mux + sigmax z1, y = muy + sigmay (rhoxy z1 + txy z2): (gx, gy) moves the
            // weighted logarithms, the inner normal e runs along it and the outer v across it
            const Real gx = sigmax_ * dx + rhoxy_ * sigmay_ * dy, gy = sigmay_ * txy_ * dy;
            const Real norm = std::hypot(gx, gy);
            const Real inX = sigmax_ * gx / norm, inY = sigmay_ * (rhoxy_ * gx + txy_ * gy) / norm;
            const Real outX = -sigmax_ * gy / norm, outY = sigmay_ * (txy_ * gx - rhoxy_ * gy) / norm;
            // each coupon's bond is weight exp(level - slope v - inner e)
            std::vector<Real> level(n), slope(n), inner(n), lift(n);
            for (Size i = 0; i < n; ++i) {
                inner[i] = Ba_[i] * inX + Bb_[i] * inY;
                if (!(inner[i] > 0.0))
                    return Null<Real>();
                slope[i] = Ba_[i] * outX + Bb_[i] * outY;
                level[i] = -Ba_[i] * mux_ - Bb_[i] * muy_;
                lift[i] = std::exp(0.5 * inner[i] * inner[i]);
            }
            std::vector<Real> lambda(n);
            // the bonds by rising inner, as the proof of one crossing takes them
            std::vector<Size> order;
            if (mixed_) {
                order.resize(n);
                for (Size i = 0; i < n; ++i)
                    order[i] = i;
                std::sort(order.begin(), order.end(), [&inner](Size i, Size j) { return inner[i] < inner[j]; });
            }
            const CumulativeNormalDistribution N;
            Real last = 0.0;
            bool proved = true;
            const auto value = [&](Real v) {
                for (Size i = 0; i < n; ++i)
                    lambda[i] = weight[i] * std::exp(level[i] - slope[i] * v);
                const Real e = last = unitSumRoot(lambda, inner, last, 1e-10, 10.0);
                if (mixed_)
                    proved = proved && crossesOnce(lambda, inner, e, order, terms_);
                Real swaption = N(-w_ * e);
                for (Size i = 0; i < n; ++i)
                    swaption -= lambda[i] * lift[i] * N(-w_ * (e + inner[i]));
                return swaption * std::exp(-0.5 * v * v) / 2.5066282746310002;
            };
            // each term is a unit Gaussian in v centred at -slope
            Real lowest = 0.0, highest = 0.0;
            for (Size i = 0; i < n; ++i) {
                lowest = std::min(lowest, -slope[i]);
                highest = std::max(highest, -slope[i]);
            }
            const Real integral = beyondEveryCentre(value, lowest, highest);
            return proved ? integral : Null<Real>();
        }

        Real operator()(Real x) const {
            const CumulativeNormalDistribution N;
            const Real temp = (x - mux_) / sigmax_;
            const Real density = std::exp(-0.5 * temp * temp) / (sigmax_ * 2.5066282746310002);
            // y's mean given x
            const Real yx = muy_ + rhoxy_ * sigmay_ * temp;
            const Size n = t_.size();
            for (Size i = 0; i < n; ++i)
                lambda_[i] = coupon(i) * A_[i] * std::exp(-Ba_[i] * x);
            if (txy_ == 0.0) {
                // y is a function of x: the model is one-factor and the swap's value at
                // exercise, 1 - sum lambda_i exp(-Bb_i y), is paid where it is in the money
                Real value = 1.0;
                for (Size i = 0; i < n; ++i)
                    value -= lambda_[i] * std::exp(-Bb_[i] * yx);
                return w_ * value > 0.0 ? density * value : 0.0;
            }
            const Real yb = boundary();
            // with basis bonds among the payments the boundary is proved the only one, or the payoff integrated
            if (mixed_ && !crossesOnce(lambda_, Bb_, yb, {}, terms_))
                return density * positivePartIntegral([&](Real u) {
                           Real value = 1.0;
                           for (Size i = 0; i < n; ++i)
                               value -= lambda_[i] * std::exp(-Bb_[i] * (yx + sigmay_ * txy_ * u));
                           return w_ * value;
                       }) * w_;
            const Real h1 = (yb - yx) / (sigmay_ * txy_);
            Real value = N(-w_ * h1);
            for (Size i = 0; i < n; ++i) {
                const Real h2 = h1 + Bb_[i] * sigmay_ * txy_;
                const Real kappa = -Bb_[i] * (yx - 0.5 * txy_ * txy_ * sigmay_ * sigmay_ * Bb_[i]);
                value -= lambda_[i] * std::exp(kappa) * N(-w_ * h2);
            }
            return density * value;
        }

      private:
        /* y*, where the swap given x is worth 0, from the last node's: it lies far out where b
           is large or the swap short (its Bb tiny) */
        Real boundary() const {
            return lastBoundary_ = unitSumRoot(lambda_, Bb_, lastBoundary_ == Null<Real>() ? 0.0 : lastBoundary_,
                                               1e-6, 100.0);
        }

        Real coupon(Size i) const { return coupons_[i]; }

        Real a_, sigma_, b_, eta_, rho_, w_;
        Time T_;
        const std::vector<Time>& t_;
        const std::vector<Real>& coupons_;
        // some coupon negative: a basis bond beyond the fixed payment at its date
        bool mixed_;
        std::vector<Real> A_, Ba_, Bb_;
        // the terms the proof of one crossing sums, where it is needed
        mutable std::vector<Real> lambda_, terms_;
        Real mux_, muy_, sigmax_, sigmay_, rhoxy_, txy_;
        // y* at the last node
        mutable Real lastBoundary_ = Null<Real>();
    };

    G2Ext_Model::G2Ext_Model(const std::string& name,
                             const boost::shared_ptr<YieldTermStructure>& fittingCurve,
                             Real alpha1,
                             Real sigma1,
                             Real alpha2,
                             Real sigma2,
                             Real correlation,
                             const std::vector<Date>& dates)
    : IR_2FactorModel(name, "G2EXT"), TwoFactorAffineModel(4),
      TermStructureConsistentModel(Handle<YieldTermStructure>(fittingCurve)), a_(arguments_[0]),
      sigma_(arguments_[1]), b_(arguments_[2]), eta_(arguments_[3]), rho_(correlation),
      dates_(dates) {
        requireFiniteParameter(alpha1, "alpha1");
        requireFiniteParameter(sigma1, "sigma1");
        requireFiniteParameter(alpha2, "alpha2");
        requireFiniteParameter(sigma2, "sigma2");
        requireFiniteParameter(correlation, "correlation");
        a_ = positive(model_type_name, alpha1, "alpha1", " (speed of x)");
        sigma_ = positive(model_type_name, sigma1, "sigma1");
        b_ = positive(model_type_name, alpha2, "alpha2", " (speed of y)");
        eta_ = positive(model_type_name, sigma2, "sigma2");
        // outside [-1, 1] the factor deviations would be NaN
        QL_REQUIRE(correlation >= -1.0 && correlation <= 1.0,
                   "correlation must be in [-1, 1]: " << correlation);
        phi_ = FittingParameter(termStructure(), a_, sigma_, b_, eta_, rho_);
        generateArguments();
    }

    std::vector<Real> G2Ext_Model::params() const {
        return {a_(0.0), sigma_(0.0), b_(0.0), eta_(0.0)};
    }

    void G2Ext_Model::generateArguments() {
        variancesFromToday_.clear();
        process = boost::make_shared<G2ExtProcess>(termStructure(), a_, sigma_, b_, eta_, rho_);
        refresh_grid();
    }

    void G2Ext_Model::set_timeGrid(const TimeGridExt& grid) const {
        const Size n = grid.size();
        factor1_path_arr = Array(n, 0.0);
        factor2_path_arr = Array(n, 0.0);
        reset_factor_sums(n);
        const auto p = boost::dynamic_pointer_cast<G2ExtProcess>(process);
        QL_REQUIRE(p, "G2ExtProcess is required");
        PreCalculatedValues pre(n);
        const Array origin(2, 0.0);
        for (Size i = 0; i + 1 < n; ++i) {
            const Time t = grid[i], dt = grid.dt(i);
            pre.phi_arr[i] = phi_(t);
            pre.exp_a_arr[i] = std::exp(-p->a(t) * dt);
            pre.exp_b_arr[i] = std::exp(-p->b(t) * dt);
            const Matrix s = p->stdDeviation(t, origin, dt);
            pre.std_x_arr[i] = s[0][0];
            pre.std_yx_arr[i] = s[1][0];
            pre.std_yy_arr[i] = s[1][1];
        }
        if (n > 0)
            pre.phi_arr[n - 1] = phi_(grid[n - 1]);
        pre_ = std::move(pre);
        keep_grid(grid);
    }

    void G2Ext_Model::process_list(std::vector<boost::shared_ptr<StochasticProcess> >& processes,
                                   Size location,
                                   Size factor_location) {
        place(processes, location, factor_location);
    }

    void G2Ext_Model::evolve_all(const TimeGridExt& grid,
                                 const std::vector<Real>& rnd,
                                 Size,
                                 MultiPathExt& paths) const {
        Array& row = factor_slot(grid, rnd, paths);
        const Size n = grid.size();
        check_prepared(pre_.phi_arr.size(), grid);
        QL_REQUIRE(factor1_path_arr.size() == n && factor2_path_arr.size() == n,
                   name << " is not set up for a grid of " << n << " nodes (set_timeGrid)");
        const Real* z1 = rnd.data() + random_offset(grid, 0);
        const Real* z2 = rnd.data() + random_offset(grid, 1);
        const Real *phi = pre_.phi_arr.data(), *ea = pre_.exp_a_arr.data(),
                   *eb = pre_.exp_b_arr.data(), *sx = pre_.std_x_arr.data(),
                   *syx = pre_.std_yx_arr.data(), *syy = pre_.std_yy_arr.data();
        Real *xs = factor1_path_arr.begin(), *ys = factor2_path_arr.begin();
        Real x = 0.0, y = 0.0;
        row[0] = phi[0];
        xs[0] = ys[0] = 0.0;
        for (Size i = 0; i + 1 < n; ++i) {
            rnd_arr[i + 1] = z1[i];
            factor2_rnd_arr[i + 1] = z2[i];
            x = x * ea[i] + z1[i] * sx[i];
            y = y * eb[i] + z1[i] * syx[i] + z2[i] * syy[i];
            xs[i + 1] = x;
            ys[i + 1] = y;
            row[i + 1] = y + (x + phi[i + 1]);
        }
        if (row.size() == 3 * n) {
            std::copy(xs, xs + n, row.begin() + n);
            std::copy(ys, ys + n, row.begin() + 2 * n);
        }
        std::copy(row.begin(), row.begin() + n, path_arr.begin());
    }

    void G2Ext_Model::momentmatching(Array& factorPaths) const {
        const Size n = path_arr.size();
        QL_REQUIRE(factorPaths.size() == 3 * n,
                   name << " needs its rate and factor paths of " << 3 * n << " values, not "
                        << factorPaths.size());
        QL_REQUIRE(factor1_aver_arr.size() == n && factor2_aver_arr.size() == n &&
                       pre_.phi_arr.size() == n,
                   name << " holds no factor averages for a grid of " << n << " nodes");
        for (Size j = 0; j < n; ++j) {
            const Real x = factorPaths[n + j] - factor1_aver_arr[j];
            const Real y = factorPaths[2 * n + j] - factor2_aver_arr[j];
            factor1_path_arr[j] = x;
            factor2_path_arr[j] = y;
            path_arr[j] = factorPaths[j] = pre_.phi_arr[j] + x + y;
        }
    }

    void G2Ext_Model::analytic_value(Array& out, const TimeGridExt& grid, int) const {
        for (Size j = 0; j < grid.size(); ++j)
            out[j] = phi_(grid[j]);
    }

    Array G2Ext_Model::analytic_state(const TimeGridExt& grid) const {
        // x and y are Ornstein-Uhlenbeck processes started at 0 with level 0: they stay 0 on average
        const Size n = grid.size();
        Array state(3 * n, 0.0);
        analytic_value(state, grid, 0);
        return state;
    }

    Real G2Ext_Model::value(const Array& x, Size, Time t) const { return phi_(t) + x[0] + x[1]; }

    boost::shared_ptr<YieldTermStructure> G2Ext_Model::model_yieldcurve() const {
        return termStructure().currentLink();
    }

    ProcessValue::Curves G2Ext_Model::curves() const {
        return {{name + "'s fitting curve", model_yieldcurve()}};
    }

    // the variance of the integral of x + y over [t, T]
    Real G2Ext_Model::V(Time t, Time T) const {
        const Real a = a_(t), b = b_(t), s = sigma_(t), e = eta_(t), tau = T - t;
        return s * s * decayIntegralProduct(a, a, tau) + e * e * decayIntegralProduct(b, b, tau) +
               2.0 * rho_ * s * e * decayIntegralProduct(a, b, tau);
    }

    Real G2Ext_Model::A(Time t, Time T) const {
        return A(t, T, termStructure()->discount(t), V(0.0, t), termStructure()->discount(T), V(0.0, T));
    }

    Real G2Ext_Model::A(Time t, Time T, DiscountFactor discountToStart, Real varianceToStart,
                        DiscountFactor discountToEnd, Real varianceToEnd) const {
        return discountToEnd / discountToStart * std::exp(0.5 * (V(t, T) - varianceToEnd + varianceToStart));
    }

    Real G2Ext_Model::varianceFromToday(Time t) const {
        for (const auto& kept : variancesFromToday_)
            if (kept.first == t)
                return kept.second;
        const Real variance = V(0.0, t);
        // bounded: a caller pricing swaptions of ever new dates at one point keeps the first few
        if (variancesFromToday_.size() < 256)
            variancesFromToday_.emplace_back(t, variance);
        return variance;
    }

    Real G2Ext_Model::B(Real x, Time t) const { return decayIntegral(x, t); }

    Real G2Ext_Model::discountBond(Time t, Time T, Real x, Real y) const {
        return A(t, T) * std::exp(-B(a_(t), T - t) * x - B(b_(t), T - t) * y);
    }

    DiscountFactor G2Ext_Model::discount(Time t) const {
        return termStructure()->discount(t);
    }

    Real G2Ext_Model::sigmaP(Time t, Time s) const {
        const Real a = a_(t), b = b_(t), sg = sigma_(t), e = eta_(t);
        const Real ba = sg * decayIntegral(a, s - t), bb = e * decayIntegral(b, s - t);
        const Real value = ba * ba * decayIntegral(2.0 * a, t) + bb * bb * decayIntegral(2.0 * b, t) +
                           2.0 * rho_ * ba * bb * decayIntegral(a + b, t);
        return std::sqrt(value);
    }

    Real G2Ext_Model::discountBondOption(Option::Type type,
                                         Real strike,
                                         Time maturity,
                                         Time bondMaturity) const {
        return gaussianBondOption(type, strike * termStructure()->discount(maturity),
                                  termStructure()->discount(bondMaturity), sigmaP(maturity, bondMaturity));
    }

    Real G2Ext_Model::swaption(Swap::Type type,
                               Real nominal,
                               Time start,
                               const std::vector<Time>& times,
                               const std::vector<Real>& coupons,
                               Real range,
                               Size intervals) const {
        return swaption(type, nominal, start, times, coupons, [range, intervals](const SwaptionPricingFunction& f) {
            return SegmentIntegral(intervals)([&f](Real x) { return f(x); }, f.mux() - range * f.sigmax(),
                                              f.mux() + range * f.sigmax());
        });
    }

    Real G2Ext_Model::swaption(Swap::Type type,
                               Real nominal,
                               Time start,
                               const std::vector<Time>& times,
                               const std::vector<Real>& coupons) const {
        return swaption(type, nominal, start, times, coupons, [this](const SwaptionPricingFunction& f) {
            const Real exact = f.oneFactorValue(**termStructure());
            if (exact != Null<Real>())
                return exact;
            Real value = f.integralAcrossTheBoundary();
            if (value == Null<Real>()) {
                const std::pair<Real, Real> centres = f.centres();
                value = beyondEveryCentre(f, centres.first, centres.second, f.mux(), f.sigmax());
            }
            return value;
        });
    }

    Real G2Ext_Model::swaption(Swap::Type type,
                               Real nominal,
                               Time start,
                               const std::vector<Time>& times,
                               const std::vector<Real>& coupons,
                               const std::function<Real(const SwaptionPricingFunction&)>& value) const {
        QL_REQUIRE(!times.empty() && times.size() == coupons.size(),
                   "a swaption of " << coupons.size() << " coupons at " << times.size() << " times");
        /* the curve's range checked at the start and the last payment, once: the pricing's discounts
           between are read unchecked (a check takes the time of the curve's last date, a year fraction,
           at each) */
        const DiscountFactor startDiscount = termStructure()->discount(start);
        termStructure()->discount(times.back());
        const Real w = type == Swap::Payer ? 1.0 : -1.0;
        const SwaptionPricingFunction f(a_(start), sigma_(start), b_(start), eta_(start), rho_, w, start, times,
                                        coupons, *this);
        // either form's integrand can overflow far out, where a value would be NaN or infinite
        const Real integral = value(f);
        QL_REQUIRE(std::isfinite(integral), "the swaption's integral is not finite: "
                                            "its integrand overflows at these parameters");
        return nominal * w * startDiscount * integral;
    }

    boost::shared_ptr<TwoFactorModel::ShortRateDynamics> G2Ext_Model::dynamics() const {
        QL_FAIL("not implemented");
    }

    // ---- rate families: bond prices from the factor values

    void G2Ext_Model::bond_record(PreCalculatedValues_IRModel& records, Size k, Time t,
                                  Time term) const {
        records.a_arr[k] = A(t, t + term);
        records.b_arr[k] = B(a_(t), term);
        records.b2_arr[k] = B(b_(t), term);
    }

}
