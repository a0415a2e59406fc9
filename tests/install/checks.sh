# What the install checks share, sourced by each: SOURCE_DIR and BUILD_DIR from the command
# line, a scratch folder removed at the end, and fail, which counts a failure and goes on.
#
#   source checks.sh NAME SOURCE_DIR BUILD_DIR    (sets source_dir, build_dir, scratch)
set -euo pipefail
source_dir=$2
build_dir=$3
scratch=$(mktemp -d "/tmp/pelkora_$1_XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
