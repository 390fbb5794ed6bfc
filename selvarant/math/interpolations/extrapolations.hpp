/*
 Extrapolations of a yield curve beyond its last node. Times are in years
 as the owning curve measures them; rates are continuously compounded.
 The curve calibrates an extrapolation through the initialize of its kind.
*/

#ifndef selvarant_extrapolations_hpp
#define selvarant_extrapolations_hpp

#include <selvarant/termstructures/interpolator1d.hpp>
#include <ql/math/array.hpp>
#include <ql/math/matrix.hpp>
#include <boost/shared_ptr.hpp>
#include <string>

namespace QuantLib {

    class Extrapolation {
      public:
        explicit Extrapolation(Extrapolator1D::Type type) : type_(type) {}
        virtual ~Extrapolation() = default;
        virtual DiscountFactor discount(Time t) const = 0;
        virtual Rate zeroYield(Time t) const = 0;
        //! a fresh object of the same kind and parameters, not calibrated
        virtual boost::shared_ptr<Extrapolation> clone() const = 0;
        Extrapolator1D::Type type() const { return type_; }

      private:
        Extrapolator1D::Type type_;
    };

    class FlatExtrapolation : public Extrapolation {
      public:
        using Extrapolation::Extrapolation;
    };

    //! constant zero rate
    class FlatSpotExtrapolation : public FlatExtrapolation {
      public:
        FlatSpotExtrapolation() : FlatExtrapolation(Extrapolator1D::FlatSpot) {}
        void initialize(Real zeroRate) { zeroRate_ = zeroRate; }
        DiscountFactor discount(Time t) const override;
        Rate zeroYield(Time) const override { return zeroRate_; }
        boost::shared_ptr<Extrapolation> clone() const override;

      private:
        Real zeroRate_ = 0.0;
    };

    //! constant instantaneous forward from the last node on
    class FlatForwardExtrapolation : public FlatExtrapolation {
      public:
        FlatForwardExtrapolation() : FlatExtrapolation(Extrapolator1D::FlatForward) {}
        void initialize(Time timeMax, DiscountFactor discountMax, Rate instFwdMax);
        DiscountFactor discount(Time t) const override;
        Rate zeroYield(Time t) const override;
        boost::shared_ptr<Extrapolation> clone() const override;
        Rate instFwdMax() const { return instFwdMax_; }

      private:
        DiscountFactor discountMax_ = 1.0;
        Time timeMax_ = 1000.0;
        Rate instFwdMax_ = 0.0;
    };

    //! Smith-Wilson: fits the nodes exactly and converges to the ultimate forward rate
    class SmithWilsonExtrapolation : public Extrapolation {
      public:
        /*! \p alpha (per year) is the speed of convergence to \p ufr, the
            ultimate forward rate, annually compounded and a decimal in
            (-1, 1): one given in percent is refused */
        SmithWilsonExtrapolation(Real alpha, Real ufr);
        /*! Solves the Wilson weights; refuses parameters whose weights, or
            the node values they give back, are not finite (or whose system
            cannot be solved), and then keeps the previous calibration whole. */
        void initialize(const Array& times, const Array& dfs);
        DiscountFactor discount(Time t) const override;
        Rate zeroYield(Time t) const override;
        boost::shared_ptr<Extrapolation> clone() const override;

        Matrix wilson(const Array& times1, const Array& times2) const;
        Real wilson_value(Time t, Time u) const;

        Real alpha() const { return alpha_; }
        Real ufr() const { return ufr_; }
        Real omega() const { return omega_; }
        Size nodeCount() const { return nodeTimes_.size(); }

      private:
        std::string noFit() const;
        //! the Wilson function without its discount by the ultimate rate
        Real heart(Time t, Time u) const;

        Real alpha_, ufr_, omega_;
        Array nodeTimes_, weights_;
    };

}

#endif
