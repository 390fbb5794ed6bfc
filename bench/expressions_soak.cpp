/* A soak of random expression programs built from the table of forms: each
   through the engine, with and without its proofs checked, exprtk alone and
   the program's meaning, in child processes. Run by bench/expressions_soak.sh;
   arguments: seed, programs, "every" to put in the shapes knownShapes leaves
   out, and a file to write each program's outcome and value to, a line each
   (two builds' files compare line by line). */

#include "../tests/cpp/math/expressions/expressiongenerator.hpp"
#include <fstream>
#include <iostream>

using namespace selvarant_test;

int main(int argc, char** argv) {
    const unsigned seed = argc > 1 ? unsigned(std::stoul(argv[1])) : 1U;
    const std::size_t total = argc > 2 ? std::stoul(argv[2]) : 50000;
    const std::string shapes = argc > 3 ? argv[3] : "";
    std::ofstream values;
    if (argc > 4)
        values.open(argv[4]);
    ExpressionGenerator generate(seed, shapes == "every" ? std::set<KnownShape>() : knownShapes);
    BatchReport report;
    for (std::size_t done = 0; done < total;) {
        std::vector<GeneratedProgram> programs;
        for (; programs.size() < 5000 && done < total; ++done)
            programs.push_back(generate());
        const BatchReport part = runIsolated(programs);
        for (const auto& c : part.counts)
            report.counts[c.first] += c.second;
        for (const auto& c : part.held)
            report.held[c.first] += c.second;
        for (const auto& c : part.heldFaults)
            report.heldFaults[c.first] += c.second;
        report.faults.insert(report.faults.end(), part.faults.begin(), part.faults.end());
        report.referenceCrashes.insert(report.referenceCrashes.end(), part.referenceCrashes.begin(),
                                       part.referenceCrashes.end());
        for (const std::string& v : part.values)
            values << v << "\n";
    }
    const char* const names[] = {"agreed", "refused", "stopped", "refused by exprtk alone", "differ from exprtk",
                                 "crashed", "exprtk alone crashed", "differ from the meaning",
                                 "exprtk alone differs from the meaning", "meaning unknown"};
    std::cout << "seed " << seed << ", " << total << " programs:";
    for (const auto& c : report.counts)
        std::cout << " " << names[c.first] << " " << c.second << ";";
    std::cout << "\n";
    for (const auto& h : report.held)
        std::cout << "SHAPE " << shapeName(h.first) << ": " << h.second << " programs, "
                  << report.heldFaults[h.first] << " faulty\n";
    for (const std::string& f : report.faults)
        std::cout << "FAULT " << f << "\n";
    for (const std::string& c : report.referenceCrashes)
        std::cout << "EXPRTK ALONE " << c << "\n";
    return report.faults.empty() ? 0 : 1;
}
