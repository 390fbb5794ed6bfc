/* exprtk alone over the engine's numbers, for tests that compare the two:
   exprtk's parser reads some numbers otherwise than the nearest double
   (0.9999999999999999 as 1), which the engine reads as strtod does. Each
   such number of a text becomes the name of a constant holding the nearest
   double, which exprtk folds as it folds a number. */

#ifndef selvarant_tests_nearest_numbers_hpp
#define selvarant_tests_nearest_numbers_hpp

#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace selvarant_test {

    class NearestNumbers {
      public:
        //! binds a constant for each of the numbers, as written, in table
        NearestNumbers(QuantLib::ExpressionSymbolTable& table, std::vector<std::string> numbers)
        : numbers_(std::move(numbers)) {
            for (std::size_t k = 0; k < numbers_.size(); ++k)
                table.addConstant(name(k), std::strtod(numbers_[k].c_str(), nullptr));
        }
        //! the text with each of the numbers replaced by its constant
        std::string operator()(std::string text) const {
            for (std::size_t k = 0; k < numbers_.size(); ++k)
                for (std::size_t at = text.find(numbers_[k]); at != std::string::npos;
                     at = text.find(numbers_[k], at))
                    text.replace(at, numbers_[k].size(), name(k));
            return text;
        }

      private:
        static std::string name(std::size_t k) { return "nearest" + std::to_string(k) + "_"; }
        std::vector<std::string> numbers_;
    };

}

#endif
