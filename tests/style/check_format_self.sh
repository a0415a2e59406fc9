#!/usr/bin/env bash
# The format check itself: a tree with one unformatted file fails and names that file only.
set -eu
src=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$src/.clang-format" "$dir/"
mkdir -p "$dir/app"
printf 'int good() {\n    return 1;\n}\n' > "$dir/app/good.cpp"
printf 'int   bad( ){return 1;}\n' > "$dir/app/bad.cpp"
set +e
out=$("$src/tools/check-format" "$dir")
rc=$?
set -e
[ "$rc" -eq 1 ] || { echo "expected status 1, got $rc: $out"; exit 1; }
grep -q 'app/bad.cpp' <<< "$out" || { echo "bad.cpp not named: $out"; exit 1; }
if grep -q 'good.cpp' <<< "$out"; then echo "good.cpp named: $out"; exit 1; fi
echo "ok: $out"
