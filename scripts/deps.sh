#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: packages
# already present are not touched, and apt runs only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev
  libasio-dev nlohmann-json3-dev libicu-dev libpoppler-cpp-dev libpng-dev uuid-dev
  libsqlite3-dev libsecret-1-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
  gnome-keyring dbus libsecret-tools poppler-utils util-linux procps python3
)
# The real browser is needed only for the end-to-end bridge tests.
if [ "${VANTLE_WITH_BROWSER:-1}" = 1 ]; then
  packages+=(chromium)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
