/*
 Writes the scenario result file of one run: the header entries, the
 streamed "data" entry, averages, analytic paths, correlations and the
 caller's JSON text, in the order the simulation loop calls them.

 The file appears under its name only when commit() completes it; a run
 that stops before leaves no partial file and keeps an earlier result.
*/

#ifndef selvarant_scenarioresultwriter_hpp
#define selvarant_scenarioresultwriter_hpp

#include <selvarant/calculations/additionalcalc/additionalcalc.hpp>
#include <selvarant/evolver/npzwriter.hpp>
#include <selvarant/evolver/scenarioresultformat.hpp>
#include <selvarant/math/randomnumbers/rsgwrapper.hpp>
#include <selvarant/processes/esgmodel.hpp>
#include <boost/shared_ptr.hpp>
#include <memory>

namespace QuantLib {

    class ScenarioResultWriter {
      public:
        /*! Checks that the file's directory exists and that the file will
            give back every asset's name; opens nothing. */
        ScenarioResultWriter(std::string filename,
                             const boost::shared_ptr<EsgModel>& esg_model,
                             const boost::shared_ptr<IRsgWrapper>& rsg,
                             const TimeGridExt& timegrid,
                             bool processMomentMatch,
                             std::string hashCode,
                             const std::vector<boost::shared_ptr<AdditionalCalc>>& calcs);

        //! "gen_info", "timegrid" and "models"; starts the file
        void write_template();

        //! "data" of shape (scenarios, assets, nodes), filled by write_data
        void write_data_start();
        void write_data(const Array& values) { write_data(values.begin(), values.size()); }
        void write_data(const Array& values, Size count);
        void write_data(const double* values, Size count) { file_->write(values, count * sizeof(double)); }
        void end_write_data() { file_->endEntry(); }

        //! a random-number entry of shape (scenarios, models, nodes - 1)
        void write_rnd_data_start(const std::string& name);
        void write_rnd_data(const Array& values) { write_data(values); }
        void end_write_rnd_data() { file_->endEntry(); }

        //! rows x nodes: the first timegrid_num values of every row
        void write_singlepath_custom_data(const std::string& name, const std::vector<std::vector<Real>>& rows);
        //! shape[0] rows of shape[1] values
        void write_array2d_data(const std::string& name,
                                const std::vector<std::vector<Real>>& rows,
                                const std::vector<size_t>& shape);
        void write_input_json_data(const std::string& name, const std::string& text);

        //! completes the archive and moves it onto filename
        void commit();

      private:
        NpzWriter& file();

        std::string filename;
        boost::shared_ptr<EsgModel> esg_model;
        boost::shared_ptr<IRsgWrapper> rsg;
        TimeGridExt timegrid;
        bool processMomentMatch;
        std::string hashCode;
        std::vector<boost::shared_ptr<AdditionalCalc>> calcs;
        std::unique_ptr<NpzWriter> file_;
    };

}

#endif
