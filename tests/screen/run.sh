#!/usr/bin/env bash
# Runs quillmtx in a real terminal (tmux, 80 by 25) and compares the screen
# it leaves with the expected one.
# usage: run.sh QUILLMTX FIXTURE_DIR EXPECTED_SCREEN [WRAPPER]
# SCREEN_LOCALE is the terminal's locale, C.UTF-8 unless it is set (C
# shows the frame in ASCII).
# WRAPPER runs the program: wine for the Windows build (wine's console
# then draws what the console calls do in the pane), or qemu-user for a
# cross build.
set -euo pipefail
bin=$1 fixture=$2 expected=$3 wrapper=${4:-} locale=${SCREEN_LOCALE:-C.UTF-8}
command -v tmux >/dev/null || { echo "tmux is needed for this test" >&2; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-screen.XXXXXX")
sock="quillmtx-$$-$RANDOM"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
cp "$fixture"/* "$work"/
# A first run of wine sets up its prefix and says so on the terminal.
case ${wrapper##*/} in
wine*)
	export WINEDEBUG=${WINEDEBUG:--all}
	wineboot --init >/dev/null 2>&1 || true
	;;
esac

# The pane stays after the program ends so that it can be captured.
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
	"env LANG=$locale LC_ALL=$locale TERM=screen $wrapper '$bin'; tmux wait-for -S ended; sleep 60"
if ! timeout 20 tmux -L "$sock" wait-for ended; then
	echo "quillmtx did not end within 20 seconds" >&2
	exit 1
fi
tmux -L "$sock" capture-pane -p -t 0 > "$work/screen.txt"
if ! diff -u "$expected" "$work/screen.txt"; then
	echo "screen differs from $expected" >&2
	exit 1
fi
echo "screen matches"
