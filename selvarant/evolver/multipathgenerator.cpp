/*
 * Simulates one scenario per call: a sequence is drawn, correlated through the model's Cholesky
 * matrix when there are two or more models, and handed with the time grid to each model to evolve
 * into paths.
 */
#include <selvarant/evolver/multipathgenerator.hpp>
#include <selvarant/math/matrixutilities/matrixfunction.hpp>
#include <ql/errors.hpp>

namespace QuantLib {

    MultiPathGeneratorPerformanceNoGSG::MultiPathGeneratorPerformanceNoGSG(
        const boost::shared_ptr<EsgModel>& esg_model, const TimeGridExt& timegrid)
    : esg_model(esg_model), timegrid(timegrid),
      buffer(esg_model->factor_size() * (timegrid.empty() ? 0 : timegrid.size() - 1), 0.0) {
        for (Size i = 0; i < esg_model->size(); ++i)
            models.push_back(esg_model->processModel(i).get());
    }

    void MultiPathGeneratorPerformanceNoGSG::next_with_rng(const IRsgWrapper& rsg, MultiPathExt& paths) const {
        const std::vector<Real>& sequence = rsg.next();
        QL_REQUIRE(sequence.size() == buffer.size(),
                   "random sequence of " << sequence.size() << " numbers, " << buffer.size() << " needed");
        // A lone model has nothing to be correlated with, so it reads the drawn sequence itself
        // and buffer stays untouched.
        if (models.size() == 1) {
            models[0]->evolve_all(timegrid, sequence, 1, paths);
            return;
        }
        MatrixFunction::convertToRndSequence2(esg_model->cholesky_correlation(), sequence, buffer);
        for (const ProcessModel* model : models)
            model->evolve_all(timegrid, buffer, models.size(), paths);
    }

}
