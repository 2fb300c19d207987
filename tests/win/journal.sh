#!/usr/bin/env bash
# Builds tests/win/journal_test.cc with the Windows platform's code and
# runs it under wine: the journal's calls in a fresh directory holding the
# files it looks at, then a Ctrl-C during a held section in a console (a
# tmux pane, as in interrupt.sh).
# usage: journal.sh
set -euo pipefail
# tmux runs each pane's command with the caller's login shell, which for
# a system account such as nobody is nologin: the pane would end at once.
# bash, as that shell, outlives a Ctrl-C sent to the pane for the program.
export SHELL=$BASH
src=$(cd "$(dirname "$0")/../.." && pwd)
confined=${QUILLMTX_CONFINED:?names tests/confined of the build}
hang=${QUILLMTX_HANG_SECONDS:-600}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-journal.XXXXXX")
sock="quillmtx-journal-$$-$RANDOM"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; cd /; rm -rf "$work"; }
trap cleanup EXIT
export WINEDEBUG=${WINEDEBUG:--all}
p=$src/src/platform
x86_64-w64-mingw32-g++ -std=c++17 -O2 -Wall -Wextra -Werror -static -I"$src/src" \
    "$src/tests/win/journal_test.cc" "$p/win/journal.cc" "$p/win/file.cc" "$p/win/winerr.cc" "$p/win/names.cc" "$p/win/newfile.cc" \
    "$p/win/signals.cc" "$p/shared.cc" -o "$work/journal_test.exe"
cd "$work"
printf 'data\r\n' > data
printf 'two names\r\n' > linked
ln linked linked2
# Another user's file: wine gives it an owner other than the run's. Only
# root can give a file away; without, there is none to try (the check
# then meets no file).
if [ "$(id -u)" -eq 0 ]; then
	printf 'theirs\r\n' > theirs
	chown 65534:65534 theirs
else
	echo "journal: not root, so no other user's file to try"
fi
ln -s nowhere dangling
printf 'real\r\n' > real
ln -s real slink
printf 'busy\r\n' > busy
: > lockme
wineserver -w
"$confined" --wine "$work" wine ./journal_test.exe
wineserver -w
command -v tmux >/dev/null || { echo "journal: tmux is needed for the console part" >&2; exit 77; }
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
	"'$confined' --wine '$work' wine ./journal_test.exe holdcheck >held.out 2>&1; echo \$? >status; tmux wait-for -S ended"
timeout "$hang" tmux -L "$sock" wait-for ended || { echo "journal: the console part hung" >&2; exit 1; }
wineserver -w
cat held.out
[ "$(cat status)" -eq 0 ] || { echo "journal: the console part failed" >&2; exit 1; }
