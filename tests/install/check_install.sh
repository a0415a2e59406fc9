#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a user gets: the program, the
# desktop entry with its icon and its starts in ~/Pelkora, and a manual page that documents every switch, option and exit status the
# program's own --help names.
#
#   check_install.sh SOURCE_DIR BUILD_DIR
source "$(dirname "$0")/checks.sh" install "$@"
prefix=$scratch

cmake --install "$build_dir" --prefix "$prefix" > "$prefix.log" 2>&1 || {
    cat "$prefix.log" >&2
    rm -f "$prefix.log"
    echo "FAIL: cmake --install into $prefix" >&2
    exit 1
}
rm -f "$prefix.log"

program=$prefix/bin/pelkora
desktop=$prefix/share/applications/pelkora.desktop
manual=$prefix/share/man/man1/pelkora.1

for f in "$program" "$desktop" "$manual"; do
    [ -f "$f" ] || fail "not installed: ${f#"$prefix"/}"
done
[ -x "$program" ] || fail "bin/pelkora is not executable"
# The help file belongs to the help viewer's build step; once that exists it must be installed.
if [ -f "$source_dir/cmake/help.cmake" ] && [ ! -f "$prefix/share/pelkora/PLKRHELP" ]; then
    fail "not installed: share/pelkora/PLKRHELP"
fi
[ "$failures" -eq 0 ] || exit 1

