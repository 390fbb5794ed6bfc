/*
 Matrix helpers of the model container: the lower Cholesky factor of a
 correlation, correlating a sequence of independent normals with it, and a
 matrix as rows.
*/

#ifndef selvarant_matrixfunction_hpp
#define selvarant_matrixfunction_hpp

#include <ql/math/matrix.hpp>
#include <string>
#include <vector>

namespace QuantLib {

    class MatrixFunction {
      public:
        static std::vector<std::vector<Real> > to_vector(const Matrix& m);
        /*! the lower-triangular L with L L^T = C, read from C's diagonal and
            upper triangle, also where C is only positive semidefinite (two
            drivers correlated at +-1): a pivot that vanishes gives a zero
            column. A C that no L reproduces is refused naming the first row
            found to contradict the rows before it; names[i] labels row i,
            and a row with an empty name is left out of the message. */
        static Matrix semidefiniteCholesky(const Matrix& C, const std::vector<std::string>& names);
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
