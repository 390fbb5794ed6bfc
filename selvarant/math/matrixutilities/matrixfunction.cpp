/*
 * Factorises a correlation matrix into a lower-triangular L, then uses such a factor to turn
 * independent normals into correlated ones. The factorisation works one column at a time, each
 * entry depending on the columns already finished, and stops with a message built from the row
 * names when the correlations contradict each other. The two conversions compute the same products
 * for two memory layouts and share one precondition check. Nothing is kept between calls, so the
 * caller carries L from one step to the next.
 */
#include <selvarant/math/matrixutilities/matrixfunction.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <ql/errors.hpp>
#include <cmath>
#include <sstream>

namespace QuantLib {

    namespace {

        // the checks shared by both layouts; false when there is nothing to do
        bool check_sequence(const Matrix& L, const std::vector<Real>& in, std::vector<Real>& out) {
            const Size m = L.rows();
            // A single factor leaves before any of the size checks, so even an empty input passes
            // here and the caller must use its input as it stands.
            if (m == 1)
                return false;
            QL_REQUIRE(!in.empty(), "sequence is empty");
            // m > 0 has to come first, because the remainder by zero would be undefined.
            QL_REQUIRE(m > 0 && in.size() % m == 0 && L.columns() >= m,
                       "matrix dim does not match to randSequence size");
            QL_REQUIRE(out.size() >= in.size(),
                       "output sequence holds " << out.size() << " numbers, " << in.size()
                                                << " are required");
            return true;
        }

        // "A", "A and B", "A, B and C"; with a comma alone, "A, B, C"
        std::string listed(const std::vector<std::string>& items, bool commas = false) {
            std::string text;
            for (Size i = 0; i < items.size(); ++i)
                text += (i == 0 ? "" : i + 1 == items.size() && !commas ? " and " : ", ") + items[i];
            return text;
        }

        [[noreturn]] void fail_row(const Matrix& C, const std::vector<std::string>& names, Size row) {
            std::vector<std::string> entries, before;
            for (Size k = 0; k < row; ++k)
                if (!names[k].empty()) {
                    entries.push_back(io::shortest(C[k][row]) + " with " + names[k]);
                    before.push_back(names[k]);
                }
            std::ostringstream text;
            text << "correlation matrix is not positive semidefinite: the correlations of " << names[row]
                 << " (" << listed(entries, true) << ") contradict those among " << listed(before);
            QL_FAIL(text.str());
        }

    }

    Matrix MatrixFunction::semidefiniteCholesky(const Matrix& C, const std::vector<std::string>& names) {
        const Size n = C.rows();
        QL_REQUIRE(C.columns() == n && names.size() == n,
                   "a " << C.rows() << " x " << C.columns() << " matrix with " << names.size()
                        << " row names cannot be factorised");
        /* Rounding leaves the pivot of a singular correlation within a few
           1e-16 of zero; below pivotTolerance it is taken as zero, and what
           is left of its column must then vanish as well: by the bound
           r^2 <= d_i d_j of a semidefinite matrix, within the square root. */
        const Real pivotTolerance = 1e-12, residualTolerance = 1e-6;
        Matrix L(n, n, 0.0);
        for (Size i = 0; i < n; ++i) {
            // The pivot is what the earlier columns leave of the diagonal: with a correlation of
            // 0.6 between two rows, L[1][0] is 0.6, d is 1 - 0.36 = 0.64 and L[1][1] is 0.8.
            Real d = C[i][i];
            for (Size k = 0; k < i; ++k)
                d -= L[i][k] * L[i][k];
            if (d < -pivotTolerance)
                fail_row(C, names, i);
            const bool vanishing = d <= pivotTolerance;
            L[i][i] = vanishing ? 0.0 : std::sqrt(d);
            for (Size j = i + 1; j < n; ++j) {
                Real r = C[i][j];
                for (Size k = 0; k < i; ++k)
                    r -= L[j][k] * L[i][k];
                // A vanishing pivot cannot be divided by, so its column keeps the zeros L was
                // filled with. If rows 0 and 1 correlate at 1, row 2 must correlate equally with
                // both: 0.5 and 0.3 leave r = 0.3 - 0.5 = -0.2, and row 2 is the one reported.
                if (!vanishing)
                    L[j][i] = r / L[i][i];
                else if (std::fabs(r) > residualTolerance)
                    fail_row(C, names, j);
            }
        }
        return L;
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
        // The first row of a correlation's factor is 1 followed by zeros, so the first block is
        // copied without reading L; a factor with another L[0][0] would not be applied to it.
        std::copy(in.begin(), in.begin() + steps, out.begin());
        for (Size i = 1; i < m; ++i) {
            Real* o = out.data() + i * steps;
            // The block is cleared before the input is read, so out must not be the same vector as
            // in.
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
                // The sum runs over the whole row and relies on zeros above the diagonal. With m =
                // 2, out[3] is L[1][0] * in[2] + L[1][1] * in[3].
                for (Size k = 0; k < m; ++k)
                    sum += L[j][k] * in[g * m + k];
                out[g * m + j] = sum;
            }
    }

}
