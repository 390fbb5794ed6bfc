/*
 What a two-factor model adds to its base, an equity or a short-rate one:
 the second factor's numbers beside the first's, and a private generator
 seeded by the generator's seed and the model's slot.
*/

#ifndef selvarant_twofactorprocessmodel_hpp
#define selvarant_twofactorprocessmodel_hpp

#include <selvarant/processes/processmodel.hpp>

namespace QuantLib {

    template <class Base>
    class TwoFactorProcessModel : public Base {
      public:
        TwoFactorProcessModel(const std::string& name, const std::string& model_type)
        : Base(name, model_type), internal_rsg(PseudoRandom::make_sequence_generator(1, 0)) {}

        Size factors() const override { return 2; }
        //! also zeroes the second factor's numbers
        void set_array(const TimeGridExt& grid) override {
            Base::set_array(grid);
            factor2_rnd_arr = Array(grid.size(), 0.0);
        }
        //! rebuilds the private generator; no evolution draws from it
        void set_model_internal_random(const TimeGridExt& grid, Size seed) override {
            internal_rsg = this->internal_generator(grid, seed);
        }
        std::vector<Array*> used_numbers() const override { return {&this->rnd_arr, &factor2_rnd_arr}; }

        PseudoRandom::rsg_type internal_rsg;
        //! entry i+1: the second factor's number of step i
        mutable Array factor2_rnd_arr;
    };

}

#endif
