/*
 Matrix helpers of the model container: correlating a sequence of
 independent normals with a lower Cholesky factor, and a matrix as rows.
*/

#ifndef selvarant_matrixfunction_hpp
#define selvarant_matrixfunction_hpp

#include <ql/math/matrix.hpp>
#include <vector>

namespace QuantLib {

    class MatrixFunction {
      public:
        static std::vector<std::vector<Real> > to_vector(const Matrix& m);
        /*! in is factor-major (one block of steps per factor); out must
            already hold in.size() values. With one factor out is untouched. */
        static void convertToRndSequence2(const Matrix& L,
                                          const std::vector<Real>& in,
                                          std::vector<Real>& out);
        //! the same for a time-major sequence (one group of factors per step)
        static void convertToRndSequence(const Matrix& L,
                                         const std::vector<Real>& in,
                                         std::vector<Real>& out);
    };

}

#endif
