"""Dense NumPy references written for the tests, independent of the engine: gate matrices
by name, gate lists applied to states, Pauli strings, and the seeded generator.

Conventions: qubit q is bit q of a state's index; in a gate matrix the first listed qubit
is the most significant local bit (so a controlled gate lists its controls first).
"""
from .chacha import ChaCha, ChaCha12, pcg32_key
from .circuits import apply, circuit_unitary, embed, run_gates, zero_state
from . import density
from .gates import (ECR, GATES, I2, ISWAP, PX, PY, PZ, SWAP, SX, controlled, gate_matrix, phase, rot,
                    u3)
from .paulis import PAULI, pauli_expectation, pauli_string_matrix

__all__ = ["density", "ChaCha", "ChaCha12", "pcg32_key", "apply", "circuit_unitary", "embed", "run_gates", "zero_state",
           "ECR", "GATES", "I2", "ISWAP", "PX", "PY", "PZ", "SWAP", "SX", "controlled", "gate_matrix", "phase",
           "rot", "u3", "PAULI", "pauli_expectation", "pauli_string_matrix"]
