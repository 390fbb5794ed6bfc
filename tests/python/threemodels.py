"""A stored scenario file of Hull-White rates, an equity and an FX rate on a monthly two-year grid,
and its columns as numpy reads them: shared by the payoff tests and the payoff benchmark."""
import numpy as np
import QuantLib as ql
import selvarant as s

NAMES = ["HW", "EQ", "FX"]


def generate(ref, scenarios, path):
    """Writes the file at path; returns its grid."""
    grid = s.core_TimeDateGrid_Equal(ref, 2, 12)
    curve = ql.FlatForward(ref, 0.03, ql.Actual365Fixed(), ql.Continuous)
    models = [s.core_HullWhite1FModel("HW", curve, ql.ConstantParameter(0.1, ql.NoConstraint()),
                                      ql.ConstantParameter(0.01, ql.NoConstraint())),
              s.core_GBMConstModel("EQ", 100.0, 0.03, 0.0, 0.2),
              s.core_GBMConstModel("FX", 1.1, 0.01, 0.02, 0.1)]
    corr = [[1.0, 0.3, 0.1], [0.3, 1.0, 0.2], [0.1, 0.2, 1.0]]
    rsg = s.core_Rsg(scenarios, (len(grid) - 1) * 3, 11, 0, False, "pseudo", "mersennetwister", "invnormal")
    s.core_ScenarioGenerator2(models, [], corr, grid, rsg, path, False, "", "").generate()
    return grid


def columns(path, scenarios, nodes):
    """The file's values as [scenario, model in NAMES order, node]."""
    with np.load(path) as npz:
        return npz["data"].reshape(scenarios, len(NAMES), nodes)
