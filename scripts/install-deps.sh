#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when they are missing.
set -euo pipefail
packages=(
    build-essential cmake pkg-config
    libsdl2-dev libpng-dev libfreetype-dev zlib1g-dev
    fonts-dejavu-core console-data console-setup-linux
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-dev
    xvfb xdotool x11-xkb-utils desktop-file-utils groff-base
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
apt_opts=()
[ "${CI:-}" = "true" ] && apt_opts+=(-y -q)
[ -t 0 ] || apt_opts+=(-y)
$sudo apt-get update -q || true
$sudo -E apt-get install "${apt_opts[@]}" --no-install-recommends "${missing[@]}"
