#!/usr/bin/env bash
# Installs the module and the peer simulators, then runs the comparison.
# Usage: bash bench/run.sh [--quick] [other options of bench/compare.py]
#        bash bench/run.sh --qasm [--quick]   (OpenQASM import and export, bench/qasm_compare.py)
#        bash bench/run.sh --decoders [options of bench/decoders.py]
#        bash bench/run.sh --stabilizer [--quick]   (tableau sampling and gates against Stim)
#        bash bench/run.sh --dm [options of bench/density_matrix.py]   (noisy density matrix)
#        bash bench/run.sh --gradients [--quick]   (adjoint gradients, bench/gradients.py)
#        bash bench/run.sh --state [options of bench/state_queries.py]   (State queries)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
python3 -m pip install -q "$root"
python3 -m pip install -q -r "$root/bench/requirements.txt"
# Run from outside the tree so that the installed module is the one imported.
cd "$root/bench"
if [ "${1:-}" = "--qasm" ]; then
  shift
  exec python3 "$root/bench/qasm_compare.py" "$@"
elif [ "${1:-}" = "--stabilizer" ]; then
  shift
  exec python3 "$root/bench/stabilizer.py" "$@"
elif [ "${1:-}" = "--gradients" ]; then
  shift
  exec python3 "$root/bench/gradients.py" "$@"
elif [ "${1:-}" = "--decoders" ]; then
  shift
  exec python3 "$root/bench/decoders.py" "$@"
elif [ "${1:-}" = "--dm" ]; then
  shift
  exec python3 "$root/bench/density_matrix.py" "$@"
elif [ "${1:-}" = "--state" ]; then
  shift
  exec python3 "$root/bench/state_queries.py" "$@"
fi
exec python3 "$root/bench/compare.py" "$@"
