#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when they are missing.
set -euo pipefail
packages=(
    build-essential cmake pkg-config
    libsdl2-dev libserialport-dev libpng-dev libfreetype-dev zlib1g-dev libgsl-dev libcairo2-dev
    libfontconfig-dev nlohmann-json3-dev
    fonts-dejavu-core console-data console-setup-linux
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-dev clang-format
    xvfb xdotool x11-xkb-utils desktop-file-utils groff-base
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
# As root the commands run as they are; otherwise through sudo, keeping apt quiet.
as_root=(env DEBIAN_FRONTEND=noninteractive)
[ "$(id -u)" -ne 0 ] && as_root=(sudo DEBIAN_FRONTEND=noninteractive)
apt_opts=()
[ "${CI:-}" = "true" ] && apt_opts+=(-y -q)
[ -t 0 ] || apt_opts+=(-y)
"${as_root[@]}" apt-get update -q || true
"${as_root[@]}" apt-get install "${apt_opts[@]}" --no-install-recommends "${missing[@]}"
