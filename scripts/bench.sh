#!/usr/bin/env bash
# Builds and runs every benchmark: the C++ ones (bench/*.cpp) and the
# window's command round trip (bench/command_round_trip.mjs) and the catalog
# page's playlist and search timings (bench/catalog_page.mjs), one edit saved
# from the page (bench/catalog_save_page.mjs), the calendar's
# view changes (bench/calendar_page.mjs), a card picture's accept-to-stored
# (bench/picture_accept.mjs), the reminder inbox (bench/reminders_page.mjs) and
# the profile page (bench/profile_page.mjs), under Xvfb.
#
# Everything measured is the Release build, in a folder of its own
# (build-release): the test command configures build/ with the default type,
# and sharing one folder would switch it back and forth. The window's
# benchmarks start the Release program through BRIVANTA_BINARY.
#
# Every benchmark prints its goals beside its ratios and exits with status 3
# when it missed one (any other failure: another non-zero status). Each runs
# whatever the others did, and the script ends with the list of those that
# missed or failed. It exits non-zero when a benchmark failed, and with
# --check also when one missed a goal.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
for arg in "$@"; do
  case "$arg" in
  --check) check=1 ;;
  *)
    echo "usage: scripts/bench.sh [--check]" >&2
    exit 2
    ;;
  esac
done

bash scripts/setup.sh
release=build-release
# Named outright, so that a setting left in the folder's cache (a sanitizer
# build) never reaches the figures.
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIVANTA_SANITIZE=OFF -DBRIVANTA_APP=ON \
  -DBRIVANTA_BENCH=ON >/dev/null
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$release/CMakeCache.txt" || {
  echo "$release is not a Release build" >&2
  exit 1
}
ninja -C "$release"
export BRIVANTA_BINARY="$PWD/$release/src/platform/brivanta"

missed=()
failed=()
# Runs one benchmark under its title and notes how it ended.
run() {
  local title=$1
  shift
  echo "== $title"
  local status=0
  "$@" || status=$?
  if ((status == 3)); then
    missed+=("$title")
  elif ((status != 0)); then
    failed+=("$title (status $status)")
  fi
}

for bench in "$release"/bench/bench_*; do
  [ -x "$bench" ] || continue
  run "$(basename "$bench")" "$bench"
done
run "command round trip" node bench/command_round_trip.mjs
run "catalog page" node bench/catalog_page.mjs
run "one edit saved from the page" node bench/catalog_save_page.mjs
run "calendar page" node bench/calendar_page.mjs
run "card picture, accept to stored" node bench/picture_accept.mjs
run "reminder inbox" node bench/reminders_page.mjs
keyring=$(mktemp -d)
run "profile page" dbus-run-session -- bash -c '
  printf "%s" brivanta-test-keyring | XDG_DATA_HOME="$0" gnome-keyring-daemon --unlock --components=secrets >/dev/null
  node bench/profile_page.mjs' "$keyring"
rm -rf "$keyring"

echo "== summary"
((${#missed[@]})) && printf 'missed a goal: %s\n' "${missed[@]}"
((${#failed[@]})) && printf 'failed: %s\n' "${failed[@]}"
((${#missed[@]} + ${#failed[@]})) || echo "every goal met"
((${#failed[@]} == 0)) || exit 1
((check == 0 || ${#missed[@]} == 0)) || exit 3
exit 0
