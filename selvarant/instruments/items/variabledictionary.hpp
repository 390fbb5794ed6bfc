/*
 Named values for math expressions: case-insensitive maps from a name to
 a boxed value with its type code. The global dictionary can lay its
 numbers and arrays out in stable stores that compiled expressions read
 by address.
*/

#ifndef selvarant_variabledictionary_hpp
#define selvarant_variabledictionary_hpp

#include <ql/errors.hpp>
#include <ql/types.hpp>
#include <boost/any.hpp>
#include <boost/make_shared.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace QuantLib {

    class ExpressionSymbolTable;

    class VariableDictionary {
      public:
        enum ValueType { Value = 0, Array1D = 1, Array2D = 2, Boolean = 3, String = 4, Payoff = 5, Condition = 6 };
        typedef std::map<std::string, std::pair<ValueType, boost::any>> Map;

        void add(const std::string& name, bool value);
        void add(const std::string& name, Real value);
        void add(const std::string& name, std::vector<Real> values);
        void add(const std::string& name, std::vector<std::vector<Real>> values);

        bool get_boolean(const std::string& name) const;
        Real get_value(const std::string& name) const;
        std::vector<Real> get_arr(const std::string& name) const;
        std::vector<std::vector<Real>> get_arr2d(const std::string& name) const;

        //! the value under an already lower-cased key
        template <class T>
        T get(const std::string& key) const;

        void remove(const std::string& name);
        void clear() {
            data_.clear();
            ++*version_;
        }
        const Map& data() const { return data_; }
        //! counts the changes of the entries, of this dictionary and of every copy of it
        Size version() const { return *version_; }
        //! ascending byte-wise
        std::vector<std::string> keys() const;

      protected:
        void put(const std::string& name, ValueType type, boost::any value);
        static std::string key(const std::string& name);

      private:
        Map data_;
        // shared by copies: one taken by an expression sees the original change
        boost::shared_ptr<Size> version_ = boost::make_shared<Size>(0);
    };

    class SettingVariableDictionary : public VariableDictionary {
      public:
        using VariableDictionary::add;
        void add(const std::string& name, const std::string& text);
        std::string get_string(const std::string& name) const;
    };

    //! numbers and arrays shared by every expression bound to a file
    class MathExpressionGlobalDictionary : public VariableDictionary {
      public:
        /*! rebuilds the stores from the entries; an expression bound to the
            stores before refuses to be evaluated until it is bound again */
        void make_location_map();
        static bool check_is_built_in_variable(const std::string& name);
        /*! binds by address the used entries, on stores laid out anew where
            the entries changed since the last layout */
        void regist_variables_to(ExpressionSymbolTable& symbols, const std::vector<std::string>& names);
        //! counts the layouts of the stores
        Size layout() const { return layout_; }
        /*! refuses an expression bound to the stores of an earlier layout,
            naming it: "payoff_ * g, bound to the global entries ..." */
        void requireLayout(Size bound, const std::string& expression) const {
            QL_REQUIRE(bound == layout_, expression << " was bound to the global entries before they were laid out "
                                                       "again: bind it again to read them as they stand");
        }
        Real& get_value_ref(const std::string& name);
        std::vector<Real>& get_arr_ref(const std::string& name);

      private:
        std::map<std::string, Size> value_slots_;
        std::map<std::string, Size> array_slots_;
        std::vector<Real> values_;
        std::vector<std::vector<Real>> arrays_;
        Size layout_ = 0, laidOutAt_ = 0;
    };

    template <class T>
    T VariableDictionary::get(const std::string& key) const {
        const auto it = data_.find(key);
        QL_REQUIRE(it != data_.end(), key << " not provided");
        return boost::any_cast<T>(it->second.second);
    }

}

#endif
