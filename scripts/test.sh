#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every
# test: the C++ tests, the same tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz drivers, the page's unit tests and the
# end-to-end tests in a real window under Xvfb.
# Ends with one "N passed, N failed" line over all suites; exits non-zero on
# any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh || { echo "0 passed, 1 failed"; exit 1; }
echo "== set-up: $SECONDS s"

jobs=$(nproc)
passed=0
failed=0
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# part TITLE: announces a part of the run and starts its clock.
part_started=$SECONDS
part() {
  echo "== $1"
  part_started=$SECONDS
}

# count SUITE EXIT_CODE PASSED FAILED: adds a suite's counts, with the time its
# part took; a suite that failed without reporting a failed test counts as one
# failure.
count() {
  local suite=$1 code=$2 ok=${3:-0} bad=${4:-0}
  if [ "$code" -ne 0 ] && [ "$bad" -eq 0 ]; then bad=1; fi
  passed=$((passed + ok))
  failed=$((failed + bad))
  echo "== $suite: $ok passed, $bad failed ($((SECONDS - part_started)) s)"
}

# ctest's summary: "NN% tests passed, F tests failed out of T".
ctest_counts() {
  local summary total bad
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  echo "$(( ${total:-0} - ${bad:-0} )) ${bad:-0}"
}

# failures LOG PATTERN: what ctest said about its failed tests: the tests it
# ended at their time limit by name, then the lines around PATTERN.
failures() {
  grep -E '\*\*\*Timeout' "$1" | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*/   timed out: \1/'
  grep -A30 -E "$2" "$1" | head -80
}

build() {
  local dir=$1 started=$SECONDS
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >"$logs/cmake-$(basename "$dir").log" 2>&1 &&
    ninja -C "$dir" >"$logs/ninja-$(basename "$dir").log" 2>&1 || {
      cat "$logs/cmake-$(basename "$dir").log" "$logs/ninja-$(basename "$dir").log" | tail -60
      return 1
    }
  echo "   built $dir in $((SECONDS - started)) s"
}

# with_keyring CMD...: runs CMD in a D-Bus session of its own with
# gnome-keyring's Secret Service unlocked (a throwaway keyring with a test-only
# password), where the account tests keep their tokens.
with_keyring() {
  dbus-run-session -- bash -c '
    mkdir -p -m 700 "$0/run"
    printf "%s" brivanta-test-keyring |
      XDG_DATA_HOME="$0" XDG_RUNTIME_DIR="$0/run" gnome-keyring-daemon --unlock --components=secrets >/dev/null
    "$@"' "$logs/keyring" "$@"
}

part "formatting (clang-format, Prettier)"
bash scripts/format.sh --check >"$logs/format.log" 2>&1
code=$?
[ "$code" -ne 0 ] && grep -vE '^Checking formatting' "$logs/format.log" | head -40
count "formatting" "$code" "$((code == 0))" 0

part "building the program and the tests"
if build build; then
  with_keyring ctest --test-dir build --output-on-failure -j "$jobs" >"$logs/ctest.log" 2>&1
  code=$?
  tail -3 "$logs/ctest.log"
  grep -h -A1 '^crash test:' build/Testing/Temporary/LastTest.log
  [ "$code" -ne 0 ] && failures "$logs/ctest.log" '\*\*\*Failed|FAILED'
  read -r ok bad <<<"$(ctest_counts "$logs/ctest.log")"
  count "C++ tests" "$code" "$ok" "$bad"
else
  count "build" 1
fi

part "building the C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer"
if build build-sanitize -DBRIVANTA_SANITIZE=ON -DBRIVANTA_APP=OFF -DBRIVANTA_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug; then
  with_keyring ctest --test-dir build-sanitize --output-on-failure -j "$jobs" >"$logs/ctest-sanitize.log" 2>&1
  code=$?
  tail -3 "$logs/ctest-sanitize.log"
  grep -h -A1 '^crash test:' build-sanitize/Testing/Temporary/LastTest.log
  [ "$code" -ne 0 ] && failures "$logs/ctest-sanitize.log" '\*\*\*Failed|FAILED|ERROR: AddressSanitizer|runtime error'
  read -r ok bad <<<"$(ctest_counts "$logs/ctest-sanitize.log")"
  count "C++ tests under sanitizers" "$code" "$ok" "$bad"
