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
# - no board folder: the message names merge.bat's whole path.
# usage: mergebat.sh BUILD-WIN-DIR
# Run through the build's tests/confined (QUILLMTX_CONFINED), which keeps
# it to its directory and wine's prefix.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
src=$(cd "$(dirname "$0")/../.." && pwd)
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

case=clean
night
[ "$status" -eq 0 ] || fail "status $status, not 0: $said"
grep -qF "quillmtx merged the listings of \"Z:${dir//\//\\}\\examples\"" <<<"$said" || fail "said: $said"
grep -aq 'A.ZIP' "$dir/examples/ALL.TXT" || fail "no listing merged"
[ ! -s "$dir/examples/merge.err" ] || fail "merge.err: $(cat "$dir/examples/merge.err")"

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
echo "merge.bat: a good night, a held merge.log and no folder, in a folder named with & ( )"
