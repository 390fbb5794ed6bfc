#include <selvarant/evolver/scenarioresultreader.hpp>
#include <selvarant/evolver/cnpy.hpp>
#include <selvarant/evolver/sgio.hpp>
#include <ql/errors.hpp>
#include <ql/time/daycounters/actualactual.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace QuantLib {

    namespace {

        using cnpy::little;
        using cnpy::maxHeaderLine;

        const std::size_t preambleBytes = 11;

        // one open file, read only by positioned reads
        class File {
          public:
            explicit File(const std::string& name) : name_(name), fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC)) {
                if (fd_ < 0)
                    throw std::runtime_error("npz_load: Unable to open file " + name);
            }
            File(const File&) = delete;
            File& operator=(const File&) = delete;
            ~File() { ::close(fd_); }

            std::int64_t size() const {
                struct stat status;
                if (::fstat(fd_, &status) != 0)
                    throw std::runtime_error("npz_load: Unable to open file " + name_);
                return std::int64_t(status.st_size);
            }
            //! bytes read, fewer only at the end of the file
            std::size_t readSome(std::int64_t offset, void* buffer, std::size_t bytes) const {
                auto* p = static_cast<char*>(buffer);
                const ssize_t done = sg_io::transfer_fully(bytes, [&](std::size_t from) {
                    return ::pread(fd_, p + from, bytes - from, off_t(offset) + off_t(from));
                });
                if (done < 0)
                    throw std::runtime_error("npz_load: failed fread");
                return std::size_t(done);
            }
            void read(std::int64_t offset, void* buffer, std::size_t bytes, const char* message) const {
                if (readSome(offset, buffer, bytes) != bytes)
                    throw std::runtime_error(message);
            }
            void readValues(std::int64_t offset, Real* values, std::size_t count) const {
                read(offset, values, count * sizeof(Real), "scenario result file is truncated");
            }

          private:
            std::string name_;
            int fd_;
        };

        // offset of the first value of the ".npy" array starting at offset
        std::int64_t dataStart(const File& file, std::int64_t offset) {
            unsigned char buffer[preambleBytes + maxHeaderLine];
            const std::size_t got = file.readSome(offset, buffer, sizeof(buffer));
            if (got < preambleBytes)
                throw std::runtime_error("parse_npy_header: failed fread");
            const auto* lineFeed = static_cast<const unsigned char*>(
                std::memchr(buffer + preambleBytes - 1, '\n', got - preambleBytes + 1));
            if (!lineFeed)
                throw std::runtime_error("parse_npy_header: failed fread");
            return offset + (lineFeed - buffer) + 1;
        }

        std::string lower(const std::string& text) { return boost::algorithm::to_lower_copy(text); }

        // the value at the node at position, or offset / span of the way to the next one
        Real valueBetween(const File& file, std::int64_t position, Real offset, Real span) {
            Real y[2];
            if (span == 0.0) {
                file.readValues(position, y, 1);
                return y[0];
            }
            file.readValues(position, y, 2);
            return y[0] + (offset * (y[1] - y[0])) / span;
        }

    }

    ScenarioResultReader::ScenarioResultReader(const std::string& filename)
    : info(), timegrid(TimeGridExt(), Date()), file_name(filename), data_position(-1),
      averages_loaded(false) {
        open();
    }

    void ScenarioResultReader::open() {
        averages_loaded = false;
        const File file(file_name);
        const std::int64_t fileSize = file.size();
        bool haveInfo = false, haveGrid = false, haveModels = false;

        std::int64_t offset = 0;
        for (;;) {
            unsigned char header[30];
            file.read(offset, header, 30, "npz_load: failed fread");
            if (header[2] != 0x03 || header[3] != 0x04)
                break;
            std::uint64_t size = little<std::uint32_t>(header + 22);
            const std::uint16_t nameLength = little<std::uint16_t>(header + 26);
            const std::uint16_t extraLength = little<std::uint16_t>(header + 28);
            std::vector<unsigned char> nameAndExtra(std::size_t(nameLength) + extraLength);
            file.read(offset + 30, nameAndExtra.data(), nameAndExtra.size(), "npz_load: failed fread");
            if (nameLength < 4)
                throw std::out_of_range("npz_load: entry name shorter than its .npy suffix");
            const std::string name(nameAndExtra.begin(), nameAndExtra.begin() + nameLength - 4);
            size = cnpy::zip64_size(nameAndExtra.data() + nameLength, extraLength, size, 0);
            const std::int64_t start = offset + 30 + std::int64_t(nameAndExtra.size());
            QL_REQUIRE(size <= std::uint64_t(fileSize) && start + std::int64_t(size) <= fileSize,
                       "result file error. entry " << name << " is truncated");
            const std::int64_t end = start + std::int64_t(size);

            QL_REQUIRE(haveInfo || name == "gen_info" || (name != "timegrid" && name != "models" && name != "data"),
                       "result file error. gen_info must precede " << name);
            const auto records = [&](std::size_t recordSize) {
                const std::int64_t first = dataStart(file, start);
                QL_REQUIRE(first <= end && (end - first) % std::int64_t(recordSize) == 0,
                           "result file error. entry " << name << " is not an array of "
                                                       << recordSize << "-byte records");
                return std::make_pair(first, std::size_t((end - first) / std::int64_t(recordSize)));
            };
            // the records of an entry whose number gen_info gives
            const auto readCounted = [&](auto& items, std::int32_t count, const char* unit) {
                typedef typename std::decay_t<decltype(items)>::value_type Item;
                const auto entry = records(sizeof(Item));
                QL_REQUIRE(entry.second == std::size_t(count),
                           "result file error. " << name << " holds " << entry.second << " " << unit
                                                 << ", gen_info " << count);
                items.resize(entry.second);
                file.read(entry.first, items.data(), items.size() * sizeof(Item), "npz_load: failed fread");
            };

            if (name == "gen_info") {
                const std::int64_t first = dataStart(file, start);
                QL_REQUIRE(end - first == std::int64_t(sizeof(gen_info)), "gen_info is not valid. check version");
                file.read(first, &info, sizeof(info), "npz_load: failed fread");
                QL_REQUIRE(info.asset_num > 0 && info.calc_num >= 0 && info.calc_num <= info.asset_num
                               && info.timegrid_num > 0 && info.simul_num >= 0,
                           "result file error. gen_info holds invalid counts");
                haveInfo = true;
            } else if (name == "timegrid") {
                std::vector<timegrid_item> items;
                readCounted(items, info.timegrid_num, "nodes");
                std::vector<Time> times;
                std::vector<Date> dates;
                for (const timegrid_item& item : items) {
                    QL_REQUIRE(times.empty() ? item.time == 0.0 : item.time > times.back(),
                               "result file error. timegrid times must start at 0 and increase");
                    QL_REQUIRE(dates.empty() || std::int32_t(item.date) >= dates.back().serialNumber(),
                               "result file error. timegrid dates must not decrease");
                    times.push_back(item.time);
                    dates.emplace_back(Date::serial_type(std::int32_t(item.date)));
                }
                TimeGridExt grid(times.begin(), times.end(), dates);
                QL_REQUIRE(grid.size() == times.size(),
                           "result file error. timegrid times must start at 0 and increase");
                timegrid = TimeDateGrid(grid, dates.front());
                haveGrid = true;
            } else if (name == "models") {
                readCounted(model_items, info.asset_num, "assets");
                haveModels = true;
            } else if (name == "data") {
                data_position = dataStart(file, start);
                std::int64_t bytes = sizeof(Real);
                const bool overflow = __builtin_mul_overflow(bytes, std::int64_t(info.simul_num), &bytes)
                                      || __builtin_mul_overflow(bytes, std::int64_t(info.asset_num), &bytes)
                                      || __builtin_mul_overflow(bytes, std::int64_t(info.timegrid_num), &bytes);
                QL_REQUIRE(!overflow && data_position + bytes == end,
                           "result file error. data holds " << (end - data_position) << " bytes, gen_info counts "
                                                            << bytes);
            } else if (name == "average_data" || name == "mm_average_data" || name == "analytic_data") {
                QL_REQUIRE(haveGrid, "result file error. timegrid must precede " << name);
                const auto entry = records(sizeof(Real) * std::size_t(info.timegrid_num));
                std::vector<std::vector<Real>>& rows =
                    name == "average_data" ? averages : name == "mm_average_data" ? mm_averages : analytic_paths;
                rows.assign(entry.second, std::vector<Real>(info.timegrid_num));
                for (std::size_t i = 0; i < rows.size(); ++i)
                    file.readValues(entry.first + std::int64_t(i * info.timegrid_num * sizeof(Real)),
                                    rows[i].data(), rows[i].size());
                if (name == "average_data")
                    averages_loaded = true;
            }
            offset = end;
        }

        if (!haveInfo)
            throw std::runtime_error("npz_load: not a scenario result file - " + file_name);
        QL_REQUIRE(haveGrid, "result file error. timegrid entry missing");
        QL_REQUIRE(haveModels, "result file error. models entry missing");
        QL_REQUIRE(data_position >= 0, "result file error. data entry missing");
    }

    void ScenarioResultReader::requireAverages() const {
        QL_REQUIRE(averages_loaded, "result file error. check libarary version");
    }

    void ScenarioResultReader::requireScenario(Size scenCount) const {
        QL_REQUIRE(scenCount < Size(info.simul_num),
                   "scenario is not exist - scenCount must be smaller than simul_num");
    }

    void ScenarioResultReader::requireAsset(Size assetCount) const {
        QL_REQUIRE(assetCount < Size(info.asset_num),
                   "asset is not exist - assetCount must be smaller than asset_num");
    }

    void ScenarioResultReader::requireNode(Size t_pos) const {
        QL_REQUIRE(t_pos < Size(info.timegrid_num),
                   "t_pos is not exist - t_pos must be smaller than timegrid_num");
    }

    std::int64_t ScenarioResultReader::position(Size s, Size a, Size t) const {
        return data_position
               + std::int64_t(sizeof(Real))
                     * ((std::int64_t(s) * info.asset_num + std::int64_t(a)) * info.timegrid_num
                        + std::int64_t(t));
    }

    Matrix ScenarioResultReader::mean() const {
        return info.model_moment_match != 0 ? _mean(mm_averages, "moment match average data")
                                            : _mean(averages, "average data");
    }

    Matrix ScenarioResultReader::_mean(const std::vector<std::vector<Real>>& rows,
                                       const std::string& label) const {
        QL_REQUIRE(rows.size() == Size(info.asset_num), label << " fail");
        QL_REQUIRE(!rows.empty(), label << " fail");
        requireAverages();
        Matrix result(info.asset_num, info.timegrid_num);
        for (Size i = 0; i < rows.size(); ++i) {
            QL_REQUIRE(rows[i].size() == Size(info.timegrid_num), label << " fail");
            std::copy(rows[i].begin(), rows[i].end(), result.row_begin(i));
        }
        return result;
    }

    std::vector<std::string> ScenarioResultReader::genInfo() const {
        requireAverages();
        std::vector<std::string> rows;
        for (const model_item& item : model_items)
            rows.push_back(std::to_string(item.no) + "," + get_text(item.name) + ","
                           + get_text(item.model_type) + "," + get_text(item.output_type) + ","
                           + get_text(item.source));
        return rows;
    }

    std::vector<std::string> ScenarioResultReader::assetNames() const {
        std::vector<std::string> names;
        for (const model_item& item : model_items)
            names.push_back(get_text(item.name));
        return names;
    }

    std::map<std::string, Size> ScenarioResultReader::location_map() const {
        std::map<std::string, Size> locations;
        for (Size i = 0; i < model_items.size(); ++i)
            locations[lower(get_text(model_items[i].name))] = i;
        return locations;
    }

    int ScenarioResultReader::getAssetCount(const std::string& name) const {
        const std::string key = lower(name);
        for (Size i = 0; i < model_items.size(); ++i)
            if (lower(get_text(model_items[i].name)) == key)
                return int(i);
        return -1;
    }

    std::string ScenarioResultReader::getSourceName(const std::string& name) const {
        const int i = getAssetCount(name);
        return i < 0 ? std::string() : get_text(model_items[i].source);
    }

    std::vector<Real> ScenarioResultReader::path(Size assetCount, Size scenCount) const {
        requireAsset(assetCount);
        requireScenario(scenCount);
        requireAverages();
        std::vector<Real> values(info.timegrid_num);
        File(file_name).readValues(position(scenCount, assetCount, 0), values.data(), values.size());
        return values;
    }

    std::vector<std::vector<Real>> ScenarioResultReader::assetPath(Size assetCount) const {
        requireAsset(assetCount);
        requireAverages();
        const File file(file_name);
        std::vector<std::vector<Real>> paths(info.simul_num, std::vector<Real>(info.timegrid_num));
        for (Size s = 0; s < paths.size(); ++s)
            file.readValues(position(s, assetCount, 0), paths[s].data(), paths[s].size());
        return paths;
    }

    std::vector<Real> ScenarioResultReader::scenarioBlock(Size scenCount) const {
        requireScenario(scenCount);
        requireAverages();
        std::vector<Real> block(Size(info.asset_num) * Size(info.timegrid_num));
        File(file_name).readValues(position(scenCount, 0, 0), block.data(), block.size());
        return block;
    }

    std::vector<Real> ScenarioResultReader::scenarioBlock(Size scenCount, std::fstream& stream) const {
        requireScenario(scenCount);
        requireAverages();
        std::vector<Real> block(Size(info.asset_num) * Size(info.timegrid_num));
        const auto bytes = std::streamsize(block.size() * sizeof(Real));
        stream.seekg(position(scenCount, 0, 0));
        stream.read(reinterpret_cast<char*>(block.data()), bytes);
        if (!stream || stream.gcount() != bytes)
            throw std::runtime_error("scenario result file is truncated");
        return block;
    }

    std::vector<std::vector<Real>> ScenarioResultReader::rows(const std::vector<Real>& block) const {
        std::vector<std::vector<Real>> paths;
        for (auto row = block.begin(); row != block.end(); row += info.timegrid_num)
            paths.emplace_back(row, row + info.timegrid_num);
        return paths;
    }

    std::vector<boost::shared_array<Real>> ScenarioResultReader::arrays(const std::vector<Real>& block) const {
        std::vector<boost::shared_array<Real>> paths;
        for (auto row = block.begin(); row != block.end(); row += info.timegrid_num) {
            paths.emplace_back(new Real[info.timegrid_num]);
            std::copy(row, row + info.timegrid_num, paths.back().get());
        }
        return paths;
    }

    std::vector<std::vector<Real>> ScenarioResultReader::transposed(const std::vector<Real>& block) const {
        const Size assets = info.asset_num, nodes = info.timegrid_num;
        std::vector<std::vector<Real>> result(nodes, std::vector<Real>(assets));
        for (Size t = 0; t < nodes; ++t)
            for (Size a = 0; a < assets; ++a)
                result[t][a] = block[a * nodes + t];
        return result;
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPath(Size scenCount) const {
        return rows(scenarioBlock(scenCount));
    }

    std::vector<boost::shared_array<Real>> ScenarioResultReader::multiPath_ptr(Size scenCount) const {
        return arrays(scenarioBlock(scenCount));
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPath_transpose(Size scenCount) const {
        return transposed(scenarioBlock(scenCount));
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPath(Size scenCount, std::fstream& stream) const {
        return rows(scenarioBlock(scenCount, stream));
    }

    std::vector<boost::shared_array<Real>> ScenarioResultReader::multiPath_ptr(Size scenCount,
                                                                               std::fstream& stream) const {
        return arrays(scenarioBlock(scenCount, stream));
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPath_transpose(Size scenCount,
                                                                             std::fstream& stream) const {
        return transposed(scenarioBlock(scenCount, stream));
    }

    std::vector<Real> ScenarioResultReader::multiPathTPos(Size scenCount, Size t_pos) const {
        requireScenario(scenCount);
        requireNode(t_pos);
        requireAverages();
        return scenarioBetween(scenCount, {t_pos, 0.0, 0.0});
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPathAllTPos(Size t_pos) const {
        requireNode(t_pos);
        requireAverages();
        return allBetween({t_pos, 0.0, 0.0});
    }

    ScenarioResultReader::Between ScenarioResultReader::checkedTime(Time t) const {
        QL_REQUIRE(t >= 0.0, "t must be positive");
        QL_REQUIRE(t <= maxTime(), "t must be smaller than or equal to scenario maxTime(" << maxTime() << ")");
        requireAverages();
        Size i = timegrid.closestIndex(t);
        if (timegrid[i] > t)
            --i;
        if (timegrid[i] == t)
            return {i, 0.0, 0.0};
        return {i, t - timegrid[i], timegrid.dt(i)};
    }

    ScenarioResultReader::Between ScenarioResultReader::checkedDate(const Date& date) const {
        QL_REQUIRE(date >= refDate(), "date must be greater than or equal to refDate");
        QL_REQUIRE(date <= maxDate(),
                   "date must be smaller than or equal to scenario maxDate(" << io::iso_date(maxDate()) << ")");
        requireAverages();
        const std::vector<Date>& dates = timegrid.dates();
        const Size k = Size(std::upper_bound(dates.begin(), dates.end(), date) - dates.begin()) - 1;
        if (dates[k] == date)
            return {k, 0.0, 0.0};
        const ActualActual dayCounter(ActualActual::ISDA);
        const Time t = dayCounter.yearFraction(dates.front(), date);
        const Time below = dayCounter.yearFraction(dates.front(), dates[k]);
        const Time above = dayCounter.yearFraction(dates.front(), dates[k + 1]);
        return {k, t - below, above - below};
    }

    std::vector<Real> ScenarioResultReader::scenarioBetween(Size scenCount, const Between& where) const {
        const File file(file_name);
        std::vector<Real> values(info.asset_num);
        for (Size a = 0; a < values.size(); ++a)
            values[a] = valueBetween(file, position(scenCount, a, where.k), where.offset, where.span);
        return values;
    }

    std::vector<std::vector<Real>> ScenarioResultReader::allBetween(const Between& where) const {
        const File file(file_name);
        std::vector<std::vector<Real>> values(info.asset_num, std::vector<Real>(info.simul_num));
        for (Size a = 0; a < values.size(); ++a)
            for (Size s = 0; s < values[a].size(); ++s)
                values[a][s] = valueBetween(file, position(s, a, where.k), where.offset, where.span);
        return values;
    }

    std::vector<Real> ScenarioResultReader::multiPathTPosInterpolateTime(Size scenCount, Time t) const {
        const Between where = checkedTime(t);
        requireScenario(scenCount);
        return scenarioBetween(scenCount, where);
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPathAllTPosInterpolateTime(Time t) const {
        return allBetween(checkedTime(t));
    }

    std::vector<Real> ScenarioResultReader::multiPathTPosInterpolateDate(Size scenCount, const Date& date) const {
        const Between where = checkedDate(date);
        requireScenario(scenCount);
        return scenarioBetween(scenCount, where);
    }

    std::vector<std::vector<Real>> ScenarioResultReader::multiPathAllTPosInterpolateDate(const Date& date) const {
        return allBetween(checkedDate(date));
    }

}
