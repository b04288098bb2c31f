#!/usr/bin/env bash
# Set-up, then the whole test suite: a warnings-as-errors build, the same under ASan+UBSan,
# the Windows build with its suite under Wine, a short run of every fuzzer, the Debian package
# built and checked, and the formatting check.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
export QP_DEPS_CHECKED=1

jobs=$(nproc)
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DQP_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

# The layering rules of the sources, before anything is built.
scripts/check-layers.sh

run_suite build-test -DCMAKE_BUILD_TYPE=Debug
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DQP_SANITIZE=ON

# The 32-bit Windows build, its suite run under Wine.
scripts/windows.sh build-win

scripts/fuzz.sh 15
scripts/package.sh

git ls-files -- '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "formatting: clean"
