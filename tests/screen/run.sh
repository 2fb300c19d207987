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
# tmux runs each pane's command with the caller's login shell, which for
# a system account such as nobody is nologin: the pane would end at once.
# bash, as that shell, outlives a Ctrl-C sent to the pane for the program.
export SHELL=$BASH
# Only a hang takes this long: a loaded machine may take many seconds
# to start wine or tmux, and the end of the run is what is waited for.
hang=${QUILLMTX_HANG_SECONDS:-600}
bin=$1 fixture=$2 expected=$3 wrapper=${4:-} locale=${SCREEN_LOCALE:-C.UTF-8}
command -v tmux >/dev/null || { echo "skipped: tmux is missing"; exit 77; }
command -v script >/dev/null || { echo "skipped: script(1) is missing"; exit 77; }
# It needs a pseudo-terminal, which a plain chroot (no /dev/pts) cannot
# make: script(1) tries one first.
script -qec true /dev/null </dev/null >/dev/null 2>&1 ||
	{ echo "skipped: no pseudo-terminal can be made here (is /dev/pts mounted?)"; exit 77; }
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
# A run that cannot be kept to its directory (an ordinary user in a plain
# chroot has no namespace for it) is not made.
why=$("$confined" "$work" true 2>&1) ||
	{ echo "skipped: the run cannot be confined here: ${why#confined: }"; exit 77; }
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
