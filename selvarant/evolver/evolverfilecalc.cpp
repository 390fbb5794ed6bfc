/*
 * Draws Monte Carlo scenarios for a set of models, evaluates further calculations on them, and
 * streams the paths into a result file or returns one scenario in memory. A run opens the writer,
 * resets models and random stream, loops over the scenarios, then writes averages and a trailer
 * that commits the file. The plain run needs one pass; the moment-matching run keeps factor paths
 * and random numbers in a temporary file and replays them once the averages are known. Models and
 * calculations carry the state of the current scenario, so the models are marked calculated before
 * the calculations are evaluated, and the flags are cleared before the next draw.
 */
#include <selvarant/evolver/evolverfilecalc.hpp>
#include <selvarant/evolver/multipathgenerator.hpp>
#include <selvarant/evolver/scenarioresultwriter.hpp>
#include <selvarant/evolver/sgio.hpp>
#include <selvarant/math/matrixutilities/matrixfunction.hpp>
#include <selvarant/utilities/interruption.hpp>
#include <selvarant/utilities/finiteness.hpp>
#include <selvarant/utilities/selvarantutil.hpp>
#include <selvarant/utilities/timestamp.hpp>
#include <ql/errors.hpp>
#include <ql/utilities/dataformatters.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <fcntl.h>
#include <unistd.h>

namespace QuantLib {

    namespace {

        std::string lower(const std::string& text) { return boost::algorithm::to_lower_copy(text); }

        /* The moment-matching run's store of pass-1 scenarios: fixed-size
           records of raw doubles, written and read back in batches. Created
           exclusively beside the target file (on its disk, where the run may
           write) and removed with the object, on success and on failure alike. */
        class ScenarioTempFile {
          public:
            // A batch holds about 2^19 doubles (4 MiB): records of 1000 doubles give 524288 / 1000
            // = 524 a batch. A record larger than that still gets a batch of one, and the inner
            // max keeps an empty record from dividing by zero. batch_ is sized from perBatch_, so
            // perBatch_ must stay declared before it.
            ScenarioTempFile(const std::string& target, Size recordSize, Size records)
            : name_(sg_io::temporary_path(sg_io::link_target(target), "scenarios")),
              fd_(::open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)),
              recordSize_(recordSize), records_(records),
              perBatch_(std::max<Size>(1, (Size(1) << 19) / std::max<Size>(recordSize, 1))),
              batch_(perBatch_ * recordSize), first_(0), filled_(0) {
                // Throwing here skips the destructor, so a file that already had this name, which
                // O_EXCL refuses to open, is not unlinked.
                if (fd_ < 0)
                    fail("unable to create");
            }
            // A copy would close the descriptor and unlink the file a second time.
            ScenarioTempFile(const ScenarioTempFile&) = delete;
            ScenarioTempFile& operator=(const ScenarioTempFile&) = delete;
            ~ScenarioTempFile() {
                ::close(fd_);
                ::unlink(name_.c_str());
            }

            //! room for the next record of pass 1
            double* nextRecord() {
                // A full batch is written when the next slot is asked for, not when it fills, so
                // the caller can still write into the slot it holds. That pointer is good until
                // the next call.
                if (filled_ == perBatch_)
                    flush();
                return batch_.data() + (filled_++) * recordSize_;
            }
            // Writes go one after another from the start of the file, which puts record s at s *
            // recordSize_ doubles, where record looks for it. The last batch stays in memory until
            // the caller flushes.
            void flush() {
                const char* p = reinterpret_cast<const char*>(batch_.data());
                const std::size_t bytes = filled_ * recordSize_ * sizeof(double);
                const ssize_t done = sg_io::transfer_fully(
                    bytes, [&](std::size_t from) { return ::write(fd_, p + from, bytes - from); });
                if (done != ssize_t(bytes))
                    fail("unable to write");
                // Besides freeing the batch for pass 1, a zero count makes the first call of
                // record find nothing in memory and read from the file.
                filled_ = 0;
            }
            //! record s as pass 1 stored it
            const double* record(Size s) {
                // On a miss the batch is refilled starting at s, so ascending reads touch the file
                // once a batch: with 1000 records and 524 a batch, record 0 loads 0 to 523 and
                // record 524 loads the other 476. s must be below records_, or the unsigned
                // subtraction wraps. The returned pointer holds until the next miss.
                if (s < first_ || s >= first_ + filled_) {
                    first_ = s;
                    filled_ = std::min(perBatch_, records_ - s);
                    char* p = reinterpret_cast<char*>(batch_.data());
                    const std::size_t bytes = filled_ * recordSize_ * sizeof(double);
                    // Both factors are widened to off_t before the product is taken. pread takes
                    // this position explicitly, so reading does not depend on where the writes
                    // left the file offset.
                    const off_t offset = off_t(s) * off_t(recordSize_ * sizeof(double));
                    const ssize_t done = sg_io::transfer_fully(bytes, [&](std::size_t from) {
                        return ::pread(fd_, p + from, bytes - from, offset + off_t(from));
                    });
                    if (done != ssize_t(bytes))
                        fail("unable to read");
                }
                return batch_.data() + (s - first_) * recordSize_;
            }

