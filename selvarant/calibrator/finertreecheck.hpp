/*
 The check of a fit on QuantLib's tree against a tree of twice (or half)
 the steps, and the widest gap between two pricings of the helpers.
*/

#ifndef selvarant_finertreecheck_hpp
#define selvarant_finertreecheck_hpp

#include <ql/models/calibrationhelper.hpp>
#include <ql/models/shortrate/onefactormodel.hpp>
#include <boost/shared_ptr.hpp>
#include <utility>
#include <vector>

namespace QuantLib {

    namespace detail {

        //! the helper whose two values part by most, relative to its market value, and that part
        std::pair<Size, Real> widestGap(const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                                        const std::vector<Real>& fitted, const std::vector<Real>& other);

        /* QuantLib's tree converges at about 1/steps, so the calibrator's
           value V_N is off by about 2 (V_N - V_2N), twice its gap to a tree
           of twice the steps (Richardson). Where that estimate passes 1% of
           a helper's market value the fit fails naming it: the steps are the
           caller's, and a finer tree costs the square. Where twice the steps
           would pass the most a tree may take, the check takes a tree of
           half the steps instead, whose gap V_N/2 - V_N is itself about the
           calibrator's error (near the limit there is no finer tree). Each
           pricing looks for Ctrl-C first; the helpers keep the calibrator's
           engine. */
        void checkOnFinerTree(const boost::shared_ptr<OneFactorModel>& model,
                              const std::vector<boost::shared_ptr<CalibrationHelper> >& helpers,
                              Size steps);

    }

}

#endif
