#!/usr/bin/env bash
# Builds the libFuzzer drivers of tests/fuzz (clang, ASan, UBSan) in
# build-fuzz and runs each one for SECONDS seconds (default 40), all at once,
# from a copy of its seed corpus. Prints one line per driver and a final
# "N passed, N failed"; a crash's input is kept in artifacts/fuzz/.
#   bash scripts/fuzz.sh          # the short run of the test command
#   bash scripts/fuzz.sh 3600     # a longer run
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-40}
drivers=(json records base64 url image router)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DBRIVANTA_FUZZ=ON -DBRIVANTA_APP=OFF -DBRIVANTA_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && ninja -C build-fuzz >/dev/null || {
  echo "fuzz build failed"
  echo "0 passed, 1 failed"
  exit 1
}
echo "   built build-fuzz in $SECONDS s"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p artifacts/fuzz
for name in "${drivers[@]}"; do
  mkdir -p "$work/$name"
  cp tests/fuzz/corpus/"$name"/* "$work/$name"/
  (
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1 \
      build-fuzz/tests/fuzz/fuzz_"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="artifacts/fuzz/$name-" "$work/$name" >"$work/$name.log" 2>&1
    echo $? >"$work/$name.code"
  ) &
done
wait

passed=0
failed=0
for name in "${drivers[@]}"; do
  runs=$(grep -oE '#[0-9]+' "$work/$name.log" | tail -1)
  if [ "$(cat "$work/$name.code")" -eq 0 ]; then
    passed=$((passed + 1))
    echo "fuzz_$name: ok, ${runs:-#0} runs in ${seconds}s"
  else
    failed=$((failed + 1))
    echo "fuzz_$name: FAILED"
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$work/$name.log" | head -8
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