          private:
            [[noreturn]] void fail(const std::string& what) const {
                // errno is copied first, since building the message may itself change it.
                const int error = errno;
                QL_FAIL(what << " the temporary scenario file " << name_ << " - "
                             << (error != 0 ? std::strerror(error) : "end of file"));
            }

            std::string name_;
            int fd_;
            Size recordSize_, records_, perBatch_;
            std::vector<double> batch_;
            // While writing, filled_ counts the records waiting in the batch; while reading, the
            // batch holds records first_ to first_ + filled_ - 1.
            Size first_, filled_;
        };

        /* The models take each number as a standard normal increment: numbers
           of another law (uniform, Poisson) give paths of a wrong law with no
           other sign. A user's own sequence is taken as given. */
        void requireNormalDraws(const IRsgWrapper& rsg) {
            const RandomTransformType transform = rsg.randomTransformType();
            QL_REQUIRE(transform == External || isStandardNormal(transform),
                       "rsg transform " << RandomTraitParser::transform_to_string(transform)
                                        << " does not give standard normal draws, which the models need: "
                                           "InvNormal, BoxMullerNormal and CentralLimitNormal do, and "
                                           "external draws are taken as given");
        }

        /* adds the values to the sums; false if one of them is NaN or
           infinite, found in the same pass: x - x is +0 (no bit set) for a
           finite x and NaN otherwise, and an OR of bits vectorises where a
           comparison's and does not. Unrolled, the check adds about a
           quarter of an instruction a value to the sum alone. */
        bool addTo(std::vector<Real>& sums, const Real* __restrict values) {
            // The length comes from sums: values must hold at least as many entries, and those
            // beyond it are neither added nor checked. The two ranges must not overlap, as
            // __restrict promises the compiler.
            Real* __restrict s = sums.data();
            const Size n = sums.size();
            std::uint64_t notFinite = 0;
#pragma GCC unroll 2
            for (Size t = 0; t < n; ++t) {
                s[t] += values[t];
                // This relies on IEEE arithmetic; a build that lets the compiler assume finite
                // numbers could fold the difference to zero and lose the check.
                const Real zero = values[t] - values[t];
                std::uint64_t bits;
                // Copying the bytes reads the bit pattern without breaking the aliasing rules, as
                // a pointer cast would.
                std::memcpy(&bits, &zero, sizeof bits);
                notFinite |= bits;
            }
            return notFinite == 0;
        }

        bool allFinite(const Array& path, Size n) {
            return std::all_of(path.begin(), path.begin() + n, [](Real x) { return std::isfinite(x); });
        }

