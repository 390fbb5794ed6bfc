/* The engine's value of each function at given arguments, for
   bench/expression_functions_accuracy.py, which compares them with a
   high-precision reference. Reads lines "function arity a [b [c]]" (the
   arguments as hexadecimal doubles) and writes each value as a hexadecimal
   double, "stopped" where the evaluation stops ("refused" where the text
   does not compile). In place of a function's
   name, a text without spaces (one that is not a name) is compiled as it
   is, over a, b, c and the vector v = {a}. */

#include <selvarant/math/expressions/exprtkexpression.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace QuantLib;

int main() {
    Real a = 0.0, b = 0.0, c = 0.0;
    ExpressionSymbolTable table;
    table.addVariable("a", a);
    table.addVariable("b", b);
    table.addVariable("c", c);
    std::vector<Real> v(1);
    table.addVector("v", v);
    std::map<std::string, CompiledExpression> compiled;
    std::set<std::string> refused;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string f, x, y, z;
        int arity = 0;
        in >> f >> arity >> x >> y >> z;
        const bool name = std::all_of(f.begin(), f.end(), [](char ch) { return std::isalnum(ch) || ch == '_'; });
        const std::string text = !name ? f : f + (arity == 1 ? "(a)" : arity == 2 ? "(a, b)" : "(a, b, c)");
        auto e = compiled.find(text);
        if (e == compiled.end()) {
            std::string error;
            e = compiled.emplace(text, CompiledExpression()).first;
            if (!e->second.compile(text, table, error)) {
                std::cerr << text << ": " << error << "\n";
                refused.insert(text);
            }
        }
        a = v[0] = std::strtod(x.c_str(), nullptr);
        b = arity > 1 ? std::strtod(y.c_str(), nullptr) : 0.0;
        c = arity > 2 ? std::strtod(z.c_str(), nullptr) : 0.0;
        try {
            if (refused.count(text))
                std::printf("refused\n");
            else
                std::printf("%a\n", e->second.value());
        } catch (const std::exception&) {
            std::printf("stopped\n");
        }
    }
    return 0;
}
