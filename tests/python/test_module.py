import QuantLib as ql
import selvarant as s


def test_quantlib_names_are_reexported():
    assert s.Date is ql.Date
    assert s.TimeGrid is ql.TimeGrid
