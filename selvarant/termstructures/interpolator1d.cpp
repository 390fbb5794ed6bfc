/*
 * Converts between the curve option kinds and their names. Each table lists the names in the order
 * of its enumerators, so parsing and printing are both a shift between table index and enumerator
 * value. Parsing ignores case, and an unknown name or number fails.
 */
#include <selvarant/termstructures/interpolator1d.hpp>
#include <ql/errors.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <iterator>

namespace QuantLib {

    namespace {

        // The order must follow Interpolator1D::Type without gaps: a name inserted or moved here
        // alone would shift what parse returns and what printing shows for the entries after it.
        const char* const interpolatorNames[] = {
            "BackwardFlat", "ForwardFlat", "Linear", "LogLinear", "CubicNaturalSpline",
            "LogcubicNaturalSpline", "MonotonicCubicNaturalSpline",
            "MonotonicLogCubicNaturalSpline", "KrugerCubic", "KrugerlogCubic",
            "FritschButlandCubic", "FritschButlandlogCubic", "Parabolic", "LogParabolic",
            "MonotonicParabolic", "MonotonicLogParabolic"};

        const char* const extrapolatorNames[] = {"FlatForward", "FlatSpot", "SmithWilson"};

        // position of the upper-cased key among the names, or -1
        template <std::size_t N>
        int find(const char* const (&names)[N], const std::string& key) {
            // Only case is evened out. Spaces and abbreviations are not, so "linear" matches and "
            // linear" does not.
            const std::string upper = boost::algorithm::to_upper_copy(key);
            for (std::size_t i = 0; i < N; ++i)
                if (upper == boost::algorithm::to_upper_copy(std::string(names[i])))
                    return int(i);
            return -1;
        }

        template <std::size_t N>
        std::string available(const char* const (&names)[N]) {
            // Lists the names in lower case for the error message; any of them can be passed back
            // to parse as printed.
            std::string list = "available - ";
            for (std::size_t i = 0; i < N; ++i)
                list += (i == 0 ? "" : ", ") + boost::algorithm::to_lower_copy(std::string(names[i]));
            return list;
        }

    }

    Interpolator1D::Type Interpolator1D::parse(std::string key) {
        const int i = find(interpolatorNames, key);
        QL_REQUIRE(i >= 0, "unknown Interpolator1D type : " << key << "\n"
                                                            << available(interpolatorNames));
        // The enumerators start at 1 and the table at 0: "linear" is found at index 2 and becomes
        // 3, which is Linear.
        return Type(i + BackwardFlat);
    }

    Extrapolator1D::Type Extrapolator1D::parse(std::string key) {
        const int i = find(extrapolatorNames, key);
        QL_REQUIRE(i >= 0, "unknown Extrapolator1D type : " << key << "\n"
                                                            << available(extrapolatorNames));
        return Type(i + FlatForward);
    }

    MarketCurveRate::Type MarketCurveRate::parse(std::string key) {
        const char* const names[] = {"CASH", "SWAP", "BOND"};
        const int i = find(names, key);
        QL_REQUIRE(i >= 0, "unknown type : " << key);
        // These enumerators start at 0, so the index is already the value: "swap" gives 1, which
        // is Swap.
        return Type(i);
    }

    std::ostream& operator<<(std::ostream& out, const Interpolator1D::Type& type) {
        const int i = int(type) - Interpolator1D::BackwardFlat;
        // The type can hold any int, so the index is checked before the table is read: 0 gives -1
        // and 17 gives 16, both refused.
        QL_REQUIRE(i >= 0 && i < int(std::size(interpolatorNames)),
                   "unknown Interpolator1D (" << int(type) << ")");
        return out << interpolatorNames[i];
    }

    std::ostream& operator<<(std::ostream& out, const Extrapolator1D::Type& type) {
        const int i = int(type) - Extrapolator1D::FlatForward;
        // Only 1 to 3 pass, the span of this shorter table.
        QL_REQUIRE(i >= 0 && i < int(std::size(extrapolatorNames)),
                   "unknown Extrapolator1D (" << int(type) << ")");
        return out << extrapolatorNames[i];
    }

}
