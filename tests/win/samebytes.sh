#!/usr/bin/env bash
# The Windows build under wine against the Linux build, on the same
# generated boards (tests/win/genboards.cc): for each, the combined
# listing's bytes (the banner's time masked), every other file left in the
# board's folder, the exit status, standard output and standard error
# must be the same. A difference is shown and fails the run.
# usage: samebytes.sh BUILD-DIR BUILD-WIN-DIR [COUNT [SEED]]
# (COUNT 300 and SEED 1 by default; about 40 s on four cores.) Each side's
# runs are confined to its own copy of the boards (QUILLMTX_CONFINED
# names the build's tests/confined), wine's served by a server of their
# own; a run that does not end in 60 s is ended.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
src=$(cd "$(dirname "$0")/../.." && pwd)
lin=$(cd "$1" && pwd)/quillmtx
win=$(cd "$2" && pwd)/quillmtx.exe
count=${3:-300} seed=${4:-1}
confined=${QUILLMTX_CONFINED:?names tests/confined of the build, which runs the program}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-samebytes.XXXXXX")
trap 'cd /; rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4

g++ -O2 -std=c++17 -Wall -Wextra -Werror -o "$work/genboards" "$src/tests/win/genboards.cc"
mkdir "$work/gen"
"$work/genboards" "$seed" "$count" "$work/gen"
cp -a "$work/gen" "$work/linux"
cp -a "$work/gen" "$work/windows"

# runall SIDE PROGRAM...: each board of $work/SIDE run in its folder by
# PROGRAM, a few at a time; its standard output, standard error and
# status beside the folder.
runall() {
	local side=$1
	shift
	{ if [ -n "${boards:-}" ]; then printf '%s\n' $boards; else (cd "$work/$side" && ls); fi; } |
		"$confined" ${onwine:+--wine} "$work/$side" \
		xargs -P "$jobs" -I{} sh -c 'd=$1; shift; cd "$d" && { timeout 60 "$@" </dev/null >../"$d".out 2>../"$d".err; echo $? >../"$d".status; }' \
		sh {} "$@"
}
runall linux "$lin"
# A wine server started outside would open the files for the confined
# runs: none may be running.
wineserver -w
onwine=1 runall windows wine "$win"
wineserver -w
# On two busy processors wine has been seen to end a program it never
# started: status 1, not a byte on standard output or error, where the
# program always prints its intro. Such a board is run once more, from
# a fresh copy; one that runs and differs is a difference.
again=
for d in $(cd "$work/gen" && ls); do
	if [ ! -s "$work/windows/$d.out" ] && [ ! -s "$work/windows/$d.err" ] && [ -s "$work/linux/$d.out" ]; then
		rm -rf "$work/windows/$d" && cp -a "$work/gen/$d" "$work/windows/$d"
		again+=" $d"
	fi
done
if [ -n "$again" ]; then
	echo "samebytes: wine started no program for board(s)$again: run again" >&2
	boards=$again onwine=1 runall windows wine "$win"
	wineserver -w
fi

# The banner's time, "Sat Jan 02 22:04", in the first listing of a board
# that has one; nothing else a board holds looks like it.
mask() {
	find "$1" -type f -exec perl -0777 -i -pe \
		's/\A(.{0,2000}?)(?:Sun|Mon|Tue|Wed|Thu|Fri|Sat) (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-3][0-9] [0-2][0-9]:[0-5][0-9]/$1@@@@@@@@@@@@@@@@/s' {} +
}
mask "$work/linux"
mask "$work/windows"

# The one difference meant: a reason that names the current folder names
# it as its system does (/tmp/... and Z:\tmp\...), each build its own copy.
# Both become FOLDER.
winwork=$(winepath -w "$work")
differ=0
for d in $(cd "$work/gen" && ls); do
	FOLDER="$work/linux/$d" perl -pi -e 's/\Q$ENV{FOLDER}\E/FOLDER/g' "$work/linux/$d.err"
	FOLDER="$winwork\\windows\\$d" perl -pi -e 's/\Q$ENV{FOLDER}\E/FOLDER/g' "$work/windows/$d.err"
	bad=
	for f in status out err; do
		cmp -s "$work/linux/$d.$f" "$work/windows/$d.$f" || bad+=" $f"
	done
	diff -r "$work/linux/$d" "$work/windows/$d" >/dev/null || bad+=" files"
	[ -n "$bad" ] || continue
	differ=$((differ + 1))
	echo "samebytes: board $d (seed $seed) differs in:$bad" >&2
	if [ "$differ" -le 3 ]; then
		for f in status out err; do
			cmp -s "$work/linux/$d.$f" "$work/windows/$d.$f" ||
				diff <(cat -A "$work/linux/$d.$f") <(cat -A "$work/windows/$d.$f") | head -n 10 >&2 || true
		done
		diff -r "$work/linux/$d" "$work/windows/$d" | head -n 10 >&2 || true
	fi
done
# Ended by timeout, or never started: no run of the program to compare.
if grep -lx '12[4-7]' "$work"/linux/*.status "$work"/windows/*.status >&2; then
	echo "samebytes: these runs timed out or did not start" >&2
	exit 1
fi
ran=$(cat "$work"/linux/*.status | sort | uniq -c | awk '{printf "%s%s with status %s", sep, $1, $2; sep=", "}')
if [ "$differ" -gt 0 ]; then
	echo "samebytes: $differ of $count boards differ between the builds" >&2
	exit 1
fi
told=$(find "$work/linux" -maxdepth 1 -name '*.err' -size +0 | wc -l)
echo "samebytes: $count boards (seed $seed; $ran; $told with lines on standard error) alike in both builds: combined listing, files, status, standard output and error"
