/*
 * Turns one simulation run into an npz archive of fixed-size records, streamed arrays of doubles
 * and JSON text. The constructor checks the directory and the names, and write_template creates
 * the archive that all later writes reach through file(). A large entry is opened by a start
 * method, filled through a stream whose bytes land in the archive, and closed by the matching end
 * method before another can start. stream_ holds the one open stream, and the npy_info handed to
 * the caller carries the same pointer plus the running checksum. commit comes last.
 */
#include <selvarant/evolver/cnpy.hpp>
#include <selvarant/evolver/scenarioresultwriter.hpp>
#include <selvarant/evolver/sgio.hpp>
#include <ql/errors.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <map>
#include <stdexcept>

namespace QuantLib {

    namespace {

        // Spells a null character as a backslash and a zero, so that a message quoting the name
        // does not stop short at it.
        std::string shown(const std::string& name) {
            std::string text;
            for (char c : name)
                text += c == '\0' ? std::string("\\0") : std::string(1, c);
            return text;
        }

        // a text the file gives back whole: within its field, and without a null character, where a reader ends it
        template <std::size_t Width>
        void requireWhole(const std::string& text, const std::string& what) {
            // A text of exactly Width bytes passes, although it leaves no room for a terminating
            // null in the field.
            QL_REQUIRE(text.size() <= Width, what << " is " << text.size() << " bytes long, more than the " << Width
                                                  << " bytes the scenario result file holds for it");
            QL_REQUIRE(text.find('\0') == std::string::npos,
                       what << " holds a null character, where the scenario result file would end it");
        }

        // names kept whole, which no lookup could tell apart: the reader matches names without case
        void requireStorableNames(const std::vector<std::string>& names) {
            // Lower-case name to the spelling first seen, so that the message can quote both:
            // "Equity" then "EQUITY" collide on "equity".
            std::map<std::string, std::string> stored;
            for (const std::string& name : names) {
                requireWhole<sizeof(model_item::name)>(name, "asset name " + shown(name));
                // On a clash emplace keeps the earlier entry and returns an iterator to it, which
                // is where the first spelling in the message comes from.
                const auto added = stored.emplace(boost::algorithm::to_lower_copy(name), name);
                QL_REQUIRE(added.second, "asset names " << added.first->second << " and " << name
                                                        << " are one name in the scenario result file, whose reader"
                                                           " ignores case");
            }
        }

        // Write callback of the stream opened in start_stream; the archive pointer given to
        // fopencookie comes back here as the first argument.
        ssize_t stream_write(void* archive, const char* bytes, size_t size) {
            // no exception may cross the C library: a failed write sets the stream's error flag
            try {
                static_cast<NpzWriter*>(archive)->write(bytes, size);
                return ssize_t(size);
            } catch (...) {
                return -1;
            }
        }

    }

    ScenarioResultWriter::ScenarioResultWriter(std::string filename,
                                               const boost::shared_ptr<EsgModel>& esg_model,
                                               const boost::shared_ptr<IRsgWrapper>& rsg,
                                               const TimeGridExt& timegrid,
                                               bool processMomentMatch,
                                               std::string hashCode,
                                               const std::vector<boost::shared_ptr<AdditionalCalc>>& calcs)
    : filename(std::move(filename)), esg_model(esg_model), rsg(rsg), timegrid(timegrid),
      processMomentMatch(processMomentMatch), hashCode(std::move(hashCode)), calcs(calcs), stream_(nullptr) {
        // The parameter of the same name has been moved from by now, so the member must be read
        // through this->; the same holds for hashCode below. A bare file name yields an empty
        // directory, which dir_exist accepts.
        const std::string dir = sg_io::get_dir_from_filepath(this->filename);
        QL_REQUIRE(sg_io::dir_exist(dir), "no directory exist - " << dir);
        // Models and calculations are checked as one list because they become rows of one "models"
        // table, so a calculation may not reuse a model's name either.
        std::vector<std::string> names;
        for (Size i = 0; i < esg_model->size(); ++i)
            names.push_back(esg_model->processModel(i)->name);
        for (const auto& calc : calcs)
            names.push_back(calc->name);
        requireStorableNames(names);
        requireWhole<sizeof(gen_info::hashcode)>(this->hashCode, "hash code");
    }

    // Runs before the members are destroyed, so the stream is closed while the archive it points
    // to still exists.
    ScenarioResultWriter::~ScenarioResultWriter() { close_stream(); }

    // The archive does not exist until write_template has run, so each entry written through here
    // fails with a message instead of dereferencing null.
    NpzWriter& ScenarioResultWriter::file() {
        QL_REQUIRE(file_, "write_template must start the scenario result file");
        return *file_;
    }

