/*
 * Checks legs and exercise schedules when they are built, so that code reading them later can rely
 * on coupon type, payment order and matching sizes without testing again. Failing input throws
 * from the constructor, and no half-valid object remains. Results are then read from the stored
 * results by name, or from the coupons themselves as one row each.
 */
#include <selvarant/instruments/leginfo.hpp>
#include <selvarant/instruments/items/compositecoupons.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <boost/pointer_cast.hpp>

namespace QuantLib {

    LegInfo::LegInfo(const Leg& coupons, const Currency& currency) : coupons_(coupons), currency_(currency) {
        QL_REQUIRE(!coupons_.empty(), "coupons is empty");
        // A null cash flow fails this cast too, so it has to run before the next loop calls date()
        // on each one.
        for (Size i = 0; i < coupons_.size(); ++i)
            QL_REQUIRE(boost::dynamic_pointer_cast<CouponMC>(coupons_[i]),
                       "every cash flow of the leg must be a coupon evaluated on scenarios: cash flow " << i
                                                                                                      << " is not");
        // Equal payment dates pass. The order matters to the engine, which stops at the first
        // coupon paid after its end date when it records those cut off by a call.
        for (Size i = 1; i < coupons_.size(); ++i)
            QL_REQUIRE(coupons_[i]->date() >= coupons_[i - 1]->date(),
                       "coupons must be pre-ordered by paymentDate: coupon "
                           << i << " pays on " << io::iso_date(coupons_[i]->date()) << ", before coupon " << i - 1
                           << " on " << io::iso_date(coupons_[i - 1]->date()));
    }

    Real LegInfo::get_result_value(const ResultRequest& request) const { return result<Real>(request.name); }

    std::vector<Real> LegInfo::get_result_arr(const ResultRequest& request) const {
        return result<std::vector<Real> >(request.name);
    }

    // Row k belongs to coupon k of the leg. The figures are read from the coupons at the time of
    // the call, so they follow whatever the coupons hold then.
    std::vector<std::vector<Real> > LegInfo::get_calculated_cashflows() const {
        std::vector<std::vector<Real> > rows;
        rows.reserve(coupons_.size());
        for (const auto& c : coupons_) {
            // The constructor has proved this cast for every coupon, so the pointer is used
            // without a test.
            const boost::shared_ptr<CouponMC> coupon = boost::dynamic_pointer_cast<CouponMC>(c);
            rows.push_back({coupon->fixingDate_t(), coupon->notional(), coupon->pv(), coupon->discount(),
                            coupon->fraction_from_evaluationDate()});
        }
        return rows;
    }

    StructuredLegExerciseOption::StructuredLegExerciseOption(std::vector<Date> exerciseDates,
                                                             std::vector<Date> settlementDates,
                                                             std::vector<Real> amounts)
    : exerciseDates_(std::move(exerciseDates)), settlementDates_(std::move(settlementDates)),
      amounts_(std::move(amounts)) {
        // Comes before the loop, which reads both vectors with one index.
        QL_REQUIRE(exerciseDates_.size() == settlementDates_.size(),
                   "exerciseDates size must be same to settlementDates size");
        QL_REQUIRE(!exerciseDates_.empty(), "exerciseDates is empty");
        for (Size i = 0; i < exerciseDates_.size(); ++i) {
            // Settling on the exercise day itself is allowed.
            QL_REQUIRE(exerciseDates_[i] <= settlementDates_[i],
                       "exercise " << i << " on " << io::iso_date(exerciseDates_[i]) << " settles on "
                                   << io::iso_date(settlementDates_[i]) << ", before it is exercised");
            // The first date has no predecessor, and i - 1 would wrap round because Size is
            // unsigned.
            if (i == 0)
                continue;
            QL_REQUIRE(exerciseDates_[i - 1] < exerciseDates_[i],
                       "exerciseDates must be increasing: " << io::iso_date(exerciseDates_[i - 1]) << " then "
                                                            << io::iso_date(exerciseDates_[i]));
            // Not implied by the checks above: exercises on 1 and 2 June both settling on 5 June
            // pass those and fail here.
            QL_REQUIRE(settlementDates_[i - 1] < settlementDates_[i],
                       "settlementDates must be increasing: " << io::iso_date(settlementDates_[i - 1]) << " then "
                                                              << io::iso_date(settlementDates_[i]));
        }
        // Three exercise dates without amounts give 0.0, 0.0, 0.0. Filling comes before the size
        // check, which would otherwise refuse the empty default.
        if (amounts_.empty())
            amounts_.assign(exerciseDates_.size(), 0.0);
        QL_REQUIRE(amounts_.size() == exerciseDates_.size(), "exerciseDates size must be same to amounts size");
        requireFinite(amounts_, "amounts");
    }

    // The leg's checks run first, in the base constructor. The option's dates are not compared
    // with the coupons' dates here.
    StructuredLegInfo::StructuredLegInfo(const Leg& coupons,
                                         const Currency& currency,
                                         boost::shared_ptr<LegExerciseOption> option)
    : LegInfo(coupons, currency), option_(std::move(option)) {}

}
