/*
 The dates a swaption helper reads its market from, which must agree
 with the model's: its curves' and the evaluation date.
*/

#ifndef selvarant_helperdates_hpp
#define selvarant_helperdates_hpp

#include <selvarant/processvalue.hpp>
#include <ql/exercise.hpp>
#include <ql/instruments/vanillaswap.hpp>
#include <ql/models/calibrationhelper.hpp>
#include <boost/shared_ptr.hpp>
#include <ostream>
#include <vector>

namespace QuantLib {

    namespace detail {

        //! a helper's swaption as a refusal names it: by its number in a calibration, else by its exercise
        struct HelperName {
            Size number;
            Date exercise;
        };

        std::ostream& operator<<(std::ostream& out, const HelperName& helper);

        //! a model as a calibration's refusal names it: by its name, else by its kind
        std::string modelName(const ProcessValue& model);

        //! a curve a swap's dates are read from, named by what it is to the swap
        struct DatingCurve {
            const char* kind;
            Handle<YieldTermStructure> curve;
        };

        /* the curve the swap is discounted on (its engine's), from whose date its swaption is dated, and
           its index's forwarding curve, which sets its strike */
        std::vector<DatingCurve> datingCurves(const VanillaSwap& swap);

        /* The model prices a swaption's dates by time from its curve's date
           and the market from the helper's curves': the dates must agree.
           The helper's Black price runs its volatility from the evaluation
           date: the model's curve is dated there, or at the spot date its
           swap starts from (a spot curve, as in QuantLib's own
           calibrations); a curve of another date prices every expiry longer
           or shorter than the market does (dated 200 days before, a
           Hull-White speed of 0.47 where the market asks for 0.03). Checked
           as the helper's swap stands, at a calibration and at each pricing
           after it: the evaluation date may move in between. */
        void requireSwapDatedAsModel(const std::string& model, const Date& dated, const VanillaSwap& swap,
                                     const HelperName& helper);

        /* A model fitting a curve prices a swaption's payments on it, and the
           helper's market on the curve the helper discounts on: the two must
           give the swap's dates and the exercise the same discount factors
           (two objects holding one curve do), or the fit answers another
           market. */
        void requireDiscountedAsModel(const std::string& model, const YieldTermStructure& curve,
                                      const VanillaSwap& swap, const Exercise& exercise, const HelperName& helper);

        /* A model fitting a curve reads it at each of a swaption's payments: within its range unless it
           allows extrapolation, and at positive discount factors; refused naming the model, the helper by
           its number and the payment. */
        void requireSwapOnCurve(const std::string& model, const YieldTermStructure& curve, const VanillaSwap& swap,
                                Size helper);

        /*! every swaption helper's swap dated as the model's curve, read within its range and discounted on
            it where the model fits it */
        void requireHelpersDatedAsModel(const ProcessValue& processModel,
                                        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers);

    }

}

#endif
