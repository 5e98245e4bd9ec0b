#!/usr/bin/env bash
# Installs every system and npm package the project needs. Quick when all is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libsqlite3-dev libssl-dev libbrotli-dev
  libjpeg62-turbo-dev libpng-dev libwebp-dev libgif-dev libdeflate-dev
  libnotify-dev libsecret-1-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev
  nodejs npm
  xvfb x11-utils dbus dbus-x11 python3 python3-dbusmock gnome-keyring
  imagemagick fonts-dejavu-core
  clang libclang-rt-14-dev clang-format locales libstb-dev
  libcpp-httplib-dev libvips-tools hyperfine
)

# One query for all of them (each dpkg-query reads the whole package
# database); it fails when some package is unknown, and lists the others.
installed=" $( (dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true) |
  awk '/ ok installed$/ { printf "%s ", $1 }')"
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
# The machine may ship node/npm outside Debian's packages; keep those.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests read numbers under Spanish and German locales, whose decimal
# separator is a comma.
wanted_locales=(es_ES.UTF-8 de_DE.UTF-8)
generate=0
for l in "${wanted_locales[@]}"; do
  if ! locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}"; then
    sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" >>/etc/locale.gen
    generate=1
  fi
done
if ((generate)); then locale-gen >/dev/null; fi

if [ -f web/package-lock.json ]; then
  lock_stamp=web/node_modules/.lock-stamp
  if [ ! -f "$lock_stamp" ] || ! cmp -s web/package-lock.json "$lock_stamp"; then
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    cp web/package-lock.json "$lock_stamp"
  fi
fi
