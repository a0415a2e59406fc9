#!/usr/bin/env bash
# `make run` in a fresh copy of the checkout: it builds the program and nothing else (no test,
# benchmark or fuzz program), says at most one line a step, leaves nothing in the checkout
# outside build/, and the program started in its scratch folder finds its help file (the
# help page looks as this build's program shows it).
#
#   check_make_run_fresh.sh SOURCE_DIR BUILD_DIR
source "$(dirname "$0")/checks.sh" make_run_fresh "$@"
dir=$scratch

# The checkout as git has it (tracked files and new ones not ignored), no build tree; a
# source tree that is no checkout is copied but for its build trees.
checkout=$dir/checkout
mkdir "$checkout"
if git -C "$source_dir" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    # (a file deleted but not yet committed is not there to copy)
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ ! -e "$f" ] || printf '%s\0' "$f"; done |
        xargs -0 cp --parents -t "$checkout")
else
    (cd "$source_dir" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$checkout"
fi || { echo "FAIL: cannot copy the source tree $source_dir" >&2; exit 1; }
listing() { (cd "$checkout" && find . -path ./build -prune -o -print | sort); }
before=$(listing)

script='wait 500\nkey enter\nkey F1\nwait 1000\nshot help.png\nkey esc\nwait 200\nkey esc\nkey esc\n'
printf "$script" > "$dir/help.txt"
status=0
(cd "$checkout" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u MAKEOVERRIDES \
    make run JOBS=4 ARGS="--headless --script $dir/help.txt") > "$dir/out.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "make run ends with status $status: $(cat "$dir/out.txt")"

# One line a step at most: the packages (when some are missing) and the build; no make chatter.
steps=$(grep -cv '^\(Installing: \|Building build/pelkora$\)' "$dir/out.txt" || true)
[ "$steps" -eq 0 ] || fail "make run says more than its steps: $(cat "$dir/out.txt")"
[ "$(wc -l < "$dir/out.txt")" -le 2 ] || fail "make run says more than a line a step"

[ -x "$checkout/build/pelkora" ] || fail "make run built no build/pelkora"
others=$(cd "$checkout/build" && find . -type f -perm -u+x \( -name 'test_*' -o -name 'bench_*' \
    -o -name 'fuzz_*' \) | sort)
[ -z "$others" ] || fail "make run built more than the program: $others"

after=$(listing)
[ "$before" = "$after" ] ||
    fail "make run left files in the checkout: $(comm -13 <(echo "$before") <(echo "$after"))"

# The same script on this build's program, in an empty folder: the help file beside it.
mkdir "$dir/reference"
(cd "$dir/reference" && "$build_dir/pelkora" --headless --sim --script "$dir/help.txt" \
    > /dev/null 2>&1) || true
[ -s "$checkout/build/run/help.png" ] || fail "no screenshot of the help viewer in build/run"
[ -s "$dir/reference/help.png" ] || fail "no screenshot of the help viewer of $build_dir"
cmp -s "$checkout/build/run/help.png" "$dir/reference/help.png" ||
    fail "the program of make run does not show the help file beside it"

[ "$failures" -eq 0 ] || exit 1
echo "make run: the program alone, $(wc -l < "$dir/out.txt") line(s), the checkout untouched"