    void ScenarioResultWriter::write_template() {
        // Checked before the archive is created, so a grid short of dates fails without opening a
        // file.
        if (timegrid.dates().size() < timegrid.size())
            throw std::out_of_range("the scenario result file needs a date per grid node: "
                                    + std::to_string(timegrid.dates().size()) + " dates for "
                                    + std::to_string(timegrid.size()) + " nodes");
        const Size models = esg_model->size();
        gen_info info;
        // Clears padding and text fields as well, so no stray memory remains in bytes the
        // assignments below do not reach.
        std::memset(&info, 0, sizeof(info));
        // Three models and two calculations give 5, 3 and 2 here; the 5 is also the second
        // dimension of the "data" entry.
        info.asset_num = std::int32_t(models + calcs.size());
        info.model_num = std::int32_t(models);
        info.calc_num = std::int32_t(calcs.size());
        info.timegrid_num = std::int32_t(timegrid.size());
        info.simul_num = std::int32_t(rsg->sampleNum());
        set_text(info.ref_date, yyyyMMdd(timegrid.date_at(0)));
        set_text(info.random_type, boost::algorithm::to_lower_copy(rsg->type()));
        set_text(info.random_subtype,
                 boost::algorithm::to_lower_copy(RandomTraitParser::transform_to_string(rsg->randomTransformType())));
        info.random_moment_match = rsg->isMomentMatching() ? 1 : 0;
        info.model_moment_match = processMomentMatch ? 1 : 0;
        info.seed = std::int32_t(rsg->seed());
        info.skip = std::int32_t(rsg->skip());
        set_text(info.version, scenario_result_version());
        set_text(info.hashcode, hashCode);
        const std::vector<timegrid_item> nodes = timegrid_records(timegrid);

        // Row i describes asset i: models first, then calculations, in the order they were given.
        // With three models, i = 4 is calcs[1].
        std::vector<model_item> items(models + calcs.size());
        for (Size i = 0; i < items.size(); ++i) {
            model_item& item = items[i];
            std::memset(&item, 0, sizeof(item));
            item.no = std::int32_t(i);
            if (i < models) {
                const ProcessModel& model = *esg_model->processModel(i);
                set_text(item.name, model.name);
                set_text(item.model_type, model.model_type());
                set_text(item.output_type, "model");
                // A model counts as its own source, while a calculation names the source it
                // reports itself.
                set_text(item.source, model.name);
            } else {
                const AdditionalCalc& calc = *calcs[i - models];
                set_text(item.name, calc.name);
                set_text(item.model_type, calc.model_type());
                set_text(item.output_type, calc.type());
                set_text(item.source, calc.source_name());
            }
        }

        // All records are complete by this point, so an exception while gathering them opens no
        // archive. The first entry is saved with "w" and the two that follow with "a".
        file_.reset(new NpzWriter(filename));
        npz_complex_save(*file_, "gen_info", build_complex_descr(gen_info_columns()), std::vector<gen_info>{info},
                         "w");
        npz_complex_save(*file_, "timegrid", build_complex_descr(timegrid_item_columns()), nodes, "a");
        npz_complex_save(*file_, "models", build_complex_descr(model_item_columns()), items, "a");
    }

    npy_info ScenarioResultWriter::start_stream(const std::string& name, const std::vector<size_t>& shape) {
        // The archive takes one streamed entry at a time; end_stream must have closed the previous
        // one.
        QL_REQUIRE(!stream_, "the entry before " << name << " is still being written");
        NpzWriter& archive = file();
        const std::vector<char> header = cnpy::create_npy_header<double>(shape);
        // The cast comes first so that the whole product is computed in 64 bits. 1000 scenarios, 5
        // assets and 121 nodes make 1000 * 5 * 121 * 8 = 4,840,000 bytes. The shape must have
        // three dimensions.
        const std::uint64_t valueBytes = std::uint64_t(shape[0]) * shape[1] * shape[2] * sizeof(double);
        // Read before beginEntry, as this is the position where the entry's local header will
        // start.
        const std::uint64_t at = archive.offset();
        // the entry's record will follow those of the entries before it
        const std::size_t recordAt = archive.centralDirectory().size();
        archive.beginEntry(name, header, valueBytes);

        npy_info info;
        info.local_header = archive.lastLocalHeader();
        info.central_directory = archive.centralDirectory();
        // Where the entry's last value ends, and so where a central directory would begin if this
        // entry were the last.
        const std::uint64_t end = at + info.local_header.size() + header.size() + valueBytes;
        info.end_record = archive.endRecords(end, info.central_directory.size());
        // A zip checksum covers the entry's whole content, so it starts with the ".npy" header and
        // write_rnd_data continues it over the values.
        info.crc = cnpy::crc32_of(0, header.data(), header.size());
        // The zip format puts the CRC 14 bytes into a local header and 16 bytes into a central
        // directory record.
        info.local_crc_offset = std::int64_t(at) + 14;
        info.central_crc_offset = std::int64_t(recordAt) + 16;

        // Only writing is provided. Without a close function, fclose releases the stream and
        // leaves the archive open for the next entry.
        static const cookie_io_functions_t functions = {nullptr, &stream_write, nullptr, nullptr};
        stream_ = fopencookie(&archive, "w", functions);
        QL_REQUIRE(stream_, "unable to open a stream for entry " << name);
        // the archive buffers: every write goes straight to it
        setvbuf(stream_, nullptr, _IONBF, 0);
        info.file = stream_;
        return info;
    }

