/*
 * Tests a fitted one-factor model by pricing its helpers twice, on the engine they carry and on a
 * tree of another size, and throws when the two values lie too far apart for a helper.
 * checkOnFinerTree collects both sets of values in helper order, and widestGap reduces them to one
 * index and one relative gap. The helpers must be Black calibration helpers already carrying the
 * calibrator's engine, and the model must stand at the fitted parameters, since both pricings read
 * them.
 */
#include <selvarant/calibrator/finertreecheck.hpp>
#include <selvarant/calibrator/calibrationengines.hpp>
#include <selvarant/calibrator/guardedhelper.hpp>
#include <selvarant/processes/model/bk1fmodel.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <ql/models/model.hpp>
#include <boost/make_shared.hpp>
#include <cmath>

namespace QuantLib {

    namespace detail {

        std::pair<Size, Real> widestGap(const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                                        const std::vector<Real>& fitted, const std::vector<Real>& other) {
            // An empty set, or one whose values agree exactly, returns this pair, which passes the
            // caller's limit. Equal gaps keep the earlier helper.
            std::pair<Size, Real> worst(0, 0.0);
            for (Size i = 0; i < helpers.size(); ++i) {
                // A helper worth 0.0200 on one tree and 0.0201 on the other, with a market value
                // of 0.0200, has a gap of 0.005.
                const Real gap = std::fabs(other[i] - fitted[i]) /
                                 boost::dynamic_pointer_cast<BlackCalibrationHelper>(helpers[i])->marketValue();
                if (!(gap <= worst.second))
                    worst = {i, gap};
            }
            return worst;
        }

        void checkOnFinerTree(const boost::shared_ptr<OneFactorModel>& model,
                              const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                              Size steps) {
            const bool finer = 2 * steps <= BK1F_Model::maxTreeSteps;
            // Under a limit of 1000, 400 steps are checked on 800, and 601 on 300, as the division
            // drops the remainder.
            const Size other = finer ? 2 * steps : steps / 2;
            const auto engine = boost::make_shared<OneThreadTreeSwaptionEngine>(model, other);
            std::vector<Real> fitted, checked;
            for (const auto& h : helpers) {
                const auto black = boost::dynamic_pointer_cast<BlackCalibrationHelper>(h);
                const auto own = EngineOf<BlackCalibrationHelper>::get(*black);
                Interruption::check();
                fitted.push_back(pricedOrNamed([&]() { return black->modelValue(); }, fitted.size() + 1, *model));
                // An interruption thrown here finds the helper still on its own engine, so nothing
                // has to be put back.
                Interruption::check();
                black->setPricingEngine(engine);
                try {
                    checked.push_back(black->modelValue());
                } catch (...) {
                    black->setPricingEngine(own);
                    throw;
                }
                black->setPricingEngine(own);
            }
            const std::pair<Size, Real> worst = widestGap(helpers, fitted, checked);
            // A gap of 0.006 to the finer tree counts as 0.012 and fails, while the same gap to
            // the halved tree stays 0.006 and passes.
            const Real error = (finer ? 2.0 : 1.0) * worst.second;
            QL_REQUIRE(error <= 0.01,
                       "no fit: helper " << worst.first + 1 << " prices " << fitted[worst.first]
                                         << " on the calibrator's tree of " << steps << " steps and "
                                         << checked[worst.first] << " on a tree of " << other << " steps at "
                                         << boost::dynamic_pointer_cast<CalibratedModel>(model)->params()
                                         << ": its value on " << steps << " steps is off by about "
                                         << 100.0 * error << "% of its market value ("
                                         << (finer ? "twice the gap" : "the gap")
                                         << ", the tree converging at about 1/steps); the tree of " << steps
                                         << " steps is too coarse for that helper; calibrate with more steps (at most "
                                         << BK1F_Model::maxTreeSteps << ")");
        }

    }

}
