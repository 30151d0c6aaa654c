#!/usr/bin/env bash
# Installs the module with pip and runs the tour of every subsystem (examples/demo.py).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
python3 -m pip install -q "$root"
python3 "$root/examples/demo.py"