    // Values for the entry's own stream bypass stdio, so an exception from the archive reaches the
    // caller instead of being reduced to a stream error flag. Since that stream is unbuffered,
    // direct writes and fwrite calls by other code keep their order.
    void ScenarioResultWriter::write_data(const double* values, Size count, FILE* file) {
        QL_REQUIRE(file, "no stream to write to");
        // the entry's own stream ends in the archive: write there at once
        if (file == stream_) {
            file_->write(values, count * sizeof(double));
            return;
        }
        // The error flag stays set once raised, so a failure in an earlier write to this stream is
        // reported here too.
        QL_REQUIRE(std::fwrite(values, sizeof(double), count, file) == count && !std::ferror(file),
                   "unable to write " << count << " values to the stream");
    }

    void ScenarioResultWriter::write_data(const Array& values, Size count, FILE* file) {
        QL_REQUIRE(count <= values.size(), "cannot write " << count << " values of an array of " << values.size());
        write_data(values.begin(), count, file);
    }

    // Writes the whole array, then extends the checksum over the same bytes. The same info must be
    // passed for each write of the entry, because the running value lives in it.
    void ScenarioResultWriter::write_rnd_data(const Array& values, npy_info& info) {
        write_data(values, info.file);
        info.crc = cnpy::crc32_of(info.crc, reinterpret_cast<const char*>(values.begin()),
                                  values.size() * sizeof(double));
    }

    // Resetting the pointer makes a second call harmless, as when the destructor runs after
    // end_stream.
    void ScenarioResultWriter::close_stream() {
        if (stream_)
            std::fclose(stream_);
        stream_ = nullptr;
    }

    // Comparing the pointers rejects an info whose entry is not the open one. The stream is closed
    // first, so nothing more can go through it once the entry ends.
    void ScenarioResultWriter::end_stream(const npy_info& info) {
        QL_REQUIRE(stream_ && info.file == stream_, "the entry's stream is not the one being written");
        close_stream();
        file().endEntry();
    }

    npy_info ScenarioResultWriter::write_data_start() {
        return start_stream("data", {size_t(rsg->sampleNum()), esg_model->size() + calcs.size(), timegrid.size()});
    }

    npy_info ScenarioResultWriter::write_rnd_data_start(const std::string& name) {
        // The size is unsigned, so subtracting one from an empty grid would wrap to a huge
        // dimension.
        QL_REQUIRE(timegrid.size() > 0, "empty time grid");
        // One value per step between nodes: 121 nodes give 120. Calculations are left out, unlike
        // in "data".
        return start_stream(name, {size_t(rsg->sampleNum()), esg_model->size(), timegrid.size() - 1});
    }

    void ScenarioResultWriter::write_singlepath_custom_data(const std::string& name,
                                                            const std::vector<std::vector<Real>>& rows) {
        // The row count follows the data, while the column count is fixed by the time grid.
        npz_rows_save(file(), name, rows, rows.size(), timegrid.size());
    }

    void ScenarioResultWriter::write_array2d_data(const std::string& name,
                                                  const std::vector<std::vector<Real>>& rows,
                                                  const std::vector<size_t>& shape) {
        QL_REQUIRE(shape.size() == 2, "a two-dimensional shape is required, got " << shape.size() << " dimensions");
        npz_rows_save(file(), name, rows, shape[0], shape[1]);
    }

    void ScenarioResultWriter::write_input_json_data(const std::string& name, const std::string& text) {
        npz_text_save(file(), name, text);
    }

    void ScenarioResultWriter::commit() { file().commit(); }

}
