#!/usr/bin/env bash
# Installs what is missing, builds, and opens the application. Arguments go
# to the program (for example a brivanta:// URL).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
ninja -C build brivanta

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting the program under Xvfb on :99" >&2
  Xvfb :99 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null' EXIT
  export DISPLAY=:99
  sleep 1
fi
exec_status=0
./build/src/platform/brivanta "$@" || exec_status=$?
exit $exec_status
