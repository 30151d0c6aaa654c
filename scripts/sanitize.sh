#!/usr/bin/env bash
# One AddressSanitizer + UndefinedBehaviorSanitizer pass over the C++ suites, in a build
# folder of its own. Any report fails the pass: UB is not recovered from, leaks count.
# The Python half (the module built with the same flags, the interpreter run with the
# sanitizer runtime preloaded) goes beside run_cpp_suites as a second step.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/asan"
san_flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

configure() {  # configure <build folder> <ON|OFF: build the Python module>
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$san_flags" -DCMAKE_EXE_LINKER_FLAGS="$san_flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$san_flags" -DKQ_BUILD_MODULE="$2" \
    -DPython_EXECUTABLE="$(command -v python3)" >/dev/null
}

run_cpp_suites() {
  configure "$build" OFF
  cmake --build "$build" -j "$(nproc)"
  # EveryKernelPath replays the whole random-circuit grid once per kernel path in fresh
  # processes; under the sanitizers it alone would take most of the pass, and the normal
  # build runs it on every path.
  OMP_NUM_THREADS=2 ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 1200 \
    -E 'StatevectorRun\.EveryKernelPath'
  # The circuit-file reader's mutation loop, time-boxed.
  KQ_JSON_FUZZ_SECONDS=60 "$build/kq-ir/kq_ir_interchange_tests" --gtest_filter='JsonFuzz.*' --gtest_brief=1
}

start=$SECONDS
run_cpp_suites
echo "sanitizer pass: $((SECONDS - start)) s"
