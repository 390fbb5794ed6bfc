"""Sequence arguments and the module's vector classes under hostile use, each run in a child process."""
import pytest
import selvarant as s

from isolated import outcomes

SETUP = """
class Longer(list):
    def __len__(self):
        return list.__len__(self) + 1

class Failing:
    def __len__(self):
        return 2
    def __getitem__(self, i):
        raise KeyError(i)

def deleted_model():
    m = s.core_GBMConstModel("EQ", 1.0, 0.0, 0.0, 0.2)
    _selvarant.delete_core_GBMConstModel(m)
    return m

ref = ql.Date(15, 1, 2021)
grid = s.core_TimeDateGrid_Equal(ref, 1, 4)
gbm = s.core_GBMConstModel("EQ", 1.0, 0.0, 0.0, 0.2)
swe = s.SmithWilsonExtrapolation(0.1, 0.04)
"""

# each sequence argument: a 0-d array, a list lying about its length, a sequence whose items
# cannot be read, a deleted proxy among the items, a str where numbers belong
BAD_ITEMS = ["np.array(1.0)", "Failing()", "[deleted_model()]", "[1.0, 'a']", "[[1.0], 2.0]"]

ENTRY_POINTS = [
    ("s.PiecewiseConstantParameter2({})", "PiecewiseConstantParameter2"),
    ("s.core_TimeDateGrid_Times(ref, {})", "new_core_TimeDateGrid_Times"),
    ("s.core_ZeroYieldCurveExt(ref, ['1Y', '2Y'], {}, 3, 1, ql.NullCalendar(), ql.Actual365Fixed(),"
     " ql.Following, ql.Continuous)", "new_core_ZeroYieldCurveExt"),
    ("s.core_ZeroYieldCurveExt(ref, {}, [0.01, 0.02], 3, 1, ql.NullCalendar(), ql.Actual365Fixed(),"
     " ql.Following, ql.Continuous)", "new_core_ZeroYieldCurveExt"),
    ("s.core_BootstapSwapCurveCCP(ref, ['1Y'], {}, [0.01], 3, swe, 'KRW', False)",
     "new_core_BootstapSwapCurveCCP"),
    ("s.core_RsgExternal(2, 2, [[0.1, 0.2], {}])", "new_core_RsgExternal"),
    ("gbm.calculatePath({}, grid)", "ProcessValue_calculatePath"),
    ("s.DoubleVectorVector([{}])", "new_DoubleVectorVector"),
    ("s.DoubleVectorVector().append({})", "DoubleVectorVector_append"),
    ("s.StrVectorVector().append({})", "StrVectorVector_append"),
    ("s.BoolVectorVector().append({})", "BoolVectorVector_append"),
    ("s.IntVectorVector().append({})", "IntVectorVector_append"),
    ("s.ProcessModelVector({})", "new_ProcessModelVector"),
    ("s.core_TimeDateGrid_Dates(ref, {})", "new_core_TimeDateGrid_Dates"),
    ("s.core_DiscountFactorCurveExt(ref, ['1Y', '2Y'], {}, 3, 1, 'KRW')", "new_core_DiscountFactorCurveExt"),
    ("s.DoubleVectorVector([[1.0]]).__setitem__(0, {})", "DoubleVectorVector___setitem__"),
    ("s.StrVectorVector().push_back({})", "StrVectorVector_push_back"),
    ("s.IntVectorVector().assign(2, {})", "IntVectorVector_assign"),
    ("s.BoolVectorVector([[True]]).__setitem__(slice(0, 1), [{}])", "BoolVectorVector___setitem__"),
]


def test_unreadable_items_raise_type_error():
    cases = [(call.format(bad), name) for call, name in ENTRY_POINTS for bad in BAD_ITEMS]
    results = outcomes([case for case, _ in cases], SETUP)
    wrong = [(case, result) for (case, name), result in zip(cases, results)
             if result[0] != "TypeError" or name not in result[1]]
    assert wrong == []


