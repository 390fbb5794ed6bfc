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
#include <cstdio>
#include <memory>

namespace QuantLib {

    /*! One streamed entry, returned by the start operations and handed back
        to the end operations. A plain value: copies share the stream,
        which the writer owns and closes. */
    struct npy_info {
        //! the entry's local header as written (its CRC field is filled when the entry ends)
        std::vector<char> local_header;
        /*! The central directory and end record that follow the entry
            should the archive end with it; the writer writes the
            archive's own once, on commit. */
        std::vector<char> central_directory;
        std::vector<char> end_record;
        //! the entry's values are written to this stream
        FILE* file = nullptr;
        //! running CRC-32 of a random-number entry: its ".npy" header and the values written
        std::uint32_t crc = 0;
        //! where the CRC field lies in the file and in central_directory
        std::int64_t local_crc_offset = 0;
        std::int64_t central_crc_offset = 0;
    };

    class ScenarioResultWriter {
      public:
        /*! Checks that the file's directory exists and that the file will
            give back every asset's name and the hash code whole, each one
            apart; opens nothing. Model types, output types and sources,
            descriptions the file keeps for a reader, are cut at their
            fields' widths. */
        ScenarioResultWriter(std::string filename,
                             const boost::shared_ptr<EsgModel>& esg_model,
                             const boost::shared_ptr<IRsgWrapper>& rsg,
                             const TimeGridExt& timegrid,
                             bool processMomentMatch,
                             std::string hashCode,
                             const std::vector<boost::shared_ptr<AdditionalCalc>>& calcs);

        //! "gen_info", "timegrid" and "models"; starts the file
        void write_template();

        ScenarioResultWriter(const ScenarioResultWriter&) = delete;
        ScenarioResultWriter& operator=(const ScenarioResultWriter&) = delete;
        //! closes an entry's stream the run left open
        ~ScenarioResultWriter();

        //! "data" of shape (scenarios, assets, nodes), filled by write_data through info.file
        npy_info write_data_start();
        void write_data(const Array& values, FILE* file) { write_data(values.begin(), values.size(), file); }
        void write_data(const Array& values, Size count, FILE* file);
        void write_data(const double* values, Size count, FILE* file);
        void end_write_data(const npy_info& info) { end_stream(info); }

        //! a random-number entry of shape (scenarios, models, nodes - 1)
        npy_info write_rnd_data_start(const std::string& name);
        void write_rnd_data(const Array& values, npy_info& info);
        void end_write_rnd_data(const npy_info& info) { end_stream(info); }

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
        //! begins an entry of doubles whose values go through a stream over the archive
        npy_info start_stream(const std::string& name, const std::vector<size_t>& shape);
        void end_stream(const npy_info& info);
        void close_stream();

        std::string filename;
        boost::shared_ptr<EsgModel> esg_model;
        boost::shared_ptr<IRsgWrapper> rsg;
        TimeGridExt timegrid;
        bool processMomentMatch;
        std::string hashCode;
        std::vector<boost::shared_ptr<AdditionalCalc>> calcs;
        std::unique_ptr<NpzWriter> file_;
        //! the open entry's stream: other code may write to it as to any file
        FILE* stream_;
    };

}

#endif
