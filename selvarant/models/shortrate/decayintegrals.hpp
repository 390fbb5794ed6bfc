/*
 Integrals of the decay exp(-a u) that the Gaussian short-rate models'
 bonds, options and steps are made of. Written out, each divides by
 powers of the speeds and cancels as they vanish; computed here, each
 stays exact down to speeds of 0, where it becomes the Brownian
 integral (h, h^2 / 2, h^3 / 3).
*/

#ifndef selvarant_decayintegrals_hpp
#define selvarant_decayintegrals_hpp

#include <ql/types.hpp>

namespace QuantLib {

    //! B_a(h) = (1 - exp(-a h)) / a, the integral of exp(-a u) over [0, h]
    Real decayIntegral(Real a, Time h);

    //! the integral of B_a(u) over [0, h], (h - B_a(h)) / a
    Real decayIntegralArea(Real a, Time h);

    //! the integral of B_a(u) B_b(u) over [0, h], (h - B_a(h) - B_b(h) + B_{a+b}(h)) / (a b)
    Real decayIntegralProduct(Real a, Real b, Time h);

    //! the integral of exp(-c u) B_d(u) over [0, h], (B_c(h) - B_{c+d}(h)) / d
    Real decayedDecayIntegral(Real c, Real d, Time h);

    //! the correlation q of the integrals of exp(-a u) dW(u) and exp(-b u) dW(u) over [0, h]
    struct DecayCorrelation {
        Real value;  //!< B_{a+b}(h) / sqrt(B_2a(h) B_2b(h)), never above 1
        Real defect; //!< 1 - q^2, without the cancellation of 1 - q * q as a and b meet
    };

    //! the correlation at speeds that are not negative
    DecayCorrelation decayCorrelation(Real a, Real b, Time h);

}

#endif
