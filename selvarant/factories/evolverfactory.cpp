/*
 * Assembles scenario generators that write an npz file from models, optional calculations, a
 * correlation matrix, a time grid and a random sequence. The scenario_generator2 overload taking a
 * sequence does the work: it checks names, calculation sources and the sequence's dimension before
 * building the evolver. The other two entry points end in it, one adding an optional immediate run
 * and the other creating a default random sequence.
 */
#include <selvarant/calculations/additionalcalc/wrapperbasecalc.hpp>
#include <selvarant/factories/evolverfactory.hpp>
#include <selvarant/factories/rsgfactory.hpp>
#include <ql/errors.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <set>

namespace QuantLib {

    namespace {

        // Names that differ only in case or outer blanks share a key, so " eq1" and "EQ1" count as
        // duplicates.
        std::string key(const std::string& name) {
            return boost::algorithm::to_upper_copy(boost::algorithm::trim_copy(name));
        }

        // Checks and records in one step: insert reports false when the key is already there.
        void addName(std::set<std::string>& keys, const std::string& name) {
            QL_REQUIRE(keys.insert(key(name)).second,
                       "name duplicated : " << name << " use setName method for name change");
        }

        /* A calculation reads its models' paths from the model objects, so a
           model of the same name that this generator does not evolve would
           leave its column at zero: sources match by object, not by name. */
        void requireSources(const boost::shared_ptr<AdditionalCalc>& calc,
                            const std::vector<boost::shared_ptr<ProcessModel>>& models,
                            const std::set<std::string>& modelKeys,
                            const std::vector<std::string>& modelNames) {
            for (const auto& source : utils::find_models(calc)) {
                // Comparing shared pointers compares the addresses they hold, so an equal but
                // separate model does not match.
                if (std::find(models.begin(), models.end(), source) != models.end())
                    continue;
                const std::string name = boost::algorithm::trim_copy(source->name);
                // The ending is added when a listed model has the same key as the source, since
                // the message would otherwise seem to contradict the list it prints.
                QL_FAIL("source_model(" << name << ") of calc(" << calc->name << ") must be contained in models"
                                        << "[" << boost::algorithm::join(modelNames, ", ") << "]"
                                        << (modelKeys.count(key(name)) != 0
                                                ? " : the listed " + name + " is another model object"
                                                : std::string()));
            }
        }

    }

    // The order matters: model names are collected first, then each calculation is checked against
    // them, and the container is built last because the dimension check needs its factor count.
    boost::shared_ptr<IEvolverBase>
    EvolverFactory::scenario_generator2(std::vector<boost::shared_ptr<ProcessModel>> models,
                                        std::vector<boost::shared_ptr<ProcessValue>> calcs,
                                        const Matrix& corr,
                                        const TimeGridExt& timeGrid,
                                        const boost::shared_ptr<IRsgWrapper>& rsg,
                                        const std::string& filename,
                                        bool processMomentMatch) {
        std::set<std::string> keys;
        std::vector<std::string> modelNames;
        for (const auto& model : models) {
            addName(keys, model->name);
            modelNames.push_back(boost::algorithm::trim_copy(model->name));
        }
        // Copied before calculation names join keys, so that requireSources does not take a
        // calculation's name for that of a listed model.
        std::set<std::string> modelKeys(keys);
        std::vector<boost::shared_ptr<AdditionalCalc>> additional;
        for (const auto& value : calcs) {
            // The cast gives null for a process value that is not an AdditionalCalc, and the next
            // line rejects it by name.
            const auto calc = boost::dynamic_pointer_cast<AdditionalCalc>(value);
            QL_REQUIRE(calc, "additional calc type conv error : " << value->name);
            addName(keys, calc->name);
            requireSources(calc, models, modelKeys, modelNames);
            additional.push_back(calc);
        }

        const auto container = boost::make_shared<EsgModel>(models, corr, false);
        // The size is unsigned, so an empty grid is handled apart; subtracting one from zero would
        // wrap.
        const long steps = long(timeGrid.empty() ? 0 : timeGrid.size() - 1);
        const long factors = long(container->factor_size());
        // Each scenario consumes one number per step and factor: 121 nodes and 3 factors need a
        // dimension of 120 * 3 = 360.
        QL_REQUIRE(rsg->dimension() == steps * factors,
                   "rsg dimension must be equal to (timegrid size - 1) * total factor_size : "
                       << rsg->dimension() << " != " << steps << "*" << factors);
        return boost::make_shared<EvolverFileCalc>(container, rsg, timeGrid, "npz", filename, processMomentMatch,
                                                   additional);
    }

    boost::shared_ptr<IEvolverBase>
    EvolverFactory::scenario_generator(std::vector<boost::shared_ptr<ProcessModel>> models,
                                       const Matrix& corr,
                                       const TimeGridExt& timeGrid,
                                       const boost::shared_ptr<IRsgWrapper>& rsg,
                                       bool autoGenerate,
                                       const std::string& filename,
                                       bool processMomentMatch) {
        // An empty calculation list leaves the models as the file's only assets.
        boost::shared_ptr<IEvolverBase> generator =
            scenario_generator2(std::move(models), {}, corr, timeGrid, rsg, filename, processMomentMatch);
        // Runs the simulation before returning, so an error in it reaches the caller in place of
        // the generator. Otherwise the caller must call generate itself.
        if (autoGenerate)
            generator->generate();
        return generator;
    }

    // Builds a pseudo-random Mersenne Twister sequence with inverse-normal transform, sized to fit
    // the models and the grid, and passes everything on to the overload that takes a sequence.
    boost::shared_ptr<IEvolverBase>
    EvolverFactory::scenario_generator2(std::vector<boost::shared_ptr<ProcessModel>> models,
                                        std::vector<boost::shared_ptr<ProcessValue>> calcs,
                                        const Matrix& corr,
                                        const TimeGridExt& timeGrid,
                                        Size sampleNum,
                                        const std::string& filename,
                                        bool processMomentMatch) {
        // The factors are summed from the models because no container exists yet, and this must
        // happen before models is moved from below. The called overload compares the resulting
        // dimension with the container's own factor count.
        Size factors = 0;
        for (const auto& model : models)
            factors += model->factors();
        // An empty grid or a single node gives zero steps, and so a sequence of dimension zero.
        const long steps = long(timeGrid.empty() ? 0 : timeGrid.size() - 1);
        const boost::shared_ptr<IRsgWrapper> rsg =
            RsgFactory::rsg(long(sampleNum), steps * long(factors), 1, 0, false, RandomTraitParser::random_parse("pseudo"),
                            "mersennetwister", RandomTraitParser::transform_parse("invnormal"));
        return scenario_generator2(std::move(models), std::move(calcs), corr, timeGrid, rsg, filename,
                                   processMomentMatch);
    }

}
