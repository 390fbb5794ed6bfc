#include <selvarant/math/randomnumbers/latinhsrsg.hpp>
#include <ql/errors.hpp>
#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

namespace QuantLib {

    namespace {

        std::mt19937& shuffleEngine() {
            static std::mt19937 engine;
            return engine;
        }

        std::uint64_t mix(std::uint64_t x) {
            x ^= x >> 30;
            x *= 0xbf58476d1ce4e5b9ULL;
            x ^= x >> 27;
            x *= 0x94d049bb133111ebULL;
            return x ^ (x >> 31);
        }

        /* A bijection of [0, 2^(l+r)) keyed by key: four rounds of a Feistel
           network over a high part of l bits and a low part of r bits, each
           round changing one part by a function of the other. */
        std::uint64_t feistel(std::uint64_t x, std::uint64_t key, unsigned l, unsigned r) {
            const std::uint64_t lowMask = (std::uint64_t(1) << r) - 1;
            const std::uint64_t highMask = (std::uint64_t(1) << l) - 1;
            std::uint64_t high = x >> r, low = x & lowMask;
            for (std::uint64_t round = 0; round < 4; round += 2) {
                high ^= mix(low ^ key ^ (round * 0x9e3779b97f4a7c15ULL)) & highMask;
                low ^= mix(high ^ key ^ ((round + 1) * 0x9e3779b97f4a7c15ULL)) & lowMask;
            }
            return (high << r) | low;
        }

    }

    RsgLatinHsWrapper::RsgLatinHsWrapper(boost::shared_ptr<IRsgWrapper> baseRsg,
                                         long dimension,
                                         RandomTransformType randomTransformType)
    : IRsgWrapper("LatinHS",
                  {baseRsg->sampleNum(), dimension, baseRsg->seed(), baseRsg->skip(),
                   baseRsg->isMomentMatching(), randomTransformType}),
      baseRsg_(std::move(baseRsg)), drawn_(0),
      strata_(std::uint64_t(std::max(sampleNum(), 1L))), highBits_(0), lowBits_(0),
      normal_(randomTransformType == InvNormal) {
        // the transform is the law others trust: it must be the one the numbers have
        QL_REQUIRE(randomTransformType == Uniform || normal_,
                   "Latin hypercube numbers are Uniform or InvNormal, not "
                       << RandomTraitParser::transform_to_string(randomTransformType));
        // a base number is a place inside a stratum of [0, 1)
        const RandomTransformType base = baseRsg_->randomTransformType();
        QL_REQUIRE(base == Uniform || base == External,
                   "the Latin hypercube takes uniform numbers from its base generator, not "
                       << RandomTraitParser::transform_to_string(base) << " ones");
        QL_REQUIRE(baseRsg_->dimension() > 0, "baseRsg dimension must be strict positive");
        QL_REQUIRE(dimension % baseRsg_->dimension() == 0,
                   "dimension is not valid with baseRsg's dimension - multiple by each other");
        QL_REQUIRE(dimension <= maxDimension, "dimension must not exceed " << maxDimension);
        unsigned bits = 0;
        while ((std::uint64_t(1) << bits) < strata_)
            ++bits;
        lowBits_ = bits / 2;
        highBits_ = bits - lowBits_;
        currentSequence_.assign(dimension, 0.0);
        keys_.resize(dimension);
        takeKeys();
    }

    void RsgLatinHsWrapper::takeKeys() {
        for (auto& key : keys_)
            key = (std::uint64_t(shuffleEngine()()) << 32) | shuffleEngine()();
    }

    void RsgLatinHsWrapper::reset() {
        baseRsg_->reset();
        drawn_ = 0;
        takeKeys();
    }

    Size RsgLatinHsWrapper::stratum(Size c, std::uint64_t run, std::uint64_t k) const {
        const std::uint64_t key = run == 0 ? keys_[c] : mix(keys_[c] ^ mix(run));
        // walking the cycle until it is back in [0, strata) keeps the map a bijection
        std::uint64_t x = k;
        do
            x = feistel(x, key, highBits_, lowBits_);
        while (x >= strata_);
        return Size(x);
    }

    const std::vector<Real>& RsgLatinHsWrapper::draw() const {
        const Size n = baseRsg_->dimension(), d = currentSequence_.size();
        const Real strata = Real(strata_), below1 = std::nextafter(1.0, 0.0);
        const std::uint64_t run = drawn_ / strata_, k = drawn_ % strata_;
        for (Size block = 0; block < d; block += n) {
            const std::vector<Real>& u = baseRsg_->next();
            for (Size j = 0; j < n; ++j) {
                // rounding must not reach 1, where the inverse normal is infinite
                const Real x = std::min((Real(stratum(block + j, run, k)) + u[j]) / strata, below1);
                currentSequence_[block + j] = normal_ ? inverse_(x) : x;
            }
        }
        ++drawn_;
        return currentSequence_;
    }

}
