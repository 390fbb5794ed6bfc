#include <selvarant/processes/model/cir1fmodel.hpp>
#include <selvarant/models/shortrate/modelparameter.hpp>
#include <ql/math/integrals/gaussianquadratures.hpp>
#include <ql/processes/eulerdiscretization.hpp>
#include <ql/processes/squarerootprocess.hpp>
#include <boost/math/distributions/non_central_chi_squared.hpp>
#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

namespace QuantLib {

    namespace {

        //! the Feller condition, under which the rate stays away from 0
        bool keepsFeller(Real alpha, Real longterm, Real sigma) { return sigma * sigma < 2.0 * alpha * longterm; }

        std::string fellerRule(Real alpha, Real longterm) {
            std::ostringstream rule;
            rule << "must be below sqrt(2 alpha longterm) = " << std::sqrt(2.0 * alpha * longterm);
            return rule.str();
        }

    }

    CIR1F_Model::CIR1F_Model(const std::string& name, Real r0, Real alpha, Real longterm,
                             Real sigma)
    : ConstantShortRateModel(name, "CIR1F"), x0_(r0), k_(alpha), theta_(longterm), s_(sigma) {
        requireFiniteParameter(r0, "r0");
        requireFiniteParameter(alpha, "alpha");
        requireFiniteParameter(longterm, "longterm");
        requireFiniteParameter(sigma, "sigma");
        r0_ = modelParameter(model_type_name, "r0", r0);
        a_ = modelParameter(model_type_name, "alpha (speed)", alpha);
        sigma_ = modelParameter(model_type_name, "sigma", sigma);
        b_ = modelParameter(model_type_name, "longterm", longterm);
        requireModelValue(keepsFeller(alpha, longterm, sigma), model_type_name, "sigma", sigma,
                          fellerRule(alpha, longterm));
        /* the bound moves with alpha and longterm: a constraint of sigma alone would hold
           the values the model was built with and keep a fit below the start's bound */
        admit([](const std::vector<Parameter>& p) { return keepsFeller(p[1](0.0), p[2](0.0), p[3](0.0)); });
        generateArguments();
    }

    void CIR1F_Model::generateArguments() {
        x0_ = r0_(0.0);
        k_ = a_(0.0);
        theta_ = b_(0.0);
        s_ = sigma_(0.0);
        process = boost::make_shared<SquareRootProcess>(theta_, k_, s_, x0_,
                                                        boost::make_shared<EulerDiscretization>());
    }

    void CIR1F_Model::set_timeGrid(const TimeGridExt& grid) const {
        IR_1FactorModel::set_timeGrid(grid);
        step_lengths(grid, dt_, sqrtDt_);
        const auto longest = std::max_element(dt_.begin(), dt_.end());
        longestDt_ = longest == dt_.end() ? 0.0 : *longest;
        longestFrom_ = longest == dt_.end() ? 0.0 : grid[Size(longest - dt_.begin())];
    }

    void CIR1F_Model::evolve_all(const TimeGridExt& grid,
                                 const std::vector<Real>& rnd,
                                 Size,
                                 MultiPathExt& paths) const {
        Array& path = evolution_slot(grid, rnd, paths);
        check_prepared(dt_.size(), grid);
        /* Away from its level the Euler step multiplies the distance by 1 - alpha dt:
           from alpha dt = 2 on, every step enlarges it and the path grows without
           bound (to inf on a long grid), so such a grid is refused. */
        QL_REQUIRE(k_ * longestDt_ < 2.0,
                   model_type_name << " " << name << ": the Euler step diverges where alpha * dt >= 2: alpha "
                                   << k_ << " over the step of " << longestDt_ << " from t = " << longestFrom_
                                   << " (use a grid of steps under " << 2.0 / k_ << ")");
        const Real *dt = dt_.data(), *sqrtDt = sqrtDt_.data();
        evolve_path(path, rnd.data() + random_offset(grid), x0_, [&](Real r, Size i, Real z) {
            return (r + k_ * (theta_ - r) * dt[i]) + s_ * std::sqrt(std::max(r, 0.0)) * sqrtDt[i] * z;
        });
    }

    namespace {

