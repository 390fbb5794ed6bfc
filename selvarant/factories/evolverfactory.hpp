/*
 The entry to scenario generation: checks that models, calculations,
 correlation, grid and random sequence generator fit together and builds
 the file-writing scenario generator. Nothing is written here.
*/

#ifndef selvarant_evolverfactory_hpp
#define selvarant_evolverfactory_hpp

#include <selvarant/evolver/evolverfilecalc.hpp>

namespace QuantLib {

    class EvolverFactory {
      public:
        /*! Names of models and calculations, trimmed and upper-cased, must
            be distinct; every calculation's source models must be among
            the models, as objects; the generator's dimension must be
            (grid size - 1) * total factors, and its transform give
            standard normal numbers (or its sequences be external); every
            curve the models and calculations read must be dated at the
            grid's first date (the generator refuses it as it is built and
            as it runs). */
        static boost::shared_ptr<IEvolverBase>
        scenario_generator2(std::vector<boost::shared_ptr<ProcessModel>> models,
                            std::vector<boost::shared_ptr<ProcessValue>> calcs,
                            const Matrix& corr,
                            const TimeGridExt& timeGrid,
                            const boost::shared_ptr<IRsgWrapper>& rsg,
                            const std::string& filename,
                            bool processMomentMatch);
        //! models only; generates at once when asked
        static boost::shared_ptr<IEvolverBase>
        scenario_generator(std::vector<boost::shared_ptr<ProcessModel>> models,
                           const Matrix& corr,
                           const TimeGridExt& timeGrid,
                           const boost::shared_ptr<IRsgWrapper>& rsg,
                           bool autoGenerate,
                           const std::string& filename,
                           bool processMomentMatch);
        //! with a Mersenne-Twister inverse-normal generator of seed 1
        static boost::shared_ptr<IEvolverBase>
        scenario_generator2(std::vector<boost::shared_ptr<ProcessModel>> models,
                            std::vector<boost::shared_ptr<ProcessValue>> calcs,
                            const Matrix& corr,
                            const TimeGridExt& timeGrid,
                            Size sampleNum,
                            const std::string& filename,
                            bool processMomentMatch);
    };

}

#endif
