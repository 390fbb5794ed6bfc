#include <selvarant/engines/affineswaptionengine.hpp>
#include <selvarant/math/solvers1d/finitebracket.hpp>
#include <ql/exercise.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <cmath>

namespace QuantLib {

    AffineSwaptionEngine::AffineSwaptionEngine(
        const boost::shared_ptr<OneFactorAffineModelExt>& model,
        const Handle<YieldTermStructure>& termStructure)
    : GenericModelEngine<OneFactorAffineModelExt, Swaption::arguments, Swaption::results>(model),
      termStructure_(termStructure) {
        registerWith(termStructure_);
    }

    void AffineSwaptionEngine::calculate() const {
        QL_REQUIRE(!model_.empty(), "no model specified");
        QL_REQUIRE(!termStructure_.empty(), "no yield curve given to the swaption engine");
        QL_REQUIRE(arguments_.settlementType == Settlement::Physical,
                   "cash-settled swaptions not priced with the Jamshidian engine");
        QL_REQUIRE(arguments_.exercise && arguments_.exercise->type() == Exercise::European,
                   "cannot use the Jamshidian decomposition on exotic swaptions");
        QL_REQUIRE(arguments_.swap && arguments_.swap->spread() == 0.0,
                   "non-zero spread not allowed by the Jamshidian engine");
        QL_REQUIRE(arguments_.nominal != Null<Real>(), "non-constant nominals are not supported");
        QL_REQUIRE(!arguments_.fixedPayDates.empty() && !arguments_.fixedResetDates.empty(),
                   "swaption without fixed payments");

        // the exercise, the swap's start, which may follow it (values are taken there), and each payment
        const std::vector<Time>& fixedTimes =
            times_(termStructure_->referenceDate(), termStructure_->dayCounter(),
                   {arguments_.exercise->date(0), arguments_.fixedResetDates.front()}, arguments_.fixedPayDates);
        const Time maturity = fixedTimes[0], start = fixedTimes[1];
        /* the receiver's bond: the floating leg's basis bonds, short, then the fixed payments, the notional
           with the last; a basis bond at the start is the notional's own, scaled */
        const std::vector<Date>& basisDates = basis_.bondDates(arguments_);
        const std::vector<Real>& basisAmounts = basis_.bondAmounts(arguments_);
        const std::vector<Time>& basisTimes =
            basisTimes_(termStructure_->referenceDate(), termStructure_->dayCounter(), {}, basisDates);
        Real nominal = arguments_.nominal;
        std::vector<Time> times;
        std::vector<Real> amounts;
        for (Size l = 0; l < basisDates.size(); ++l) {
            if (basisDates[l] == arguments_.fixedResetDates.front()) {
                nominal += basisAmounts[l];
                continue;
            }
            QL_REQUIRE(basisTimes[l] > maturity, "a floating coupon fixing for a period starting on "
                                                     << io::iso_date(basisDates[l]) << ", before the exercise");
            times.push_back(basisTimes[l]);
            amounts.push_back(-basisAmounts[l]);
        }
        times.insert(times.end(), fixedTimes.begin() + 2, fixedTimes.end());
        amounts.insert(amounts.end(), arguments_.fixedCoupons.begin(), arguments_.fixedCoupons.end());
        amounts.back() += arguments_.nominal;
        const Size n = times.size();

        const OneFactorAffineModelExt& model = **model_;
        // each bond at the exercise is A exp(-B r): A and B are taken once, not at each step of the search for r*
        const Real startA = model.A(maturity, start), startB = model.B(maturity, start);
        std::vector<Real> bondA(n), bondB(n);
        for (Size i = 0; i < n; ++i) {
            bondA[i] = model.A(maturity, times[i]);
            bondB[i] = model.B(maturity, times[i]);
        }
        /* the fixed leg's value less par rises with r; priced bond by bond as the bonds are, it
           is not finite where a bond at r overflows, which keeps r* where the strikes are finite */
        const auto excess = [&](Rate r) {
            const Real atStart = startA * std::exp(-startB * r);
            Real value = nominal;
            for (Size i = 0; i < n; ++i)
                value -= amounts[i] * (bondA[i] * std::exp(-bondB[i] * r)) / atStart;
            return value;
        };
        // the payer's forward swap, of the model's bonds today
        const auto forwardSwap = [&]() {
            Real forward = nominal * model.bondToday(start);
            for (Size i = 0; i < n; ++i)
                forward -= amounts[i] * model.bondToday(times[i]);
            return forward;
        };
        // QuantLib's bracket, grown where an optimiser's trial point puts the root beyond it
        Rate rStar;
        try {
            rStar = finiteBracketRoot(excess, 1e-8, 0.05, -10.0, 10.0);
        } catch (Error&) {
            /* none where the bonds are finite: where the leg is worth no more than par at the
               lowest rate the model reaches, it is so at every rate, a receiver never exercised
               and a payer always, worth the forward swap */
            const Rate lowest = model.lowestRate(maturity);
            if (lowest == Null<Rate>() || !(excess(lowest) >= 0.0))
                throw;
            results_.value = arguments_.type == Swap::Payer ? forwardSwap() : 0.0;
            return;
        }
        const Real lastStrike = bondA[n - 1] * std::exp(-bondB[n - 1] * rStar);

        /* At the exercise a receiver is worth (fixed leg - nominal x bond to the swap's start)^+,
           positive where r < r*, since each bond falls in r faster than the one to the start.
           There it is the sum of calls on each bond struck at its value at r*, less the nominal
           times a call on the bond to the start, also struck at r*: the strikes cancel, as the
           leg is worth par at r*. A payer is the same in puts (r > r*). Were the nominal paid at
           the exercise instead, an at-the-money swaption starting days later would be out of the
           money by those days' discount: at small volatilities a fifth to a half of its value
           lost, or all of it.
           A payer in the money is the receiver plus the forward swap: its puts are worth about
           their strikes, which at a critical rate far below the rates reached are beyond the
           swap's value by many digits, and their sum cancels to noise (1e150 at a speed of 1000). */
        const bool parity = arguments_.type == Swap::Payer &&
                            lastStrike * model.bondToday(maturity) > model.bondToday(times[n - 1]);
        const Option::Type type = arguments_.type == Swap::Payer && !parity ? Option::Put : Option::Call;
        Real value = 0.0;
        for (Size i = 0; i < n; ++i)
            value += amounts[i] *
                     model.discountBondOption(type, bondA[i] * std::exp(-bondB[i] * rStar), maturity, times[i]);
        if (start > maturity)
            value -= nominal * model.discountBondOption(type, startA * std::exp(-startB * rStar), maturity, start);
        results_.value = parity ? value + forwardSwap() : value;
    }

}
