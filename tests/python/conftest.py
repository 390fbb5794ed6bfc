import selvarant
import pytest


@pytest.fixture
def ref_date():
    return selvarant.Date(15, selvarant.January, 2021)
