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
# One runner per flag; without a flag, the statevector comparison.
case "${1:-}" in
  --qasm) script=qasm_compare.py ;;
  --stabilizer) script=stabilizer.py ;;
  --gradients) script=gradients.py ;;
  --decoders) script=decoders.py ;;
  --dm) script=density_matrix.py ;;
  --state) script=state_queries.py ;;
  *) script=compare.py ;;
esac
[ "$script" = compare.py ] || shift
exec python3 "$root/bench/$script" "$@"
