#include <selvarant/calibrator/helperdates.hpp>
#include <selvarant/calibrator/calibrationengines.hpp>
#include <selvarant/processes/ir_processmodel.hpp>
#include <ql/indexes/iborindex.hpp>
#include <ql/models/shortrate/calibrationhelpers/swaptionhelper.hpp>
#include <ql/pricingengines/swap/discountingswapengine.hpp>
#include <ql/settings.hpp>
#include <ql/utilities/dataformatters.hpp>

namespace QuantLib {

    namespace detail {

        namespace {

            /*! The curves a swaption helper reads: the curve its swap is
                discounted on, from whose date its swaption is dated, and its
                index's forwarding curve, which sets its strike. */
            ProcessValue::Curves curvesOf(const SwaptionHelper& helper) {
                const auto swap = helper.underlyingSwap();
                const auto discounting =
                    boost::dynamic_pointer_cast<DiscountingSwapEngine>(EngineOf<Instrument>::get(*swap));
                const std::pair<std::string, Handle<YieldTermStructure> > read[] = {
                    {"discount curve", discounting ? discounting->discountCurve() : Handle<YieldTermStructure>()},
                    {"forwarding curve", swap->iborIndex()->forwardingTermStructure()}};
                ProcessValue::Curves curves;
                for (const auto& curve : read)
                    if (!curve.second.empty())
                        curves.emplace_back(curve.first, curve.second.currentLink());
                return curves;
            }

        }

        void requireHelpersDatedAsModel(const ProcessValue& processModel,
                                        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) {
            const auto* rates = dynamic_cast<const IR_ProcessModel*>(&processModel);
            if (rates == nullptr)
                return;
            const Date dated = rates->model_yieldcurve()->referenceDate();
            const Date today = Settings::instance().evaluationDate();
            for (Size i = 0; i < helpers.size(); ++i) {
                const auto swaption = boost::dynamic_pointer_cast<SwaptionHelper>(helpers[i]);
                if (!swaption)
                    continue;
                const auto index = swaption->underlyingSwap()->iborIndex();
                const Date spot = index->fixingCalendar().advance(today, index->fixingDays(), Days);
                QL_REQUIRE(dated == today || dated == spot,
                           processModel.name << "'s curve is dated " << io::iso_date(dated) << " and helper " << i + 1
                                             << " runs its volatility from the evaluation date "
                                             << io::iso_date(today) << " (its spot date " << io::iso_date(spot)
                                             << "): a calibrated model's curve must be dated at the evaluation "
                                                "date or the helpers' spot date");
                for (const auto& curve : curvesOf(*swaption)) {
                    const Date read = curve.second->referenceDate();
                    QL_REQUIRE(read == dated, "helper " << i + 1 << " reads a " << curve.first << " dated "
                                                        << io::iso_date(read) << " and " << processModel.name
                                                        << " its curve dated " << io::iso_date(dated)
                                                        << ": a helper's curves must be dated as the model's");
                }
            }
        }

    }

}
