#!/usr/bin/env bash
# Checks that includes point down the floors, builds the libraries, their GoogleTest
# suites and the extension module, runs every C++ and Python test, then runs the C++
# suites once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
# SKIP_SANITIZE=1 stops after the Release checks; JOBS caps build parallelism.
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
python3 "$root/scripts/check_layers.py"
build="$root/build/tests"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPython_EXECUTABLE="$(command -v python3)" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
# The suites run once with one worker and once with several.
OMP_NUM_THREADS=1 ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
OMP_NUM_THREADS=4 ctest --test-dir "$build" --output-on-failure -j 2
# The circuit-file reader's mutation loop, time-boxed; the sanitizer pass runs it where a
# fault would show, so it runs here only when that pass is skipped.
if [[ "${SKIP_SANITIZE:-0}" == 1 ]]; then
  KQ_JSON_FUZZ_SECONDS=60 "$build/kq-ir/kq_ir_interchange_tests" --gtest_filter='JsonFuzz.*' --gtest_brief=1
fi
module_dir="$(dirname "$(find "$build/kq-bindings" -maxdepth 1 -name '_kq_core*.so' | head -n 1)")"
cd "$root"
PYTHONPATH="$module_dir:$root/tests/host${PYTHONPATH:+:$PYTHONPATH}" python3 -m pytest -q tests
if [[ "${SKIP_SANITIZE:-0}" != 1 ]]; then
  bash "$root/scripts/sanitize.sh"
fi
