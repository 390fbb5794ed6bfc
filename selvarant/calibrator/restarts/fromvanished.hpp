/*
 Starts from a parameter run to 0, or to hundreds, where it moves no
 price: that parameter reset to ordinary values, alone and with the
 others that vanished.
*/

#ifndef selvarant_fromvanished_hpp
#define selvarant_fromvanished_hpp

#include <ql/math/array.hpp>
#include <functional>
#include <vector>

namespace QuantLib {

    namespace detail {

        //! a free positive parameter below the first or above the second may have vanished
        const Real vanishedBelow = 1e-3, vanishedAbove = 100.0;

        //! fromVanished's points, by kind
        struct VanishedResets {
            //! the parameters found vanished
            std::vector<Size> vanished;
            //! each vanished parameter reset alone
            std::vector<Array> alone;
            //! several reset together where some ran to 0 and some to hundreds, each back its own way
            std::vector<Array> together;
            /*! several reset together to the same values: a dead factor of G2, its speed at 1,643 and its
                volatility at 5e-5, comes back as one of speed and volatility 0.01 (1.2% lower), where a speed
                of 0.1 beside a volatility of 0.01 rises on a short fit; G2's two vanished speeds land on the
                ridge where they meet, whose fits part them (8.2% lower). Outside the model's rule, the first
                at that value and the others a decade lower at a time. */
            std::vector<Array> alike;
            /*! where some ran to 0, those run to hundreds reset together to the same values and the others
                kept: a dead G2 factor, its speed at 4.9e9 and its volatility at 4, comes back beside the other
                factor's vanished speed (8.8% lower), where resetting that speed too rises on a short fit */
            std::vector<Array> revived;
        };

        /* A positive parameter run to 0 where it moves no price leaves the
           optimiser no slope to climb back by, its steps scaled by its own
           size: a speed of 4e-28, whose drift alpha (longterm - r) vanishes
           and the level's every effect with it (the curve asked for 0.24
           and half the level); a volatility of 1e-8, where every swaption
           is worth its intrinsic value; G2's second speed of 1e-9, where
           the fit with the factors' roles swapped is lower. So does one run
           to hundreds: a speed of 1,000, where the short rate sits on its
           level and the volatility moves no price either. For each free
           parameter below 1e-3 that, doubled, moves the errors by less than
           a thousandth of their size, the points: that parameter at 1e-3,
           1e-2, 0.1 and 1; for each above 100 that, halved, moves them as
           little, that parameter at 1, 0.1, 0.01 and 1e-3; the others kept;
           and where several vanished, all of them so together (those run to
           hundreds also at the same values as those run to 0: a dead
           factor of G2, its speed at 1,643 and its volatility at 5e-5,
           comes back as one of speed and volatility 0.01). Beside one run to
           hundreds, a free parameter between 1e-3 and 100 that, halved,
           moves the errors as little counts as run to hundreds (a dead
           factor's volatility of 4 beside its speed of 4.9e9). A reset
           that moves the errors as little is left out: the optimiser is as
           flat there as at the fit. */
        VanishedResets fromVanished(const Array& fit, const Array& errors, const std::vector<bool>& fixed,
                                    const std::function<bool(const Array&)>& feasible,
                                    const std::function<bool(const Array&, Array&)>& errorsAt);

    }

}

#endif
