#!/usr/bin/env bash
# Installs what the build and the tests need; safe to run again.
set -euo pipefail
need_apt=()
# LAPACKE over the single-threaded OpenBLAS: the MPS engine runs its SVDs on its own pool.
for pkg in libeigen3-dev libfmt-dev libgtest-dev googletest liblapacke-dev libopenblas-serial-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need_apt+=("$pkg")
done
if ((${#need_apt[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need_apt[@]}" >/dev/null
fi
python3 -c "import numpy, pytest, scikit_build_core, ninja" 2>/dev/null ||
  python3 -m pip install -q numpy pytest scikit-build-core ninja cmake
python3 -m pip install -q -r "$(dirname "$0")/../tests/requirements.txt"
