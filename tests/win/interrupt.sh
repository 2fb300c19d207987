#!/usr/bin/env bash
# The Windows build under wine, interrupted by Ctrl-C in its console (a
# tmux pane) while it writes a large combined listing: the run must end
# without its new file left beside the listing, and yesterday's listing
# must be whole. Wine's console delivers the key as a Ctrl-C event to the
# program's handler, as a Windows console does.
# usage: interrupt.sh BUILD-WIN-DIR [TRIES]
# The program can write in its temporary directory alone, through the
# build's tests/confined, which QUILLMTX_CONFINED names.
set -euo pipefail
# tmux runs each pane's command with the caller's login shell, which for
# a system account such as nobody is nologin: the pane would end at once.
# bash, as that shell, outlives a Ctrl-C sent to the pane for the program.
export SHELL=$BASH
confined=${QUILLMTX_CONFINED:?names tests/confined of the build, which runs the program}
# Only a hang takes this long (see tests/screen/run.sh).
hang=${QUILLMTX_HANG_SECONDS:-600}
win=$(cd "$1" && pwd) tries=${2:-3}
command -v tmux >/dev/null || { echo "tmux is needed for this test" >&2; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-interrupt.XXXXXX")
sock="quillmtx-int-$$-$RANDOM"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; cd /; rm -rf "$work"; wineserver -w; }
trap cleanup EXIT
export WINEDEBUG=${WINEDEBUG:--all}
wineboot --init >/dev/null 2>&1 || true
# wineboot's server, unconfined, is gone before the runs start their own.
wineserver -w
fail() { echo "interrupt: $*" >&2; exit 1; }
cd "$work"
# A few hundred MB, so that the run is still writing when the key comes.
(set +o pipefail; yes $'FILE0001.ZIP   12345 01-01-95  a file of the board, one line of many\r' |
	head -c 400000000 > big)
printf 'ALL.TXT\r\nBoard\r\nbig\r\n' > quillmtx.cfg
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$work" "sleep 600"
caught=0 finished=0
for ((i = 1; i <= tries; i++)); do
	printf 'yesterday\r\n' > ALL.TXT
	rm -f status
	# Each run in a window of its own, so that a key that comes once
	# it has ended reaches nothing else.
	tmux -L "$sock" new-window -d -n "run$i" -c "$work" \
		"'$confined' --wine '$work' wine '$win/quillmtx.exe' >/dev/null; echo \$? >status; tmux wait-for -S ended"
	# Once the new file is there and growing, the key; every other try
	# waits until it is nearly whole, so that the key meets the end of
	# the run (the flush, the move), where either listing may be left,
	# whole.
	at=$((i % 2 ? 20000000 : 399000000))
	# However long that takes: the run's end stops the wait too.
	seen=
	while :; do
		new=$(ls ALL.TXT.?????? 2>/dev/null || true)
		if [ -n "$new" ] && [ "$(stat -c %s "$new" 2>/dev/null || echo 0)" -gt "$at" ]; then
			seen=$new
			break
		fi
		[ -e status ] && break
		sleep 0.02
	done
	tmux -L "$sock" send-keys -t "run$i" C-c 2>/dev/null || true
	timeout "$hang" tmux -L "$sock" wait-for ended || fail "try $i: the run did not end within $hang seconds (hung)"
	status=$(cat status)
	left=$(ls ALL.TXT.* 2>/dev/null || true)
	[ -z "$left" ] || fail "try $i: left $left"
	# Wine's default handler ends the program with status 0, so the
	# listing tells whether the key came in time.
	if [ "$(cat ALL.TXT)" != $'yesterday\r' ]; then
		# Done before the key came: a whole new listing, no test.
		[ "$status" -eq 0 ] && [ "$(stat -c %s ALL.TXT)" -eq 400000740 ] ||
			fail "try $i: status $status and a listing of $(stat -c %s ALL.TXT) bytes"
		echo "interrupt: try $i finished before the key"
		finished=$((finished + 1))
		continue
	fi
	[ -n "$seen" ] || fail "try $i: no new file seen, and no new listing"
	caught=$((caught + 1))
done
[ "$caught" -gt 0 ] || fail "no try was interrupted mid-run"
echo "interrupt: $caught of $tries runs interrupted with the old listing kept, $finished finished first; no new file left"
