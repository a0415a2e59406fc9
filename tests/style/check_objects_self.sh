#!/usr/bin/env bash
# The object check itself, on a small tree compiled here: uses down the table, files opened by
# any folder, platform calls in the folder marked for them and a generated table used from
# anywhere pass; each forbidden use fails, alone, naming the source file and the symbol: a
# hand-written declaration of a higher folder's function or variable, a use the folder's rule
# leaves out, a platform call elsewhere.
# Usage: check_objects_self.sh SOURCE_DIR CXX
set -eu
src=$1
cxx=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/layers.txt" << 'EOF'
# test table
sys    the machine  [platform]
low    the bottom
pure   nothing of the others  [uses: nothing]
high   above them all
EOF
mkdir -p "$dir/sys" "$dir/low" "$dir/pure" "$dir/high" "$dir/tests" "$dir/gen" "$dir/obj"
write() { mkdir -p "$(dirname "$dir/$1")" && printf '%s\n' "$2" > "$dir/$1"; }
write gen/table.cpp 'extern const int gen_table[] = {1, 2};'
write sys/nap.cpp '#include <unistd.h>
void sys_nap() { usleep(1); }'
write low/a.cpp 'extern const int gen_table[];
int low_value() { return gen_table[1]; }'
write high/b.cpp 'int low_value();
int high_count = 3;
int high_value() { return low_value() + high_count; }'
write high/file.cpp '#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
long high_file(const char* name, char* buf) {
    std::FILE* f = std::fopen(name, "rb");
    if (f) std::fclose(f);
    int fd = open(name, O_RDWR | O_NOFOLLOW);
    flock(fd, LOCK_EX);
    long n = pread(fd, buf, 8, 0) + pwrite(fd, buf, 8, 0);
    fsync(fd);
    return n + close(fd);
}'
write pure/p.cpp '#include <cmath>
double pure_root(double x) { return std::sqrt(x) + std::exp(x); }'
write tests/t.cpp '#include <unistd.h>
int high_value();
int test_value() { usleep(1); return high_value(); }'
clean=(gen/table.cpp sys/nap.cpp low/a.cpp high/b.cpp high/file.cpp pure/p.cpp tests/t.cpp)

# file | its source | the one line the check must print (a pattern: * stands for any text)
cases=(
    'low/up.cpp|int high_value(); int low_up() { return high_value(); }|low/up.cpp: uses high_value() of high/b.cpp: high/ is above low/ in layers.txt'
    'low/var.cpp|extern int high_count; int low_peek() { return high_count; }|low/var.cpp: uses high_count of high/b.cpp: high/ is above low/ in layers.txt'
    'pure/q.cpp|int low_value(); int pure_q() { return low_value(); }|pure/q.cpp: uses low_value() of low/a.cpp: layers.txt lets pure/ use no other folder'
    'high/nap.cpp|#include <unistd.h>\nvoid high_nap() { usleep(10); }|high/nap.cpp: calls usleep, a platform call (sleeps and timers): only sys/ may talk to the operating system'
    'low/clock.cpp|#include <chrono>\nlong low_now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }|low/clock.cpp: calls std::chrono::*steady_clock::now(), a platform call (the clock and local time): only sys/ may talk to the operating system'
    'low/tm.cpp|#include <ctime>\nint low_hour(std::time_t t) { return std::localtime(&t)->tm_hour; }|low/tm.cpp: calls localtime, a platform call (the clock and local time): only sys/ may talk to the operating system'
    'high/dev.cpp|#include <unistd.h>\nlong high_dev(int fd, char* b) { return read(fd, b, 8); }|high/dev.cpp: calls read, a platform call (device and stream descriptors): only sys/ may talk to the operating system'
    'high/chk.cpp|extern "C" long __read_chk(int, void*, unsigned long, unsigned long);\nlong high_chk(int fd, char* b) { return __read_chk(fd, b, 8, 8); }|high/chk.cpp: calls __read_chk, a platform call (device and stream descriptors): only sys/ may talk to the operating system'
    'high/tty.cpp|#include <sys/ioctl.h>\nint high_tty(int fd, int* bits) { return ioctl(fd, 0x5415, bits); }|high/tty.cpp: calls ioctl, a platform call (terminals and serial devices): only sys/ may talk to the operating system'
    'pure/win.cpp|extern "C" int SDL_Init(unsigned); int pure_win() { return SDL_Init(0); }|pure/win.cpp: calls SDL_Init, a platform call (the window and display): only sys/ may talk to the operating system'
)
files=("${clean[@]}")
for entry in "${cases[@]}"; do
    IFS='|' read -r file text _ <<< "$entry"
    write "$file" "$(printf '%b' "$text")"
    files+=("$file")
done
# One compile of each source, named as the build names its objects; fortified, as distributions build.
for file in "${files[@]}"; do
    mkdir -p "$(dirname "$dir/obj/$file")"
    "$cxx" -std=c++20 -O2 -D_FORTIFY_SOURCE=2 -c "$dir/$file" -o "$dir/obj/$file.o" &
done
for job in $(jobs -p); do wait "$job" || { echo "a fixture did not compile"; exit 1; }; done
check=("$src/tools/check-objects" "$dir" -I "$dir" -I "$dir/gen")
for file in "${clean[@]}"; do check+=("$dir/obj/$file.o"); done
out=$("${check[@]}") || { echo "a clean tree failed: $out"; exit 1; }

for entry in "${cases[@]}"; do
    IFS='|' read -r file _ expected <<< "$entry"
    set +e
    out=$("${check[@]}" "$dir/obj/$file.o")
    rc=$?
    set -e
    [ "$rc" -eq 1 ] || { echo "$file: expected status 1, got $rc: $out"; exit 1; }
    # shellcheck disable=SC2053
    [[ $out == $expected ]] || { echo "$file: expected only \"$expected\", got: $out"; exit 1; }
    echo "ok: $out"
done
