/*
 One scenario of the simulation loop: draw one sequence, correlate it
 when two or more models are simulated, evolve every model over the
 whole grid. Everything is sized once; a scenario allocates nothing.
*/

#ifndef selvarant_multipathgenerator_hpp
#define selvarant_multipathgenerator_hpp

#include <selvarant/math/randomnumbers/rsgwrapper.hpp>
#include <selvarant/processes/esgmodel.hpp>
#include <boost/shared_ptr.hpp>

namespace QuantLib {

    class MultiPathGeneratorPerformanceNoGSG {
      public:
        MultiPathGeneratorPerformanceNoGSG(const boost::shared_ptr<EsgModel>& esg_model,
                                           const TimeGridExt& timegrid);
        //! fills the models' arrays of paths; the calculations' stay as they are
        void next_with_rng(const IRsgWrapper& rsg, MultiPathExt& paths) const;

      private:
        boost::shared_ptr<EsgModel> esg_model;
        TimeGridExt timegrid;
        std::vector<const ProcessModel*> models;
        mutable std::vector<Real> buffer;
    };

}

#endif