        void scale(std::vector<std::vector<Real>>& rows, Real factor) {
            for (auto& row : rows)
                for (Real& x : row)
                    x *= factor;
        }

    }

    IEvolverBase::IEvolverBase(const boost::shared_ptr<EsgModel>& esg_model,
                               const boost::shared_ptr<IRsgWrapper>& rsg,
                               const TimeGridExt& timegrid)
    : esg_model(esg_model), rsg(rsg), timegrid(timegrid), generated(false),
      time_stamp(timeStamp::empty_currentDateTime()), timegrid_num(timegrid.size()),
      model_num(esg_model->size()), simul_num(Size(rsg->sampleNum())), scenCount(0) {
        requireNormalDraws(*rsg);
        // The calculations are unknown to this class, so the list is empty here and the derived
        // constructor checks again with its own.
        requireCurvesOnGrid({});
        // The parameter hides the member of the same name; this-> hands over the generator's own
        // grid.
        esg_model->prepare(this->timegrid, Size(rsg->seed()));
    }

    void IEvolverBase::requireCurvesOnGrid(const std::vector<boost::shared_ptr<AdditionalCalc>>& calcs) const {
        for (Size i = 0; i < model_num; ++i)
            esg_model->processModel(i)->requireCurvesOnGrid(timegrid);
        for (const auto& calc : calcs)
            calc->requireCurvesOnGrid(timegrid);
    }

    std::vector<Path> IEvolverBase::analytic_value() const {
        std::vector<Path> paths;
        for (Size i = 0; i < model_num; ++i) {
            Array values(timegrid_num, 0.0);
            // The last argument is 1 here and 0 in analyticPath, so the two methods need not give
            // the same values.
            esg_model->processModel(i)->analytic_value(values, timegrid, 1);
            paths.emplace_back(timegrid, values);
        }
        return paths;
    }

    EvolverFileCalc::EvolverFileCalc(const boost::shared_ptr<EsgModel>& esg_model,
                                     const boost::shared_ptr<IRsgWrapper>& rsg,
                                     const TimeGridExt& timegrid,
                                     std::string format,
                                     std::string filename,
                                     bool processMomentMatch,
                                     std::vector<boost::shared_ptr<AdditionalCalc>> calcs)
    : IEvolverBase(esg_model, rsg, timegrid), format(std::move(format)), filename(std::move(filename)),
      processMomentMatch(processMomentMatch), calcs(std::move(calcs)), prepared(false) {
        // The parameter calcs has been moved from by now; without this-> the check would run over
        // an emptied list.
        requireCurvesOnGrid(this->calcs);
    }

    void EvolverFileCalc::generate() const {
        if (processMomentMatch)
            evolve_all_mm(simul_num);
        else
            evolve_all_no_mm(simul_num);
    }

    // The scenario count goes back to zero together with the random stream, so numbering and draws
    // restart in step. prepared is set last: if a first reset throws, nextScenarioPath will still
    // see an unprepared generator and reset again.
    void EvolverFileCalc::reset() const {
        read_state();
        scenCount = 0;
        rsg->reset();
        // a run that failed earlier may have left flags set
        clear_flags();
        prepared = true;
    }

    /* A model or a calculation may sit in other generators too, and its
       curves move with their quotes: every run places and sizes each for
       this generator and reads the curves as they stand. */
    void EvolverFileCalc::read_state() const {
        requireCurvesOnGrid(calcs);
        esg_model->prepare(timegrid, Size(rsg->seed()));
        for (Size i = 0; i < model_num; ++i)
            esg_model->processModel(i)->set_array(timegrid);
        for (const auto& calc : calcs)
            calc->set_array(timegrid);
        // The marks come after all checks, preparation and sizing, because state_read takes them
        // as the sign of a complete read.
        for (Size i = 0; i < model_num; ++i)
            esg_model->processModel(i)->readBy(this);
        for (const auto& calc : calcs)
            calc->readBy(this);
    }

    // One asset last read by another generator is enough to give false. Without calculations
    // all_of is true and the models alone decide.
    bool EvolverFileCalc::state_read() const {
        return esg_model->preparedBy(this) &&
               std::all_of(calcs.begin(), calcs.end(),
                           [this](const boost::shared_ptr<AdditionalCalc>& calc) { return calc->preparedBy(this); });
    }

    void EvolverFileCalc::clear_flags() const {
        for (Size i = 0; i < model_num; ++i)
            esg_model->processModel(i)->set_calculated_flag(false);
        for (const auto& calc : calcs)
            calc->set_calculated_flag(false);
    }

    // The calculations are left out: they are evaluated from the marked models afterwards, in
    // evaluate_calcs.
    void EvolverFileCalc::mark_models_calculated() const {
        for (Size i = 0; i < model_num; ++i)
            esg_model->processModel(i)->set_calculated_flag(true);
    }

    // Calculation j fills the column after the models: with 3 models, calculation 0 goes to
    // paths[3]. The models must hold the current scenario and be marked calculated before this is
    // called.
    void EvolverFileCalc::evaluate_calcs(MultiPathExt& paths) const {
        for (Size j = 0; j < calcs.size(); ++j) {
            calcs[j]->calc_arr(timegrid);
            const Array& path = calcs[j]->current_path_arr();
            Array& slot = paths[model_num + j];
            // Checked before the copy, which would otherwise write past the end of a shorter slot.
            QL_REQUIRE(path.size() == slot.size(), "path of " << calcs[j]->name << " holds " << path.size()
                                                              << " values, the grid " << slot.size());
            std::copy(path.begin(), path.end(), slot.begin());
        }
    }

    // The models' arrays must have been sized by read_state first, as their present lengths become
    // the lengths of the columns. Factor arrays may differ in length from the grid, which is why
    // the moment-matching run asks each column for its size.
    MultiPathExt EvolverFileCalc::resultsPath(bool factor) const {
        MultiPathExt paths;
        paths.timegrid = timegrid;
        for (Size i = 0; i < model_num; ++i) {
            const ProcessModel& model = *esg_model->processModel(i);
            paths.paths.push_back(factor ? model.current_factor_arr() : model.current_path_arr());
        }
        // Calculation columns follow the models; evaluate_calcs, fail_non_finite and
        // asset_location_map count on this order.
        for (Size j = 0; j < calcs.size(); ++j)
            paths.paths.emplace_back(timegrid_num, 0.0);
        return paths;
    }

    std::vector<std::vector<Real>> EvolverFileCalc::analyticPath() const {
        std::vector<std::vector<Real>> rows;
        for (Size i = 0; i < model_num; ++i) {
            Array values(timegrid_num, 0.0);
            esg_model->processModel(i)->analytic_value(values, timegrid, 0);
            // A non-finite analytic value stops the run here, before the file is committed.
            requireFinitePath(values, esg_model->processModel(i)->name, timegrid, "analytic path");
            rows.emplace_back(values.begin(), values.end());
        }
        return rows;
    }

    MultiPathExt EvolverFileCalc::start_run(ScenarioResultWriter& writer, npy_info& data, bool factor) const {
        writer.write_template();
        data = writer.write_data_start();
        // Must come before resultsPath, which takes over the sizes that reset gives the models'
        // arrays. data is handed back to the caller, who writes the scenarios through it and
        // closes it with end_write_data.
        reset();
        return resultsPath(factor);
    }

    // Shared by both kinds of run. The caller has filled the model columns of paths and marked the
    // models calculated; on return the flags are cleared for the next draw.
    template <class Write>
    void EvolverFileCalc::store_scenario(Size s,
                                         MultiPathExt& paths,
                                         std::vector<std::vector<Real>>& sums,
                                         const Write& write) const {
        evaluate_calcs(paths);
        // Cleared before the checks below, so a refused value does not leave the flags set.
        clear_flags();
        for (Size a = 0; a < paths.size(); ++a) {
            // Summing comes before writing, so a path with a non-finite value among those summed
            // never reaches the writer. The exception then leaves the run before write_trailer can
            // commit.
            if (!addTo(sums[a], paths[a].begin()))
                fail_non_finite(a, s, paths[a]);
            write(paths[a]);
        }
    }

    void EvolverFileCalc::fail_non_finite(Size column, Size s, const Array& path) const {
        // Columns are numbered models first: with 3 models, column 4 is calcs[1].
        const std::string name =
            column < model_num ? esg_model->processModel(column)->name : calcs[column - model_num]->name;
        Size k = 0;
        // The search ends at the last node at the latest, so k stays a valid index of a non-empty
        // path.
        while (k + 1 < path.size() && std::isfinite(path[k]))
            ++k;
        std::ostringstream node;
        node << "node " << k;
        // The grid may have fewer dates than the path has nodes; the message then gives the node's
        // number alone.
        if (k < timegrid.dates().size())
            node << " (" << io::iso_date(timegrid.date_at(k)) << ")";
        failNonFiniteResult(name, path[k], s, node.str());
    }

    void EvolverFileCalc::write_trailer(ScenarioResultWriter& writer) const {
        writer.write_singlepath_custom_data("analytic_data", analyticPath());
        writer.write_array2d_data("correlation", MatrixFunction::to_vector(esg_model->correlation()),
                                  {model_num, model_num});
        // The Cholesky matrix has a row and column for each factor, not each model, so its shape
        // can differ from that of the correlation above.
        const Size factors = esg_model->factor_size();
        writer.write_array2d_data("correlation_chol", MatrixFunction::to_vector(esg_model->cholesky_correlation()),
                                  {factors, factors});
        writer.write_input_json_data("input_json", json_input);
        // The commit comes after the last entry, and generated and time_stamp after the commit, so
        // a run that fails earlier changes neither of them.
        writer.commit();
        generated = true;
        time_stamp = timeStamp::currentDateTime();
    }

    void EvolverFileCalc::evolve_all_no_mm(size_t n) const {
        ScenarioResultWriter writer(filename, esg_model, rsg, timegrid, false, hashCode, calcs);
        npy_info data;
        MultiPathExt paths = start_run(writer, data, false);
        // One row of running sums a column, calculations included, so the averages need no second
        // look at the written paths.
        std::vector<std::vector<Real>> sums(paths.size(), std::vector<Real>(timegrid_num, 0.0));
        const MultiPathGeneratorPerformanceNoGSG step(esg_model, timegrid);
        for (Size s = 0; s < n; ++s) {
            // a scenario may take long: stop at once, leaving no file behind
            Interruption::check();
            step.next_with_rng(*rsg, paths);
            mark_models_calculated();
            store_scenario(s, paths, sums,
                           [&writer, &data](const Array& path) { writer.write_data(path, data.file); });
        }
        // The data entry is closed before the next entry is begun.
        writer.end_write_data(data);
        // Turns sums into means: 90, 100 and 110 at one node sum to 300, and over 3 scenarios give
        // 100.
        scale(sums, 1.0 / Real(n));
        writer.write_singlepath_custom_data("average_data", sums);
        write_trailer(writer);
    }

    void EvolverFileCalc::evolve_all_mm(size_t n) const {
        ScenarioResultWriter writer(filename, esg_model, rsg, timegrid, true, hashCode, calcs);
        npy_info data;
        MultiPathExt paths = start_run(writer, data, true);

        // a record per scenario: every model's factor path, then its random numbers
        Size recordSize = 0;
        // These point at the models' own arrays, not at copies: pass 1 reads the draws through
        // them and pass 2 puts the stored draws back the same way.
        std::vector<std::vector<Array*>> numbers(model_num);
        for (Size i = 0; i < model_num; ++i) {
            numbers[i] = esg_model->processModel(i)->used_numbers();
            // For example, a path of 61 values with two number arrays of 60 takes 61 + 120 = 181
            // doubles. The sizes are measured once, so they must hold for both passes.
            recordSize += paths[i].size();
            for (const Array* factor : numbers[i])
                recordSize += factor->size();
        }
        ScenarioTempFile store(filename, recordSize, n);
        const MultiPathGeneratorPerformanceNoGSG step(esg_model, timegrid);
        for (Size s = 0; s < n; ++s) {
            Interruption::check();
            step.next_with_rng(*rsg, paths);
            // The start of the slot is kept so that the checks below can tell how much of the
            // record is already used.
            double* const start = store.nextRecord();
            double* record = start;
            for (Size i = 0; i < model_num; ++i) {
                ProcessModel& model = *esg_model->processModel(i);
                model.set_calculated_flag(true);
                model.accumulate_current_path_arr();
                // Checked before copying: a path that had grown would run into the next record, or
                // past the end of the batch.
                QL_REQUIRE(Size(record - start) + paths[i].size() <= recordSize,
                           model.name << " changed the size of its path");
                record = std::copy(paths[i].begin(), paths[i].end(), record);
                for (const Array* factor : numbers[i]) {
                    QL_REQUIRE(Size(record - start) + factor->size() <= recordSize,
                               model.name << " changed the size of its random numbers");
                    record = std::copy(factor->begin(), factor->end(), record);
                }
                // Pass 1 evaluates no calculations, so the flag can be cleared as soon as the
                // model's data is stored.
                model.set_calculated_flag(false);
            }
        }
        // Writes out the last, usually partial batch; pass 2 would otherwise look for records the
        // file does not have yet.
        store.flush();

        std::vector<std::vector<Real>> average;
        for (Size i = 0; i < model_num; ++i) {
            const ProcessModel& model = *esg_model->processModel(i);
            // The averages are formed after all n scenarios have been accumulated and before the
            // first path is matched.
            model.calculate_factor_aver_path_arr();
            const Array& aver = model.aver_path_arr(0);
            // The average may be longer than the grid; the first timegrid_num values are kept, to
            // give rows as long as those of the other averages.
            QL_REQUIRE(aver.size() >= timegrid_num, "average path of " << model.name << " is too short");
            average.emplace_back(aver.begin(), aver.begin() + timegrid_num);
        }

        std::vector<std::vector<Real>> sums(paths.size(), std::vector<Real>(timegrid_num, 0.0));
        for (Size s = 0; s < n; ++s) {
            Interruption::check();
            const double* record = store.record(s);
            for (Size i = 0; i < model_num; ++i) {
                // The record is bare doubles without markers, so this loop must take the pieces in
                // exactly the order pass 1 stored them: a model's path, then its numbers, then the
                // next model.
                std::copy(record, record + paths[i].size(), paths[i].begin());
                record += paths[i].size();
                for (Array* factor : numbers[i]) {
                    // Without this the models would still hold the draws of the last scenario of
                    // pass 1 while the calculations are evaluated on scenario s.
                    std::copy(record, record + factor->size(), factor->begin());
                    record += factor->size();
                }
            }
            // A loop of its own, so that every model's numbers are back before the first model is
            // matched.
            for (Size i = 0; i < model_num; ++i) {
                ProcessModel& model = *esg_model->processModel(i);
                // paths[i] goes in as the stored factor path and is afterwards the column that
                // store_scenario sums and writes.
                model.momentmatching(paths[i]);
                model.set_calculated_flag(true);
            }
            store_scenario(s, paths, sums, [&writer, &data, this](const Array& path) {
                // A factor path may be longer than the grid, so the length written is given
                // explicitly.
                writer.write_data(path, timegrid_num, data.file);
            });
        }
        writer.end_write_data(data);
        scale(sums, 1.0 / Real(n));
        // Here average_data holds the pass-1 averages, with a row for each model and none for the
        // calculations. The averages of the paths actually written go to mm_average_data,
        // calculations included.
        writer.write_singlepath_custom_data("average_data", average);
        writer.write_singlepath_custom_data("mm_average_data", sums);
        write_trailer(writer);
    }

    ScenarioPath EvolverFileCalc::nextScenarioPath() const {
        // There are three cases: a generator never prepared starts a new stream; one whose assets
        // were read elsewhere reads them again but leaves the stream where it is; otherwise the
        // stream simply goes on. A finished generate also leaves prepared set.
        if (!prepared)
            reset();
        else if (!state_read())
            read_state();
        const MultiPathGeneratorPerformanceNoGSG step(esg_model, timegrid);
        MultiPathExt paths = resultsPath(false);
        step.next_with_rng(*rsg, paths);
        mark_models_calculated();
        evaluate_calcs(paths);
        clear_flags();
        // A refused scenario throws before scenCount moves, though its random numbers have been
        // drawn.
        for (Size a = 0; a < paths.size(); ++a)
            if (!allFinite(paths[a], timegrid_num))
                fail_non_finite(a, scenCount, paths[a]);
        std::vector<boost::shared_array<double>> arrays;
        // With the room reserved, emplace_back need not reallocate while it takes ownership of a
        // new array.
        arrays.reserve(paths.size());
        for (const Array& path : paths.paths) {
            arrays.emplace_back(new double[timegrid_num]);
            std::copy(path.begin(), path.begin() + timegrid_num, arrays.back().get());
        }
        // The count is used before it is raised, so the first scenario after a reset is number 0.
        return ScenarioPath(scenCount++, paths.size(), arrays, timegrid);
    }

    // With models Rate and Equity and a calculation Bond the map is rate 0, equity 1, bond 2. If
    // two names are equal once lower-cased the later index wins, a calculation's over a model's.
    std::map<std::string, Size> EvolverFileCalc::asset_location_map() const {
        std::map<std::string, Size> locations;
        for (Size i = 0; i < model_num; ++i)
            locations[lower(esg_model->processModel(i)->name)] = i;
        for (Size j = 0; j < calcs.size(); ++j)
            locations[lower(calcs[j]->name)] = model_num + j;
        return locations;
    }

    // Case is ignored and the first match in container order is returned, where asset_location_map
    // would give the last. An unknown name raises instead of returning null.
    boost::shared_ptr<ProcessModel> EvolverFileCalc::get_model(const std::string& name) const {
        const std::string key = lower(name);
        for (Size i = 0; i < model_num; ++i)
            if (lower(esg_model->processModel(i)->name) == key)
                return esg_model->processModel(i);
        QL_FAIL("unknown model name - " << name);
    }

    // Searches the calculations alone, so a model's name raises here.
    boost::shared_ptr<AdditionalCalc> EvolverFileCalc::get_addi_calc(const std::string& name) const {
        const std::string key = lower(name);
        for (const auto& calc : calcs)
            if (lower(calc->name) == key)
                return calc;
        QL_FAIL("unknown calc name - " << name);
    }

}
