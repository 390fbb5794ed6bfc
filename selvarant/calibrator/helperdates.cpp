/*
 * Refuses a calibration whose swaption helpers read their market from other dates or discount
 * factors than the model does. requireHelpersDatedAsModel drives the checks helper by helper: it
 * has the swap built, compares dates, and, for a model fitted to a term structure, goes on to the
 * curve's range and then to its discount factors. The first failure throws, so a later check may
 * rely on the earlier ones having passed. The helpers below it take a single swap and a HelperName
 * or number, which serves only to word the refusal.
 */
#include <selvarant/calibrator/helperdates.hpp>
#include <selvarant/calibrator/calibrationengines.hpp>
#include <selvarant/engines/floatingbasis.hpp>
#include <selvarant/processes/ir_processmodel.hpp>
#include <selvarant/termstructures/curverange.hpp>
#include <ql/cashflows/coupon.hpp>
#include <ql/indexes/iborindex.hpp>
#include <ql/models/model.hpp>
#include <ql/models/shortrate/calibrationhelpers/swaptionhelper.hpp>
#include <ql/settings.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <cmath>
#include <exception>
#include <iomanip>
#include <sstream>

namespace QuantLib {

    namespace detail {

        namespace {

            void requireCurveDated(const std::string& model, const Date& dated, const HelperName& helper,
                                   const char* kind, const Handle<YieldTermStructure>& curve) {
                // An empty handle has no date to compare and would throw when dereferenced, so it
                // passes here. datingCurves relies on this, as it adds the forwarding curve
                // without looking whether it is set.
                if (curve.empty())
                    return;
                const Date read = curve->referenceDate();
                QL_REQUIRE(read == dated, helper << " reads a " << kind << " dated " << io::iso_date(read) << " and "
                                                 << model << " its curve dated " << io::iso_date(dated)
                                                 << ": a helper's curves must be dated as the model's");
            }

        }

        std::vector<DatingCurve> datingCurves(const VanillaSwap& swap) {
            std::vector<DatingCurve> curves;
            const Handle<YieldTermStructure> discount = discountCurveOf(swap);
            if (!discount.empty())
                curves.push_back({"discount curve", discount});
            curves.push_back({"forwarding curve", swap.iborIndex()->forwardingTermStructure()});
            return curves;
        }

        std::ostream& operator<<(std::ostream& out, const HelperName& helper) {
            // A null number marks a swaption priced outside a numbered calibration, and only then
            // is the exercise date read. Callers that give a number can therefore leave the date
            // null.
            if (helper.number != Null<Size>())
                return out << "helper " << helper.number;
            return out << "the swaption exercised on " << io::iso_date(helper.exercise);
        }

        std::string modelName(const ProcessValue& model) {
            return model.name.empty() ? "the unnamed " + model.model_type() + " model" : model.name;
        }

        void requireSwapDatedAsModel(const std::string& model, const Date& dated, const VanillaSwap& swap,
                                     const HelperName& helper) {
            const Date today = Settings::instance().evaluationDate();
            const auto& index = *swap.iborIndex();
            // With two fixing days and an evaluation date on a Monday in a week without holidays,
            // a curve dated Monday or Wednesday passes and one dated Tuesday is refused. The spot
            // date follows the index's own calendar, so a holiday moves it.
            if (dated != today) {
                const Date spot = index.fixingCalendar().advance(today, index.fixingDays(), Days);
                QL_REQUIRE(dated == spot, model << "'s curve is dated " << io::iso_date(dated) << " and " << helper
                                                << " runs its volatility from the evaluation date "
                                                << io::iso_date(today) << " (its spot date " << io::iso_date(spot)
                                                << "): a calibrated model's curve must be dated at the evaluation "
                                                   "date or the helpers' spot date");
            }
            // This runs for a curve dated today as well: the swap's curves must carry the model's
            // exact date, so a model dated today with a helper's curve dated at spot is refused.
            for (const DatingCurve& c : datingCurves(swap))
                requireCurveDated(model, dated, helper, c.kind, c.curve);
        }

        void requireDiscountedAsModel(const std::string& model, const YieldTermStructure& curve,
                                      const VanillaSwap& swap, const Exercise& exercise, const HelperName& helper) {
            const Handle<YieldTermStructure> discount = discountCurveOf(swap);
            // One shared object agrees with itself, so the comparison by address spares the date
            // by date reading. Distinct objects are compared by value, even if they were built
            // from the same data.
            if (discount.empty() || discount.currentLink().get() == &curve)
                return;
            const auto require = [&](const Date& d) {
                const DiscountFactor own = curve.discount(d), theirs = discount->discount(d);
                // The tolerance is relative: at a discount factor of 0.8 the two may differ by
                // 8e-11. The condition is written as what must hold, so a discount factor that is
                // not a number fails it too.
                QL_REQUIRE(std::fabs(own - theirs) <= 1e-10 * theirs,
                           model << "'s curve discounts " << io::iso_date(d) << " by " << std::setprecision(10) << own
                                 << " and " << helper << "'s discount curve by " << theirs
                                 << ": a model fitting a curve is calibrated to helpers discounting on it");
            };
            for (const Leg* leg : {&swap.fixedLeg(), &swap.floatingLeg()})
                for (const auto& cashflow : *leg) {
                    const auto coupon = boost::dynamic_pointer_cast<Coupon>(cashflow);
                    // A coupon is tested at its accrual start as well as its payment, since a
                    // floating leg's value depends on the discount factors at both ends of a
                    // period. Another cash flow has no start, so its payment date is simply tested
                    // twice.
                    for (const Date& d : {coupon ? coupon->accrualStartDate() : cashflow->date(), cashflow->date()})
                        require(d);
                }
            // a tree discounts the swap's value at the exercise back to today
            for (const Date& d : exercise.dates())
                if (d >= curve.referenceDate())
                    require(d);
        }

