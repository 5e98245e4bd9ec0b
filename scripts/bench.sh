#!/usr/bin/env bash
# Builds and runs every benchmark: the C++ ones (bench/*.cpp) and the
# window's command round trip (bench/command_round_trip.mjs) and the catalog
# page's playlist and search timings (bench/catalog_page.mjs), one edit saved
# from the page (bench/catalog_save_page.mjs), the calendar's
# view changes (bench/calendar_page.mjs), a card picture's accept-to-stored
# (bench/picture_accept.mjs), the reminder inbox (bench/reminders_page.mjs) and
# the profile page (bench/profile_page.mjs), under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build
for bench in build/bench/bench_*; do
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
