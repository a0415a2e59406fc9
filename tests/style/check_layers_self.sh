#!/usr/bin/env bash
# The include check itself, on a small tree: includes that point down the table or stay in a
# folder pass, whatever their spelling; each include of a folder the table forbids fails,
# alone, naming the file, the line and the include as written, in each spelling the compiler
# accepts; a rule naming a folder above its own is a table the check refuses.
set -eu
src=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/layers.txt" << 'EOF'
# test table
low    the bottom
pure   above it, using nothing  [uses: nothing]
mid    using the bottom only  [uses: low]
high   above them all
EOF
mkdir -p "$dir/low/sub" "$dir/pure/high" "$dir/mid" "$dir/high" "$dir/tests" "$dir/gen/high"
touch "$dir/low/a.h" "$dir/pure/x.h" "$dir/high/b.h" "$dir/pure/high/b.h" "$dir/gen/high/g.h"
printf '#include "low/a.h"\n#include <low/a.h>\n#include "../low/a.h"\n#include "b.h"\n' > "$dir/high/b.cpp"
printf '#include "high/b.h"\n#include "low/a.h"\n' > "$dir/tests/t.cpp"
printf '#include <cstdio>\n#include "a.h"\n#include "../low/a.h"\n// #include "high/b.h"\n' > "$dir/low/a.cpp"
# Found in the including file's own folder first, as the compiler looks for "x".
printf '#include "high/b.h"\n' > "$dir/pure/s.cpp"
printf '#include "../a.h"\n#include "../../low/a.h"\n' > "$dir/low/sub/n.h"
printf '#include "low/a.h"\n#include <low/a.h>\n' > "$dir/mid/m.cpp"
printf '#include <cmath>\n#include "x.h"\n' > "$dir/pure/p.cpp"
check=("$src/tools/check-layers" "$dir" -I "$dir" -I "$dir/gen")
"${check[@]}" || { echo "a clean tree failed"; exit 1; }

# file | its text | the one line the check must print
cases=(
    'low/c.h|#include <cstdio>\n\n  #include "high/b.h"\n|low/c.h:3: includes "high/b.h": high/ is above low/ in layers.txt'
    'low/d.cpp|#include <high/b.h>\n|low/d.cpp:1: includes <high/b.h>: high/ is above low/ in layers.txt'
    'pure/t.cpp|#include <high/b.h>\n|pure/t.cpp:1: includes <high/b.h>: high/ is above pure/ in layers.txt'
    'low/e.cpp|# include "../high/b.h"\n|low/e.cpp:1: includes "../high/b.h" (high/b.h): high/ is above low/ in layers.txt'
    'low/sub/f.cpp|#include "../../high/b.h"\n|low/sub/f.cpp:1: includes "../../high/b.h" (high/b.h): high/ is above low/ in layers.txt'
    'low/g.cpp|#include "low/../high/b.h"\n|low/g.cpp:1: includes "low/../high/b.h" (high/b.h): high/ is above low/ in layers.txt'
    'low/h.cpp|#include "high/g.h"\n|low/h.cpp:1: includes "high/g.h" (gen/high/g.h): high/ is above low/ in layers.txt'
    'pure/q.h|#include "low/a.h"\n|pure/q.h:1: includes "low/a.h": layers.txt lets pure/ use no other folder'
    'mid/r.cpp|#include "low/a.h"\n#include "pure/x.h"\n|mid/r.cpp:2: includes "pure/x.h": layers.txt lets mid/ use only low/'
)
for entry in "${cases[@]}"; do
    IFS='|' read -r file text expected <<< "$entry"
    # shellcheck disable=SC2059
    printf "$text" > "$dir/$file"
    set +e
    out=$("${check[@]}")
    rc=$?
    set -e
    rm "$dir/$file"
    [ "$rc" -eq 1 ] || { echo "$file: expected status 1, got $rc: $out"; exit 1; }
    [ "$out" = "$expected" ] || { echo "$file: expected only \"$expected\", got: $out"; exit 1; }
    echo "ok: $out"
done

sed -i 's/^low .*/low    the bottom  [uses: high]/' "$dir/layers.txt"
set +e
out=$("${check[@]}" 2>&1)
rc=$?
set -e
[ "$rc" -eq 2 ] || { echo "a rule naming a higher folder: expected status 2, got $rc: $out"; exit 1; }
grep -q 'layers.txt:2: low may use only folders listed before it, not high' <<< "$out" ||
    { echo "the table's fault not named: $out"; exit 1; }
echo "ok: $out"
