/*
 Math expressions over scenario items and dictionary entries, and the
 payoff and condition written as one.

 A binding compiles the text against one result file, unless the last
 was against a file of the same items (CompiledBinding): local numbers
 become constants, local arrays vectors, and local payoffs and
 conditions, global entries and the scenario items the text uses become
 variables bound by address. Evaluation refreshes those slots from the
 path and runs the compiled expression; it allocates nothing.
*/

#ifndef selvarant_mathexpressions_hpp
#define selvarant_mathexpressions_hpp

#include <selvarant/instruments/items/commons.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/instruments/items/mathexpressionlocaldictionary.hpp>
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <exception>

namespace QuantLib {

    /*! the names a text uses, given the names that are vectors and their
        sizes; fails when the text, every name at 0, is 0 with a diagnostic */
    std::vector<std::string> get_variables_in_expr(const std::string& expr,
                                                   const std::map<std::string, Size>& vectors = {});

    /*! a refusal's note naming the file's items whose names are a function's or
        a reserved word's and which the text writes: exprtk reads the word there */
    std::string items_read_as_words(const std::string& expr, const LocationHelper& location);

    //! adds a dictionary's vectors with their sizes to vectors (empty ones are bound to no name)
    void dictionary_vectors(const VariableDictionary::Map& entries, std::map<std::string, Size>& vectors);

    /*! the scenario items an expression reads: bound by address to its
        variables, refreshed from the path's current values */
    class ScenarioItemSlots {
      public:
        //! the items the text uses (uses(name) holds), unless the name is already a variable
        template <class Uses>
        void bind(const LocationHelper& location, ExpressionSymbolTable& symbols, Uses uses);
        //! the largest bound column is within a path of so many items
        bool fits(Size assetNum) const { return columns_.empty() || maxColumn_ < assetNum; }
        void refresh(const ScenarioPath& path) {
            if (!columns_.empty())
                path.requireObservable();
            for (Size k = 0; k < columns_.size(); ++k)
                values_[k] = path.current(columns_[k]);
        }
        //! each item's fixing at the date, from the history of the index of its name
        void refresh(const Date& date);
        //! the history's reads take the location's calendar, at every binding, a kept compilation's too
        void publishOn(const LocationHelper& location) {
            for (const auto& i : indexes_)
                i->setLocation(location);
        }
        //! the history holds every item's fixing on the date
        bool inHistory(const Date& date) const;

      private:
        //! the index of each item's name, as history reads it
        std::vector<boost::shared_ptr<IndexMC>> indexes_;
        std::vector<Size> columns_;
        std::vector<Real> values_;
        Size maxColumn_ = 0;
    };

    template <class Uses>
    void ScenarioItemSlots::bind(const LocationHelper& location, ExpressionSymbolTable& symbols, Uses uses) {
        indexes_.clear();
        columns_.clear();
        values_.clear();
        maxColumn_ = 0;
        // reserved before any address is taken: the slots stay in place
        values_.reserve(location.location_map.size());
        for (const auto& item : location.location_map)
            if (uses(item.first)) {
                indexes_.push_back(boost::make_shared<IndexMC>(boost::algorithm::to_upper_copy(item.first)));
                columns_.push_back(item.second);
                maxColumn_ = std::max<Size>(maxColumn_, item.second);
                values_.push_back(0.0);
                if (!symbols.hasVariable(item.first))
                    symbols.addVariable(item.first, values_.back());
            }
    }

    /*! What became of the last compilation of a text against a file's items:
        the expression, or the refusal, which a file of the same items, with no
        global entries then or now, is given again as it was raised, without
        compiling (a refused text may take a tenth of a second to fail).
        Global entries are bound by address to stores laid out anew: a text
        bound with them is compiled at every binding.
    */
    class CompiledBinding {
      public:
        /*! compile() the text against location's items, unless the last
            compilation was against the same ones */
        template <class Compile>
        void bind(const LocationHelper& location, Compile compile);

      private:
        bool kept(const LocationHelper& location) const {
            return done_ && !globals_ && location.location_map == columns_ &&
                   location.global_dictionary->data().empty();
        }
      public:
        //! a compilation succeeded: the text can be evaluated
        bool compiled() const { return done_ && !refusal_; }

      private:
        bool done_ = false, globals_ = false;
        std::map<std::string, Size> columns_;
        std::exception_ptr refusal_;
    };

