#!/usr/bin/env bash
# Runs quillmtx as a background job ("quillmtx > log &") of a shell with
# job control in a real terminal (tmux), with stty tostop and without, and
# checks that it is never stopped for the terminal, leaves the screen as it
# was, and logs what a run in the foreground logs. Then asks for --version
# in the foreground: the answer, and the screen kept. Last, a background
# job writing to the terminal itself shows what a foreground run without
# screen control shows.
# usage: background.sh QUILLMTX FIXTURE_DIR; exits 77 (skipped) without tmux.
# The program can write in its temporary directory alone, through the
# build's tests/confined, which QUILLMTX_CONFINED names.
set -euo pipefail
# tmux runs each pane's command with the caller's login shell, which for
# a system account such as nobody is nologin: the pane would end at once.
# bash, as that shell, outlives a Ctrl-C sent to the pane for the program.
export SHELL=$BASH
# Only a hang takes this long: a loaded machine may take many seconds
# to start wine or tmux, and the end of the run is what is waited for.
hang=${QUILLMTX_HANG_SECONDS:-600}
bin=$1 fixture=$2
command -v tmux >/dev/null || { echo "skipped: tmux is missing"; exit 77; }
command -v script >/dev/null || { echo "skipped: script(1) is missing"; exit 77; }
# It needs a pseudo-terminal, which a plain chroot (no /dev/pts) cannot
# make: script(1) tries one first.
script -qec true /dev/null </dev/null >/dev/null 2>&1 ||
	{ echo "skipped: no pseudo-terminal can be made here (is /dev/pts mounted?)"; exit 77; }
confined=${QUILLMTX_CONFINED:?names tests/confined of the build, which runs the program}
env --default-signal=SIGTTOU true 2>/dev/null || { echo "skipped: env has no --default-signal"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-bg.XXXXXX")
sock="quillmtx-bg-$$-$RANDOM"
cleanup() {
	tmux -L "$sock" kill-server 2>/dev/null || true
	tmux -L "$sock-tty" kill-server 2>/dev/null || true
	rm -rf "$work"
}
trap cleanup EXIT
# A run that cannot be kept to its directory (an ordinary user in a plain
# chroot has no namespace for it) is not made.
why=$("$confined" "$work" true 2>&1) ||
	{ echo "skipped: the run cannot be confined here: ${why#confined: }"; exit 77; }
cp "$fixture"/* "$work"/

cat > "$work/jobs.sh" <<'JOBS'
set -m
"$confined" "$PWD" "$bin" > fg.log
printf '\033[H\033[2J%s\n' "before the jobs"
stty tostop
"$confined" "$PWD" "$bin" > bg1.log & wait $!; echo "tostop: status $?"
stty -tostop
"$confined" "$PWD" "$bin" > bg2.log & wait $!; echo "no tostop: status $?"
"$confined" "$PWD" "$bin" --version
tmux wait-for -S ended
JOBS

# Whoever started this script may ignore the terminal's stop signals, and
# the jobs would inherit that; a login shell's jobs do not.
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
	"env --default-signal=SIGTTIN,SIGTTOU LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen bin='$bin' confined='$confined' bash jobs.sh; sleep 60"
if ! timeout "$hang" tmux -L "$sock" wait-for ended; then
	echo "the jobs did not end within $hang seconds (hung)" >&2
	exit 1
fi
tmux -L "$sock" capture-pane -p -t 0 | sed '/^$/d' > "$work/screen.txt"
printf '%s\n' "before the jobs" "tostop: status 0" "no tostop: status 0" "Quillomatix v 1.0" \
	> "$work/want.txt"
if ! diff -u "$work/want.txt" "$work/screen.txt"; then
	echo "a background run or --version touched the terminal" >&2
	exit 1
fi
for log in bg1.log bg2.log; do
	if ! cmp "$work/fg.log" "$work/$log"; then
		echo "$log differs from the log of a run in the foreground" >&2
		exit 1
	fi
done
if grep -q $'\033' "$work/fg.log"; then
	echo "control sequences in the log" >&2
	exit 1
fi

# A background job whose standard output is the terminal itself shows its
# text there, and nothing else: the same screen as a run in the foreground
# told to send no screen control (TERM=dumb). The screen is cleared of the
# first jobs (a terminal of its own), and its history kept, so that both
# runs are seen whole.
cat > "$work/tty.sh" <<'JOBS'
set -m
echo "in the foreground, dumb:"
TERM=dumb "$bin"; echo "status $?"
echo "in the background:"
"$bin" & wait $!; echo "status $?"
tmux wait-for -S ended
JOBS
tmux -L "$sock-tty" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
	"env --default-signal=SIGTTIN,SIGTTOU LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen bin='$bin' bash tty.sh; sleep 60"
if ! timeout "$hang" tmux -L "$sock-tty" wait-for ended; then
	echo "the runs on the terminal did not end within $hang seconds (hung)" >&2
	exit 1
fi
tmux -L "$sock-tty" capture-pane -p -S - -E - -t 0 | sed '/^$/d' > "$work/tty.txt"
sed -n '/^in the foreground, dumb:$/,/^status/{/^in the/d;p}' "$work/tty.txt" > "$work/fg.txt"
sed -n '/^in the background:$/,/^status/{/^in the/d;p}' "$work/tty.txt" > "$work/bg.txt"
if [ "$(wc -l < "$work/fg.txt")" -lt 3 ] || ! diff -u "$work/fg.txt" "$work/bg.txt"; then
	echo "a background run with its output on the terminal took control of it" >&2
	cat "$work/tty.txt" >&2
	exit 1
fi
echo "background runs left the terminal alone"
