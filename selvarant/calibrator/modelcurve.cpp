/*
 * Supplies the yield curve that dates a model's swaptions: the handle a fitted model holds, or a
 * wrapper around the curve a short-rate model builds from its parameters. The wrapper keeps the
 * built curve until a notification drops it, and the next read has the model build another.
 */
#include <selvarant/calibrator/modelcurve.hpp>
#include <selvarant/calibrator/helperdates.hpp>
#include <ql/models/model.hpp>
#include <ql/time/calendars/nullcalendar.hpp>
#include <boost/make_shared.hpp>

namespace QuantLib {

    namespace detail {

        OwnCurveAtEvaluationDate::OwnCurveAtEvaluationDate(const boost::shared_ptr<ConstantShortRateModel>& model)
        : OwnCurveAtEvaluationDate(model, model->model_yieldcurve()) {}

        // Takes the curve ready built because the base class needs its day counter before any
        // member is set.
        OwnCurveAtEvaluationDate::OwnCurveAtEvaluationDate(const boost::shared_ptr<ConstantShortRateModel>& model,
                                                           const boost::shared_ptr<YieldTermStructure>& built)
        : YieldTermStructure(0, NullCalendar(), built->dayCounter()), model_(model), built_(built) {
            registerWith(boost::static_pointer_cast<CalibratedModel>(model_));
        }

        void OwnCurveAtEvaluationDate::update() {
            // built again when read: a calibration moves the parameters at every trial and reads no discount
            built_.reset();
            // Notifies after the reset, so an observer that reads a discount at once gets a newly
            // built curve.
            YieldTermStructure::update();
        }

        const YieldTermStructure& OwnCurveAtEvaluationDate::built() const {
            if (!built_)
                built_ = model_->model_yieldcurve();
            return *built_;
        }

        Handle<YieldTermStructure> curveOf(const boost::shared_ptr<ProcessValue>& processModel) {
            // Tried first, so a fitted model that is also a ConstantShortRateModel keeps its
            // fitted curve.
            if (const auto fitted = boost::dynamic_pointer_cast<TermStructureConsistentModel>(processModel))
                return fitted->termStructure();
            const auto own = boost::dynamic_pointer_cast<ConstantShortRateModel>(processModel);
            QL_REQUIRE(own, modelName(*processModel) << " is not a short-rate model with a curve");
            return Handle<YieldTermStructure>(boost::make_shared<OwnCurveAtEvaluationDate>(own));
        }

    }

}
