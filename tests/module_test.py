import _kq_core


def test_version():
    assert _kq_core.__version__ == "0.1.12"
