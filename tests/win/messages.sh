#!/usr/bin/env bash
# What the Windows build says where the system's own words would mislead
# a sysop, under wine:
# - `quillmtx > ALL.TXT` in cmd: standard output is the file the run
#   would replace, held open by cmd; the run must say so (not that a door
#   or viewer holds it), status 1, and leave the messages in it;
# - CON as the combined listing: without a console the run must say that
#   CON is the console and it has none (not the runtime's "Bad file
#   descriptor"), status 1; with one (a terminal, through script) the
#   listing is written to it, status 0;
# - a nearly full drive (a small tmpfs of its own, as root, in a mount
#   namespace of this script's own): "No space left on device", as on
#   Linux (not "Invalid argument"), and the two-copies hint with the
#   bytes that were free, which must be within that drive's size; then
#   yesterday's listing whole.
# usage: messages.sh BUILD-WIN-DIR
# Every run through the build's tests/confined (QUILLMTX_CONFINED), which
# keeps it to its directory and wine's prefix.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
win=$(cd "$1" && pwd)
confined=${QUILLMTX_CONFINED:?names tests/confined of the build, which runs the program}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-messages.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "messages, $case: $*" >&2; exit 1; }

# board DIR OUTPUT: a board in DIR whose combined listing is OUTPUT, of
# one listing.
board() {
	rm -rf "$1"
	mkdir -p "$1"
	printf '%s\r\nBoard\r\nlist\r\n' "$2" >"$1/quillmtx.cfg"
	printf 'Heading\r\nA.ZIP        12345 text\r\n' >"$1/list"
}

case="quillmtx > ALL.TXT in cmd"
dir=$work/redirect
board "$dir" ALL.TXT
cp "$win/quillmtx.exe" "$dir/"
printf 'yesterday\r\n' >"$dir/ALL.TXT"
wineserver -w
status=0
(cd "$dir" && "$confined" --wine "$dir" wine cmd /c 'quillmtx.exe > ALL.TXT' </dev/null 2>"$work/err") || status=$?
[ "$status" -eq 1 ] || fail "status $status, not 1: $(cat "$work/err")"
grep -qxF "quillmtx: quillmtx.cfg:1: ALL.TXT: is standard output too, which the shell's > holds open: on Windows it cannot be replaced; send standard output to another file" \
	<(tr -d '\r' <"$work/err") || fail "said: $(cat "$work/err")"
grep -aqF $'Error opening ALL.TXT\r' "$dir/ALL.TXT" || fail "ALL.TXT does not hold the messages"

case="CON without a console"
dir=$work/con
board "$dir" CON
wineserver -w
status=0
(cd "$dir" && setsid "$confined" --wine "$dir" wine "$win/quillmtx.exe" </dev/null >"$work/out" 2>"$work/err") || status=$?
[ "$status" -eq 1 ] || fail "status $status, not 1: $(cat "$work/err")"
grep -qxF "quillmtx: quillmtx.cfg:1: CON: the console, and this run has none (a scheduled task has none): name a file instead" \
	"$work/err" || fail "said: $(cat "$work/err")"
grep -aqF $'Error opening CON\r' "$work/out" || fail "no Error opening CON: $(tail -c 200 "$work/out")"

case="CON with a console"
if ! command -v script >/dev/null; then
	echo "messages: no script(1), CON on a console is not tried"
else
	wineserver -w
	status=0
	(cd "$dir" && TERM=dumb timeout 120 script -qec "$(printf '%q ' "$confined" --wine "$dir" wine "$win/quillmtx.exe")" \
		"$work/typescript" </dev/null >/dev/null 2>&1) || status=$?
	[ "$status" -eq 0 ] || fail "status $status, not 0: $(tail -c 300 "$work/typescript")"
	grep -aqF 'A.ZIP        12345 text' "$work/typescript" || fail "the listing is not on the console"
	if grep -aq 'quillmtx:' "$work/typescript"; then fail "said: $(grep -a 'quillmtx:' "$work/typescript")"; fi
fi

# The nearly full drive: yesterday's listing of about 250 KB on a 1 MiB
# tmpfs, then a filler that leaves about 100 KB, too little for today's.
case="a nearly full drive"
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
	echo "messages: not root, the nearly full drive is not tried"
elif ! unshare -m --propagation private true 2>/dev/null; then
	echo "messages: no mount namespace of its own here, the nearly full drive is not tried"
else
	dir=$work/full
	mkdir "$dir"
	wineserver -w
	# The wine server opens the files, so it must see the tmpfs: one of
	# its own, started inside, the one outside gone first.
	unshare -m --propagation private bash -c '
		set -euo pipefail
		dir=$1 exe=$2 confined=$3 work=$4
		fail() { echo "messages, a nearly full drive: $*" >&2; exit 1; }
		mount -t tmpfs -o size=1m,mode=0755 tmpfs "$dir"
		printf "ALL.TXT\r\nBoard\r\nlist\r\n" >"$dir/quillmtx.cfg"
		for i in $(seq 3600); do printf "A%07d.ZIP   12345 a file of the board, described at length\r\n" "$i"; done >"$dir/list"
		(cd "$dir" && "$confined" --wine "$dir" wine "$exe" </dev/null >/dev/null 2>&1) || fail "no first night"
		cp "$dir/ALL.TXT" "$work/yesterday"
		dd if=/dev/zero of="$dir/filler" bs=1k count=400 2>/dev/null
		status=0
		(cd "$dir" && "$confined" --wine "$dir" wine "$exe" </dev/null >/dev/null 2>"$work/err") || status=$?
		wineserver -w
		[ "$status" -eq 1 ] || fail "status $status, not 1: $(cat "$work/err")"
		grep -qxF "quillmtx: ALL.TXT: No space left on device" "$work/err" || fail "said: $(cat "$work/err")"
		free=$(sed -n "s/^quillmtx: quillmtx.cfg:1: ALL.TXT: replacing it needs room for two copies at once: .*; \([0-9]*\) bytes were free when the run began$/\1/p" "$work/err")
		[ -n "$free" ] || fail "no free bytes in the hint: $(cat "$work/err")"
		[ "$free" -gt 0 ] && [ "$free" -lt 1048576 ] || fail "$free bytes free, not those of the drive the listing is on"
		cmp -s "$dir/ALL.TXT" "$work/yesterday" || fail "yesterday'"'"'s listing changed"
		umount "$dir"' bash "$dir" "$win/quillmtx.exe" "$confined" "$work"
fi
echo "messages: quillmtx > ALL.TXT in cmd, CON with and without a console, a nearly full drive"