version=$("$program" --version)
expected_version=$(sed -n 's/^project(pelkora VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ "$version" = "pelkora $expected_version" ] ||
    fail "installed program says \"$version\", expected \"pelkora $expected_version\""
help=$("$program" --help)
[ "$("$program" -h)" = "$help" ] || fail "pelkora -h does not print what --help prints"

# ---- desktop entry and icon ---------------------------------------------------------------
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects pelkora.desktop"
icon_name=$(sed -n '/^\[Desktop Entry\]/,/^\[/{s/^Icon=//p}' "$desktop")
[ "$icon_name" = pelkora ] || fail "the desktop entry's icon is \"$icon_name\", not pelkora"
icon=$prefix/share/icons/hicolor/scalable/apps/pelkora.svg
[ -f "$icon" ] || fail "not installed: ${icon#"$prefix"/}"
rsvg-convert -w 48 -h 48 "$icon" -o "$prefix/icon.png" 2> "$prefix/icon.log" && [ -s "$prefix/icon.png" ] ||
    fail "the icon does not render as SVG: $(cat "$prefix/icon.log")"

# Each start of the entry, as a desktop runs it (its Exec split by the entry's quoting, which
# for these lines is the shell's), on a stand-in program that notes where it was started and
# with what: the data folder ~/Pelkora, made when it is missing.
mkdir -p "$prefix/home" "$prefix/stand-in"
printf '#!/bin/sh\necho "$PWD $*" >> "%s"\n' "$prefix/started.txt" > "$prefix/stand-in/pelkora"
chmod +x "$prefix/stand-in/pelkora"
starts=$(grep '^Exec=' "$desktop" | sed 's/^Exec=//')
[ "$(wc -l <<< "$starts")" -eq 2 ] || fail "the desktop entry should have two starts: $starts"
while IFS= read -r exec_line; do
    eval "words=($exec_line)"
    rm -rf "$prefix/home/Pelkora"
    (cd / && HOME=$prefix/home PATH=$prefix/stand-in:$PATH "${words[@]}") ||
        fail "the desktop start \"$exec_line\" fails"
done <<< "$starts"
expected=$(printf '%s\n%s\n' "$prefix/home/Pelkora " "$prefix/home/Pelkora --sim")
[ "$(cat "$prefix/started.txt" 2> /dev/null)" = "$expected" ] ||
    fail "the desktop entry starts \"$(cat "$prefix/started.txt" 2> /dev/null)\", expected \"$expected\""

# ---- manual page --------------------------------------------------------------------------
grep -n '@[A-Za-z_]*@' "$manual" && fail "the manual page holds unreplaced @NAMES@"
warnings=$(groff -man -ww -z "$manual" 2>&1)
[ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
text=$(groff -man -Tascii -P-cbou "$manual" 2>/dev/null)

# The text of one section: from its heading to the next heading at the left margin.
section() { awk -v name="$1" '/^[A-Z]/ { on = ($0 == name); next } on' <<< "$text"; }

options=$(grep -o -- '--[a-z0-9][a-z0-9-]*' <<< "$help" | sort -u)
[ -n "$options" ] || fail "no options found in pelkora --help"
options_text=$(section OPTIONS)
for option in $options; do
    grep -Eq -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" <<< "$options_text" ||
        fail "the manual's OPTIONS do not list $option"
done
# --com1 ... --com4 are printed as a range; the manual names all four ports.
for n in 1 2 3 4; do
    grep -q -- "--com$n" <<< "$options_text" || fail "the manual's OPTIONS do not list --com$n"
done

switches=$(sed -n 's/^Usage: pelkora \[\([A-Z|]*\) .*/\1/p' <<< "$help" | tr '|' ' ')
[ -n "$switches" ] || fail "no switches found in pelkora --help"
switches_text=$(section SWITCHES)
for s in $switches; do
    grep -Eq "^ +$s( |\$)" <<< "$switches_text" || fail "the manual's SWITCHES do not list $s"
done

statuses=$(sed -n '/^Exit status:/,$p' <<< "$help" | grep -o '[0-9]\+' | sort -u)
[ "$(wc -w <<< "$statuses")" -ge 5 ] || fail "pelkora --help names no exit statuses"
status_text=$(section "EXIT STATUS")
for s in $statuses; do
    grep -Eq "^ +$s( |\$)" <<< "$status_text" || fail "the manual's EXIT STATUS does not list $s"
done

files_text=$(section FILES)
for f in raddata.tmp .tsv PLKRHELP PLKRMENU; do
    grep -qF -- "$f" <<< "$files_text" || fail "the manual's FILES do not name $f"
done
examples_text=$(section EXAMPLES)
for w in 'pelkora --sim' /dev/serial/by-id/ 'Voltage Ramp' '--report' '--plot' '--format json'; do
    grep -qF -- "$w" <<< "$examples_text" || fail "the manual's EXAMPLES lack $w"
done
[ "$(section "SEE ALSO" | grep -o '[a-z]*([0-9])' | wc -l)" -ge 3 ] ||
    fail "the manual's SEE ALSO names fewer than three pages"
counter_text=$(section "ATTACHING A COUNTER")
for w in /dev/ttyUSB0 /dev/ttyS0 dialout; do
    grep -qF -- "$w" <<< "$counter_text" || fail "the manual's ATTACHING A COUNTER lacks $w"
done

# ---- the installed program finds its help file ------------------------------------------
# Started in an empty directory, the installed program shows the help page the build tree's
# program shows (its file in PREFIX/share/pelkora); a copy of it with no share/pelkora beside
# its directory shows the viewer's error instead.
help_screen() { # PROGRAM DIR: the screen with the help viewer open, as DIR/help.png
    mkdir -p "$2"
    printf 'wait 500\nkey enter\nkey F1\nwait 1000\nshot help.png\nkey esc\nwait 200\nkey esc\nkey esc\n' \
        > "$2/script.txt"
    (cd "$2" && "$1" --headless --sim --script script.txt > /dev/null 2>&1) || true
}
mkdir -p "$prefix/elsewhere/bin"
cp "$program" "$prefix/elsewhere/bin/pelkora"
help_screen "$build_dir/pelkora" "$prefix/run/build"
help_screen "$program" "$prefix/run/installed"
help_screen "$prefix/elsewhere/bin/pelkora" "$prefix/run/elsewhere"
for d in build installed elsewhere; do
    [ -s "$prefix/run/$d/help.png" ] || fail "no screenshot of the help viewer ($d)"
done
cmp -s "$prefix/run/build/help.png" "$prefix/run/installed/help.png" ||
    fail "the installed program does not show the help file installed in share/pelkora"
cmp -s "$prefix/run/build/help.png" "$prefix/run/elsewhere/help.png" &&
    fail "a program with no share/pelkora beside it still shows the help page"
grep -qF -- "$prefix/share/pelkora/PLKRHELP" <<< "$files_text" ||
    fail "the manual's FILES do not name the help file under the prefix it is installed in"

[ "$failures" -eq 0 ] || exit 1
echo "installed and documented: $(wc -w <<< "$options") options, switches $switches, exit statuses" $statuses
