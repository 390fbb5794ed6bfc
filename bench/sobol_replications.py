"""What a Sobol generator's seed changes, and replications of a Sobol run from its skip blocks.

First, per Sobol subType: the first dimension whose draws change with the seed (seeds 1 and 2, 16 sequences
of 21,200 dimensions). Below it QuantLib's tabulated direction integers fix the draws, so the seed changes
nothing there.

Then a 40-dimension job (GBM at 100, r 3%, vol 20%, 40 quarterly steps, a 10-year at-the-money call on the
file's last node against Black's formula): ten runs of 1,024 joekuod7 scenarios at seeds 1 to 10, and ten
runs from consecutive skip blocks (skip = k x 1,024). Each set gives the mean of its ten estimates and the
standard error of that mean from their spread; repeated over 20 sets of blocks (blocks 10 j to 10 j + 9), the
distances from Black's price in standard errors, which independent replications would spread as a t law of 9
degrees of freedom (its 95% range within 2.26).

Run by hand: PYTHONPATH=build/python /usr/bin/python3 bench/sobol_replications.py"""

import math
import os
import tempfile

import numpy as np
import QuantLib as ql
import selvarant as s

TODAY = ql.Date(15, ql.January, 2024)
SUBTYPES = ["unit", "jaeckel", "sobollevitan", "sobollevitanlemieux", "joekuod5", "joekuod6", "joekuod7", "kuo",
            "kuo2", "kuo3"]
BLOCK = 1024


def first_seeded_dimension(subtype, dimension=21200, count=16):
    draws = []
    for seed in (1, 2):
        rsg = s.core_Rsg(count, dimension, seed, 0, False, "sobol", subtype, "invnormal")
        draws.append(np.array([rsg.nextSequence() for _ in range(count)]))
    changed = np.where(np.any(draws[0] != draws[1], axis=0))[0]
    return changed[0] + 1 if len(changed) else None


def call_estimate(grid, seed, skip):
    model = s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2)
    rsg = s.core_Rsg(BLOCK, len(grid) - 1, seed, skip, False, "sobol", "joekuod7", "invnormal")
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "r.npz")
        s.core_ScenarioGenerator2([model], [], [[1.0]], grid, rsg, path, False, "", "").generate()
        with np.load(path) as npz:
            last = npz["data"][:, 0, -1]
    return math.exp(-0.03 * grid[len(grid) - 1]) * np.maximum(last - 100.0, 0.0).mean()


def black_call(years):
    forward = 100.0 * math.exp(0.03 * years)
    return ql.blackFormula(ql.Option.Call, 100.0, forward, 0.2 * math.sqrt(years), math.exp(-0.03 * years))


def summary(estimates, exact):
    mean, se = np.mean(estimates), np.std(estimates, ddof=1) / math.sqrt(len(estimates))
    return mean, se, (mean - exact) / se if se > 0 else float("nan")


def main():
    for subtype in SUBTYPES:
        print("%-20s first dimension the seed changes: %s" % (subtype, first_seeded_dimension(subtype)))
    grid = s.core_TimeDateGrid_Equal(TODAY, 10, 4)
    exact = black_call(grid[len(grid) - 1])
    seeded = [call_estimate(grid, seed, 0) for seed in range(1, 11)]
    print("seeds 1 to 10: mean %.6f, standard error %.6f, Black %.6f" % (summary(seeded, exact)[:2] + (exact,)))
    distances = []
    for j in range(20):
        blocks = [call_estimate(grid, 42, (10 * j + k) * BLOCK) for k in range(10)]
        mean, se, z = summary(blocks, exact)
        distances.append(z)
        print("blocks %3d to %3d: mean %.6f, standard error %.6f, %+.2f standard errors from Black"
              % (10 * j, 10 * j + 9, mean, se, z))
    distances = np.array(distances)
    print("distances: within 2.26 in %d of 20, mean square %.2f (a t law of 9 degrees: 1.29)"
          % (np.sum(np.abs(distances) <= 2.26), np.mean(distances ** 2)))


if __name__ == "__main__":
    main()
