/*
 * Binds process models to one correlated set of random factors. Construction checks the
 * correlation matrix, brings it to one row per factor where it was given per model, and keeps its
 * Cholesky factor. Before a simulation, prepare hands each model its index, its first factor and
 * the seed, then the grid. The order of the models fixes the numbering of rows and factors
 * throughout, so matrix, labels and offsets must all follow it.
 */
#include <selvarant/processes/esgmodel.hpp>
#include <selvarant/utilities/dataparsersext.hpp>
#include <selvarant/math/matrixutilities/matrixfunction.hpp>
#include <algorithm>
#include <cmath>

namespace QuantLib {

    namespace {

        void check_square(const Matrix& m) {
            QL_REQUIRE(m.rows() == m.columns(),
                       "square matrix is required - " << m.rows() << ", " << m.columns());
        }

        /*! finite entries in [-1, 1], a unit diagonal and symmetry, each failure naming the entry
            with every digit that tells it apart (0.3 against 0.30000000001) */
        void check_correlation(const Matrix& m) {
            using io::shortest;
            for (Size i = 0; i < m.rows(); ++i)
                for (Size j = 0; j < m.columns(); ++j) {
                    const Real c = m[i][j];
                    // Tested first so that a NaN is reported as not finite rather than as a wrong
                    // diagonal or an entry out of range.
                    QL_REQUIRE(std::isfinite(c),
                               "correlation matrix entry (" << i << "," << j << ") is not finite: " << c);
                    QL_REQUIRE(i != j || std::fabs(c - 1.0) <= 1e-12,
                               "correlation matrix diagonal entry (" << i << "," << i << ") = " << shortest(c)
                                                                     << " must be 1");
                    QL_REQUIRE(i == j || std::fabs(c) <= 1.0, "correlation matrix entry ("
                                                                  << i << "," << j << ") = " << shortest(c)
                                                                  << " is outside [-1, 1]");
                }
            // Each pair is compared once, above the diagonal, with an absolute tolerance of 1e-12.
            for (Size i = 0; i < m.rows(); ++i)
                for (Size j = i + 1; j < m.columns(); ++j)
                    QL_REQUIRE(std::fabs(m[i][j] - m[j][i]) <= 1e-12,
                               "correlation matrix is not symmetric: (" << i << "," << j << ") = " << shortest(m[i][j])
                                                                        << ", (" << j << "," << i
                                                                        << ") = " << shortest(m[j][i]));
        }

        std::vector<boost::shared_ptr<ProcessModel> >
        as_models(const std::vector<boost::shared_ptr<ProcessValue> >& values) {
            std::vector<boost::shared_ptr<ProcessModel> > models;
            models.reserve(values.size());
            for (const auto& v : values) {
                // The cast gives null for a value of another type and for a null pointer, so both
                // are refused here; order is kept, so model i still belongs to row i.
                auto m = boost::dynamic_pointer_cast<ProcessModel>(v);
                QL_REQUIRE(m, "processModel type is required");
                models.push_back(std::move(m));
            }
            return models;
        }

    }

    EsgModel::EsgModel(const std::vector<boost::shared_ptr<ProcessModel> >& models,
                       const Matrix& correlation,
                       bool byFactor)
    : models(models), correlation_matrix(correlation), model_size(models.size()) {
        check_square(correlation);
        QL_REQUIRE(!models.empty(), "model is empty");
        factorize(byFactor);
    }

    EsgModel::EsgModel(const std::vector<boost::shared_ptr<ProcessValue> >& values,
                       const Matrix& correlation,
                       bool byFactor)
    : models(as_models(values)), correlation_matrix(correlation), model_size(values.size()) {
        check_square(correlation);
        factorize(byFactor);
    }