    template <class Compile>
    void CompiledBinding::bind(const LocationHelper& location, Compile compile) {
        if (kept(location)) {
            if (refusal_)
                std::rethrow_exception(refusal_);
            return;
        }
        done_ = false;
        refusal_ = nullptr;
        columns_ = location.location_map;
        globals_ = !location.global_dictionary->data().empty();
        try {
            compile();
        } catch (const Error&) {
            // the text's refusal; an interruption or a failed allocation is not kept
            refusal_ = std::current_exception();
            done_ = true;
            throw;
        }
        done_ = true;
    }

    class MathExpressionMC {
      public:
        //! refuses an entry named as a function or reserved word, which a text cannot read
        MathExpressionMC(std::string expr, const MathExpressionLocalDictionary& dictionary);

        /*! binds and compiles the text for one result file; a file with the
            same columns as the last one, and no global entries on either,
            keeps the compiled expression, or its refusal, and only rebinds
            the local items. Refuses, naming the text, where its local
            dictionary changed since the expression was built. */
        void _setLocation(const LocationHelper& location) const;
        const std::string& expression() const { return expr_; }

      protected:
        //! the value at the path's current position; all local items are evaluated
        Real evaluate(const ScenarioPath& path) const;
        /*! the value from history at the date: the scenario items the text
            reads are the fixings of the indexes of their names, the local
            items their history; refused before the text is bound to a file,
            which names the items */
        Real evaluate(const Date& date) const;
        //! the payoffs and conditions of the dictionary, which every evaluation evaluates
        std::vector<const Nested*> localItems() const;
        /*! bound, the history holds the fixing of every scenario item the
            text reads and every local item's read on the date */
        bool historyHolds(const Date& date) const;

      private:
        template <class Item>
        struct Entry {
            boost::shared_ptr<Item> item;
            Real value;
        };
        void bindLocal(const std::string& key, const VariableDictionary::Map::value_type& entry) const;
        //! a local payoff or condition, read into its slot at every evaluation
        template <class Item>
        void bindItem(std::vector<Entry<Item>>& entries, const std::string& key) const;
        void compile(const LocationHelper& location) const;
        //! the local items and the scenario items read at a path's position or from history, then the text
        template <class Position>
        Real valueAt(const Position& at) const;

        std::string expr_;
        MathExpressionLocalDictionary dictionary_;
        // the entries are those of the dictionary when the expression was built
        Size dictionaryVersion_;
        mutable ExpressionSymbolTable symbols_;
        mutable CompiledExpression compiled_;
        mutable ScenarioItemSlots items_;
        mutable std::vector<std::vector<Real>> arrays_;
        mutable std::vector<Entry<PayoffMC>> payoffs_;
        mutable std::vector<Entry<ConditionMC>> conditions_;
        // kept alive: the compiled expression reads its stores by address
        mutable boost::shared_ptr<MathExpressionGlobalDictionary> globals_;
        mutable Size layout_ = 0;
        mutable CompiledBinding binding_;
    };

    //! the expression's value on the path, or from history at a date
    class MathExpressionPayoffMC : public PayoffMC, public MathExpressionMC {
      public:
        MathExpressionPayoffMC(std::string expr, const MathExpressionLocalDictionary& dictionary)
        : MathExpressionMC(std::move(expr), dictionary) {
            nestOverEach(localItems());
        }
        void setLocation(const LocationHelper& location) const override { _setLocation(location); }
        bool inHistory(const Date& date) const override { return historyHolds(date); }
        std::vector<std::string> index_names() const override { return {}; }
        std::vector<std::string> model_names() const override { return index_names(); }
        std::string name() const override { return "MathExpressionPayoffMC(" + expression() + ")"; }
        Real calc_payoff(const ScenarioPath& path) const override { return store(evaluate(path)); }
        Real calc_payoff(const Date& date) const override { return store(evaluate(date)); }
    };

    //! holds where the expression is not exactly 0 (NaN holds), on the path or from history at a date
    class MathExpressionConditionMC : public ConditionMC, public MathExpressionMC {
      public:
        MathExpressionConditionMC(std::string expr, const MathExpressionLocalDictionary& dictionary)
        : MathExpressionMC(std::move(expr), dictionary) {
            nestOverEach(localItems());
        }
        void setLocation(const LocationHelper& location) const override { _setLocation(location); }
        bool inHistory(const Date& date) const override { return historyHolds(date); }
        std::vector<std::string> index_names() const override { return {}; }
        std::vector<std::string> model_names() const override { return index_names(); }
        std::string name() const override { return "MathExpressionConditionMC(" + expression() + ")"; }
        bool check(const ScenarioPath& path) const override { return store(evaluate(path) != 0.0); }
        bool check(const Date& date) const override { return store(evaluate(date) != 0.0); }
    };

}

#endif
