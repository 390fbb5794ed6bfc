/*
 * Compiles a math expression against a scenario file and evaluates it on a path or from history.
 * _setLocation comes first: it finds the names in the text, gives local entries, globals and
 * scenario items their symbols, and passes the location on to the nested payoffs and conditions.
 * Evaluation then writes current values into the slots the compiled text reads by address, so
 * those slots must not move between compile and evaluation. The free functions at the top serve
 * the name search and the error messages.
 */
#include <selvarant/instruments/items/mathexpressions.hpp>
#include <selvarant/instruments/items/locationhelper.hpp>
#include <selvarant/indexes/indexmc.hpp>
#include <selvarant/math/expressions/expressionforms.hpp>
#include <boost/algorithm/string/case_conv.hpp>
#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace QuantLib {

    namespace {

        bool contains(const std::vector<std::string>& names, const std::string& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        }

        std::string joined(const std::vector<std::string>& names) {
            std::string result;
            for (Size i = 0; i < names.size(); ++i)
                result += (i == 0 ? "" : ",") + names[i];
            return result;
        }

    }

    std::vector<std::string> get_variables_in_expr(const std::string& expr,
                                                   const std::map<std::string, Size>& vectors) {
        const ExpressionNames found = expressionNames(expr, vectors);
        // An error is fatal here only together with a trial value of exactly zero. A text whose
        // value at zero is NaN or infinite, as a division by a variable may give, passes on its
        // names, and compile reports any real syntax error later.
        QL_REQUIRE(!(found.valueAtZero == 0.0 && found.error != "No Error"), expr << " -> " << found.error);
        return found.names;
    }

    std::string items_read_as_words(const std::string& expr, const LocationHelper& location) {
        std::set<std::string> words;
        for (std::size_t i = 0; i < expr.size();) {
            std::size_t j = i;
            while (j < expr.size() && (std::isalnum((unsigned char)expr[j]) || expr[j] == '_'))
                ++j;
            // A run starting with a digit is skipped whole: "max(EQ_1,2x)" yields max and eq_1,
            // but neither 2x nor x.
            if (j > i && !std::isdigit((unsigned char)expr[i]))
                words.insert(boost::algorithm::to_lower_copy(expr.substr(i, j - i)));
            // On a character outside a word j equals i, so the step of one keeps the loop moving;
            // after a word it resumes at the word's end.
            i = std::max(j, i + 1);
        }
        std::ostringstream note;
        for (const auto& item : location.location_map) {
            const std::string clash = nameClash(item.first);
            if (!clash.empty() && words.count(item.first) != 0)
                note << " (the scenario item '" << item.first << "' has the name of " << clash
                     << ", which the text reads instead)";
        }
        return note.str();
    }

    MathExpressionMC::MathExpressionMC(std::string expr, const MathExpressionLocalDictionary& dictionary)
    : expr_(std::move(expr)), dictionary_(dictionary), dictionaryVersion_(dictionary.version()) {
        // Entries are checked at construction, before any file is known, because a name the
        // expression language already uses would hide the entry.
        for (const auto& entry : dictionary_.data()) {
            const std::string clash = nameClash(entry.first);
            QL_REQUIRE(clash.empty(), "math expression dictionary entry '" << entry.first << "' has the name of "
                                                                           << clash << ": rename it");
        }
    }

    void dictionary_vectors(const VariableDictionary::Map& entries, std::map<std::string, Size>& vectors) {
        for (const auto& entry : entries)
            if (entry.second.first == VariableDictionary::Array1D) {
                const Size n = boost::any_cast<const std::vector<Real>&>(entry.second.second).size();
                // Empty arrays are left out, matching bindLocal, which gives them no symbol. An
                // array of three elements is recorded with length 3.
                if (n > 0)
                    vectors[entry.first] = n;
            }
    }

    void MathExpressionMC::_setLocation(const LocationHelper& location) const {
        // This has to precede the binding, which may skip the compile and would then go on using
        // slots filled from the old entries.
        dictionary_.requireVersion(dictionaryVersion_, expr_);
        binding_.bind(location, [this, &location] { compile(location); });
        items_.publishOn(location);
        // the local payoffs and conditions read the file themselves
        for (const auto& p : payoffs_)
            p.item->setLocation(location);
        for (const auto& c : conditions_)
            c.item->setLocation(location);
    }

    void MathExpressionMC::compile(const LocationHelper& location) const {
        // Symbols, slots and compiled text are dropped together, so nothing bound for an earlier
        // file is carried into this one.
        symbols_ = ExpressionSymbolTable();
        items_ = ScenarioItemSlots();
        compiled_ = CompiledExpression();
        const VariableDictionary::Map& locals = dictionary_.data();
        const VariableDictionary::Map& globals = location.global_dictionary->data();
        // the parse that finds the names must know which are vectors, to read their elements
        std::map<std::string, Size> vectors;
        dictionary_vectors(locals, vectors);
        dictionary_vectors(globals, vectors);
        const std::vector<std::string> names = get_variables_in_expr(expr_, vectors);

        // Every local entry is checked, even one the text does not name, so a clash with a global
        // or a scenario item is refused either way.
        for (const auto& entry : locals) {
            const std::string& key = entry.first;
            QL_REQUIRE(globals.count(key) == 0, "variable is duplicated in GlobalVariableDictionary - " << key);
            QL_REQUIRE(location.location_map.count(key) == 0, "variable is duplicated in Scenario Items - " << key);
        }
        for (const std::string& name : names)
            QL_REQUIRE(locals.count(name) != 0 || globals.count(name) != 0 || location.location_map.count(name) != 0,
                       "unknown variable - " << name);

        // the slots are bound by address: reserve before appending
        arrays_.clear();
        payoffs_.clear();
        conditions_.clear();
        // The number of locals bounds each list: with five entries no vector receives more than
        // five elements, so push_back never reallocates and the addresses given to the symbols
        // stay valid.
        arrays_.reserve(locals.size());
        payoffs_.reserve(locals.size());
        conditions_.reserve(locals.size());
        for (const auto& entry : locals)
            if (contains(names, entry.first))
                bindLocal(entry.first, entry);

        globals_ = location.global_dictionary;
        globals_->regist_variables_to(symbols_, names);
        // Taken after the globals are registered; valueAt compares it to refuse evaluation once
        // the stores have been laid out differently.
        layout_ = globals_->layout();

        items_.bind(location, symbols_, [&names](const std::string& name) { return contains(names, name); });

        std::string error;
        QL_REQUIRE(compiled_.compile(expr_, symbols_, error),
                   expr_ << " -> " << error << " , variables : [" << joined(symbols_.variableNames()) << "]"
                         << items_read_as_words(expr_, location));
    }

    void MathExpressionMC::bindLocal(const std::string& key, const VariableDictionary::Map::value_type& entry) const {
        switch (entry.second.first) {
          case VariableDictionary::Value:
            // The number is fixed for the life of this binding, so it goes in as a constant and
            // needs no slot to refresh.
            symbols_.addConstant(key, dictionary_.get<Real>(key));
            break;
          case VariableDictionary::Array1D:
            arrays_.push_back(dictionary_.get<std::vector<Real>>(key));
            // The copy in arrays_ is what gets bound, so it has to stay in place as long as the
            // compiled text is used.
            if (!arrays_.back().empty())
                symbols_.addVector(key, arrays_.back());
            break;
          case VariableDictionary::Payoff:
            bindItem(payoffs_, key);
            break;
          case VariableDictionary::Condition:
            bindItem(conditions_, key);
            break;
          default:
            QL_FAIL("unknown variable Item type in MathExpressionDictionary - " << key << " : "
                                                                                << int(entry.second.first));
        }
    }

    template <class Item>
    void MathExpressionMC::bindItem(std::vector<Entry<Item>>& entries, const std::string& key) const {
        // The 0.0 is a placeholder that valueAt overwrites before the text is evaluated.
        entries.push_back({dictionary_.get<boost::shared_ptr<Item>>(key), 0.0});
        if (!symbols_.hasVariable(key))
            symbols_.addVariable(key, entries.back().value);
    }

    // Covers all payoffs and conditions of the dictionary, named in the text or not, and works
    // before binding. The raw pointers are owned by the dictionary's shared pointers, and an entry
    // stored empty comes back as null.
    std::vector<const Nested*> MathExpressionMC::localItems() const {
        std::vector<const Nested*> items;
        for (const auto& entry : dictionary_.data())
            if (entry.second.first == VariableDictionary::Payoff)
                items.push_back(dictionary_.get<boost::shared_ptr<PayoffMC>>(entry.first).get());
            else if (entry.second.first == VariableDictionary::Condition)
                items.push_back(dictionary_.get<boost::shared_ptr<ConditionMC>>(entry.first).get());
        return items;
    }

    void ScenarioItemSlots::refresh(const Date& date) {
        // values_ and indexes_ run in parallel, slot k holding the fixing of index k.
        for (Size k = 0; k < indexes_.size(); ++k)
            values_[k] = indexes_[k]->calc_payoff(date);
    }

    bool ScenarioItemSlots::inHistory(const Date& date) const {
        // True when the text names no scenario item, as there is then no fixing to miss.
        return std::all_of(indexes_.begin(), indexes_.end(), [&](const auto& i) { return i->inHistory(date); });
    }

    bool MathExpressionMC::historyHolds(const Date& date) const {
        const auto holds = [&date](const auto& entry) { return entry.item->inHistory(date); };
        // Unbound, the lists are empty and would pass trivially, so the compiled test comes first.
        // Afterwards just the locals the text names are asked, since compile binds no others.
        return binding_.compiled() && items_.inHistory(date) && std::all_of(payoffs_.begin(), payoffs_.end(), holds)
               && std::all_of(conditions_.begin(), conditions_.end(), holds);
    }

    Real MathExpressionMC::evaluate(const Date& date) const {
        QL_REQUIRE(binding_.compiled(), expr_ << " is read from history on " << io::iso_date(date)
                                              << " before it is bound to a scenario file, which names its items");
        return valueAt(date);
    }

    Real MathExpressionMC::evaluate(const ScenarioPath& path) const { return valueAt(path); }

    // One body serves both evaluate overloads; Position is a Date for history or a ScenarioPath,
    // and the overloads of calc_payoff, check and refresh pick the source.
    template <class Position>
    Real MathExpressionMC::valueAt(const Position& at) const {
        if (globals_)
            globals_->requireLayout(layout_, expr_);
        for (auto& p : payoffs_)
            p.value = p.item->calc_payoff(at);
        // Conditions enter the arithmetic as 1 or 0: with a payoff p of 25 and a condition c that
        // holds, "p - 10*c" gives 15, and 25 when it does not.
        for (auto& c : conditions_)
            c.value = c.item->check(at) ? 1.0 : 0.0;
        items_.refresh(at);
        // Has to come last, as the text reads whatever the slots hold at this moment.
        return compiled_.value();
    }

}
