"""Test stand-in for the host package's exception module."""


class MethodError(Exception):
    """Raised by State methods and adjoint gradients."""
