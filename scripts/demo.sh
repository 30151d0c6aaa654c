#!/usr/bin/env bash
# Installs the module with pip and runs the example: build a circuit, simulate, sample.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
python3 -m pip install -q "$root"
python3 "$root/examples/demo.py"
