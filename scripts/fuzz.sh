#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a bounded time from
# its committed seeds. New inputs go to a scratch directory; a crash leaves its input in
# build-fuzz/crashes/ and fails the run. Usage: scripts/fuzz.sh [SECONDS_EACH]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/deps.sh
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed" >&2; exit 1; }
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQP_FUZZ=ON -DBUILD_TESTING=ON >/dev/null
targets=(fuzz_icmp_packet fuzz_dotted_quad fuzz_host_text)
cmake --build "$build" --target "${targets[@]}" >/dev/null
mkdir -p "$build/crashes"
# The sanitizers' options of every test, from their one file.
while IFS= read -r line; do
  case $line in
    [A-Z]*=*) export "${line?}" ;;
  esac
done <cmake/sanitizer-options.env
status=0
for t in "${targets[@]}"; do
  seeds="tests/fuzz/corpus/${t#fuzz_}"
  scratch=$(mktemp -d)
  echo "== $t: ${seconds}s from $(ls "$seeds" | wc -l) seeds"
  if ! "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/crashes/$t-" "$scratch" "$seeds" \
      2>"$build/$t.log"; then
    echo "$t FAILED; see $build/$t.log and $build/crashes/" >&2
    tail -40 "$build/$t.log" >&2
    status=1
  fi
  grep -E "stat::number_of_executed_units|cov:" "$build/$t.log" | tail -2
  rm -rf "$scratch"
done
exit $status
