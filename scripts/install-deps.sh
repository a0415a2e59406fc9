#!/usr/bin/env bash
# Installs the Debian packages Pelkora needs, when they are missing: without an argument what
# building and running the program needs; with --test also what the tests, the benchmarks and
# the fuzzing need (`make test` asks for both, `make run` for the first only).
#
#   install-deps.sh [--test]
set -euo pipefail
run_packages=(
    build-essential cmake pkg-config
    libsdl2-dev libserialport-dev libpng-dev libfreetype-dev zlib1g-dev libgsl-dev libcairo2-dev
    libfontconfig-dev nlohmann-json3-dev
    fonts-dejavu-core console-data console-setup-linux
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-dev clang-format
    xvfb xdotool libxtst-dev x11-xkb-utils desktop-file-utils groff-base librsvg2-bin
    python3-numpy python3-scipy
)
packages=("${run_packages[@]}")
case "${1:-}" in
--test) packages+=("${test_packages[@]}") ;;
"") ;;
*)
    echo "usage: $0 [--test]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
# As root the commands run as they are; otherwise through sudo.
as_root=(env DEBIAN_FRONTEND=noninteractive)
[ "$(id -u)" -ne 0 ] && as_root=(sudo DEBIAN_FRONTEND=noninteractive)
if [ -t 0 ] && [ "${CI:-}" != "true" ]; then
    # Someone at a terminal sees apt's question and answers it.
    "${as_root[@]}" apt-get update -q || true
    "${as_root[@]}" apt-get install -q --no-install-recommends "${missing[@]}"
    exit 0
fi
# Otherwise apt's chatter goes to a log that is shown only when the installation fails.
log=$(mktemp /tmp/pelkora_install_deps_XXXXXX)
trap 'rm -f "$log"' EXIT
"${as_root[@]}" apt-get update -q > "$log" 2>&1 || true
if ! "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >> "$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
