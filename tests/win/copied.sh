#!/usr/bin/env bash
# The Windows build under wine, on a combined listing that a rename would
# take from its other name (a hard link made with CreateHardLink), so that
# today's listing is copied over yesterday's:
# - yesterday's longer than today's: both names must hold today's, cut to
#   its length, and nothing be left beside them;
# - a large listing, and a Ctrl-C in its console (a tmux pane) while the
#   copy runs: the copy must end first, then the run as an unhandled Ctrl-C
#   ends it (STATUS_CONTROL_C_EXIT, of which wine's status keeps 0x3a), its
#   new file removed; the listing is today's whole, under both names.
# usage: copied.sh BUILD-WIN-DIR [TRIES]
set -euo pipefail
# tmux runs each pane's command with the caller's login shell, which for
# a system account such as nobody is nologin: the pane would end at once.
# bash, as that shell, outlives a Ctrl-C sent to the pane for the program.
export SHELL=$BASH
confined=${QUILLMTX_CONFINED:?names tests/confined of the build, which runs the program}
hang=${QUILLMTX_HANG_SECONDS:-600}
win=$(cd "$1" && pwd) tries=${2:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-copied.XXXXXX")
sock="quillmtx-copied-$$-$RANDOM"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; cd /; rm -rf "$work"; wineserver -w; }
trap cleanup EXIT
export WINEDEBUG=${WINEDEBUG:--all}
wineboot --init >/dev/null 2>&1 || true
wineserver -w
fail() { echo "copied: $*" >&2; exit 1; }
# The program's run, confined to `dir`, in a wine server of its own.
run() { local dir=$1; shift; wineserver -w; "$confined" --wine "$dir" "$@"; }
# The bytes past the banner, which holds the time of the run.
body() { tail -c +733 "$1"; }

mkdir "$work/short" "$work/ref"
cd "$work/short"
printf 'ALL.TXT\r\nBoard\r\nlist\r\n' > quillmtx.cfg
printf 'Heading\r\nA.ZIP        12345 a file\r\nB.ZIP          678 another\r\n' > list
cp quillmtx.cfg list ../ref/
(set +o pipefail; yes $'yesterday\'s listing, a longer one than today\'s\r' | head -c 50000 > ALL.TXT)
run "$work/short" wine "$win/hardlink.exe" OTHER.TXT ALL.TXT || fail "no hard link"
[ "$(stat -c %h ALL.TXT)" -eq 2 ] || fail "the hard link has $(stat -c %h ALL.TXT) names"
status=0
run "$work/short" wine "$win/quillmtx.exe" > out.txt 2> err.txt || status=$?
# Today's listing as a run with nothing to keep writes it.
(cd ../ref && run "$work/ref" wine "$win/quillmtx.exe" > /dev/null)
[ "$status" -eq 0 ] || fail "status $status: $(cat err.txt)"
[ ! -s err.txt ] || fail "standard error said: $(cat err.txt)"
[ "$(stat -c %h ALL.TXT)" -eq 2 ] && [ "$(stat -c %i ALL.TXT)" = "$(stat -c %i OTHER.TXT)" ] ||
	fail "the listing lost its other name"
[ "$(stat -c %s ALL.TXT)" -eq "$(stat -c %s ../ref/ALL.TXT)" ] ||
	fail "the listing is $(stat -c %s ALL.TXT) bytes, today's $(stat -c %s ../ref/ALL.TXT): not cut to its length"
cmp -s <(body ALL.TXT) <(body ../ref/ALL.TXT) || fail "the listing is not today's"
[ "$(ls | sort | tr '\n' ' ')" = "ALL.TXT OTHER.TXT err.txt list out.txt quillmtx.cfg " ] || fail "files left: $(ls)"
echo "copied: a hard-linked listing longer than today's is today's, cut to its length, under both names"

command -v tmux >/dev/null || { echo "copied: tmux is needed for the Ctrl-C part" >&2; exit 77; }
mkdir "$work/big"
cd "$work/big"
# A few hundred MB, so that the copy takes long enough for the key to
# meet it.
(set +o pipefail; yes $'FILE0001.ZIP   12345 01-01-95  a file of the board, one line of many\r' |
	head -c 400000000 > big)
printf 'ALL.TXT\r\nBoard\r\nbig\r\n' > quillmtx.cfg
whole=400000740
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$work/big" "sleep 600"
caught=0
for ((i = 1; i <= tries; i++)); do
	rm -f ALL.TXT OTHER.TXT status
	printf 'yesterday\r\n' > ALL.TXT
	run "$work/big" wine "$win/hardlink.exe" OTHER.TXT ALL.TXT || fail "no hard link"
	wineserver -w
	tmux -L "$sock" new-window -d -n "run$i" -c "$work/big" \
		"'$confined' --wine '$work/big' wine '$win/quillmtx.exe' >/dev/null 2>err.txt; echo \$? >status; tmux wait-for -S ended"
	# The copy has begun once yesterday's bytes are in their journal,
	# which stays until today's are whole; the key then.
	copying=
	while :; do
		if [ -e ALL.TXT-journal ]; then
			copying=$(stat -c %s ALL.TXT 2>/dev/null || echo 0)
			break
		fi
		[ -e status ] && break
		sleep 0.01
	done
	tmux -L "$sock" send-keys -t "run$i" C-c 2>/dev/null || true
	timeout "$hang" tmux -L "$sock" wait-for ended || fail "try $i: the run did not end within $hang seconds (hung)"
	status=$(cat status)
	left=$(ls ALL.TXT.* ALL.TXT-journal 2>/dev/null || true)
	[ -z "$left" ] || fail "try $i: left $left"
	size=$(stat -c %s ALL.TXT)
	[ "$(stat -c %i ALL.TXT)" = "$(stat -c %i OTHER.TXT)" ] || fail "try $i: the listing lost its other name"
	if [ -z "$copying" ]; then
		echo "copied: try $i: the copy was not seen (status $status, $size bytes)"
		continue
	fi
	[ "$size" -eq "$whole" ] || fail "try $i: the key during the copy left $size bytes of $whole"
	# A listing ends in four line ends.
	tail -c 1000 big | cmp -s - <(tail -c 1008 ALL.TXT | head -c 1000) ||
		fail "try $i: the listing's end is not today's"
	[ "$status" -eq $((0xC000013A & 0xff)) ] || fail "try $i: status $status after the key, not an unhandled Ctrl-C's"
	caught=$((caught + 1))
done
[ "$caught" -gt 0 ] || fail "no key met a copy"
echo "copied: $caught of $tries Ctrl-C during the copy waited for it; the listing today's whole, no new file left"
