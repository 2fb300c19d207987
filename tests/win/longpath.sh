#!/usr/bin/env bash
# The Windows build under wine, with the combined listing named by a
# full path of 255 to 259 characters (MAX_PATH less its null is 259),
# new and then replaced: every name the plain calls can open must work as
# the combined listing, though the new file's name beside it is longer.
# Wine's wide calls take a plain name of any length, where Windows' stop
# at MAX_PATH: so tests/win/longname.cc, built here with the platform's
# names.cc, checks that every such name goes to the system in the form
# Windows takes.
# usage: longpath.sh BUILD-WIN-DIR
# The program can write in its temporary directory alone, through the
# build's tests/confined, which QUILLMTX_CONFINED names.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
src=$(cd "$(dirname "$0")/../.." && pwd)
win=$(cd "$1" && pwd)
confined=${QUILLMTX_CONFINED:?names tests/confined of the build, which runs the program}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-long.XXXXXX")
trap 'cd /; rm -rf "$work"' EXIT
fail() { echo "longpath: $*" >&2; exit 1; }
cd "$work"
# Folders of 100 characters or so, then a last part that brings the
# whole path to the length wanted.
deep=$(printf 'd%.0s' {1..100})/$(printf 'e%.0s' {1..100})
mkdir -p "$deep"
base=$(winepath -w "$work/$deep")
wineserver -w
for len in 255 256 257 258 259; do
	pad=$((len - ${#base} - 1 - 4))
	[ "$pad" -ge 1 ] || fail "the temporary folder's path is too long for this test"
	name=$(printf 'f%.0s' $(seq "$pad")).TXT
	full="$base\\$name"
	[ "${#full}" -eq "$len" ] || fail "made a path of ${#full} characters, not $len"
	printf '%s\r\nBoard\r\nlist\r\n' "$full" > quillmtx.cfg
	printf 'A.ZIP        12345 text\r\n' > list
	for night in new replaced; do
		status=0
		"$confined" --wine "$work" wine "$win/quillmtx.exe" > out.txt 2> err.txt || status=$?
		wineserver -w
		said=$(grep -a '^quillmtx' err.txt || true)
		[ "$status" -eq 0 ] && [ -z "$said" ] || fail "$len characters, $night: status $status: $said"
		grep -aq 'A.ZIP' "$deep/$name" || fail "$len characters, $night: no listing"
		[ "$(ls "$deep")" = "$name" ] || fail "$len characters, $night: files left: $(ls "$deep")"
	done
	rm "$deep/$name"
done
x86_64-w64-mingw32-g++ -std=c++17 -O2 -Wall -Wextra -Werror -static -I"$src/src" \
    "$src/tests/win/longname.cc" "$src/src/platform/win/names.cc" -o "$work/longname.exe"
wineserver -w
"$confined" --wine "$work" wine "$work/longname.exe" || fail "names past MAX_PATH given in a form Windows refuses"
wineserver -w
echo "longpath: full paths of 255 to 259 characters made and replaced as the combined listing"
