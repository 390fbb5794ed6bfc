#include <selvarant/math/randomnumbers/latinhsrsg.hpp>
#include <ql/errors.hpp>
#include <algorithm>
#include <numeric>
#include <random>
#include <utility>

namespace QuantLib {

    namespace {

        std::mt19937& shuffleEngine() {
            static std::mt19937 engine;
            return engine;
        }

    }

    RsgLatinHsWrapper::RsgLatinHsWrapper(boost::shared_ptr<IRsgWrapper> baseRsg,
                                         long dimension,
                                         RandomTransformType randomTransformType)
    : IRsgWrapper("LatinHS",
                  {baseRsg->sampleNum(), dimension, baseRsg->seed(), baseRsg->skip(),
                   baseRsg->isMomentMatching(), randomTransformType}),
      baseRsg_(std::move(baseRsg)), normal_(randomTransformType == InvNormal) {
        QL_REQUIRE(baseRsg_->dimension() > 0, "baseRsg dimension must be strict positive");
        QL_REQUIRE(dimension % baseRsg_->dimension() == 0,
                   "dimension is not valid with baseRsg's dimension - multiple by each other");
        QL_REQUIRE(dimension <= maxDimension, "dimension must not exceed " << maxDimension);
        currentSequence_.assign(dimension, 0.0);
        permutation_.resize(dimension);
        std::iota(permutation_.begin(), permutation_.end(), Size(0));
    }

    void RsgLatinHsWrapper::shuffle() const {
        const Size m = permutation_.size();
        for (Size i = 0; i + 1 < m; ++i) {
            const Size j = std::uniform_int_distribution<Size>(0, m - 1 - i)(shuffleEngine());
            if (j != 0)
                std::swap(permutation_[i], permutation_[i + j]);
        }
    }

    const std::vector<Real>& RsgLatinHsWrapper_Type1::next() const {
        shuffle();
        const std::vector<Real>& u = baseRsg_->next();
        for (Size i = 0; i < currentSequence_.size(); ++i)
            currentSequence_[i] = stratified(permutation_[i], u[i]);
        return currentSequence_;
    }

    RsgLatinHsWrapper_Type2::RsgLatinHsWrapper_Type2(boost::shared_ptr<IRsgWrapper> baseRsg,
                                                     long dimension,
                                                     RandomTransformType randomTransformType)
    : RsgLatinHsWrapper(std::move(baseRsg), dimension, randomTransformType),
      taken_(dimension, 0) {}

    const std::vector<Real>& RsgLatinHsWrapper_Type2::next() const {
        const Size n = baseRsg_->dimension(), d = currentSequence_.size();
        std::fill(taken_.begin(), taken_.end(), 0);
        for (Size block = 0; block < d; block += n) {
            const std::vector<Real>& u = baseRsg_->next();
            shuffle();
            Size j = 0;
            for (Size i = 0; j < n; ++i) {
                const Size stratum = permutation_[i];
                if (taken_[stratum])
                    continue;
                taken_[stratum] = 1;
                currentSequence_[block + j] = stratified(stratum, u[j]);
                ++j;
            }
        }
        return currentSequence_;
    }

}