def test_stored_items_of_list_subclasses_are_read():
    results = outcomes(["len(s.core_TimeDateGrid_Times(ref, Longer([i / 10 for i in range(1, 12)])).times())",
                        "s.DoubleVectorVector(Longer([Longer([1.0])]))[0]",
                        "tuple(np.array([0.5, 1.0]))",
                        "len(s.core_TimeDateGrid_Times(ref, np.linspace(0.1, 1.1, 11)).times())"], SETUP)
    assert results == [("ok", "12"), ("ok", "(1.0,)"), ("ok", "(0.5, 1.0)"), ("ok", "12")]


VECTORS = {
    "DoubleVectorVector": ("s.DoubleVectorVector", "[float(i)]", "tuple"),
    "IntVectorVector": ("s.IntVectorVector", "[i, -i]", "tuple"),
    "StrVectorVector": ("s.StrVectorVector", "[str(i)]", "tuple"),
    "BoolVectorVector": ("s.BoolVectorVector", "[i % 2 == 0]", "tuple"),
    "MarketCurveRateVector": ("s.MarketCurveRateVector", "s.MarketCurveRate(str(i) + 'Y', i / 10, 0)",
                              "lambda r: (r.tenor, r.rate)"),
    "ProcessValueVector": ("s.ProcessValueVector", "s.core_GBMConstModel(str(i), 1.0, 0.0, 0.0, 0.2)",
                           "lambda m: m.getName()"),
}

SLICES = ["[:]", "[5:]", "[10:20]", "[3::2]", "[::-1]", "[::-2]", "[-2:]", "[4:1]", "[4:1:-1]", "[-10:2]",
          "[1:100:3]", "[5:0:-2]", "[100::-3]"]


def test_slices_follow_python_lists():
    setup = SETUP + """
def compare(make, item, key, n, index, assigned=None, delete=False):
    items = lambda n: [item(i) for i in range(n)]
    v, l = make(items(n)), items(n)
    contents = lambda v: [key(x) for x in v]
    try:
        if delete:
            exec("del v" + index + "; del l" + index)
        elif assigned is not None:
            exec("v" + index + " = items(assigned); l" + index + " = items(assigned)")
        else:
            return contents(eval("v" + index)) == contents(eval("l" + index))
    except ValueError:
        # Python refuses extended slices of another size; so must the vector
        return contents(v) == contents(l) and "ValueError"
    return contents(v) == contents(l)

def into_itself(make, item, key):
    v, l = make([item(i) for i in range(5)]), [item(i) for i in range(5)]
    v[0:1] = v
    l[0:1] = list(l)
    return [key(x) for x in v] == [key(x) for x in l]
"""
    cases = []
    for make, item, key in VECTORS.values():
        vector = f"{make}, lambda i: {item}, {key}"
        cases += [f"compare({vector}, {n}, {index!r})" for n in (0, 1, 5) for index in SLICES]
        cases += [f"compare({vector}, 5, {index!r}, delete=True)" for index in SLICES]
        cases += [f"compare({vector}, 5, {index!r}, {k})" for index in ("[:]", "[5:]", "[10:20]", "[1:3]", "[4:1]",
                                                                          "[-2:]", "[::2]", "[::-2]", "[3::2]")
                  for k in (0, 1, 2, 3, 4)]
        cases.append(f"into_itself({vector})")
    results = outcomes(cases, setup)
    wrong = [(case, result) for case, result in zip(cases, results) if result not in (("ok", "True"),
                                                                                     ("ok", "'ValueError'"))]
    assert wrong == []
    assert results.count(("ok", "'ValueError'")) == len(VECTORS) * 12


def test_items_of_record_vectors_are_independent_copies():
    make = "v = s.MarketCurveRateVector([s.MarketCurveRate('1Y', 0.1, 0)] * 3)\nr = v[0]\n"
    results = outcomes([make + "v.clear()\nv.append(s.MarketCurveRate('2Y', 0.2, 1))\n(r.tenor, r.rate, v[0].tenor)",
                        make + "r.rate = 0.5\nr.thisown = True\ndel r\n(v[0].tenor, v[0].rate)",
                        make + "v.pop()\nv.pop()\nv.pop()\n(r.tenor, r.rate, len(v))"], SETUP)
    assert results == [("ok", "('1Y', 0.1, '2Y')"), ("ok", "('1Y', 0.1)"), ("ok", "('1Y', 0.1, 0)")]
