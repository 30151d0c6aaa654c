#!/usr/bin/env bash
# One AddressSanitizer + UndefinedBehaviorSanitizer pass over the C++ suites and the Python
# tests, from one build folder of its own. Any report fails the pass: UB is not recovered
# from; leaks count in the C++ suites (the interpreter keeps objects alive at exit, so the
# Python half does not look for leaks).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/asan"
san_flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

configure() {  # configure <build folder> <ON|OFF: build the Python module>
  # -O1 and line tables only: the build is most of the pass, and reports need no more. At
  # -O1 with the sanitizers GCC 12 sees uninitialised reads inside libstdc++'s <regex> that
  # are not there, so that one warning is off in this build.
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG -Wno-maybe-uninitialized" \
    -DCMAKE_CXX_FLAGS="$san_flags" -DCMAKE_EXE_LINKER_FLAGS="$san_flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$san_flags" -DKQ_BUILD_MODULE="$2" -DKQ_BUILD_TESTS=ON \
    -DPython_EXECUTABLE="$(command -v python3)" >/dev/null
}

run_cpp_suites() {
  configure "$build" ON
  cmake --build "$build" -j "$(nproc)"
  # EveryKernelPath replays the whole random-circuit grid once per kernel path in fresh
  # processes; under the sanitizers it alone would take most of the pass, and the normal
  # build runs it on every path.
  OMP_NUM_THREADS=2 ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 1200 \
    -E 'StatevectorRun\.EveryKernelPath'
  # The circuit-file reader's mutation loop, time-boxed.
  KQ_JSON_FUZZ_SECONDS=60 "$build/kq-ir/kq_ir_interchange_tests" --gtest_filter='JsonFuzz.*' --gtest_brief=1
}

# The interpreter is not built with the sanitizers: their runtime, and the C++ runtime whose
# exceptions it intercepts, are preloaded. Huge requests then come back from the sanitizer's
# allocator as null (std::bad_alloc) rather than as a report; the tests that need the
# system allocator's refusal skip themselves (helpers.UNDER_ASAN).
run_python_tests() {
  local module_dir preload
  module_dir="$(dirname "$(find "$build/kq-bindings" -maxdepth 1 -name '_kq_core*.so' | head -n 1)")"
  preload="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libstdc++.so)"
  (cd "$root" && LD_PRELOAD="$preload" OMP_NUM_THREADS=2 \
    ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:allocator_may_return_null=1" \
    PYTHONPATH="$module_dir:$root/tests/host${PYTHONPATH:+:$PYTHONPATH}" \
    python3 -m pytest -q -p no:cacheprovider tests)
}

start=$SECONDS
run_cpp_suites
run_python_tests
echo "sanitizer pass: $((SECONDS - start)) s"
