#include <selvarant/math/solvers1d/finitebracket.hpp>
#include "../../failure.hpp"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace QuantLib;
using selvarant_test::failure;

namespace {

    const Real nan = std::numeric_limits<Real>::quiet_NaN();

    // rises through its root, and has no value beyond a limit on either side
    struct Cut {
        Real root, lowest, highest;
        Real operator()(Real x) const { return x < lowest || x > highest ? nan : std::tanh(x - root); }
    };

}

TEST(FiniteBracketRoot, WidensThroughFiniteValuesOnly) {
    // doubling from [-10, 10] steps over the finite stretch beyond the root: -70 is short of it, -150 past the cut
    struct Case {
        Cut f;
        Real guess;
    };
    for (const Case& c : {Case{{-120.0, -140.0, 50.0}, 0.05}, Case{{-139.9, -140.0, 50.0}, 0.05},
                          Case{{3e4, -20.0, 3.1e4}, 0.0}, Case{{0.03, -1e300, 1e300}, 0.05},
                          Case{{-1e12, -1.1e12, 0.0}, 0.05}}) {
        Real root = Null<Real>();
        EXPECT_EQ(failure([&] { root = finiteBracketRoot(c.f, 1e-10, c.guess, -10.0, 10.0); }), "no failure")
            << c.f.root;
        EXPECT_NEAR(root, c.f.root, 1e-8 * std::max(1.0, std::fabs(c.f.root))) << c.f.root;
    }
}

TEST(FiniteBracketRoot, FailsWhereNoRootHasFiniteValuesAround) {
    const auto positive = [](Real x) { return 1.0 + std::exp(x); };
    const Cut beyondTheCut{-200.0, -150.0, 10.0};
    EXPECT_NE(failure([&] { finiteBracketRoot(positive, 1e-10, 0.05, -10.0, 10.0); })
                  .find("no root where the function is finite"),
              std::string::npos);
    EXPECT_NE(failure([&] { finiteBracketRoot(beyondTheCut, 1e-10, 0.05, -10.0, 10.0); })
                  .find("no root where the function is finite"),
              std::string::npos);
}

TEST(FiniteBracketRoot, ValuesTheBracketsEndsOnce) {
    // the ends are valued while the bracket is found: Brent starts from those values, not its own
    for (Real root : {0.03, 7.0, -25.0, 1e4}) {
        std::vector<Real> points;
        const auto f = [&](Real x) {
            points.push_back(x);
            return std::tanh(x - root);
        };
        const Real found = finiteBracketRoot(f, 1e-10, 0.05, -10.0, 10.0);
        EXPECT_NEAR(found, root, 1e-8 * std::max(1.0, std::fabs(root)));
        // Brent may value its last point twice; no other point is valued again
        for (Real x : points)
            if (std::fabs(x - root) > 1e-6 * std::max(1.0, std::fabs(root)))
                EXPECT_EQ(std::count(points.begin(), points.end(), x), 1) << root << " " << x;
    }
}