        /* The bond's factors through h = sqrt(k^2 + 2 s^2), g = h - k = 2 s^2 / (h + k) and
           m = 1 - exp(-h tau), all between 0 and their limits: B = 2 m / (2 h - m g) and
           ln A = 2 k theta / (h + k) (m l(w) / h - tau) with l(w) = -ln(1 - w) / w at
           w = m g / 2h < 1/2. Written with exp(h tau), they overflow past h tau = 709
           and, as s vanishes, divide a difference of two terms of size k tau by s^2. */
        struct BondTerms {
            BondTerms(Real k, Real s, Time tau)
            : h(std::sqrt(k * k + 2.0 * s * s)), g(2.0 * s * s / (h + k)),
              m(-std::expm1(-h * tau)) {}
            Real h, g, m;
        };

        Real logRatio(Real w) { return w == 0.0 ? 1.0 : -std::log1p(-w) / w; }

        // Boost's distributions in double precision: its default promotes to long double (x87)
        typedef boost::math::policies::policy<boost::math::policies::promote_double<false> > DoublePolicy;

        /* The size df + noncentrality from which an option is priced on Sankaran's
           approximation (small volatilities): above it Boost's series slow down, stop on
           their iteration limits past 1e9, and leave the closed form's difference of two
           tail probabilities few digits out of the money; the approximation's error falls
           as 1 / (df + noncentrality). */
        const Real largeChiSquare = 1e6;

        /* Boost's non-central chi-square distribution (QuantLib's gives 0 far in the
           right tail). */
        Real chiSquare(Real df, Real noncentrality, Real x) {
            if (x <= 0.0)
                return 0.0;
            return boost::math::cdf(
                boost::math::non_central_chi_squared_distribution<Real, DoublePolicy>(df, noncentrality), x);
        }

        /* Sankaran's approximation of the non-central chi-square X: ((X / n)^h - 1 - centre) / spread
           is a standard normal, n = df + noncentrality. */
        class Sankaran {
          public:
            Sankaran(Real df, Real noncentrality) : n_(df + noncentrality) {
                const Real q = df + 2.0 * noncentrality;
                h_ = 1.0 - 2.0 / 3.0 * n_ * (df + 3.0 * noncentrality) / (q * q);
                const Real p = q / (n_ * n_), m = (h_ - 1.0) * (1.0 - 3.0 * h_);
                centre_ = h_ * p * (h_ - 1.0 - 0.5 * (2.0 - h_) * m * p);
                spread_ = h_ * std::sqrt(2.0 * p) * (1.0 + 0.5 * m * p);
            }
            //! the normal quantile of x
            Real normal(Real x) const { return (std::expm1(h_ * std::log1p((x - n_) / n_)) - centre_) / spread_; }
            //! x at the normal quantile u, and its derivative, x spread / (h base) for x = n base^(1/h)
            std::pair<Real, Real> value(Real u) const {
                const Real base = 1.0 + centre_ + spread_ * u;
                const Real x = n_ * std::pow(base, 1.0 / h_);
                // at base 0 the derivative's power, 1 / h - 1 > 0, is 0
                return {x, base == 0.0 ? 0.0 : x * spread_ / (h_ * base)};
            }

          private:
            Real n_, h_, centre_, spread_;
        };

        /* The option per unit of P(0, t) where the chi-square is large (small volatilities):
           with the bond at t worth A exp(-b X) for the chi-square X of the t-forward measure,
           integrating by parts gives the call as the integral of A b exp(-b y) F(y) below the
           critical x and the put as that of A b exp(-b y) (1 - F(y)) above it. Neither cancels,
           where the closed form's difference of two probabilities near 1/2 loses the digits of
           an option worth 1e-10, and so does parity, through the forward, near the money. The
           integrand is taken over the normal quantile u of y, from the critical one to 12
           deviations past the mean (nearer where the critical one is far in the tail), in
           panels of 16-point Gauss-Legendre rules. */
        // the side of the critical value an option pays on: the call's values lie below, the put's above
        Real paidSide(Option::Type type) { return type == Option::Call ? -1.0 : 1.0; }

        Real smallVolatilityOption(Option::Type type, const Sankaran& law, Real A, Real b, Real critical) {
            static const GaussLegendreIntegration rule(16);
            const Real side = paidSide(type);
            // how far out of the money the option is, in deviations (negative in the money)
            const Real out = side * law.normal(critical);
            const Real far = std::max(out, 0.0), width = 1.0 / std::max(1.0, far);
            const Size panels = Size(std::ceil((far - out + std::min(12.0, 40.0 * width)) / width));
            Real total = 0.0;
            for (Size j = 0; j < panels; ++j) {
                total += rule([&](Real v) {
                    const Real distance = (j + 0.5 * (v + 1.0)) * width, u = side * (out + distance);
                    const std::pair<Real, Real> y = law.value(u);
                    return A * b * std::exp(-b * y.first) * y.second * 0.5 * std::erfc((out + distance) / M_SQRT2);
                }) * 0.5 * width;
            }
            return total;
        }

    }

