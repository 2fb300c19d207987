#!/usr/bin/env bash
# The Windows build under wine, with a file held by another program:
# - the old combined listing held open (shared for reading and writing,
#   not for deletion, as C's fopen holds it), so that it cannot be
#   replaced by a move: the run copies today's over it through its own
#   handle, which that sharing allows, and succeeds;
#   so too when it is mapped for reading as well;
# - the old combined listing held unshared, or shared for reading alone,
#   so that it cannot be written: refused in words that name another
#   program, the old listing kept;
# - a listing held open and shared with nobody: no missing listing but one
#   not to be had now, so the run fails with its reason, in words that
#   name another program rather than the run's rights, and keeps the old
#   combined listing;
# - the combined listing, hard-linked so that it is copied over, locked
#   whole by a reader: the run waits for the lock, then fails, saying so.
# usage: held_open.sh BUILD-WIN-DIR
# Both programs can write in the temporary directory alone, through the
# build's tests/confined, which QUILLMTX_CONFINED names.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
win=$(cd "$1" && pwd)
confined=${QUILLMTX_CONFINED:?names tests/confined of the build, which runs the program}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-held.XXXXXX")
trap 'rm -rf "$work" "$work.err"' EXIT
exe=$(winepath -w "$win/quillmtx.exe")
fail() { echo "held_open: $*" >&2; exit 1; }

# held HOLDOPEN-ARGS... FILE: runs the program while holdopen holds FILE,
# in a fresh board in $work; its status in $status.
held() {
	find "$work" -mindepth 1 -delete
	cd "$work"
	printf 'ALL.TXT\r\nBoard\r\nlist\r\n' > quillmtx.cfg
	printf 'Heading\r\nA.ZIP        12345 text\r\n' > list
	printf '%s' "${yesterday:-yesterday$'\r\n'}" > ALL.TXT
	[ -z "${link:-}" ] || ln ALL.TXT "$link"
	# wine's server opens the files for the programs: the one winepath
	# started, unconfined, is gone before the confined run starts its own.
	wineserver -w
	status=0
	"$confined" --wine "$work" wine "$win/holdopen.exe" "$@" "$exe" > out.txt 2>"$work.err" || status=$?
	wineserver -w
}

# expect MESSAGE REASON FILES: status 1, MESSAGE on standard output,
# REASON the program's one line on standard error, the old listing as it
# was, and FILES the files left.
expect() {
	[ "$status" -eq 1 ] || fail "status $status, not 1"
	grep -aq "$1" out.txt || fail "no '$1' in what it said"
	# The program's lines alone: wine may add its own.
	said=$(grep -a '^quillmtx' "$work.err" || true)
	[ "$said" = "$2" ] || fail "standard error said: $(cat "$work.err")"
	[ "$(cat ALL.TXT)" = $'yesterday\r' ] || fail "the old listing changed"
	[ "$(ls | sort | tr '\n' ' ')" = "$3" ] || fail "files left: $(ls)"
}

held ALL.TXT
[ "$status" -eq 0 ] || fail "held open: status $status, not 0: $(cat "$work.err")"
[ -z "$(grep -a '^quillmtx' "$work.err" || true)" ] || fail "held open: standard error said: $(cat "$work.err")"
grep -aq 'A.ZIP' ALL.TXT || fail "held open: today's listing was not copied over"
[ "$(ls | sort | tr '\n' ' ')" = "ALL.TXT list out.txt quillmtx.cfg " ] || fail "files left: $(ls)"
echo "held open: copied over through the run's own handle, no file left"

# The same, held by a viewer that maps it for reading: a mapped file can
# be written, and grown, through another handle.
held -m ALL.TXT
[ "$status" -eq 0 ] || fail "mapped: status $status, not 0: $(cat "$work.err")"
grep -aq 'A.ZIP' ALL.TXT || fail "mapped: today's listing was not copied over"
[ "$(ls | sort | tr '\n' ' ')" = "ALL.TXT list out.txt quillmtx.cfg " ] || fail "mapped: files left: $(ls)"
echo "held open and mapped: copied over, no file left"

# Mapped, and yesterday's longer than today's: a mapped file cannot be
# cut shorter, which the copy finds before it writes a byte. The reason
# names the other program, not the device.
long=$(printf 'yesterday, a long one\r\n%.0s' $(seq 100))
yesterday=$long held -m ALL.TXT
[ "$status" -eq 1 ] || fail "mapped, longer: status $status, not 1"
grep -aq 'Error writing ALL.TXT' out.txt || fail "mapped, longer: no 'Error writing ALL.TXT' in what it said"
said=$(grep -a '^quillmtx' "$work.err" || true)
[ "$said" = 'quillmtx: ALL.TXT: open in another program (a door or viewer)' ] ||
	fail "mapped, longer: standard error said: $(cat "$work.err")"
[ "$(cat ALL.TXT)" = "$long" ] || fail "mapped, longer: the old listing changed"
[ "$(ls | sort | tr '\n' ' ')" = "ALL.TXT list out.txt quillmtx.cfg " ] || fail "mapped, longer: files left: $(ls)"
echo "held open and mapped, yesterday's longer: refused before a byte, in words that name the viewer"

# The old combined listing held so that it cannot be written at all,
# shared with nobody or for reading alone: refused in words that name the
# program holding it, the old listing kept.
for how in -x -r; do
	held "$how" ALL.TXT
	expect $'Error opening ALL.TXT\r$' 'quillmtx: quillmtx.cfg:1: ALL.TXT: open in another program (a door or viewer)' \
		"ALL.TXT list out.txt quillmtx.cfg "
done
echo "combined listing held unshared or shared for reading: refused, old listing kept, no file left"

held -x list
expect $'Error opening list\r$' 'quillmtx: quillmtx.cfg:3: list: open in another program (a door or viewer)' "ALL.TXT list out.txt quillmtx.cfg "
echo "listing held by another program: the run failed, old listing kept, no file left"

link=ALL2.TXT held -l ALL.TXT
expect 'Error writing ALL.TXT' \
	'quillmtx: ALL.TXT: locked by another program (another run, or a reader); tried for 10 s' \
	"ALL.TXT ALL2.TXT list out.txt quillmtx.cfg "
echo "locked by a reader: waited, refused, old listing kept, no file left"
