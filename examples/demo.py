"""Builds a small circuit, simulates it and samples it."""
import _kq_core

print(f"_kq_core {_kq_core.__version__}")
