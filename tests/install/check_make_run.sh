#!/usr/bin/env bash
# `make run` as the README gives it: the program's normal end (Esc, status 3) ends it quietly,
# any other status is make's error. The Makefile's own recipe runs in a scratch directory, on
# the program of this build (-o program: the program itself is not remade).
#
#   check_make_run.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

dir=$(mktemp -d /tmp/pelkora_make_run_XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
ln -s "$build_dir" build
# As a user starts it from a shell, not as a make inside the make that runs the tests. The
# program runs in build/run: the script is named by its full path.
run() {
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u MAKEOVERRIDES \
        make -f "$source_dir/Makefile" -o program run ARGS="--headless --script $dir/$1" \
        > out.txt 2>&1
}

printf 'wait 500\nkey enter\nwait 500\nkey esc\n' > esc.txt
if ! run esc.txt; then
    echo "FAIL: make run fails after Esc: $(cat out.txt)" >&2
    exit 1
fi
if [ -s out.txt ]; then
    echo "FAIL: make run is not quiet after Esc: $(cat out.txt)" >&2
    exit 1
fi

# A script that ends without leaving: the session ends with status 124, which make reports.
printf 'wait 500\nkey enter\n' > stay.txt
if run stay.txt; then
    echo "FAIL: make run succeeds when the program ends with status 124" >&2
    exit 1
fi
grep -q 'Error 124' out.txt || { echo "FAIL: make does not report status 124: $(cat out.txt)" >&2; exit 1; }
echo "make run: quiet on status 3, an error on 124"