    Real CIR1F_Model::B(Time t, Time T) const {
        const BondTerms b(a_(0.0), sigma_(0.0), T - t);
        return 2.0 * b.m / (2.0 * b.h - b.m * b.g);
    }

    Real CIR1F_Model::A(Time t, Time T) const {
        const Real k = a_(0.0), theta = b_(0.0), tau = T - t;
        const BondTerms b(k, sigma_(0.0), tau);
        const Real w = b.m * b.g / (2.0 * b.h);
        return std::exp(2.0 * k * theta / (b.h + k) * (b.m * logRatio(w) / b.h - tau));
    }

    /* QuantLib's formula (Brigo and Mercurio), its coefficients written through the
       terms at the option's maturity t, so that none overflows at long horizons: with
       c = (2 h - g m) / m, s^2 (rho + psi) = c and s^2 (rho + psi + B) = c + s^2 B, and the
       non-centralities 2 rho^2 r0 e^(h t) / (rho + psi ...) are 8 h^2 e^(-h t) r0 / (s^2 m^2)
       over those. */
    Real CIR1F_Model::discountBondOption(Option::Type type,
                                         Real strike,
                                         Time maturity,
                                         Time bondMaturity) const {
        QL_REQUIRE(strike > 0.0, "strike must be positive");
        const Real r0 = r0_(0.0), k = a_(0.0), theta = b_(0.0), s2 = sigma_(0.0) * sigma_(0.0);
        const DiscountFactor discountT = OneFactorAffineModelExt::discountBond(0.0, maturity, r0);
        const DiscountFactor discountS = OneFactorAffineModelExt::discountBond(0.0, bondMaturity, r0);
        const Real forward = discountS - strike * discountT;
        if (maturity < QL_EPSILON)
            return std::max(type == Option::Call ? forward : -forward, 0.0);
        const BondTerms t(k, sigma_(0.0), maturity);
        const Real b = B(maturity, bondMaturity);
        const Real ct = (2.0 * t.h - t.g * t.m) / t.m, cs = ct + s2 * b;
        const Real scale = 8.0 * t.h * t.h * std::exp(-t.h * maturity) * r0 / (s2 * t.m * t.m);
        const Real df = 4.0 * k * theta / s2;
        // a subnormal strike (a swaption's bonds at a far critical rate) overflows A / strike
        const Real critical = (std::log(A(maturity, bondMaturity)) - std::log(strike)) / b;
        if (df + scale / ct < largeChiSquare) {
            const Real call = discountS * chiSquare(df, scale / cs, 2.0 * critical * cs / s2) -
                              strike * discountT * chiSquare(df, scale / ct, 2.0 * critical * ct / s2);
            return type == Option::Call ? call : call - forward;
        }
        const Real xCritical = 2.0 * critical * ct / s2;
        // the rate is not negative: a strike above A leaves the call worthless
        if (xCritical <= 0.0)
            return type == Option::Call ? 0.0 : -forward;
        const Sankaran law(df, scale / ct);
        /* Deep in the money (8 deviations), the option is its forward plus the other, far out of
           the money, the forward exact to some 1e-7 of the option's value. */
        const Real out = paidSide(type) * law.normal(xCritical);
        // the quadrature's panels are counted from it: parameters whose terms overflow give no number
        QL_REQUIRE(std::isfinite(out), model_type_name << " " << name << ": no bond option at alpha " << k
                                                       << ", longterm " << theta << " and sigma " << sigma_(0.0)
                                                       << ": its chi-square terms are beyond floating point");
        const Option::Type priced = out >= -8.0 ? type : (type == Option::Call ? Option::Put : Option::Call);
        const Real value =
            discountT * smallVolatilityOption(priced, law, A(maturity, bondMaturity), b * s2 / (2.0 * ct), xCritical);
        if (priced == type)
            return value;
        return type == Option::Call ? value + forward : value - forward;
    }
}
