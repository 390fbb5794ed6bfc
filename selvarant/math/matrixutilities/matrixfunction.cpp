#include <selvarant/math/matrixutilities/matrixfunction.hpp>
#include <ql/errors.hpp>

namespace QuantLib {

    namespace {

        // the checks shared by both layouts; false when there is nothing to do
        bool check_sequence(const Matrix& L, const std::vector<Real>& in, std::vector<Real>& out) {
            const Size m = L.rows();
            if (m == 1)
                return false;
            QL_REQUIRE(!in.empty(), "sequence is empty");
            QL_REQUIRE(m > 0 && in.size() % m == 0 && L.columns() >= m,
                       "matrix dim does not match to randSequence size");
            QL_REQUIRE(out.size() >= in.size(),
                       "output sequence holds " << out.size() << " numbers, " << in.size()
                                                << " are required");
            return true;
        }

    }

    std::vector<std::vector<Real> > MatrixFunction::to_vector(const Matrix& m) {
        std::vector<std::vector<Real> > rows;
        rows.reserve(m.rows());
        for (Size i = 0; i < m.rows(); ++i)
            rows.emplace_back(m.row_begin(i), m.row_end(i));
        return rows;
    }

    void MatrixFunction::convertToRndSequence2(const Matrix& L,
                                               const std::vector<Real>& in,
                                               std::vector<Real>& out) {
        if (!check_sequence(L, in, out))
            return;
        const Size m = L.rows(), steps = in.size() / m;
        std::copy(in.begin(), in.begin() + steps, out.begin());
        for (Size i = 1; i < m; ++i) {
            Real* o = out.data() + i * steps;
            for (Size j = 0; j < steps; ++j)
                o[j] = 0.0;
            for (Size k = 0; k <= i; ++k) {
                const Real l = L[i][k];
                const Real* x = in.data() + k * steps;
                for (Size j = 0; j < steps; ++j)
                    o[j] += l * x[j];
            }
        }
    }

    void MatrixFunction::convertToRndSequence(const Matrix& L,
                                              const std::vector<Real>& in,
                                              std::vector<Real>& out) {
        if (!check_sequence(L, in, out))
            return;
        const Size m = L.rows(), groups = in.size() / m;
        for (Size g = 0; g < groups; ++g)
            for (Size j = 0; j < m; ++j) {
                Real sum = 0.0;
                for (Size k = 0; k < m; ++k)
                    sum += L[j][k] * in[g * m + k];
                out[g * m + j] = sum;
            }
    }

}
