/*
 The curve a calibrated model's engines date its swaptions by.
*/

#ifndef selvarant_modelcurve_hpp
#define selvarant_modelcurve_hpp

#include <selvarant/processes/model/constantshortratemodel.hpp>
#include <ql/termstructures/yieldtermstructure.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    namespace detail {

        /* The own curve of a model that builds it on each request from its
           bonds seen from the evaluation date (Vasicek, CIR), as it stands
           when read: dated at the evaluation date as that moves, its
           discounts those of the curve the model builds there, built again
           once the date or the parameters moved. An engine given a curve
           built once prices from the date it was built on after the date
           moves (4% of a one-year swaption's value, 30 days on). */
        class OwnCurveAtEvaluationDate : public YieldTermStructure {
          public:
            explicit OwnCurveAtEvaluationDate(const boost::shared_ptr<ConstantShortRateModel>& model);
            Date maxDate() const override { return built().maxDate(); }
            void update() override;

          protected:
            DiscountFactor discountImpl(Time t) const override { return built().discount(t, true); }

          private:
            OwnCurveAtEvaluationDate(const boost::shared_ptr<ConstantShortRateModel>& model,
                                     const boost::shared_ptr<YieldTermStructure>& built);
            const YieldTermStructure& built() const;
            boost::shared_ptr<ConstantShortRateModel> model_;
            mutable boost::shared_ptr<YieldTermStructure> built_;
        };

        /*! the curve a model dates its swaptions by, followed as it moves:
            the curve a model fitted to one holds, or a model's own */
        Handle<YieldTermStructure> curveOf(const boost::shared_ptr<ProcessValue>& processModel);

    }

}

#endif