    // The size is checked before the entries, since the extension reads model_size rows and
    // columns. By factor the matrix is factorized as given; by model it is first extended, so the
    // Cholesky factor has one row per random factor either way.
    void EsgModel::factorize(bool byFactor) {
        const Size rows = correlation_matrix.rows();
        if (byFactor) {
            const Size F = factor_size();
            QL_REQUIRE(rows == F, "correlation matrix_size(" << rows
                                      << ") must be same to total_factor_size(" << F
                                      << ") in models");
            check_correlation(correlation_matrix);
            cholesky_matrix = MatrixFunction::semidefiniteCholesky(correlation_matrix, factor_names(true));
        } else {
            QL_REQUIRE(rows == model_size, "correlation matrix_size("
                                               << rows << ") must be same to model_size("
                                               << model_size << ")");
            check_correlation(correlation_matrix);
            cholesky_matrix =
                MatrixFunction::semidefiniteCholesky(make_extended_by_factor_correlation(), factor_names(false));
        }
    }

    // Labels follow the factor order of the matrix being factorized. For a one-factor model A and
    // a two-factor model B they are "A", "B factor 1", "B factor 2" by factor, and "A", "B" and an
    // empty label by model.
    std::vector<std::string> EsgModel::factor_names(bool byFactor) const {
        // a model-level matrix names its models; only their first factors carry its entries
        std::vector<std::string> names;
        for (const auto& m : models)
            for (Size f = 0; f < m->factors(); ++f)
                names.push_back(!byFactor ? (f == 0 ? m->name : std::string())
                                          : m->factors() == 1 ? m->name
                                                              : m->name + " factor " + std::to_string(f + 1));
        return names;
    }

    Size EsgModel::factor_size() const {
        Size F = 0;
        for (const auto& m : models)
            F += m->factors();
        return F;
    }

    Matrix EsgModel::make_extended_by_factor_correlation() const {
        const Size F = factor_size();
        Matrix E(F, F, 0.0);
        // offset[i] is the row of model i's first factor, the sum of the factor counts before it:
        // models with 2, 1 and 1 factors start at 0, 2 and 3.
        std::vector<Size> offset(model_size, 0);
        for (Size i = 1; i < model_size; ++i)
            offset[i] = offset[i - 1] + models[i - 1]->factors();
        for (Size k = 0; k < F; ++k)
            E[k][k] = 1.0;
        // Entries land only where first factors meet. With a two-factor model followed by a
        // one-factor one, a correlation of 0.3 goes to E[0][2] and E[2][0], while row 1 keeps
        // nothing but its diagonal 1.
        for (Size i = 0; i < model_size; ++i)
            for (Size j = 0; j < model_size; ++j)
                E[offset[i]][offset[j]] = correlation_matrix[i][j];
        return E;
    }

    // The method is const for the container only: the models are held by shared pointer, so the
    // grid reaches every other holder of them as well.
    void EsgModel::set_timeGrid(const TimeGridExt& grid) const {
        for (const auto& m : models)
            m->set_timeGrid(grid);
    }

    void EsgModel::set_location_and_random(const TimeGridExt& grid, Size seed) const {
        std::vector<boost::shared_ptr<StochasticProcess> > processes;
        Size offset = 0;
        for (Size i = 0; i < model_size; ++i) {
            // The offset passed is the count of factors of the models before this one, the same
            // numbering as in the extended matrix, so it may grow only after the model has been
            // placed. The process list is filled along the way and dropped on return.
            models[i]->process_list(processes, i, offset);
            models[i]->set_model_internal_random(grid, seed);
            offset += models[i]->factors();
        }
    }

    void EsgModel::prepare(const TimeGridExt& grid, Size seed) const {
        // All models are placed and seeded before the first one is prepared, so no model's prepare
        // runs while a later one still has an old slot.
        set_location_and_random(grid, seed);
        for (const auto& m : models)
            m->prepare(grid);
    }

    bool EsgModel::preparedBy(const void* run) const {
        // One model not prepared by this run is enough for false, and the models after it are not
        // asked.
        return std::all_of(models.begin(), models.end(),
                           [run](const boost::shared_ptr<ProcessModel>& m) { return m->preparedBy(run); });
    }

}
