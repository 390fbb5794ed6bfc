/*
 The scenario generator: evolves every model scenario by scenario,
 evaluates the additional calculations on each scenario and streams every
 asset path into the scenario result file.

 Assets are always in one order: the models in container order, then the
 calculations in the order given. A run that fails raises; the result file
 then keeps whatever an earlier run left there.
*/

#ifndef selvarant_evolverfilecalc_hpp
#define selvarant_evolverfilecalc_hpp

#include <selvarant/calculations/additionalcalc/additionalcalc.hpp>
#include <selvarant/evolver/scenariopath.hpp>
#include <selvarant/math/randomnumbers/rsgwrapper.hpp>
#include <selvarant/processes/esgmodel.hpp>
#include <ql/methods/montecarlo/path.hpp>
#include <boost/shared_ptr.hpp>
#include <map>

namespace QuantLib {

    class IEvolverBase {
      public:
        /*! places every model and prepares it for the grid, whose first
            date its curves must be dated at; refuses a generator whose
            transform does not give standard normal numbers (external
            sequences are taken as given) */
        IEvolverBase(const boost::shared_ptr<EsgModel>& esg_model,
                     const boost::shared_ptr<IRsgWrapper>& rsg,
                     const TimeGridExt& timegrid);
        virtual ~IEvolverBase() = default;

        virtual std::vector<Real> multipath(size_t) const { return {}; }
        virtual std::vector<Real> modelpath(size_t) { return {}; }
        virtual std::vector<Real> multipath_t_pos(size_t, size_t) const { return {}; }
        //! one complete run
        virtual void generate() const = 0;
        //! restarts the random stream and prepares every asset for a run
        virtual void reset() const = 0;
        //! one further scenario in memory, continuing the stream
        virtual ScenarioPath nextScenarioPath() const = 0;

        //! every model's analytic path as a Path on the generator's grid
        std::vector<Path> analytic_value() const;

        boost::shared_ptr<EsgModel> esg_model;
        boost::shared_ptr<IRsgWrapper> rsg;
        TimeGridExt timegrid;
        mutable bool generated;
        mutable std::string time_stamp;
        Size timegrid_num;
        Size model_num;
        Size simul_num;
        //! stored in the result file; set by the caller before generate
        std::string hashCode;
        std::string json_input;
        mutable Size scenCount;

      protected:
        /*! refuses a curve of the models or the calculations not dated at the grid's first date, or read
            along the grid past its end or at a discount factor not positive (ProcessValue::requireCurvesOnGrid) */
        void requireCurvesOnGrid(const std::vector<boost::shared_ptr<AdditionalCalc>>& calcs) const;
    };

    class EvolverFileCalc : public IEvolverBase {
      public:
        EvolverFileCalc(const boost::shared_ptr<EsgModel>& esg_model,
                        const boost::shared_ptr<IRsgWrapper>& rsg,
                        const TimeGridExt& timegrid,
                        std::string format,
                        std::string filename,
                        bool processMomentMatch,
                        std::vector<boost::shared_ptr<AdditionalCalc>> calcs);

        void generate() const override;
        /*! reads every model and calculation as it stands (read_state) and
            restarts the random stream */
        void reset() const override;
        /*! continues the stream; where a model or calculation was set up by
            another generator since, or a curve moved, it is read again first */
        ScenarioPath nextScenarioPath() const override;

        void evolve_all_no_mm(size_t n) const;
        /*! Two passes: the first stores every model's factor path and random
            numbers in a temporary file and accumulates the averages, the
            second matches each model's moments on the stored paths. */
        void evolve_all_mm(size_t n) const;
        //! per-scenario container; with factor true models give their factor arrays
        MultiPathExt resultsPath(bool factor) const;
        //! model_num rows of timegrid_num values
        std::vector<std::vector<Real>> analyticPath() const;
        std::vector<boost::shared_ptr<AdditionalCalc>> addi_calcs() const { return calcs; }
        //! lower-cased asset name to asset index
        std::map<std::string, Size> asset_location_map() const;
        boost::shared_ptr<ProcessModel> get_model(const std::string& name) const;
        boost::shared_ptr<AdditionalCalc> get_addi_calc(const std::string& name) const;

        std::string format;
        std::string filename;
        bool processMomentMatch;
        std::vector<boost::shared_ptr<AdditionalCalc>> calcs;

      private:
        /*! checks the curves' dates, places and prepares every model for
            this generator's grid (EsgModel::prepare) and sizes every model
            and calculation on it, each reading its curves as they stand */
        void read_state() const;
        //! whether every model and calculation stands as read_state left it
        bool state_read() const;
        void mark_models_calculated() const;
        void evaluate_calcs(MultiPathExt& paths) const;
        void clear_flags() const;
        //! opens the data entry and resets the models: the paths a scenario fills
        MultiPathExt start_run(class ScenarioResultWriter& writer, struct npy_info& data, bool factor) const;
        /*! the calcs of scenario s, then each path into its sums and
            through write; refuses a value that is NaN or infinite */
        template <class Write>
        void store_scenario(Size s,
                            MultiPathExt& paths,
                            std::vector<std::vector<Real>>& sums,
                            const Write& write) const;
        //! fails naming the column, the scenario and the node of path's first non-finite value
        [[noreturn]] void fail_non_finite(Size column, Size s, const Array& path) const;
        //! the analytic paths and the entries after them; commits the file
        void write_trailer(class ScenarioResultWriter& writer) const;
        mutable bool prepared;
    };

}

#endif