else
  count "sanitizer build" 1
fi

# The libFuzzer drivers of every parser of outside input, 40 s each, all at
# once (bash scripts/fuzz.sh SECONDS runs them longer).
part "fuzzing (libFuzzer, ASan, UBSan)"
bash scripts/fuzz.sh 40 >"$logs/fuzz.log" 2>&1
code=$?
grep -E '^fuzz_|passed,|^   built ' "$logs/fuzz.log" | grep -v '^[0-9]* passed' 
read -r ok bad <<<"$(tail -1 "$logs/fuzz.log" | sed -E 's/([0-9]+) passed, ([0-9]+) failed/\1 \2/')"
count "fuzz drivers" "$code" "${ok:-0}" "${bad:-0}"

part "page unit tests"
if ! node -e 'process.exit(require("./web/package.json").scripts?.test ? 0 : 1)' 2>/dev/null; then
  echo "   no test script in web/package.json: the page unit tests cannot run"
  count "page unit tests" 1
else
  NO_COLOR=1 npm test --prefix web >"$logs/web.log" 2>&1
  code=$?
  tail -8 "$logs/web.log"
  [ "$code" -ne 0 ] && tail -80 "$logs/web.log"
  # vitest: "Tests  2 failed | 40 passed (42)"
  line=$(sed 's/\x1b\[[0-9;]*m//g' "$logs/web.log" | grep -E '^ *Tests +' | tail -1)
  ok=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
  bad=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
  count "page unit tests" "$code" "${ok:-0}" "${bad:-0}"
fi

part "end-to-end tests (Xvfb, WebKitWebDriver, a mock notification service, a keyring)"
# Every end-to-end test has a time limit that fails it by name: each test or
# suite at the top of a file sets its own (node's --test-timeout would only
# limit whole files), and the tests of a suite share the suite's.
untimed=$(grep -nE '^(test|it|describe)\(' tests/e2e/*.test.mjs | grep -v 'timeout: ')
if [ -n "$untimed" ]; then
  echo "   end-to-end tests without a time limit ({ timeout: ... }):"
  sed 's/^/   /' <<<"$untimed"
  count "end-to-end time limits" 1
fi
if [ -x build/src/platform/brivanta ]; then
  rm -rf artifacts/e2e
  notification_log="$logs/notifications.log"
  with_keyring bash -c '
    /usr/bin/python3 -m dbusmock --session -t notification_daemon -l "$1" >/dev/null 2>&1 &
    mock=$!
    gdbus wait --session --timeout 20 org.freedesktop.Notifications || { echo "mock notification service did not start"; kill $mock; exit 1; }
    BRIVANTA_NOTIFICATION_LOG="$1" node --test --test-force-exit --test-reporter=tap tests/e2e/
    code=$?
    kill $mock 2>/dev/null
    exit $code' bash "$notification_log" >"$logs/e2e.log" 2>&1
  code=$?
  grep -E '^# (tests|pass|fail|cancelled|skipped)' "$logs/e2e.log"
  [ "$code" -ne 0 ] && grep -B5 -A40 -E '^ *not ok' "$logs/e2e.log" | head -150
  ok=$(grep -E '^# pass ' "$logs/e2e.log" | tail -1 | grep -oE '[0-9]+')
  # A test cut off by its suite's time limit counts as cancelled.
  bad=$(($(grep -E '^# fail ' "$logs/e2e.log" | tail -1 | grep -oE '[0-9]+' || echo 0) + \
    $(grep -E '^# cancelled ' "$logs/e2e.log" | tail -1 | grep -oE '[0-9]+' || echo 0)))
  count "end-to-end tests" "$code" "${ok:-0}" "${bad:-0}"
  echo "   screenshots: $root/artifacts/e2e/"
else
  count "end-to-end tests (no program built)" 1
fi

echo "== whole run: $SECONDS s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
