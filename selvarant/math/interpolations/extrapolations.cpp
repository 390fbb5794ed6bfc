#include <selvarant/math/interpolations/extrapolations.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/errors.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <sstream>

namespace QuantLib {

    DiscountFactor FlatSpotExtrapolation::discount(Time t) const {
        return std::exp(-zeroRate_ * t);
    }

    boost::shared_ptr<Extrapolation> FlatSpotExtrapolation::clone() const {
        return boost::make_shared<FlatSpotExtrapolation>();
    }

    void FlatForwardExtrapolation::initialize(Time timeMax, DiscountFactor discountMax,
                                              Rate instFwdMax) {
        timeMax_ = timeMax;
        discountMax_ = discountMax;
        instFwdMax_ = instFwdMax;
    }

    DiscountFactor FlatForwardExtrapolation::discount(Time t) const {
        return discountMax_ * std::exp(-instFwdMax_ * (t - timeMax_));
    }

    Rate FlatForwardExtrapolation::zeroYield(Time t) const {
        return -std::log(discount(t)) / t;
    }

    boost::shared_ptr<Extrapolation> FlatForwardExtrapolation::clone() const {
        return boost::make_shared<FlatForwardExtrapolation>();
    }

    SmithWilsonExtrapolation::SmithWilsonExtrapolation(Real alpha, Real ufr)
    : Extrapolation(Extrapolator1D::SmithWilson), alpha_(alpha), ufr_(ufr),
      omega_(std::log(1.0 + ufr)) {
        QL_REQUIRE(alpha > 0.0, "alpha must be positive");
        requireFinite(alpha, "alpha");
        requireFinite(ufr, "ufr");
        // the long-term rate enters as log(1 + ufr); a rate of 100% or more is one given in percent
        QL_REQUIRE(ufr > -1.0, "ufr must be above -1");
        QL_REQUIRE(ufr < 1.0, "ufr " << ufr << " is not an annually compounded rate as a decimal below 1 (0.0345 for "
                                             "3.45%): a UFR given in percent?");
    }

    void SmithWilsonExtrapolation::initialize(const Array& times, const Array& dfs) {
        QL_REQUIRE(times.size() == dfs.size(), "times size and dfs size must be same");
        /* W = D H D with D = diag(exp(-omega t)) and H the Wilson functions
           without the rate: solving H y = D^-1 residuals, weights = D^-1 y,
           keeps the rate's orders of magnitude out of the factorisation */
        Array scaled(times.size()), growth(times.size());
        for (Size i = 0; i < times.size(); ++i) {
            growth[i] = std::exp(omega_ * times[i]);
            scaled[i] = dfs[i] * growth[i] - 1.0;
        }
        // solved into temporaries: a failed fit leaves the old one in use
        Array weights;
        if (!times.empty()) {
            Matrix h(times.size(), times.size());
            for (Size i = 0; i < times.size(); ++i)
                for (Size j = 0; j < times.size(); ++j)
                    h[i][j] = heart(times[i], times[j]);
            try {
                weights = inverse(h) * scaled;
            } catch (std::exception& e) {
                QL_FAIL(noFit() << ": " << e.what());
            }
            for (Size i = 0; i < times.size(); ++i)
                weights[i] *= growth[i];
            const Matrix w = wilson(times, times);
            // a large alpha or ufr overflows the Wilson functions: NaN weights, NaN discounts
            const Array refitted = w * weights;
            for (Size i = 0; i < times.size(); ++i)
                QL_REQUIRE(std::isfinite(weights[i]) && std::isfinite(refitted[i]), noFit());
            /* nodes far from the ultimate rate need weights whose sum cancels to
               a few digits: a fit that misses a node is no fit */
            for (Size i = 0; i < times.size(); ++i) {
                const Real miss = (std::exp(-omega_ * times[i]) + refitted[i]) / dfs[i] - 1.0;
                QL_REQUIRE(std::fabs(miss) <= 1e-8, "Smith-Wilson alpha " << alpha_ << " and ufr " << ufr_
                                                        << " miss the curve's node at t = " << times[i]
                                                        << " by a relative " << miss);
            }
        }
        nodeTimes_ = times;
        weights_ = std::move(weights);
    }

    std::string SmithWilsonExtrapolation::noFit() const {
        std::ostringstream message;
        message << "Smith-Wilson alpha " << alpha_ << " and ufr " << ufr_ << " give no finite fit of the curve's nodes";
        return message.str();
    }

    DiscountFactor SmithWilsonExtrapolation::discount(Time t) const {
        Real d = std::exp(-omega_ * t);
        for (Size i = 0; i < nodeTimes_.size(); ++i)
            d += weights_[i] * wilson_value(t, nodeTimes_[i]);
        return d;
    }

    Rate SmithWilsonExtrapolation::zeroYield(Time t) const {
        return -std::log(discount(t)) / t;
    }

    boost::shared_ptr<Extrapolation> SmithWilsonExtrapolation::clone() const {
        return boost::make_shared<SmithWilsonExtrapolation>(alpha_, ufr_);
    }

    Matrix SmithWilsonExtrapolation::wilson(const Array& times1, const Array& times2) const {
        Matrix w(times1.size(), times2.size());
        for (Size i = 0; i < times1.size(); ++i)
            for (Size j = 0; j < times2.size(); ++j)
                w[i][j] = wilson_value(times1[i], times2[j]);
        return w;
    }

    Real SmithWilsonExtrapolation::wilson_value(Time t, Time u) const {
        return std::exp(-omega_ * (t + u)) * heart(t, u);
    }

    Real SmithWilsonExtrapolation::heart(Time t, Time u) const {
        const Real m = std::min(t, u), M = std::max(t, u);
        return alpha_ * m - 0.5 * std::exp(-alpha_ * M) * (std::exp(alpha_ * m) - std::exp(-alpha_ * m));
    }

}
