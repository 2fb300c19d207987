#!/usr/bin/env bash
# The Windows build under wine, replacing a combined listing that has
# attributes (set with SetFileAttributes by tests/win/attrs.cc): today's
# must keep hidden, system and not indexed as yesterday's had them, and
# carry the archive mark, as any file written does, so that a backup
# takes it; a read-only listing is refused, as a shell's copy refuses it,
# and left as it was.
# usage: attrs.sh BUILD-WIN-DIR
# The program can write in its temporary directory alone, through the
# build's tests/confined, which QUILLMTX_CONFINED names.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
win=$(cd "$1" && pwd)
confined=${QUILLMTX_CONFINED:?names tests/confined of the build, which runs the program}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-attrs.XXXXXX")
trap 'cd /; rm -rf "$work"' EXIT
fail() { echo "attrs: $*" >&2; exit 1; }
cd "$work"
printf 'ALL.TXT\r\nBoard\r\nlist\r\n' > quillmtx.cfg
printf 'A.ZIP        12345 text\r\n' > list
# run LETTERS: yesterday's listing with those attributes, then a run; its
# status in $status, its attributes after in $after.
run() {
	rm -f ALL.TXT
	printf 'yesterday\r\n' > ALL.TXT
	wine "$win/attrs.exe" ALL.TXT "$1" || fail "cannot set $1"
	before=$(wine "$win/attrs.exe" ALL.TXT | tr -d '\r')
	wineserver -w
	status=0
	"$confined" --wine "$work" wine "$win/quillmtx.exe" > out.txt 2> err.txt || status=$?
	wineserver -w
	after=$(wine "$win/attrs.exe" ALL.TXT | tr -d '\r')
	[ "$(ls | sort | tr '\n' ' ')" = "ALL.TXT err.txt list out.txt quillmtx.cfg " ] || fail "$1: files left: $(ls)"
}
# kept LETTERS SHOWN: whether the attributes shown are those set, the
# archive mark aside, which wine always shows.
kept() {
	local l
	for l in h s r i; do
		case $1 in *$l*) case $2 in *$l*) ;; *) return 1 ;; esac ;; *) case $2 in *$l*) return 1 ;; esac ;; esac
	done
	return 0
}
while read -r set want; do
	run "${set#-}"
	# Wine 8 keeps hidden and system alone (in the file's user.DOSATTRIB
	# extended attribute) and shows every file as archived; Windows keeps
	# not indexed and a cleared archive mark too. What wine did not keep
	# of yesterday's cannot be looked for in today's.
	if ! kept "${set#-}" "$before"; then
		echo "attrs: $set: wine keeps no such attributes ($before), not tried"
		continue
	fi
	[ "$status" -eq 0 ] || fail "$set: status $status: $(cat err.txt)"
	grep -aq 'A.ZIP' ALL.TXT || fail "$set: not replaced"
	[ "$after" = "$want" ] || fail "yesterday's $set, today's $after, not $want"
done <<'END'
hs  hs--a
h   h---a
s   -s--a
i   ---ia
hsi hs-ia
a   ----a
-   ----a
END
run r
[ "$status" -eq 1 ] || fail "read-only: status $status, not 1"
[ "$(grep -a '^quillmtx' err.txt)" = 'quillmtx: quillmtx.cfg:1: ALL.TXT: Permission denied' ] ||
	fail "read-only: standard error said: $(cat err.txt)"
[ "$(cat ALL.TXT)" = $'yesterday\r' ] || fail "read-only: the listing changed"
[ "$after" = "$before" ] || fail "read-only: left $after, set $before"
echo "attrs: hidden, system and not indexed kept, archive set; a read-only listing refused and kept"
