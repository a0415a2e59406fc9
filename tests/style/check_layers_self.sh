#!/usr/bin/env bash
# The layer check itself: a downward include passes; an upward one fails, naming the file, the
# line and the include; a folder outside the table may include anything.
set -eu
src=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '# test table\nlow    the bottom\nhigh   above it\n' > "$dir/layers.txt"
mkdir -p "$dir/low" "$dir/high" "$dir/tests"
printf '#include "low/a.h"\n' > "$dir/high/b.cpp"
printf '#include "high/b.h"\n#include "low/a.h"\n' > "$dir/tests/t.cpp"
printf '#include <cstdio>\n#include "low/a.h"\n' > "$dir/low/a.cpp"
"$src/tools/check-layers" "$dir" || { echo "a clean tree failed"; exit 1; }
printf '#include <cstdio>\n\n  #include "high/b.h"\n' > "$dir/low/c.h"
set +e
out=$("$src/tools/check-layers" "$dir")
rc=$?
set -e
[ "$rc" -eq 1 ] || { echo "expected status 1, got $rc: $out"; exit 1; }
grep -q '^low/c.h:3: includes "high/b.h"' <<< "$out" || { echo "not named: $out"; exit 1; }
[ "$(wc -l <<< "$out")" -eq 1 ] || { echo "more than the one include: $out"; exit 1; }
echo "ok: $out"
