/*
 Sequences supplied by the caller: the rows of a two-dimensional array,
 served in order, one per scenario.
*/

#ifndef selvarant_externalrsg_hpp
#define selvarant_externalrsg_hpp

#include <selvarant/math/randomnumbers/rsgwrapper.hpp>
#include <vector>

namespace QuantLib {

    //! holds a copy of exactly sampleNum rows of dimension finite numbers
    class ExternalRsgWrapper_2d : public IRsgWrapper {
      public:
        ExternalRsgWrapper_2d(long sampleNum,
                              long dimension,
                              const std::vector<std::vector<double> >& arr2d);
        void reset() override { rowIndex_ = 0; }
        //! fails once every row has been served since construction or reset
        const std::vector<Real>& next() const override;

      private:
        std::vector<std::vector<double> > arr2d_;
        mutable Size rowIndex_ = 0;
    };

}

#endif
