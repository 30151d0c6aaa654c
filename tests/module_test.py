"""Module start-up and registration: names and order, class objects, docstrings."""
import sys
import weakref

import pytest

import _kq_core
from helpers import run_fresh

CLASSES = ["QuantumDAG", "GateSequence", "MPSState", "State", "StabilizerTableau", "Compiler", "CouplingMap",
           "Router", "PulseSchedule", "QECCode", "MWPMDecoder", "UnionFindDecoder"]

# name -> (__text_signature__, __doc__); docstrings quoted in full where they are fixed texts.
CLASS_DOCS = {
    "QuantumDAG": ("(n_qubits, n_cbits)", "Python wrapper around the core QuantumDAG."),
    "GateSequence": ("(n_qubits, n_cbits)", None),
    "MPSState": (None, "Python wrapper around the native MPSState."),
    "State": (None, None),
    "StabilizerTableau": ("(n)", "Python wrapper around the native StabilizerTableau (Aaronson-Gottesman 2004).\n"
                                 "Fast Clifford simulation \u2014 O(n) per gate, O(n\u00b3) sampling."),
    "Compiler": ("(name, native_gates, n_qubits, connectivity, optimization_level=None)",
                 "Python wrapper around the native compiler."),
    "CouplingMap": (None, "Python wrapper around a hardware coupling map."),
    "Router": ("(coupling)", "Python wrapper around the SABRE router."),
    "PulseSchedule": ("(name)", "Python wrapper around pulse schedules."),
    "QECCode": (None, "Python wrapper around QEC codes."),
    "MWPMDecoder": ("(n_data, syndrome_qubit_map)", ""),
    "UnionFindDecoder": ("(n_data, syndrome_qubit_map)", ""),
}

HAMILTONIAN_DOC = (
    "Compute weighted Pauli expectation value on an existing statevector.\n\n"
    "Takes a little-endian statevector and a list of (paulis_u8, coef_re, coef_im)\n"
    "terms, and returns the real part of sum_k coef_k * <sv|P_k|sv>.\n\n"
    "Pauli encoding per qubit: 0=I, 1=X, 2=Y, 3=Z.\n"
    "The qubit ordering in each Pauli list is q0-first (paulis[q] = qubit q,\n"
    "and qubit q lives at bit position q of the statevector index).")

FUNCTION_DOCS = {
    "pauli_twirl": ("(gates, seed)", "Apply Pauli twirling to a list of (gate_name, qubits) tuples.\n"
                                     "Only wraps CX/CNOT/CZ gates in random Pauli sandwiches.\n"
                                     "Returns a new gate list \u2014 does not mutate the input."),
    "pauli_twirl_circuit": ("(circuit, seed)", None),
    "gpu_available": ("()", "Module-level GPU availability check."),
    "gpu_diagnose": ("()", None),
    "hamiltonian_expval": ("(sv, terms)", HAMILTONIAN_DOC),
    "rss_bytes": ("()", "Resident set size of the current process in bytes (0 if unavailable)."),
}


def test_all_lists_registered_names_in_order():
    assert _kq_core.__all__ == [
        "QuantumDAG", "GateSequence", "MPSState", "State", "StabilizerTableau", "pauli_twirl",
        "pauli_twirl_circuit", "Compiler", "CouplingMap", "Router", "PulseSchedule", "QECCode", "MWPMDecoder",
        "UnionFindDecoder", "gpu_available", "gpu_diagnose", "hamiltonian_expval", "rss_bytes", "__version__"]
    for name in _kq_core.__all__:
        assert hasattr(_kq_core, name)
    assert _kq_core.__version__ == "0.1.12"
    assert _kq_core.__doc__ == "The Python module exposed to Python."


@pytest.mark.parametrize("name", CLASSES)
def test_class_objects(name):
    cls = getattr(_kq_core, name)
    signature, doc = CLASS_DOCS[name]
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == name and cls.__name__ == name
    assert cls.__bases__ == (object,)
    assert cls.__text_signature__ == signature
    if doc is not None or name == "State":
        assert cls.__doc__ == doc
    else:
        assert cls.__doc__.startswith(f"Python wrapper around the core {name}")
    assert not cls.__flags__ & (1 << 10)  # Py_TPFLAGS_BASETYPE
    assert cls.__dictoffset__ == 0 and cls.__weakrefoffset__ == 0
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Sub", (cls,), {})


def test_gate_sequence_docstring_has_three_lines():
    doc = _kq_core.GateSequence.__doc__
    assert len(doc.splitlines()) == 3 and "tracemalloc" in doc


@pytest.mark.parametrize("name", ["State", "CouplingMap", "QECCode", "MPSState"])
def test_classes_without_constructor_refuse(name):
    cls = getattr(_kq_core, name)
    with pytest.raises(TypeError) as info:
        cls()
    assert str(info.value) == f"No constructor defined for {name}"
    with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
        cls(1, x=2)


@pytest.mark.parametrize("name", sorted(FUNCTION_DOCS))
def test_function_docstrings_and_signatures(name):
    fn = getattr(_kq_core, name)
    signature, doc = FUNCTION_DOCS[name]
    assert fn.__module__ == "_kq_core"
    assert fn.__self__ is _kq_core
    assert fn.__text_signature__ == signature
    if doc is not None:
        assert fn.__doc__ == doc
    else:
        assert fn.__doc__ and "\n--\n" not in fn.__doc__


def test_static_gpu_available_has_its_own_docstring():
    fn = _kq_core.QuantumDAG.gpu_available
    assert fn.__text_signature__ == "()"
    assert fn.__doc__ == "Check if GPU simulation is available at runtime."


def test_instances_have_no_dict_and_no_weakref():
    cell = _kq_core._testing.Cell(1.0)  # built by the same class machinery
    with pytest.raises(AttributeError):
        cell.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(cell)


def test_reimport_returns_the_same_module_object():
    first = sys.modules.pop("_kq_core")
    try:
        import _kq_core as again
        assert again is first
        assert again.QuantumDAG is first.QuantumDAG
    finally:
        sys.modules["_kq_core"] = first


def test_second_interpreter_is_refused():
    # The private subinterpreter module of 3.11 and 3.12; later versions renamed it.
    pytest.importorskip("_xxsubinterpreters")
    out = run_fresh("""
        import _kq_core, _xxsubinterpreters as si
        i = si.create()
        try:
            si.run_string(i, "import _kq_core")
        except Exception as e:
            print(e)
    """)
    assert "ImportError" in out and "do not yet support subinterpreters" in out


def test_numpy_and_host_are_loaded_on_first_use_only():
    out = run_fresh("""
        import sys, _kq_core
        print('numpy' in sys.modules, 'kelquin.utils.exceptions' in sys.modules)
        _kq_core.hamiltonian_expval(__import__('numpy').zeros(1, complex), [])
        print('numpy._core.multiarray' in sys.modules)
    """)
    assert out.split() == ["False", "False", "True"]


def test_test_hooks_need_their_switch():
    out = run_fresh("import _kq_core; print(hasattr(_kq_core, '_testing'))", hooks=False)
    assert out.strip() == "False"