        //! a Black helper's quote displacement (0 but for a shifted lognormal quote)
        struct ShiftOf : BlackCalibrationHelper {
            // The member is protected, so its address can be formed only through a derived class.
            // The resulting pointer still has the base class's type, which lets it read any Black
            // helper, not only a ShiftOf.
            static Real get(const BlackCalibrationHelper& helper) { return helper.*(&ShiftOf::shift_); }
        };

        /* Why a swaption helper's swaption cannot be had. Its swap is built before its quote is priced, and
           a helper held still keeps what it built: where that swap's strike is below minus a lognormal
           quote's displacement, Black's formula refused the quote, not the swap */
        std::string unbuiltReason(SwaptionHelper& helper, const std::exception& e) {
            // Freezing makes underlyingSwap return what the helper holds instead of calculating
            // again and throwing the same error. The swap is null if the failure came before it
            // was built, which the test below allows for.
            helper.freeze();
            const boost::shared_ptr<VanillaSwap> swap = helper.underlyingSwap();
            helper.unfreeze();
            const Real shift = ShiftOf::get(helper);
            std::ostringstream reason;
            // A strike of -0.002 with a displacement of 0.001 sums to -0.001 and blames the quote.
            // With a displacement of 0.005 the sum is 0.003, so the cause lies elsewhere and the
            // caught message is passed on.
            if (swap && helper.volatilityType() == ShiftedLognormal && swap->fixedRate() + shift < 0.0) {
                reason << "'s " << (shift == 0.0 ? "lognormal" : "shifted lognormal") << " volatility quote";
                if (shift != 0.0)
                    reason << " (displacement " << shift << ")";
                reason << " cannot price its swaption at the strike " << swap->fixedRate()
                       << ": a lognormal quote needs the strike plus its displacement non-negative";
            } else {
                reason << "'s swaption cannot be built on its index's forwarding curve and its discount curve: "
                       << e.what();
            }
            return reason.str();
        }

        void requireSwapOnCurve(const std::string& model, const YieldTermStructure& curve, const VanillaSwap& swap,
                                Size helper) {
            const std::string reader = model + "'s helper " + std::to_string(helper);
            const std::string curveName = model + "'s curve";
            for (const Leg* leg : {&swap.fixedLeg(), &swap.floatingLeg()})
                for (const auto& cashflow : *leg) {
                    const Date& d = cashflow->date();
                    const Time t = curve.timeFromReference(d);
                    std::ostringstream at;
                    at << io::iso_date(d) << " (" << yearsText(t) << ")";
                    // Range comes before discount factor, so that a payment past the curve's end
                    // is refused as such and not by a failed reading of the curve.
                    requireCurveReaches(reader, curveName, curve, t, at.str());
                    requirePositiveDiscount(reader, curveName, curve, t, at.str());
                }
        }

        void requireHelpersDatedAsModel(const ProcessValue& processModel,
                                        const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers) {
            const auto* rates = dynamic_cast<const IR_ProcessModel*>(&processModel);
            // A model that is not an interest-rate process has no curve to compare with, so its
            // helpers pass unchecked.
            if (rates == nullptr)
                return;
            const Date dated = rates->model_yieldcurve()->referenceDate();
            const std::string model = modelName(processModel);
            for (Size i = 0; i < helpers.size(); ++i) {
                const auto swaption = boost::dynamic_pointer_cast<SwaptionHelper>(helpers[i]);
                if (!swaption)
                    continue;
                boost::shared_ptr<VanillaSwap> swap;
                try {
                    // The first request for the swap makes the helper build it and price its
                    // quote, so errors in its market data surface here.
                    swap = swaption->underlyingSwap();
                } catch (std::exception& e) {
                    // QuantLib's own words name neither the helper nor the model (a strike below 0 on a
                    // negative curve, a fixing missing for an exercise today)
                    QL_FAIL(model << ": helper " << i + 1 << unbuiltReason(*swaption, e));
                }
                requireSwapDatedAsModel(model, dated, *swap, {i + 1, Date()});
                if (const auto* fitted = dynamic_cast<const TermStructureConsistentModel*>(&processModel)) {
                    // This must precede the discount comparison, which reads the same payment
                    // dates off the model's curve and would otherwise meet an unreachable one
                    // first.
                    requireSwapOnCurve(model, **fitted->termStructure(), *swap, i + 1);
                    requireDiscountedAsModel(model, **fitted->termStructure(), *swap, *swaption->swaption()->exercise(),
                                             {i + 1, Date()});
                }
            }
        }

    }

}
