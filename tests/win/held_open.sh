#!/usr/bin/env bash
# The Windows build under wine, with the old combined listing held open by
# another program (shared for reading and writing, not for deletion) so
# that it cannot be replaced: the run must say so, in words that name
# another program rather than the run's rights, fail, keep the old listing
# and remove its new file.
# usage: held_open.sh BUILD-WIN-DIR
# Both programs can write in the temporary directory alone, through the
# build's tests/confined, which QUILLMTX_CONFINED names.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
win=$(cd "$1" && pwd)
confined=${QUILLMTX_CONFINED:?names tests/confined of the build, which runs the program}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-held.XXXXXX")
trap 'rm -rf "$work" "$work.err"' EXIT
cd "$work"
printf 'ALL.TXT\r\nBoard\r\nlist\r\n' > quillmtx.cfg
printf 'Heading\r\nA.ZIP        12345 text\r\n' > list
printf 'yesterday\r\n' > ALL.TXT
exe=$(winepath -w "$win/quillmtx.exe")
# wine's server opens the files for the programs: the one winepath
# started, unconfined, is gone before the confined run starts its own.
wineserver -w
status=0
"$confined" --wine "$work" wine "$win/holdopen.exe" ALL.TXT "$exe" > out.txt 2>"$work.err" || status=$?
wineserver -w
fail() { echo "held_open: $*" >&2; exit 1; }
[ "$status" -eq 1 ] || fail "status $status, not 1"
grep -aq 'Error writing ALL.TXT' out.txt || fail "no 'Error writing ALL.TXT' in what it said"
# The program's lines alone: wine may add its own.
said=$(grep -a '^quillmtx' "$work.err" || true)
[ "$said" = 'quillmtx: ALL.TXT: open in another program (a door or viewer)' ] || fail "standard error said: $(cat "$work.err")"
[ "$(cat ALL.TXT)" = $'yesterday\r' ] || fail "the old listing changed"
[ "$(ls | sort | tr '\n' ' ')" = "ALL.TXT list out.txt quillmtx.cfg " ] || fail "files left: $(ls)"
echo "held open: refused, old listing kept, no file left"
