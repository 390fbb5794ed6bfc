/*
 The ordered set of process models simulated together, with the
 correlation of their random drivers and its lower Cholesky factor.

 The caller gives a model-level correlation (one row per model); the
 factor, semidefinite where two drivers are correlated at +-1, is taken of
 its factor-level extension, in which the second factor
 of a two-factor model is independent of every other factor (such models
 correlate their own factors inside their step).
*/

#ifndef selvarant_esgmodel_hpp
#define selvarant_esgmodel_hpp

#include <selvarant/processes/processmodel.hpp>
#include <ql/math/matrix.hpp>

namespace QuantLib {

    class EsgModel {
      public:
        EsgModel(const std::vector<boost::shared_ptr<ProcessModel> >& models,
                 const Matrix& correlation,
                 bool byFactor);
        //! every value must be a process model
        EsgModel(const std::vector<boost::shared_ptr<ProcessValue> >& values,
                 const Matrix& correlation,
                 bool byFactor);

        Size size() const { return model_size; }
        const boost::shared_ptr<ProcessModel>& processModel(Size i) const { return models.at(i); }
        //! total random factors of the models
        Size factor_size() const;
        Matrix make_extended_by_factor_correlation() const;
        Matrix correlation() const { return correlation_matrix; }
        const Matrix& cholesky_correlation() const { return cholesky_matrix; }

        void set_timeGrid(const TimeGridExt& grid) const;
        //! gives every model its slot, its first random factor and the seed
        void set_location_and_random(const TimeGridExt& grid, Size seed) const;
        /*! places every model as set_location_and_random does and prepares
            it for the grid (ProcessModel::prepare): a model another
            container took since, or whose curves moved, is this one's again */
        void prepare(const TimeGridExt& grid, Size seed) const;
        //! whether every model is in its slot and set up for the grid by the run `run` (ProcessValue::preparedBy)
        bool preparedBy(const void* run) const;

      private:
        void factorize(bool byFactor);
        //! a label per factor for the refusal of a correlation
        std::vector<std::string> factor_names(bool byFactor) const;

        std::vector<boost::shared_ptr<ProcessModel> > models;
        Matrix correlation_matrix;
        Matrix cholesky_matrix;
        Size model_size;
    };

}

#endif
