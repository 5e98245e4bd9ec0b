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
set -euo pipefail
cd "$(dirname "$0")/.."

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
for bench in "$release"/bench/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench"
done
echo "== command round trip"
node bench/command_round_trip.mjs
echo "== catalog page"
node bench/catalog_page.mjs
echo "== one edit saved from the page"
node bench/catalog_save_page.mjs
echo "== calendar page"
node bench/calendar_page.mjs
echo "== card picture, accept to stored"
node bench/picture_accept.mjs
echo "== reminder inbox"
node bench/reminders_page.mjs
echo "== profile page"
keyring=$(mktemp -d)
dbus-run-session -- bash -c '
  printf "%s" brivanta-test-keyring | XDG_DATA_HOME="$0" gnome-keyring-daemon --unlock --components=secrets >/dev/null
  node bench/profile_page.mjs' "$keyring"
rm -rf "$keyring"
