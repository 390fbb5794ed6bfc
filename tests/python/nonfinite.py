"""A result holds finite numbers only: where an entry point's value would be NaN or an infinity, it refuses it,
naming the kind. A test of such a value compares the kind its refusal names."""
import math
import re

_REFUSAL = re.compile(r" is (NaN|-?inf) at [^:]*: a result holds finite numbers only$")


def kind(value):
    """the word a refusal writes for a value that is not finite: NaN, inf or -inf"""
    assert not math.isfinite(value), value
    return "NaN" if math.isnan(value) else "inf" if value > 0 else "-inf"


def named(message):
    """the kind a refusal of a result that is not finite names in its message, None for another message"""
    found = _REFUSAL.search(message)
    return found.group(1) if found else None


def refused(value):
    """the outcome, as settled gives it, of an entry point whose value would be this one, NaN or an infinity"""
    return ("refused", kind(value))


def settled(outcome):
    """an outcome of isolated.outcomes, a refusal of a result that is not finite as ("refused", the kind it names)"""
    name, text = outcome
    word = named(text) if name == "RuntimeError" else None
    return ("refused", word) if word else tuple(outcome)
