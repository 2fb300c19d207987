#!/usr/bin/env bash
# merge.bat under wine's cmd, in a folder whose name holds what cmd reads
# as its own (an &, parentheses, blanks), on its first night (no
# merge.log or merge.err yet):
# - a good night: ERRORLEVEL 0, the folder named whole;
# - merge.log held open by a program that shares no writing
#   (a log viewer): cmd cannot open it and runs nothing, so the batch
#   must say that quillmtx did not run and why, ERRORLEVEL 1, cmd's reason
#   in the file in %TEMP% that it names, no listing made, no cmd syntax
#   error;
# - no board folder: the message names merge.bat's whole path;
# - as root, a full drive (a small tmpfs mapped as a wine drive letter)
#   holding the board: merge.log and merge.err take nothing, so the
#   reasons must reach the console and a file that the batch names; and
#   with the temporary folder on that drive too, the console alone.
# usage: mergebat.sh BUILD-WIN-DIR
# Run through the build's tests/confined (QUILLMTX_CONFINED), which keeps
# it to its directory and wine's prefix.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
src=$(cd "$(dirname "$0")/../.." && pwd)
self=$(cd "$(dirname "$0")" && pwd)/${0##*/}
full=
if [ "${1:-}" = --full ]; then
	full=1
	shift
fi
win=$(cd "$1" && pwd)
confined=${QUILLMTX_CONFINED:?names tests/confined of the build, which runs the program}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-mergebat.XXXXXX")
trap 'rm -rf "$work"' EXIT
# (No %: wine's cmd expands what %~dp0 gives once more, which
# Windows' does not, and so loses it.)
dir="$work/a&b (x) y"
fail() { echo "mergebat, $case: $*" >&2; exit 1; }

# night [HOLDOPEN-ARGS... FILE]: merge.bat in a fresh $dir, on its first
# night, while holdopen holds FILE (of the board's folder) if given; its
# status in $status, what it printed in $said.
night() {
	rm -rf "$dir"
	mkdir -p "$dir/examples"
	cp "$win/quillmtx.exe" "$dir/"
	sed 's/\r*$/\r/' "$src/packaging/windows/merge.bat" > "$dir/merge.bat"
	printf 'ALL.TXT\r\nBoard\r\nlist\r\n' > "$dir/examples/quillmtx.cfg"
	printf 'Heading\r\nA.ZIP        12345 text\r\n' > "$dir/examples/list"
	local run=(wine cmd /c merge.bat)
	if [ $# -gt 0 ]; then
		: > "$dir/examples/${*: -1}"
		run=(wine "$win/holdopen.exe" "${@:1:$#-1}" "examples\\${*: -1}" "cmd /c merge.bat")
	fi
	wineserver -w
	status=0
	said=$(cd "$dir" && "$confined" --wine "$dir" "${run[@]}" 2>&1) || status=$?
	said=$(tr -d '\r' <<<"$said")
	wineserver -w
	if grep -qi 'syntax error\|recognize' <<<"$said"; then fail "cmd misread it: $said"; fi
}

# full: the full drive's nights, in the mount namespace of this script's
# own that the last lines below make for it, so that no mount outlives it.
# The drive's letter is a link in the prefix's dosdevices, removed at the
# end; merge.bat and quillmtx.exe stay on Z:, as a sysop's on C: with the
# board on a data drive, and BOARD is set as a sysop sets it.
if [ -n "$full" ]; then
	prefix=${WINEPREFIX:-$HOME/.wine}
	for letter in q r s t u v w x y; do
		[ -e "$prefix/dosdevices/$letter:" ] || [ -L "$prefix/dosdevices/$letter:" ] || break
	done
	drive=$prefix/dosdevices/$letter:
	[ ! -e "$drive" ] && [ ! -L "$drive" ] || fail "no drive letter free in $prefix"
	trap 'rm -f "$drive"; umount "$work/full" 2>/dev/null; rm -rf "$work"' EXIT
	mkdir "$work/bin" "$work/full"
	mount -t tmpfs -o size=256k,mode=0755 tmpfs "$work/full"
	ln -s "$work/full" "$drive"
	L=${letter^^}
	cp "$win/quillmtx.exe" "$work/bin/"
	sed -e 's/\r*$/\r/' -e "s/^set \"BOARD=.*/set \"BOARD=$L:\\\\a\\&b (x) y\"/" \
		"$src/packaging/windows/merge.bat" > "$work/bin/merge.bat"
	# The temporary folder on the full drive as well, for a task whose
	# temporary folder is there.
	printf '@set "TEMP=%s:\\tmp"\r\n@call Z:%s\r\n' "$L" "${work//\//\\}\\bin\\merge.bat" > "$work/bin/alltemp.bat"
	for case in "full drive" "full drive and temporary folder"; do
		rm -rf "${work:?}/full/"*
		board="$work/full/a&b (x) y"
		mkdir "$board" "$work/full/tmp"
		printf 'ALL.TXT\r\nBoard\r\nlist\r\n' > "$board/quillmtx.cfg"
		printf 'Heading\r\nA.ZIP        12345 text\r\n' > "$board/list"
		dd if=/dev/zero of="$work/full/filler" bs=4k 2>/dev/null || true
		bat=merge.bat
		[ "$case" = "full drive" ] || bat=alltemp.bat
		wineserver -w
		status=0
		said=$("$confined" --wine "$work/full" wine cmd /c "Z:${work//\//\\}\\bin\\$bat" 2>&1) || status=$?
		said=$(tr -d '\r' <<<"$said")
		wineserver -w
		if grep -qi 'syntax error\|recognize' <<<"$said"; then fail "cmd misread it: $said"; fi
		[ "$status" -eq 1 ] || fail "status $status, not 1: $said"
		if grep -q 'merged the listings' <<<"$said"; then fail "said it merged: $said"; fi
		[ ! -s "$board/merge.log" ] && [ ! -s "$board/merge.err" ] || fail "the drive is not full"
		# quillmtx's own reason for the listing it could not write.
		reason=$(grep -a "^quillmtx: ALL.TXT: " <<<"$said") || fail "no reason on the console: $said"
		if [ "$case" = "full drive" ]; then
			grep -qxF "quillmtx failed in \"$L:\\a&b (x) y\" (ERRORLEVEL 1): see below" <<<"$said" ||
				fail "said: $said"
			line=$(grep -F 'could not be written (is the drive full?): the lines below are kept in "' <<<"$said") ||
				fail "said: $said"
			kept=$(sed -n 's/.* kept in "\([^"]*\)"$/\1/p' <<<"$line")
			[ -n "$kept" ] || fail "no file named: $line"
			grep -qxF "$reason" "$(winepath -u "$kept")" || fail "$kept does not keep the reason"
		else
			grep -qF "quillmtx failed or did not run in \"$L:\\a&b (x) y\" (ERRORLEVEL 1): its reasons are above" <<<"$said" ||
				fail "said: $said"
		fi
	done
	echo "merge.bat: on a full drive the reasons reach the console and the file named, with the temporary folder there too the console"
	exit 0
fi

case=clean
night
[ "$status" -eq 0 ] || fail "status $status, not 0: $said"
grep -qF "quillmtx merged the listings of \"Z:${dir//\//\\}\\examples\"" <<<"$said" || fail "said: $said"
grep -aq 'A.ZIP' "$dir/examples/ALL.TXT" || fail "no listing merged"
[ ! -s "$dir/examples/merge.err" ] || fail "merge.err: $(cat "$dir/examples/merge.err")"

# A listing skipped: its reason in merge.err and last in merge.log, after
# the messages, and ERRORLEVEL 2.
case=skipped
night
printf 'ALL.TXT\r\nBoard\r\nlist\r\ngone\r\n' > "$dir/examples/quillmtx.cfg"
status=0
said=$(cd "$dir" && "$confined" --wine "$dir" wine cmd /c merge.bat 2>&1) || status=$?
said=$(tr -d '\r' <<<"$said")
[ "$status" -eq 2 ] || fail "status $status, not 2: $said"
grep -qF "gave a hint in \"Z:${dir//\//\\}\\examples\": see merge.log there" <<<"$said" || fail "said: $said"
reason=$(grep -a '^quillmtx: quillmtx.cfg:4: gone: ' "$dir/examples/merge.err") || fail "merge.err: $(cat "$dir/examples/merge.err")"
[ "$(tail -n 1 "$dir/examples/merge.log" | tr -d '\r')" = "$reason" ] || fail "merge.log does not end with it"
grep -aq 'Error opening gone' "$dir/examples/merge.log" || fail "merge.log lacks the messages"
grep -qxF "$reason" <<<"$said" || fail "the console lacks it: $said"

# Only merge.log: where 2> cannot open merge.err, wine's cmd ends the whole
# batch file (status 49), which Windows' cmd does not.
for held in merge.log; do
	case="$held held"
	night -x "$held"
	[ "$status" -eq 1 ] || fail "status $status, not 1: $said"
	line=$(grep -F 'quillmtx did not run in' <<<"$said") || fail "said: $said"
	grep -qF "\"Z:${dir//\//\\}\\examples\"" <<<"$line" || fail "the folder cut: $line"
	if grep -q 'merged the listings' <<<"$said"; then fail "said it merged: $said"; fi
	[ ! -e "$dir/examples/ALL.TXT" ] || fail "quillmtx ran"
	why=$(sed -n 's/.*see "\([^"]*\)"$/\1/p' <<<"$line")
	[ -n "$why" ] || fail "no file named: $line"
	grep -q 'Sharing violation' "$(winepath -u "$why")" || fail "$why does not keep the reason"
done

case=nofolder
night
rm -r "$dir/examples"
status=0
said=$(cd "$dir" && "$confined" --wine "$dir" wine cmd /c merge.bat 2>&1) || status=$?
said=$(tr -d '\r' <<<"$said")
[ "$status" -eq 1 ] || fail "status $status, not 1: $said"
grep -qF "change BOARD in \"Z:${dir//\//\\}\\merge.bat\"" <<<"$said" || fail "said: $said"
echo "merge.bat: a good night, a listing skipped, a held merge.log and no folder, in a folder named with & ( )"

# The full drive's nights, as root alone, who may mount it.
case="full drive"
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
	echo "merge.bat: not root, the full drive is not tried"
elif ! unshare -m --propagation private true 2>/dev/null; then
	echo "merge.bat: no mount namespace of its own here, the full drive is not tried"
else
	unshare -m --propagation private bash "$self" --full "$win"
fi
