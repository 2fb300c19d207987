#!/usr/bin/env bash
# Runs quillmtx in a real terminal (tmux, 80 by 25) and compares the screen
# it leaves with the expected one.
# usage: run.sh QUILLMTX FIXTURE_DIR EXPECTED_SCREEN [WRAPPER]
# SCREEN_LOCALE is the terminal's locale, C.UTF-8 unless it is set (C
# shows the frame in ASCII).
# WRAPPER runs the program: wine for the Windows build (wine's console
# then draws what the console calls do in the pane), or qemu-user for a
# cross build. The program can write in its temporary directory alone,
# through the build's tests/confined, which QUILLMTX_CONFINED names.
set -euo pipefail
# Only a hang takes this long: a loaded machine may take many seconds
# to start wine or tmux, and the end of the run is what is waited for.
hang=${QUILLMTX_HANG_SECONDS:-600}
bin=$1 fixture=$2 expected=$3 wrapper=${4:-} locale=${SCREEN_LOCALE:-C.UTF-8}
command -v tmux >/dev/null || { echo "tmux is needed for this test" >&2; exit 77; }
confined=${QUILLMTX_CONFINED:?names tests/confined of the build, which runs the program}

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-screen.XXXXXX")
sock="quillmtx-$$-$RANDOM"
wine=()
cleanup() {
	tmux -L "$sock" kill-server 2>/dev/null || true
	rm -rf "$work"
	# The program's wine server, which sees the files as the program
	# does, is gone before wine's next user starts.
	[ ${#wine[@]} -eq 0 ] || wineserver -w
}
trap cleanup EXIT
cp "$fixture"/* "$work"/
# A first run of wine sets up its prefix and says so on the terminal.
# wine's server opens the files for the program, so the one that wineboot
# started, unconfined, is waited for.
case ${wrapper##*/} in
wine*)
	export WINEDEBUG=${WINEDEBUG:--all}
	wineboot --init >/dev/null 2>&1 || true
	wineserver -w
	wine=(--wine)
	;;
esac

# The pane stays after the program ends so that it can be captured.
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
	"env LANG=$locale LC_ALL=$locale TERM=screen '$confined' ${wine[*]} '$work' $wrapper '$bin'; tmux wait-for -S ended; sleep 60"
if ! timeout "$hang" tmux -L "$sock" wait-for ended; then
	echo "quillmtx did not end within $hang seconds (hung)" >&2
	exit 1
fi
tmux -L "$sock" capture-pane -p -t 0 > "$work/screen.txt"
if ! diff -u "$expected" "$work/screen.txt"; then
	echo "screen differs from $expected" >&2
	exit 1
fi
echo "screen matches"
