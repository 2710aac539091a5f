#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: packages
# already present are not touched, and apt runs only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev
  libasio-dev nlohmann-json3-dev libicu-dev libpoppler-cpp-dev libpng-dev uuid-dev
  libsqlite3-dev sqlite3 nettle-dev libsecret-1-dev libgtest-dev libgmock-dev libbenchmark-dev
  gnome-keyring dbus libsecret-tools poppler-utils util-linux procps python3 socat valgrind
)
# The real browser is needed only for the end-to-end bridge tests; it is installed with its
# recommended packages, the way it was checked to run headless here.
browser=()
if [ "${VANTLE_WITH_BROWSER:-1}" = 1 ]; then
  browser=(chromium)
fi

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_browser < <(missing_of "${browser[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_browser[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]} ${missing_browser[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ${#missing_browser[@]} -gt 0 ]; then
  $sudo apt-get install -y -qq "${missing_browser[@]}" >/dev/null
fi
