#!/usr/bin/env bash
# The combined listing on the setups a board runs on at night, as root, on
# real file systems: a power cut after the run on XFS and on ext4 (loop
# images stopped with xfs_io's shutdown), runs ended by SIGKILL, by two
# signals in a row and by every signal whose default ends the process, a
# SIGHUP the caller ignores, a sticky shared directory run by a third
# user (with fs.protected_regular=1, refused as that user's shell is), a
# link planted by another user with fs.protected_symlinks=1, a
# bind-mounted file as the output, an ACL and an attribute on the old
# listing, a directory's default ACL, names of 248 to 255 bytes, and a
# listing named as the output.
# Then the listings a run writes over rather than replaces (another
# user's in a sticky directory, one with a second hard link, one written
# in place as no new file can be made): yesterday's stays whole under a
# full disk (a small tmpfs), a SIGTERM while today's is made (a sparse
# listing of 1 GiB; the run's state waited for in /proc), a SIGTERM in
# the final copy (which completes first), and a configuration whose last
# read fails (strace injects the EIO); a bind-mounted file on a disk that
# fills before the copy; the full-disk hint's room, on a disk with blocks
# kept for root, for a run that is not root's; thirty pairs of runs at once on one hard-linked
# listing, and a run that gives up waiting for another one's copy; a
# file, a hard link and a FIFO planted by another user for root's run,
# with fs.protected_regular and fs.protected_fifos at 0, 1 and 2, which
# the run must treat as root's shell treats `echo x >`; and a FIFO as the
# output, whose reader gets the whole listing. Last, the final copy over
# a hard-linked listing cut short: by a power cut at each of its writes,
# syncs, cuts and removals on XFS (today's longer than yesterday's, and
# shorter), by a disk that fills part-way on ext3 and on btrfs, and by
# SIGKILL at random moments on a tmpfs; after each, the next run must
# leave today's listing whole and no journal.
#
# usage: run.sh QUILLMTX [SCENARIO...]
# Every scenario (or those named) gets its own directory under one
# temporary directory and prints "ok NAME" or "FAIL NAME: why". What the
# script mounts, the sysctls it sets and the runs it starts are undone on
# the way out of each scenario, also when it is interrupted. Exits 1 if a
# scenario failed, 77 (skipped) when it cannot run here: not root, no loop
# device, a tool missing.
set -uo pipefail
umask 022
# A sanitizer build's LeakSanitizer ends a program it finds under ptrace,
# which the scenarios that trace the run's calls (strace) use; the leaks
# are the fast suite's to find.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

[ $# -ge 1 ] || { echo "usage: run.sh QUILLMTX [SCENARIO...]" >&2; exit 2; }
prog=$(realpath -e "$1") || exit 2
shift
only=("$@")

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root"
for tool in mkfs.xfs mkfs.ext4 xfs_io setfacl getfacl setfattr getfattr setpriv chattr \
    losetup mount umount unshare truncate perl realpath strace mkfifo awk dd df; do
	command -v "$tool" >/dev/null || skip "$tool is missing"
done
env --default-signal true 2>/dev/null || skip "env has no --default-signal"
losetup -f >/dev/null 2>&1 || skip "no free loop device"
for ctl in protected_regular protected_fifos protected_symlinks; do
	[ -w /proc/sys/fs/$ctl ] || skip "fs.$ctl cannot be set"
done

top=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-night.XXXXXX") || exit 1
# Other users run the program and reach their directories through it.
chmod 0755 "$top"
mkdir "$top/bin"
cp "$prog" "$top/bin/quillmtx"
chmod 0755 "$top/bin/quillmtx"
bin=$top/bin/quillmtx

# A user and group that own nothing here, for the runs without privileges;
# nobody (65534) is the other user who owns or plants files.
runner=
for id in $(seq 61000 61999); do
	if ! getent passwd "$id" >/dev/null && ! getent group "$id" >/dev/null; then
		runner=$id
		break
	fi
done
[ -n "$runner" ] || { rm -rf "$top"; skip "no free user id"; }
other=65534

mounts=() pids=() loops=()
declare -A saved=()

# Undoes what a scenario set up: its runs, its mounts (last first), its
# sysctls.
release() {
	local i pid
	for pid in "${pids[@]}"; do
		kill -KILL "$pid" 2>/dev/null
		wait "$pid" 2>/dev/null
	done
	pids=()
	for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
		umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null ||
			echo "could not unmount ${mounts[i]}" >&2
	done
	mounts=()
	for i in "${loops[@]}"; do
		losetup -d "$i" 2>/dev/null || echo "could not detach $i" >&2
	done
	loops=()
	for ctl in "${!saved[@]}"; do
		echo "${saved[$ctl]}" > "/proc/sys/fs/$ctl" || echo "could not restore fs.$ctl" >&2
	done
	saved=()
}

cleanup() {
	set +e
	trap - INT TERM HUP
	release
	# Nothing is removed through a mount that is still there.
	if grep -qF " $top/" /proc/self/mountinfo; then
		echo "left $top: something there is still mounted" >&2
	else
		rm -rf "$top"
	fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A run's command in a mount namespace of its own where /var/tmp and /tmp
# are read-only, for a run that must find no temporary folder; this
# script's own directory, which may be under either, is bound onto itself
# first and stays writable. The machine's mounts stay as they are.
notmp=(unshare --mount --propagation private sh -c \
    'mount --rbind "$0" "$0" && for t in /var/tmp /tmp; do
	mount --rbind "$t" "$t" && mount -o remount,bind,ro "$t" || exit 1
     done && exec "$@"' "$top")

# mnt ARGS... DIR: mounts, and remembers to unmount.
mnt() {
	mount "$@" || return 1
	mounts+=("${@: -1}")
}

# setctl NAME VALUE: sets fs.NAME for this scenario.
setctl() {
	[ -n "${saved[$1]+x}" ] || saved[$1]=$(cat "/proc/sys/fs/$1")
	echo "$2" > "/proc/sys/fs/$1"
}

# gen FILE SEED LINES: a listing with a heading and LINES file entries.
gen() {
	perl -e 'my ($s, $n) = @ARGV;
		print "Files of the $s area\r\n";
		printf "%-12s %9d 01-%02d-94 %s upload %d of the night\r\n",
		    "F$s" . sprintf("%05d", $_) . ".ZIP", ($_ * 7919) % 1000000, $_ % 28 + 1, $s, $_
		    for 1 .. $n' "$2" "$3" > "$1"
}

# cfg DIR OUTPUT LISTING...: the configuration in DIR.
cfg() {
	local dir=$1 out=$2
	shift 2
	printf '%s\n' "// written by tests/night/run.sh" "$out" "Night Board" "$@" > "$dir/quillmtx.cfg"
}

# run DIR [COMMAND...]: runs the program in DIR (through COMMAND, such as
# setpriv), every signal at its default and no terminal to draw on;
# standard output and error go to $s/out and $s/err (with io=PREFIX set,
# to PREFIXout and PREFIXerr, for runs side by side), the status to $st.
run() {
	local dir=$1
	shift
	(cd "$dir" && umask 022 && ulimit -c 0 &&
		exec env --default-signal TERM=dumb "$@" "$bin") </dev/null >"${io:-$s/}out" 2>"${io:-$s/}err"
	st=$?
}

# runbg DIR [COMMAND...]: the same in the background; its id in $pid.
runbg() {
	local dir=$1
	shift
	(cd "$dir" && umask 022 && ulimit -c 0 &&
		exec env --default-signal TERM=dumb "$@" "$bin") </dev/null >"${io:-$s/}out" 2>"${io:-$s/}err" &
	pid=$!
	pids+=("$pid")
}

# finish: waits for the background run; its status in $st.
finish() {
	wait "$pid" 2>/dev/null
	st=$?
	local p keep=()
	for p in "${pids[@]}"; do [ "$p" = "$pid" ] || keep+=("$p"); done
	pids=("${keep[@]}")
}

# The time of the run, the one thing two runs on the same listings do not
# share, masked so that the rest compares byte for byte.
masked() {
	perl -0777 -pe 's/(?:Sun|Mon|Tue|Wed|Thu|Fri|Sat) (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-9]\d \d\d:\d\d/@@@@@@@@@@@@@@@@/' "$1"
}

# sameasref FILE REF: FILE holds what REF holds but for the time of the run.
sameasref() {
	[ -f "$1" ] && cmp -s <(masked "$1") <(masked "$2")
}

# ref DIR: today's combined listing, made by the program from DIR's
# configuration and listings in a directory of its own, as $s/ref/OUTPUT.
ref() {
	local name
	mkdir -p "$s/ref"
	cp -a "$1"/. "$s/ref"/
	name=$(outname "$s/ref")
	rm -f "$s/ref/$name"
	local d=$s/ref
	run "$d"
	[ "$st" -eq 0 ] && [ -f "$d/$name" ]
}

# outname DIR: the first value line of DIR's configuration.
outname() {
	grep -v '^/' "$1/quillmtx.cfg" | head -n 1
}

# extra DIR NAME...: the names in DIR beyond those given, one a line.
extra() {
	local dir=$1 f want n
	shift
	while IFS= read -r f; do
		want=
		for n in "$@"; do [ "$f" = "$n" ] && want=1; done
		[ -n "$want" ] || printf '%s\n' "$f"
	done < <(ls -A "$dir")
}

# strays DIR NAME...: fails, saying what, when DIR holds more than NAME...
strays() {
	local left
	left=$(extra "$@" | head -c 300 | tr '\n' ' ')
	[ -z "$left" ] || { why="left in ${1##*/}/: $left"; return 1; }
}

# outsays TEXT: standard output has a line that begins with TEXT.
outsays() {
	grep -aq "^$1" "$s/out"
}

firsterror() {
	grep -a '^Error ' "$s/out" | tr -d '\r' | head -n 1
}

bad() {
	why=$*
	return 1
}

# cleanrun: the run went well, as its user sees it: status 0, no error on
# standard output, nothing on standard error.
cleanrun() {
	[ "$st" -eq 0 ] || { bad "status $st, $(firsterror)"; return; }
	outsays "Error " && { bad "$(firsterror)"; return; }
	[ ! -s "$s/err" ] || bad "standard error: $(head -n 1 "$s/err" | head -c 200)"
}

# saysonerr NAME: standard error has a line of the program's that names NAME.
saysonerr() {
	grep -aq "^quillmtx: .*$1" "$s/err"
}

failed=0
# scenario NAME FUNCTION ARGS...: runs one scenario in a directory of its
# own and says how it went.
scenario() {
	local name=$1 n
	shift
	if [ ${#only[@]} -gt 0 ]; then
		for n in "${only[@]}"; do [ "$n" = "$name" ] && break; done
		[ "$n" = "$name" ] || return 0
	fi
	s=$top/$name
	mkdir "$s" && chmod 0755 "$s"
	why=
	if "$@"; then
		echo "ok $name"
	else
		echo "FAIL $name: ${why:-no reason given}"
		failed=1
	fi
	release
	cd /
}

# --- a power cut after the run --------------------------------------------

# The run replaces a listing of a few MB; the directory is then synced
# (another program's careful save, or the file system's own log flush);
# the file system stops without writing anything more (a power cut), and
# is mounted again: the listing there must be yesterday's or today's,
# whole. A sync of the whole file system (sync -f) would write the data
# too and hide the fault: only the directory is synced.
# imagefs TYPE SIZE: a file system of TYPE (xfs, ext4) on an image of
# SIZE, mounted at $m from a loop device of the scenario's own ($dev) for
# all its mounts: one that mount(8) detaches on each unmount may be torn
# down late, under the next mount, which the kernel then shuts down too.
# $d is a folder in it.
imagefs() {
	truncate -s "$2" "$s/img"
	case $1 in
	xfs) mkfs.xfs -q -f "$s/img" ;;
	ext4) mkfs.ext4 -q -F "$s/img" ;;
	esac || { bad "setup: mkfs.$1 failed"; return 1; }
	m=$s/m
	mkdir "$m"
	dev=$(losetup -f --show "$s/img") || { bad "setup: no loop device"; return 1; }
	loops+=("$dev")
	mnt "$dev" "$m" || { bad "setup: cannot mount the $1 image"; return 1; }
	d=$m/pub
	mkdir "$d"
}

powercut() {
	local type=$1 size=$2 m d dev
	imagefs "$type" "$size" || return
	gen "$d/area1.lst" Y 60000
	cfg "$d" ALL.TXT area1.lst
	run "$d"
	cleanrun || { why="yesterday's run: $why"; return 1; }
	[ -f "$d/ALL.TXT" ] || { bad "yesterday's run made no ALL.TXT"; return; }
	sync -f "$d"
	cp "$d/ALL.TXT" "$s/yesterday"
	gen "$d/area1.new" T 61000
	mv "$d/area1.new" "$d/area1.lst"
	sync -f "$d"
	run "$d"
	cleanrun || { why="today's run: $why"; return 1; }
	[ -f "$d/ALL.TXT" ] || { bad "today's run left no ALL.TXT"; return; }
	cp "$d/ALL.TXT" "$s/today"
	cmp -s "$s/yesterday" "$s/today" && { bad "setup: today's listing is yesterday's"; return; }
	xfs_io -c fsync "$d" || { bad "setup: the directory could not be synced"; return; }
	xfs_io -x -c shutdown "$m" || { bad "setup: xfs_io shutdown refused on $type"; return; }
	# A file system that still takes writes was not stopped.
	if (: > "$d/probe") 2>/dev/null; then
		bad "setup: $type took a write after the shutdown"
		return
	fi
	umount "$m" || { bad "setup: cannot unmount after the shutdown"; return; }
	mounts=()
	waitrun $$ 30 unclaimed "$dev" || { bad "setup: $dev stays mounted in another mount namespace"; return; }
	mnt "$dev" "$m" || { bad "setup: cannot mount the $type image again"; return; }
	[ -f "$d/ALL.TXT" ] || { bad "ALL.TXT is gone after the power cut"; return; }
	cmp -s "$d/ALL.TXT" "$s/yesterday" && return 0
	cmp -s "$d/ALL.TXT" "$s/today" && return 0
	bad "after the power cut ALL.TXT is $(stat -c %s "$d/ALL.TXT") bytes," \
	    "neither yesterday's ($(stat -c %s "$s/yesterday")) nor today's ($(stat -c %s "$s/today"))"
}

# --- signals ---------------------------------------------------------------

# A listing that takes the run more than a second (2 GiB of holes, read as
# zero bytes), on a tmpfs of this scenario's own; yesterday's listing small.
bigboard() {
	mkdir "$s/t"
	mnt -t tmpfs -o size=4g,mode=0755 tmpfs "$s/t" || { bad "setup: cannot mount a tmpfs"; return; }
	d=$s/t
	truncate -s 2G "$d/big.lst"
	cfg "$d" ALL.TXT big.lst
	gen "$d/ALL.TXT" Y 200
	cp "$d/ALL.TXT" "$s/yesterday"
}

# midrun: waits until the run has written its first MiB (its new file is
# made by then), or has ended, however long that takes on a loaded
# machine.
midrun() {
	local w state
	# An ended run is a zombie until waited for: state Z.
	while state=$(cut -d ' ' -f 3 "/proc/$pid/stat" 2>/dev/null) && [ "$state" != Z ]; do
		w=$(sed -n 's/^wchar: //p' "/proc/$pid/io" 2>/dev/null)
		[ "${w:-0}" -ge 1048576 ] && break
		sleep 0.005
	done
}

signum() { kill -l "$1"; }

# killed SIG...: one run, stopped by the signals given, sent back to back;
# it must die of the last and leave yesterday's listing alone and nothing
# beside it. Sets $why.
killed() {
	local sig want
	runbg "$d"
	midrun
	for sig in "$@"; do kill -s "$sig" "$pid" 2>/dev/null; done
	finish
	want=$((128 + $(signum "${@: -1}")))
	[ "$st" -eq "$want" ] || { bad "the run did not die of SIG${*: -1} (status $st, wanted $want)"; return; }
	cmp -s "$d/ALL.TXT" "$s/yesterday" || { bad "yesterday's listing changed"; return; }
	strays "$d" quillmtx.cfg big.lst ALL.TXT
}

sigkill() {
	bigboard || return
	killed KILL
}

# Fifty runs for each pair of signals, as timeout, a closed terminal or a
# double Ctrl-C send them: every run must leave nothing.
twosignals() {
	local sig n left runs=50 report=
	bigboard || return
	for sig in TERM INT HUP; do
		left=0
		for ((n = 0; n < runs; n++)); do
			if ! killed "$sig" "$sig"; then
				case $why in
				left*) left=$((left + 1)) ;;
				*) bad "two SIG$sig: $why"; return ;;
				esac
				rm -f "$d"/ALL.TXT.??????
			fi
		done
		[ "$left" -eq 0 ] || report+="two SIG$sig: $left of $runs runs left a new file; "
	done
	[ -z "$report" ] || bad "${report%; }"
}

# Every other signal whose default ends the process.
onesignal() {
	local sig report=
	bigboard || return
	for sig in QUIT ALRM USR1 USR2 XCPU; do
		if ! killed "$sig"; then
			report+="SIG$sig: $why; "
			rm -f "$d"/ALL.TXT.??????
		fi
	done
	[ -z "$report" ] || bad "${report%; }"
}

# A SIGHUP that the caller ignores (nohup, trap '' HUP) stays ignored:
# two of them mid-run change nothing, and the run completes.
ignoredhup() {
	local small
	bigboard || return
	# Today's listing but for its size: one of 64 KiB of zero bytes.
	mkdir "$s/small"
	truncate -s 64K "$s/small/big.lst"
	cp "$d/quillmtx.cfg" "$s/small/"
	local keep=$d
	d=$s/small
	run "$d"
	d=$keep
	[ "$st" -eq 0 ] && [ -f "$s/small/ALL.TXT" ] || { bad "setup: the run on 64 KiB: status $st"; return; }
	small=$s/small/ALL.TXT
	runbg "$d" bash -c 'trap "" HUP; exec "$@"' hup
	midrun
	kill -s HUP "$pid" 2>/dev/null
	kill -s HUP "$pid" 2>/dev/null
	finish
	[ "$st" -eq 0 ] || { bad "the run with SIGHUP ignored ended with status $st"; return; }
	cleanrun || return
	strays "$d" quillmtx.cfg big.lst ALL.TXT || return
	# The same banner, and the 2 GiB in place of the 64 KiB.
	cmp -s <(head -c 732 "$d/ALL.TXT" | masked /dev/stdin) <(head -c 732 "$small" | masked /dev/stdin) ||
		{ bad "ALL.TXT does not begin with today's banner"; return; }
	[ "$(stat -c %s "$d/ALL.TXT")" -eq $(($(stat -c %s "$small") - 65536 + 2147483648)) ] ||
		bad "ALL.TXT is $(stat -c %s "$d/ALL.TXT") bytes, not today's whole listing"
}

# --- shared directories ------------------------------------------------------

# A sticky directory everyone may write in, the listing owned by another
# user and writable by all, the run by a third user: the run does what
# that user's shell does with `>` there (tried with `>>`, which empties
# nothing). With fs.protected_regular off it writes today's listing, and
# the file stays the other user's; with it on, the open is refused, as
# the shell's is, and yesterday's listing stays.
sticky() {
	local d=$s/pub level=0 shell as=(setpriv --reuid="$runner" --regid="$runner" --clear-groups)
	[ "${1:-}" = protected ] && level=1
	setctl protected_regular "$level"
	mkdir "$d"
	gen "$d/area1.lst" T 2000
	cfg "$d" ALL.TXT area1.lst
	ref "$d" || { bad "setup: the reference run failed"; return; }
	chmod 1777 "$d"
	gen "$d/ALL.TXT" Y 200
	cp "$d/ALL.TXT" "$s/yesterday"
	chown "$other:$other" "$d/ALL.TXT"
	chmod 0666 "$d/ALL.TXT"
	(cd "$d" && "${as[@]}" sh -c 'exec 3>>ALL.TXT') 2>/dev/null && shell=writes || shell=refused
	case $level:$shell in
	0:writes | 1:refused) ;;
	*) bad "setup: with fs.protected_regular=$level the shell $shell"; return ;;
	esac
	run "$d" "${as[@]}"
	if [ "$shell" = writes ]; then
		cleanrun || return
		sameasref "$d/ALL.TXT" "$s/ref/ALL.TXT" || { bad "ALL.TXT does not hold today's listing"; return; }
	else
		outsays "Error opening ALL.TXT" && [ "$st" -eq 1 ] || { bad "status $st, $(firsterror)"; return; }
		saysonerr "ALL.TXT: Permission denied" || { bad "reason: $(head -n 1 "$s/err")"; return; }
		cmp -s "$d/ALL.TXT" "$s/yesterday" || { bad "yesterday's listing changed"; return; }
	fi
	[ "$(stat -c %u:%a "$d/ALL.TXT")" = "$other:666" ] ||
		{ bad "ALL.TXT is now owned and moded $(stat -c %u:%a "$d/ALL.TXT"), was $other:666"; return; }
	strays "$d" quillmtx.cfg area1.lst ALL.TXT
}

# Another user plants the listing's name as a link to a file only root may
# touch; with the kernel's link protection on, root's run must refuse it
# as the kernel refuses root's shell.
plantedlink() {
	local d=$s/pub sec=$s/secret
	mkdir "$d" "$sec"
	chmod 1777 "$d"
	chmod 0700 "$sec"
	printf 'root:only root reads this\n' > "$sec/shadow"
	chmod 0600 "$sec/shadow"
	cp "$sec/shadow" "$s/shadow.was"
	gen "$d/area1.lst" T 200
	cfg "$d" ALL.TXT area1.lst
	setpriv --reuid="$other" --regid="$other" --clear-groups ln -s ../secret/shadow "$d/ALL.TXT" ||
		{ bad "setup: the link could not be planted"; return; }
	setctl protected_symlinks 1
	if (echo x > "$d/ALL.TXT") 2>/dev/null; then
		bad "setup: the kernel let root's shell follow the planted link"
		return
	fi
	run "$d"
	local was
	was=$(stat -c %u:%a "$sec/shadow")
	cmp -s "$sec/shadow" "$s/shadow.was" || { bad "the link's target was replaced (status $st)"; return; }
	[ "$was" = 0:600 ] || { bad "the link's target is now $was"; return; }
	[ "$(readlink "$d/ALL.TXT")" = ../secret/shadow ] || { bad "the planted link changed"; return; }
	outsays "Error opening ALL.TXT" || { bad "no 'Error opening ALL.TXT' (status $st)"; return; }
	[ "$st" -eq 1 ] || { bad "status $st"; return; }
	saysonerr ALL.TXT || { bad "no reason on standard error"; return; }
	strays "$d" quillmtx.cfg area1.lst ALL.TXT || return
	strays "$sec" shadow
}

# A single file bind-mounted over the listing's name.
bindmount() {
	local d=$s/d
	mkdir "$d"
	gen "$d/area1.lst" T 2000
	cfg "$d" ALL.TXT area1.lst
	ref "$d" || { bad "setup: the reference run failed"; return; }
	gen "$d/ALL.TXT" Y 200
	gen "$s/bound" Y 300
	mnt --bind "$s/bound" "$d/ALL.TXT" || { bad "setup: the bind mount failed"; return; }
	run "$d"
	cleanrun || return
	sameasref "$d/ALL.TXT" "$s/ref/ALL.TXT" || { bad "ALL.TXT does not hold today's listing"; return; }
	umount "$d/ALL.TXT" && mounts=()
	sameasref "$s/bound" "$s/ref/ALL.TXT" || { bad "the bound file does not hold today's listing"; return; }
	strays "$d" quillmtx.cfg area1.lst ALL.TXT
}

# --- what a listing carries ------------------------------------------------

# A small ext4 image of the scenario's own, so that ACLs and user
# attributes are there whatever /tmp is.
ext4dir() {
	truncate -s 64M "$s/img"
	mkfs.ext4 -q -F "$s/img" || { bad "setup: mkfs.ext4 failed"; return; }
	mkdir "$s/m"
	mnt -o loop,acl,user_xattr "$s/img" "$s/m" || { bad "setup: cannot mount the ext4 image"; return; }
	d=$s/m/d
	mkdir "$d"
}

aclkept() {
	local d before after
	ext4dir || return
	gen "$d/area1.lst" T 2000
	cfg "$d" ALL.TXT area1.lst
	ref "$d" || { bad "setup: the reference run failed"; return; }
	gen "$d/ALL.TXT" Y 200
	chmod 0640 "$d/ALL.TXT"
	setfacl -m "u:$other:r" "$d/ALL.TXT" && setfattr -n user.board -v x "$d/ALL.TXT" ||
		{ bad "setup: no ACL or attribute here"; return; }
	before=$(getfacl --omit-header "$d/ALL.TXT" 2>/dev/null)
	run "$d"
	cleanrun || return
	sameasref "$d/ALL.TXT" "$s/ref/ALL.TXT" || { bad "ALL.TXT does not hold today's listing"; return; }
	after=$(getfacl --omit-header "$d/ALL.TXT" 2>/dev/null)
	local lost=
	[ "$after" = "$before" ] || lost+="the ACL (now $(echo $after)); "
	[ "$(getfattr --only-values -n user.board "$d/ALL.TXT" 2>/dev/null)" = x ] || lost+="user.board; "
	[ -z "$lost" ] || { bad "lost ${lost%; }"; return; }
	strays "$d" quillmtx.cfg area1.lst ALL.TXT
}

# A new listing gets what any new file in its directory gets.
defaultacl() {
	local d want got
	ext4dir || return
	setfacl -d -m "u::rw,g::rw,o::r,u:$other:r" "$d" || { bad "setup: no default ACL here"; return; }
	gen "$d/area1.lst" T 2000
	cfg "$d" ALL.TXT area1.lst
	(umask 022 && touch "$d/probe") || { bad "setup: touch failed"; return; }
	want="$(stat -c %a "$d/probe") $(getfacl --omit-header "$d/probe" 2>/dev/null | tr '\n' ' ')"
	rm -f "$d/probe"
	run "$d"
	cleanrun || return
	got="$(stat -c %a "$d/ALL.TXT") $(getfacl --omit-header "$d/ALL.TXT" 2>/dev/null | tr '\n' ' ')"
	[ "$got" = "$want" ] || { bad "new ALL.TXT is '$got', a new file there is '$want'"; return; }
	strays "$d" quillmtx.cfg area1.lst ALL.TXT
}

# A folder given a default ACL after yesterday's listing was made: today's
# has yesterday's mode and ACL (none, or its own), not the folder's.
inheritedacl() {
	local d before after own=${1:-}
	ext4dir || return
	gen "$d/area1.lst" T 2000
	cfg "$d" ALL.TXT area1.lst
	ref "$d" || { bad "setup: the reference run failed"; return; }
	gen "$d/ALL.TXT" Y 200
	chmod 0640 "$d/ALL.TXT"
	if [ -n "$own" ]; then
		setfacl -m "u:$other:r" "$d/ALL.TXT" || { bad "setup: no ACL here"; return; }
	fi
	before="$(stat -c %a "$d/ALL.TXT") $(getfacl --omit-header "$d/ALL.TXT" 2>/dev/null | tr '\n' ' ')"
	setfacl -d -m "u:12345:r" "$d" || { bad "setup: no default ACL here"; return; }
	run "$d"
	cleanrun || return
	sameasref "$d/ALL.TXT" "$s/ref/ALL.TXT" || { bad "ALL.TXT does not hold today's listing"; return; }
	after="$(stat -c %a "$d/ALL.TXT") $(getfacl --omit-header "$d/ALL.TXT" 2>/dev/null | tr '\n' ' ')"
	[ "$after" = "$before" ] || { bad "ALL.TXT is now '$after', was '$before'"; return; }
	strays "$d" quillmtx.cfg area1.lst ALL.TXT
}

# A set-group-id folder of group 3000, and the runner's listing of group
# 4000, which the runner is not in: a new file there could have only 3000,
# so today's listing is written over yesterday's, which keeps 4000.
foreigngroup() {
	local d=$s/pub as=(setpriv --reuid="$runner" --regid="$runner" --clear-groups)
	mkdir "$d"
	gen "$d/area1.lst" T 2000
	cfg "$d" ALL.TXT area1.lst
	ref "$d" || { bad "setup: the reference run failed"; return; }
	chown 0:3000 "$d" && chmod 2777 "$d"
	gen "$d/ALL.TXT" Y 200
	chown "$runner:4000" "$d/ALL.TXT" && chmod 0640 "$d/ALL.TXT"
	run "$d" "${as[@]}"
	cleanrun || return
	sameasref "$d/ALL.TXT" "$s/ref/ALL.TXT" || { bad "ALL.TXT does not hold today's listing"; return; }
	[ "$(stat -c %u:%g:%a "$d/ALL.TXT")" = "$runner:4000:640" ] ||
		{ bad "ALL.TXT is now $(stat -c %u:%g:%a "$d/ALL.TXT"), was $runner:4000:640"; return; }
	strays "$d" quillmtx.cfg area1.lst ALL.TXT
}

# A folder that refuses renames and removals (chattr +a, or +i): today's
# listing is written over yesterday's, and no name is made there that
# would stay. The flag goes again before the image is unmounted.
keptnames() {
	local d flag=$1
	ext4dir || return
	gen "$d/area1.lst" T 2000
	cfg "$d" ALL.TXT area1.lst
	ref "$d" || { bad "setup: the reference run failed"; return; }
	gen "$d/ALL.TXT" Y 200
	chattr "+$flag" "$d" || { bad "setup: chattr +$flag refused"; return; }
	run "$d"
	chattr "-$flag" "$d"
	cleanrun || return
	sameasref "$d/ALL.TXT" "$s/ref/ALL.TXT" || { bad "ALL.TXT does not hold today's listing"; return; }
	strays "$d" quillmtx.cfg area1.lst ALL.TXT
}

# --- names ------------------------------------------------------------------

# longname N: a name of N bytes, ending in .TXT.
longname() {
	local n=$1 name
	name=$(printf "%$((n - 4))s" "" | tr ' ' L)
	printf '%s.TXT' "$name"
}

# longnames: for each row "N WAY", a listing whose name is N bytes; 248
# bytes leave room for the suffix of the new file's name, the others do
# not. WAY is failed (a file size limit that today's listing passes: the
# run must fail and leave yesterday's listing whole) or replaced (a run
# that works: today's listing in its place). Either way nothing is left
# beside it.
longnames() {
	local row n way name d report=
	for row in "248 failed" "249 failed" "252 failed" "255 failed" \
	    "248 replaced" "249 replaced" "252 replaced" "255 replaced"; do
		read -r n way <<< "$row"
		d=$s/$way$n
		mkdir "$d"
		name=$(longname "$n")
		if [ "$way" = failed ]; then
			gen "$d/area1.lst" T 40000
			cfg "$d" "$name" area1.lst
		else
			gen "$d/area1.lst" T 2000
			cfg "$d" "$name" area1.lst
			rm -rf "$s/ref"
			ref "$d" || { bad "setup: the reference run failed"; return; }
		fi
		gen "$d/$name" Y 200
		cp "$d/$name" "$s/yesterday"
		if [ "$way" = failed ]; then
			run "$d" bash -c 'ulimit -f 512 && exec "$@"' fsize
			if [ "$st" -ne 1 ] || ! outsays "Error writing"; then
				report+="$row: status $st, $(firsterror | cut -c 1-30)...; "
				continue
			elif ! cmp -s "$d/$name" "$s/yesterday"; then
				report+="$row: yesterday's listing is now $(stat -c %s "$d/$name") bytes, was $(stat -c %s "$s/yesterday"); "
				continue
			fi
		else
			run "$d"
			if ! cleanrun; then
				report+="$row: $why; "
				continue
			elif ! sameasref "$d/$name" "$s/ref/$name"; then
				report+="$row: not today's listing; "
				continue
			fi
		fi
		strays "$d" quillmtx.cfg area1.lst "$name" || report+="$row: $why; "
	done
	[ -z "$report" ] || bad "${report%; }"
}

# The first value line names a file that a later line names as a listing:
# the slip replaces nothing.
listingasoutput() {
	local d=$s/d
	mkdir "$d" "$d/area1" "$d/area2"
	gen "$d/area1/FILES.BBS" A 500
	gen "$d/area2/FILES.BBS" B 500
	cp "$d/area1/FILES.BBS" "$s/area1.was"
	cp "$d/area2/FILES.BBS" "$s/area2.was"
	cfg "$d" area1/FILES.BBS area1/FILES.BBS area2/FILES.BBS
	run "$d"
	cmp -s "$d/area1/FILES.BBS" "$s/area1.was" ||
		{ bad "area1/FILES.BBS was replaced (status $st)"; return; }
	cmp -s "$d/area2/FILES.BBS" "$s/area2.was" || { bad "area2/FILES.BBS changed"; return; }
	[ "$st" -eq 1 ] || { bad "status $st"; return; }
	saysonerr area1/FILES.BBS || { bad "no reason on standard error"; return; }
	strays "$d/area1" FILES.BBS && strays "$d/area2" FILES.BBS && strays "$d" quillmtx.cfg area1 area2
}

# --- yesterday's listing where it is written over ---------------------------

# alive PID: the process has not ended (nor is it a zombie waiting for
# the script's wait).
alive() {
	local stat
	stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
	stat=${stat##*) }
	[ "${stat%% *}" != Z ]
}

# waitrun PID SECONDS TEST...: polls TEST until it holds, while PID is
# alive, for at most SECONDS: the run's state is waited for, not a time
# guessed. False when it never held.
waitrun() {
	local p=$1 end=$((SECONDS + $2))
	shift 2
	while [ "$SECONDS" -le "$end" ]; do
		"$@" && return 0
		alive "$p" || return 1
		sleep 0.005
	done
	return 1
}

# wrote PID BYTES: run PID has written BYTES or more.
wrote() {
	local w
	w=$(sed -n 's/^wchar: //p' "/proc/$1/io" 2>/dev/null)
	[ "${w:-0}" -ge "$2" ]
}

# holding PID FILE: run PID holds the lock on FILE (an flock on its inode,
# as /proc/locks shows it), as a run that writes over a listing does for
# its final copy.
holding() {
	local ino
	ino=$(stat -c %i "$2") || return 1
	awk -v p="$1" -v i="$ino" '$2 == "FLOCK" && $5 == p && $6 ~ (":" i "$") { f = 1 } END { exit !f }' \
	    /proc/locks
}

# bigsize DIR LISTING SIZE: the size of today's listing when LISTING (of
# zero bytes) is SIZE bytes, from a run on 64 KiB of them in a copy of
# DIR; its first 732 bytes (banner and all) in $s/bighead, its last 4 KiB
# in $s/bigtail.
bigsize() {
	local r=$s/small
	mkdir "$r"
	cp "$1/quillmtx.cfg" "$r/"
	truncate -s 64K "$r/$2"
	(st=0; run "$r"; [ "$st" -eq 0 ]) && [ -f "$r/ALL.TXT" ] || return 1
	head -c 732 "$r/ALL.TXT" > "$s/bighead"
	tail -c 4096 "$r/ALL.TXT" > "$s/bigtail"
	echo $(($(stat -c %s "$r/ALL.TXT") - 65536 + $3))
}

# istoday FILE SIZE: FILE is today's listing on the zero bytes, whole.
istoday() {
	[ "$(stat -c %s "$1")" -eq "$2" ] || { bad "ALL.TXT is $(stat -c %s "$1") bytes, today's is $2"; return; }
	cmp -s <(head -c 732 "$1" | masked /dev/stdin) <(masked "$s/bighead") &&
	    cmp -s <(tail -c 4096 "$1") "$s/bigtail" || bad "ALL.TXT is not today's listing"
}

# faulted SETUP FAULT: a run on a listing it cannot replace by a rename,
# which must write today's whole in a new file before a byte of
# yesterday's is written over, ended by FAULT: yesterday's listing stays
# whole under every name it has, and nothing is left beside it.
# SETUP is sticky (a sticky directory everyone may write in, the listing
# another user's and writable by all, the run a third user's), hardlink
# (the listing has a second name, ALL.BAK; the run root's), elsewhere (the
# run may write the listing, another user's, but not its directory: the
# new file is made in $TMPDIR, on the same disk) or inplace (nor in
# $TMPDIR, so it writes in place from the start). FAULT is full
# (the disk fills: status 1), term (a SIGTERM while the new file is
# written: the signal's status), termcopy (a SIGTERM during the final
# copy, which waits for the copy: today's listing whole, then the
# signal's status) or cfgerror (the configuration's last read fails, past
# its last value line, or in place its read ahead: status 1).
faulted() {
	local setup=$1 fault=$2 size=64m lst=area1.lst names=(quillmtx.cfg ALL.TXT) who=() want
	case $fault in
	full) size=16m ;;
	term | termcopy) size=3g ;;
	esac
	mkdir "$s/t"
	mnt -t tmpfs -o "size=$size,mode=0755" tmpfs "$s/t" || { bad "setup: cannot mount a tmpfs"; return; }
	d=$s/t
	case $fault in
	# Today's listing, 3 MB, from outside the small disk.
	full) gen "$s/area1.lst" T 60000 && lst=../area1.lst ;;
	term | termcopy) truncate -s 1G "$d/big.lst" && lst=big.lst && names+=(big.lst) ;;
	cfgerror) gen "$d/area1.lst" T 2000 && names+=(area1.lst) ;;
	esac
	cfg "$d" ALL.TXT "$lst"
	# Comments after the last listing, so that the configuration takes
	# two reads: a read that returns all of a file is its last.
	[ "$fault" != cfgerror ] ||
		perl -e 'print "// a comment that makes the configuration longer than one read\n" x 5000' >> "$d/quillmtx.cfg"
	gen "$d/ALL.TXT" Y 20000
	case $setup in
	sticky)
		chmod 1777 "$d"
		chown "$other:$other" "$d/ALL.TXT"
		chmod 0666 "$d/ALL.TXT"
		# Here the open is let through; with it on, see sticky.
		setctl protected_regular 0
		who=(setpriv --reuid="$runner" --regid="$runner" --clear-groups)
		;;
	hardlink)
		ln "$d/ALL.TXT" "$d/ALL.BAK"
		names+=(ALL.BAK)
		;;
	elsewhere)
		chown "$other:$other" "$d/ALL.TXT"
		chmod 0666 "$d/ALL.TXT"
		mkdir -m 1777 "$d/tmp"
		names+=(tmp)
		who=(env TMPDIR="$d/tmp" setpriv --reuid="$runner" --regid="$runner" --clear-groups)
		;;
	inplace)
		chown "$other:$other" "$d/ALL.TXT"
		chmod 0666 "$d/ALL.TXT"
		mkdir "$s/ro"
		who=("${notmp[@]}" env TMPDIR="$s/ro" setpriv --reuid="$runner" --regid="$runner" --clear-groups)
		;;
	esac
	cp "$d/ALL.TXT" "$s/yesterday"
	if [ "$fault" = termcopy ]; then
		want=$(bigsize "$d" big.lst 1073741824) || { bad "setup: the run on 64 KiB failed"; return; }
	fi
	case $fault in
	full)
		# A quarter MiB left: less than today's listing, even once
		# yesterday's 1 MB is emptied.
		dd if=/dev/zero of="$d/fill" bs=64k 2>/dev/null
		truncate -s -256K "$d/fill" || { bad "setup: cannot fill the disk"; return; }
		names+=(fill)
		run "$d" "${who[@]}"
		[ "$st" -eq 1 ] && outsays "Error writing ALL.TXT" || { bad "status $st, $(firsterror)"; return; }
		saysonerr ALL.TXT || { bad "no reason on standard error"; return; }
		;;
	term | termcopy)
		runbg "$d" "${who[@]}"
		if [ "$fault" = term ]; then
			waitrun "$pid" 20 wrote "$pid" 1048576 || { bad "setup: the run never wrote 1 MiB"; return; }
		elif ! waitrun "$pid" 20 holding "$pid" "$d/ALL.TXT"; then
			finish
			bad "the run never locked ALL.TXT to copy over it (status $st)"
			return
		fi
		kill -s TERM "$pid"
		finish
		[ "$st" -eq 143 ] || { bad "the run did not die of SIGTERM (status $st)"; return; }
		;;
	cfgerror)
		# The configuration takes two reads, and is read twice: ahead,
		# once ALL.TXT is opened, then again from the start. Its first
		# read holds every value line. Where a new file is written,
		# every read from the fourth on fails: the second reading's
		# last, past the last value line, so the run has met them all.
		# Written in place, from the second on: the read ahead's, which
		# must fail the run before the listing is emptied.
		local from=4
		[ "$setup" != inplace ] || from=2
		run "$d" "${who[@]}" strace -o /dev/null -qq -e trace=read -e inject=read:error=EIO:when=$from+ \
		    -P "$(realpath "$d/quillmtx.cfg")"
		[ "$st" -eq 1 ] && outsays "Error reading quillmtx.cfg" ||
		    { bad "status $st, $(firsterror)"; return; }
		if [ "$setup" = inplace ]; then
			! outsays "Proccessing" || { bad "a listing was copied before the read ahead failed"; return; }
		else
			outsays "Proccessing:  area1.lst" || { bad "setup: the read failed before the last line"; return; }
		fi
		saysonerr quillmtx.cfg || { bad "no reason on standard error"; return; }
		;;
	esac
	if [ "$fault" = termcopy ]; then
		istoday "$d/ALL.TXT" "$want" || return
	elif ! cmp -s "$d/ALL.TXT" "$s/yesterday"; then
		bad "yesterday's listing is now $(stat -c %s "$d/ALL.TXT") bytes, was $(stat -c %s "$s/yesterday")"
		return
	fi
	if [ "$setup" = hardlink ]; then
		[ "$d/ALL.TXT" -ef "$d/ALL.BAK" ] || { bad "ALL.TXT and ALL.BAK are no longer one file"; return; }
	else
		[ "$(stat -c %u:%a "$d/ALL.TXT")" = "$other:666" ] ||
		    { bad "ALL.TXT is now owned and moded $(stat -c %u:%a "$d/ALL.TXT")"; return; }
	fi
	strays "$d" "${names[@]}" || return
	[ "$setup" != elsewhere ] || strays "$d/tmp" || return
	if [ "$setup" = inplace ]; then
		# The run the fault stopped would have written in place: one
		# without the fault says so.
		run "$d" "${who[@]}"
		[ "$st" -eq 0 ] && grep -q "written in place" "$s/err" ||
		    { bad "setup: without the fault the run did not write in place (status $st)"; return; }
	fi
}

# A bind-mounted listing on a disk of its own that the final copy would
# fill: today's listing fits in a new file beside, but is longer
# than yesterday's by more than that disk has free. The run must fail
# before it writes over yesterday's (the room is asked for first), and
# leave that disk as full as it found it.
bindfull() {
	local d=$s/d small=$s/small before after
	mkdir "$d" "$small"
	truncate -s 32M "$s/img"
	# No blocks kept for root: what is free is free to the run.
	mkfs.ext4 -q -F -m 0 "$s/img" || { bad "setup: mkfs.ext4 failed"; return; }
	mnt -o loop "$s/img" "$small" || { bad "setup: cannot mount the ext4 image"; return; }
	gen "$d/area1.lst" T 60000
	cfg "$d" ALL.TXT area1.lst
	gen "$small/bound" Y 20000
	cp "$small/bound" "$s/yesterday"
	# 1 MiB left there; today's listing is 2 MB longer than yesterday's.
	dd if=/dev/zero of="$small/fill" bs=64k 2>/dev/null
	truncate -s -1M "$small/fill" && sync -f "$small" || { bad "setup: cannot fill the disk"; return; }
	gen "$d/ALL.TXT" Y 200
	mnt --bind "$small/bound" "$d/ALL.TXT" || { bad "setup: the bind mount failed"; return; }
	before=$(stat -f -c '%f * %S' "$small")
	before=$((before))
	[ "$before" -ge 524288 ] || { bad "setup: only $before bytes free on the small disk"; return; }
	run "$d"
	[ "$st" -eq 1 ] && outsays "Error writing ALL.TXT" || { bad "status $st, $(firsterror)"; return; }
	saysonerr ALL.TXT || { bad "no reason on standard error"; return; }
	cmp -s "$small/bound" "$s/yesterday" ||
	    { bad "the bound listing is now $(stat -c %s "$small/bound") bytes, not yesterday's"; return; }
	sync -f "$small"
	after=$(stat -f -c '%f * %S' "$small")
	after=$((after))
	[ "$after" -ge $((before - 65536)) ] ||
	    { bad "the failed run kept $((before - after)) bytes of its disk, $before were free"; return; }
	umount "$d/ALL.TXT" && unset 'mounts[${#mounts[@]}-1]'
	strays "$d" quillmtx.cfg area1.lst ALL.TXT
}

# The full-disk hint tells the room the run had on the combined listing's
# own disk: a small ext4 image with 5 % of its blocks kept for root, the
# listing reached there through a link from the configuration's folder on
# another disk, the run not root's, so the blocks kept for root are no
# room of its own. The hint names the listing's line (the second: a
# comment comes first).
fullhint() {
	local d=$s/d disk=$s/disk free kept told who=(setpriv --reuid="$runner" --regid="$runner" --clear-groups)
	mkdir "$d" "$disk"
	truncate -s 64M "$s/img"
	mkfs.ext4 -q -F -m 5 "$s/img" || { bad "setup: mkfs.ext4 failed"; return; }
	mnt -o loop "$s/img" "$disk" || { bad "setup: cannot mount the ext4 image"; return; }
	gen "$d/area1.lst" T 60000
	cfg "$d" ALL.TXT area1.lst
	gen "$disk/ALL.TXT" Y 200
	cp "$disk/ALL.TXT" "$s/yesterday"
	ln -s "$disk/ALL.TXT" "$d/ALL.TXT"
	chown -R "$runner:$runner" "$d" "$disk"
	# Filled by the runner, who stops where root's blocks begin; then
	# 1 MiB given back, less than today's listing needs.
	"${who[@]}" dd if=/dev/zero of="$disk/fill" bs=64k 2>/dev/null
	truncate -s -1M "$disk/fill" && sync -f "$disk" || { bad "setup: cannot fill the disk"; return; }
	free=$(stat -f -c '%a * %S' "$disk")
	kept=$(stat -f -c '(%f - %a) * %S' "$disk")
	free=$((free)) kept=$((kept))
	[ "$kept" -ge 1048576 ] || { bad "setup: only $kept bytes kept for root"; return; }
	run "$d" "${who[@]}"
	[ "$st" -eq 1 ] && outsays "Error writing ALL.TXT" || { bad "status $st, $(firsterror)"; return; }
	told=$(sed -n 's/^quillmtx: quillmtx\.cfg:2: ALL\.TXT: replacing it needs room for two copies at once: .*; \([0-9]*\) bytes were free when the run began$/\1/p' "$s/err")
	[ -n "$told" ] || { bad "no hint for line 2 on standard error: $(tail -n 1 "$s/err" | head -c 200)"; return; }
	[ "$told" -le $((free + 65536)) ] && [ "$told" -ge $((free - 65536)) ] ||
	    { bad "the hint told $told bytes free; the runner had $free, root $((free + kept))"; return; }
	cmp -s "$disk/ALL.TXT" "$s/yesterday" || { bad "yesterday's listing changed"; return; }
	strays "$disk" ALL.TXT fill lost+found && strays "$d" quillmtx.cfg area1.lst ALL.TXT
}

# --- two runs at once -------------------------------------------------------

# twoboards A_LINES B_LINES: two configurations, in $d/a and $d/b, naming one combined
# listing, $d/ALL.TXT, a file with a second name (ALL.BAK), so that it is
# written over rather than replaced; each from a listing of its own, of
# A_LINES and B_LINES lines. Today's listing from each alone in
# $s/ra/ALL.TXT and $s/rb/ALL.TXT.
twoboards() {
	local k
	d=$s/d
	mkdir -p "$d/a" "$d/b" "$s/ra/x" "$s/rb/x"
	for k in a b; do
		gen "$d/$k/$k.lst" "${k^^}" "$1"
		shift
		cfg "$d/$k" ../ALL.TXT "$k.lst"
		cp "$d/$k/quillmtx.cfg" "$d/$k/$k.lst" "$s/r$k/x/"
		run "$s/r$k/x"
		[ "$st" -eq 0 ] && [ -f "$s/r$k/ALL.TXT" ] || return 1
	done
	gen "$d/ALL.TXT" Y 200
	ln "$d/ALL.TXT" "$d/ALL.BAK"
}

# Thirty pairs of runs started together, as a cron job meets a run by
# hand: each pair must end with one run's listing whole, never a mix, and
# both runs clean. With "inplace", the listing has one name, is another
# user's, and the runs' user may make no new file beside it nor in
# $TMPDIR: each run writes it in place from the start, and says so.
tworuns() {
	local n pa pb sa sb mixed=0 failed= who=() names=(a b ALL.TXT ALL.BAK) e
	twoboards 20000 14000 || { bad "setup: the reference runs failed"; return; }
	if [ "${1:-}" = inplace ]; then
		rm "$d/ALL.BAK"
		names=(a b ALL.TXT)
		chown "$other:$other" "$d/ALL.TXT"
		chmod 0666 "$d/ALL.TXT"
		mkdir "$s/ro"
		who=("${notmp[@]}" env TMPDIR="$s/ro" setpriv --reuid="$runner" --regid="$runner" --clear-groups)
	fi
	for ((n = 0; n < 30; n++)); do
		io=$s/a. runbg "$d/a" "${who[@]}"
		pa=$pid
		io=$s/b. runbg "$d/b" "${who[@]}"
		pb=$pid
		pid=$pa && finish && sa=$st
		pid=$pb && finish && sb=$st
		# What standard error may hold: nothing, or that the listing is
		# written in place.
		e=$(cat "$s/a.err" "$s/b.err" | grep -v ': no new file could be made .*: written in place$' | head -n 1)
		if [ "$sa" -ne 0 ] || [ "$sb" -ne 0 ] || [ -n "$e" ]; then
			failed="pair $n: status $sa and $sb, $e"
			break
		fi
		sameasref "$d/ALL.TXT" "$s/ra/ALL.TXT" || sameasref "$d/ALL.TXT" "$s/rb/ALL.TXT" ||
		    mixed=$((mixed + 1))
	done
	[ -z "$failed" ] || { bad "$failed"; return; }
	[ "$mixed" -eq 0 ] || { bad "$mixed of 30 pairs left neither run's listing"; return; }
	if [ "${1:-}" = inplace ]; then
		grep -q 'written in place$' "$s/a.err" || { bad "setup: the runs did not write in place"; return; }
	else
		[ "$d/ALL.TXT" -ef "$d/ALL.BAK" ] || { bad "ALL.TXT and ALL.BAK are no longer one file"; return; }
	fi
	strays "$d" "${names[@]}"
}

# A run that waits longer than it will for another one's final copy (the
# first is stopped in the middle of it) gives up with the reason and
# writes nothing; the first, let go on, leaves its listing whole.
lockwait() {
	local first want
	mkdir "$s/t"
	mnt -t tmpfs -o size=3g,mode=0755 tmpfs "$s/t" || { bad "setup: cannot mount a tmpfs"; return; }
	d=$s/t
	mkdir "$d/a" "$d/b"
	truncate -s 1G "$d/a/big.lst"
	cfg "$d/a" ../ALL.TXT big.lst
	gen "$d/b/b.lst" B 2000
	cfg "$d/b" ../ALL.TXT b.lst
	gen "$d/ALL.TXT" Y 200
	ln "$d/ALL.TXT" "$d/ALL.BAK"
	# The reference's output is its own ALL.TXT, its name made plain.
	mkdir "$s/r"
	sed 's|^\.\./ALL\.TXT$|ALL.TXT|' "$d/a/quillmtx.cfg" > "$s/r/quillmtx.cfg"
	want=$(bigsize "$s/r" big.lst 1073741824) || { bad "setup: the run on 64 KiB failed"; return; }
	io=$s/a. runbg "$d/a"
	first=$pid
	if ! waitrun "$first" 20 holding "$first" "$d/ALL.TXT"; then
		finish
		bad "the first run never locked ALL.TXT to copy over it (status $st)"
		return
	fi
	kill -s STOP "$first"
	holding "$first" "$d/ALL.TXT" || { bad "setup: the first run's copy ended before it was stopped"; return; }
	cp "$d/ALL.TXT" "$s/midcopy"
	run "$d/b"
	cmp -s "$d/ALL.TXT" "$s/midcopy" || { bad "the second run wrote into the first's copy"; return; }
	kill -s CONT "$first"
	# It meets the first run's journal as it opens the listing, and
	# waits for the lock there before it makes anything.
	[ "$st" -eq 1 ] && outsays "Error opening ../ALL.TXT" || { bad "the second run: status $st, $(firsterror)"; return; }
	grep -qx "quillmtx: quillmtx.cfg:2: ../ALL.TXT: locked by another program (another run, or a reader); tried for 10 s" "$s/err" ||
	    { bad "the second run's reason: $(head -n 1 "$s/err")"; return; }
	finish
	[ "$st" -eq 0 ] && [ ! -s "$s/a.err" ] || { bad "the first run: status $st, $(head -n 1 "$s/a.err")"; return; }
	istoday "$d/ALL.TXT" "$want" || return
	[ "$d/ALL.TXT" -ef "$d/ALL.BAK" ] || { bad "ALL.TXT and ALL.BAK are no longer one file"; return; }
	strays "$d" a b ALL.TXT ALL.BAK && strays "$d/b" quillmtx.cfg b.lst
}

# --- files planted for root --------------------------------------------------

# readerwaits PID: the FIFO reader PID waits in its open for a writer.
readerwaits() {
	[ "$(cat "/proc/$1/wchan" 2>/dev/null)" = wait_for_partner ]
}

# plant KIND DIR NAME: another user puts NAME in the sticky DIR: a file
# (file), a second name of one of theirs (link), or a FIFO that they read
# into $s/got.NAME (fifo), the reader's id in readers[NAME].
declare -A readers=()
plant() {
	local as=(setpriv --reuid="$other" --regid="$other" --clear-groups)
	case $1 in
	file) "${as[@]}" sh -c 'printf "planted\r\n" > "$1"' sh "$2/$3" ;;
	link) "${as[@]}" sh -c 'printf "planted\r\n" > "$1" && ln "$1" "$2"' sh "$s/own/$3" "$2/$3" ;;
	fifo)
		"${as[@]}" mkfifo "$2/$3" || return
		"${as[@]}" cat "$2/$3" > "$s/got.$3" &
		readers[$3]=$!
		pids+=($!)
		waitrun $! 10 readerwaits $!
		;;
	esac
}

# planted KIND LEVEL: another user plants ALL.TXT (see plant) in a sticky
# directory everyone may write in; root's run merges a listing only root
# may read, with fs.protected_regular and fs.protected_fifos at LEVEL. The
# run must do what root's shell does with `echo x > ALL.TXT` (tried on a
# twin, SHELL.TXT): where the shell is refused, "Error opening ALL.TXT",
# status 1, the reason on standard error, and nothing of root's listing
# where the other user can read it; where the shell writes, the run
# writes today's listing there.
planted() {
	local kind=$1 level=$2 d=$s/pub shell got
	mkdir "$d" "$s/own" "$s/secret"
	chmod 1777 "$d"
	chown "$other:$other" "$s/own"
	chmod 0700 "$s/secret"
	gen "$s/secret/area1.lst" S 200
	chmod 0600 "$s/secret/area1.lst"
	cfg "$d" ALL.TXT ../secret/area1.lst
	mkdir "$s/ref"
	cfg "$s/ref" ALL.TXT ../secret/area1.lst
	(st=0; run "$s/ref"; [ "$st" -eq 0 ]) || { bad "setup: the reference run failed"; return; }
	setctl protected_regular "$level"
	setctl protected_fifos "$level"
	plant "$kind" "$d" ALL.TXT && plant "$kind" "$d" SHELL.TXT || { bad "setup: cannot plant $kind"; return; }
	[ "$kind" = fifo ] || cp "$d/ALL.TXT" "$s/was"
	(echo x > "$d/SHELL.TXT") 2>/dev/null && shell=writes || shell=refused
	case $level:$shell in
	0:writes | [12]:refused) ;;
	*) bad "setup: with the sysctls at $level root's shell $shell"; return ;;
	esac
	run "$d"
	if [ "$kind" = fifo ]; then
		# The reader is done once the run closed its end; a run that
		# never opened it leaves it waiting.
		[ "$shell" = refused ] || waitrun "${readers[ALL.TXT]}" 20 false
		kill -KILL "${pids[@]}" 2>/dev/null
		wait "${pids[@]}" 2>/dev/null
		pids=()
		got=$s/got.ALL.TXT
	else
		got=$d/ALL.TXT
	fi
	if [ "$shell" = writes ]; then
		cleanrun || return
		sameasref "$got" "$s/ref/ALL.TXT" || { bad "ALL.TXT did not get today's listing"; return; }
	else
		outsays "Error opening ALL.TXT" && [ "$st" -eq 1 ] || { bad "status $st, $(firsterror)"; return; }
		saysonerr "ALL.TXT: Permission denied" || { bad "reason: $(head -n 1 "$s/err")"; return; }
		if [ "$kind" = fifo ]; then
			[ ! -s "$got" ] || { bad "the planted FIFO's reader got $(stat -c %s "$got") bytes"; return; }
		else
			cmp -s "$got" "$s/was" || { bad "the planted file was written"; return; }
		fi
		# Nothing the other user can read there holds root's listing.
		if setpriv --reuid="$other" --regid="$other" --clear-groups \
		    grep -rqsF --devices=skip "Files of the S area" "$d" "$s/own"; then
			bad "the other user can read root's listing"
			return
		fi
	fi
	strays "$d" quillmtx.cfg ALL.TXT SHELL.TXT
}

# Each kind at each level, with the planted names' own report.
plantedall() {
	local kind level report=
	for level in 1 2 0; do
		for kind in file link fifo; do
			rm -rf "$s"/*
			if ! planted "$kind" "$level"; then
				report+="$kind at $level: $why; "
			fi
			release
		done
	done
	[ -z "$report" ] || bad "${report%; }"
}

# --- a FIFO as the output ----------------------------------------------------

# A reader on the other end gets the combined listing whole, once it is
# complete, as a run into a file makes it.
fifoout() {
	local d=$s/d r
	mkdir "$d"
	gen "$d/area1.lst" T 20000
	cfg "$d" out.fifo area1.lst
	mkdir "$s/ref"
	cp "$d/area1.lst" "$s/ref/"
	cfg "$s/ref" ALL.TXT area1.lst
	(st=0; run "$s/ref"; [ "$st" -eq 0 ]) || { bad "setup: the reference run failed"; return; }
	mkfifo "$d/out.fifo"
	cat "$d/out.fifo" > "$s/got" &
	r=$!
	pids+=("$r")
	waitrun "$r" 10 readerwaits "$r" || { bad "setup: the reader never opened the FIFO"; return; }
	run "$d"
	cleanrun || return
	wait "$r"
	pids=()
	sameasref "$s/got" "$s/ref/ALL.TXT" || { bad "the reader got $(stat -c %s "$s/got") bytes, not today's listing"; return; }
	[ -p "$d/out.fifo" ] || { bad "out.fifo is no longer a FIFO"; return; }
	strays "$d" quillmtx.cfg area1.lst out.fifo
}

# --- a copy over yesterday's listing cut short ---------------------------

# banner FILE: FILE with the run's time (bytes 328 to 343 of the banner)
# masked, the one thing two runs on the same listings do not share.
banner() {
	perl -0777 -pe 'substr($_, 328, 16) = "@" x 16 if length($_) >= 344' "$1"
}

# istodays FILE REF: FILE is REF's listing whole, but for the run's time.
istodays() {
	[ -f "$1" ] && cmp -s <(banner "$1") <(banner "$2")
}

# journaltold ERR YESTERDAY WAS: every line of the run's standard error
# ERR is the journal's playback (of YESTERDAY's length, put back from
# ALL.TXT-journal) or its removal as unfinished, which is true only where
# the listing before the run (WAS) was yesterday's. Sets $why.
journaltold() {
	local line n
	while IFS= read -r line; do
		case $line in
		"quillmtx: ALL.TXT: yesterday's listing ("*" bytes) put back from ALL.TXT-journal, "*)
			n=${line#*listing (}
			n=${n%% bytes*}
			[ "$n" -eq "$(stat -c %s "$2")" ] || { bad "told $n bytes put back, yesterday's were $(stat -c %s "$2")"; return; }
			;;
		"quillmtx: ALL.TXT: removed ALL.TXT-journal, a journal left unfinished "*)
			cmp -s "$3" "$2" || { bad "told the listing never changed, but it was not yesterday's"; return; }
			;;
		*) bad "standard error: $(head -c 200 <<< "$line")"; return ;;
		esac
	done < "$1"
}

# unclaimed DEV: no file system holds DEV. A mount namespace made
# elsewhere while it was mounted (a confined run's) keeps its copy of the
# mount, and with it the file system, shut down, which a mount of DEV
# would then be given again in place of the one on the disk.
unclaimed() {
	perl -e 'use Fcntl; sysopen(my $f, $ARGV[0], O_RDONLY | O_EXCL) or exit 1' "$1"
}

# The power cut in the middle of the final copy, on XFS: a hard-linked
# listing of yesterday's (so that it is written over), and a listing
# that makes today's of another length (LINES lines: longer or shorter).
# The run is killed as it enters one of its writes, syncs, cuts or
# removals (strace's injected SIGKILL), which spreads the moments over the
# journal's making, the copy and the journal's removal; then the file
# system stops with nothing more written (xfs_io's shutdown, the log not
# flushed: a power cut at that moment), is mounted again and must hold
# yesterday's listing whole, today's whole, or a journal. A second run
# then leaves today's whole, and nothing else: its standard error says
# only that a journal was played back or removed, and truly.
cutcopy() {
	local lines=$1 m d dev all n k sys when state report= moments=0 was=$s/was
	local -A count=() seen=()
	imagefs xfs 512M || return
	gen "$d/area1.lst" Y 40000
	cfg "$d" ALL.TXT area1.lst
	run "$d"
	cleanrun || { why="yesterday's run: $why"; return 1; }
	cp "$d/ALL.TXT" "$s/yesterday"
	ln "$d/ALL.TXT" "$d/ALL.BAK"
	gen "$d/area1.lst" T "$lines"
	ref "$d" || { bad "setup: the reference run failed"; return; }
	cmp -s "$s/yesterday" "$s/ref/ALL.TXT" && { bad "setup: today's listing is yesterday's"; return; }
	# Every call of the copy's kinds, in order, from a run that is let
	# finish; the moments are chosen among them, each one's kind and its
	# count within its kind.
	all=$s/calls
	sys=pwrite64,copy_file_range,fsync,fdatasync,fallocate,ftruncate,unlink,exit_group
	sync -f "$d"
	run "$d" timeout -s KILL 60 strace -qq -o "$s/trace" -e trace="$sys"
	cleanrun || { why="the traced run: $why"; return 1; }
	istodays "$d/ALL.TXT" "$s/ref/ALL.TXT" || { bad "a run let finish left ALL.TXT of $(stat -c %s "$d/ALL.TXT") bytes, not today's"; return; }
	sed -n 's/^\([a-z0-9_]*\)(.*/\1/p' "$s/trace" > "$all"
	# The copy's part: from the first call after today's new file is
	# synced (its first fsync) to the end.
	n=$(grep -n -m 1 '^fsync$' "$all" | cut -d : -f 1)
	[ -n "$n" ] || { bad "setup: no fsync in the traced run"; return; }
	k=$(wc -l < "$all")
	[ $((k - n)) -ge 20 ] || { bad "setup: only $((k - n)) calls in the copy"; return; }
	# Each of them a moment.
	local i
	for ((i = n + 1; i <= k; i++)); do
		sys=$(sed -n "${i}p" "$all")
		when=$(head -n "$i" "$all" | grep -cx "$sys")
		cp "$s/yesterday" "$d/ALL.TXT" && sync -f "$d" || { bad "setup: yesterday's listing not put back"; return; }
		# (Its shell's word that it was killed is not shown.)
		{ run "$d" timeout -s KILL 60 strace -qq -o /dev/null -e trace="$sys" -e inject="$sys":signal=SIGKILL:when="$when"; } 2>/dev/null
		[ "$st" -eq 137 ] || { bad "the run was not killed at $sys $when (status $st)"; return; }
		xfs_io -x -c shutdown "$m" || { bad "setup: xfs_io shutdown refused"; return; }
		umount "$m" && mounts=() || { bad "setup: cannot unmount after the shutdown"; return; }
		waitrun $$ 30 unclaimed "$dev" || { bad "setup: $dev stays mounted in another mount namespace"; return; }
		mnt "$dev" "$m" || { bad "setup: cannot mount the image again"; return; }
		moments=$((moments + 1))
		state=
		if cmp -s "$d/ALL.TXT" "$s/yesterday"; then state=yesterday
		elif istodays "$d/ALL.TXT" "$s/ref/ALL.TXT"; then state=today
		fi
		[ -e "$d/ALL.TXT-journal" ] && state=${state:+$state, }journal
		[ -n "$state" ] || { bad "after a power cut at $sys $when ALL.TXT is $(stat -c %s "$d/ALL.TXT") bytes, with no journal"; return; }
		count[$state]=$((${count[$state]:-0} + 1))
		cp "$d/ALL.TXT" "$was"
		run "$d"
		[ "$st" -eq 0 ] && ! outsays "Error " || { bad "the run after a power cut at $sys $when: status $st, $(firsterror)"; return; }
		journaltold "$s/err" "$s/yesterday" "$was" || { why="after $sys $when: $why"; return 1; }
		if [ "${state%journal}" = "$state" ] && [ -s "$s/err" ]; then
			bad "after $sys $when, with no journal, standard error: $(head -c 200 "$s/err")"
			return
		fi
		istodays "$d/ALL.TXT" "$s/ref/ALL.TXT" || { bad "after $sys $when and a second run ALL.TXT is not today's"; return; }
		[ "$d/ALL.TXT" -ef "$d/ALL.BAK" ] || { bad "after $sys $when ALL.TXT and ALL.BAK are no longer one file"; return; }
		strays "$d" quillmtx.cfg area1.lst ALL.TXT ALL.BAK || { why="after $sys $when: $why"; return 1; }
	done
	[ "$moments" -ge 20 ] || { bad "only $moments moments"; return; }
	report="$moments moments, yesterday's ($(stat -c %s "$s/yesterday") bytes) to today's ($(stat -c %s "$s/ref/ALL.TXT")):"
	for state in "${!count[@]}"; do report+=" ${count[$state]} left $state;"; done
	echo "  ${report%;}"
}

# A disk that fills in the middle of the final copy: a hard-linked
# listing of yesterday's on a small disk of TYPE (ext3, whose files
# cannot be given their room ahead, or btrfs, which writes every change
# anew), with room for today's new file and the journal but not for
# today's longer listing over yesterday's. The run fails with the reason,
# and yesterday's is whole again under both names with no journal left;
# or, where the disk had no room even for that, standard error says so
# and the journal keeps it, and the next run, given room, puts it back.
fullcopy() {
	local type=$1 d=$s/disk free need where
	mkdir "$d"
	truncate -s 128M "$s/img"
	case $type in
	ext3) mkfs.ext3 -q -F -m 0 "$s/img" ;;
	btrfs)
		grep -qw btrfs /proc/filesystems || modprobe btrfs 2>/dev/null || grep -qw btrfs /proc/filesystems ||
		    { echo "  skipped: the kernel has no btrfs"; return 0; }
		command -v mkfs.btrfs >/dev/null || { echo "  skipped: mkfs.btrfs is missing"; return 0; }
		mkfs.btrfs -q -f "$s/img" ;;
	esac >/dev/null || { bad "setup: mkfs.$type failed"; return; }
	mnt -o loop "$s/img" "$d" || { bad "setup: cannot mount the $type image"; return; }
	gen "$s/area1.lst" T 36000
	cfg "$d" ALL.TXT ../area1.lst
	gen "$d/ALL.TXT" Y 12000
	ln "$d/ALL.TXT" "$d/ALL.BAK"
	cp "$d/ALL.TXT" "$s/yesterday"
	mkdir "$s/r" && cp "$d/quillmtx.cfg" "$s/r/" && (st=0; run "$s/r"; [ "$st" -eq 0 ]) ||
	    { bad "setup: the reference run failed"; return; }
	# Room for today's new file and the journal, and 512 KiB more:
	# today's is 2 MB longer than yesterday's. On btrfs, room too for the
	# listing's length given ahead, but not for yesterday's blocks
	# written anew.
	local t y
	t=$(stat -c %s "$s/r/ALL.TXT") y=$(stat -c %s "$s/yesterday")
	need=$((t + y + 524288))
	[ "$type" != btrfs ] || need=$((2 * t + y / 2))
	dd if=/dev/zero of="$d/fill" bs=64k 2>/dev/null
	sync -f "$d"
	truncate -s "-$need" "$d/fill" && sync -f "$d" || { bad "setup: cannot fill the disk"; return; }
	[ "$type" != btrfs ] || { sleep 1; sync -f "$d"; }
	free=$(stat -f -c '%a * %S' "$d")
	free=$((free))
	run "$d" strace -qq -o "$s/trace" -e trace=write,pwrite64,fallocate,ftruncate
	[ "$st" -eq 1 ] && outsays "Error writing ALL.TXT" || { bad "status $st, $(firsterror) ($free bytes free)"; return; }
	saysonerr "ALL.TXT: No space left on device" || { bad "reason: $(head -n 1 "$s/err" | head -c 200)"; return; }
	[ "$d/ALL.TXT" -ef "$d/ALL.BAK" ] || { bad "ALL.TXT and ALL.BAK are no longer one file"; return; }
	if grep -q "could not be put back" "$s/err"; then
		# Told kept: the journal must be there, and the next run with
		# room puts it back, then makes today's.
		[ -s "$d/ALL.TXT-journal" ] || { bad "told the journal keeps yesterday's, but there is none"; return; }
		rm "$d/fill"
		run "$d"
		[ "$st" -eq 0 ] && grep -q "yesterday's listing ([0-9]* bytes) put back from ALL.TXT-journal" "$s/err" ||
		    { bad "the run given room: status $st, $(head -n 1 "$s/err" | head -c 200)"; return; }
		sameasref "$d/ALL.TXT" "$s/r/ALL.TXT" || { bad "the run given room did not make today's"; return; }
		echo "  $type: yesterday's could not be put back at once; the next run did"
		strays "$d" ALL.TXT ALL.BAK lost+found
		return
	fi
	# Beside the reason, the hint may tell the room there was: truly.
	local told
	told=$(sed -n 's/^quillmtx: quillmtx\.cfg:2: ALL\.TXT: replacing it needs room for two copies at once: .*; \([0-9]*\) bytes were free when the run began$/\1/p' "$s/err")
	[ "$(grep -vc "needs room for two copies" "$s/err")" -eq 1 ] || { bad "standard error: $(sed -n 2p "$s/err" | head -c 200)"; return; }
	[ -z "$told" ] || { [ "$told" -le $((free + 262144)) ] && [ "$told" -ge $((free - 262144)) ]; } ||
	    { bad "the hint told $told bytes free, $free were"; return; }
	# Where the room ran out: in the copy, once the journal was whole
	# (its header written), or before.
	where=$(awk '/QMJOURN1/ { j = 1 } / = -1 ENOSPC/ { print (j ? "in the copy" : "before the copy") ", at " $1; exit }' "$s/trace")
	echo "  $type: $free bytes free, ran out ${where:-nowhere traced}; the hint told ${told:-nothing}"
	cmp -s "$d/ALL.TXT" "$s/yesterday" ||
	    { bad "ALL.TXT is now $(stat -c %s "$d/ALL.TXT") bytes, not yesterday's ($(stat -c %s "$s/yesterday"))"; return; }
	strays "$d" ALL.TXT ALL.BAK fill lost+found quillmtx.cfg
}

# SIGKILL at random moments of a large final copy on a tmpfs (yesterday's
# listing of a few MB, hard-linked; today's of 512 MiB): each run is
# killed a random time after it takes the listing's lock, and leaves
# yesterday's listing, today's, or a journal; a second run then leaves
# today's whole and no journal.
killcopy() {
	local round want state report=
	local -A count=()
	mkdir "$s/t"
	mnt -t tmpfs -o size=2g,mode=0755 tmpfs "$s/t" || { bad "setup: cannot mount a tmpfs"; return; }
	d=$s/t
	truncate -s 512M "$d/big.lst"
	cfg "$d" ALL.TXT big.lst
	gen "$s/yesterday" Y 100000
	want=$(bigsize "$d" big.lst 536870912) || { bad "setup: the run on 64 KiB failed"; return; }
	cp "$s/yesterday" "$d/ALL.TXT"
	ln "$d/ALL.TXT" "$d/ALL.BAK"
	for round in 1 2 3 4 5 6; do
		cp "$s/yesterday" "$d/ALL.TXT"
		runbg "$d"
		waitrun "$pid" 30 holding "$pid" "$d/ALL.TXT" || { finish; bad "round $round: the run never locked ALL.TXT (status $st)"; return; }
		sleep "0.$((RANDOM % 400))"
		kill -s KILL "$pid" 2>/dev/null
		finish
		state=
		if cmp -s "$d/ALL.TXT" "$s/yesterday"; then state=yesterday
		elif [ "$(stat -c %s "$d/ALL.TXT")" -eq "$want" ] && (why=; istoday "$d/ALL.TXT" "$want"); then state=today
		fi
		[ -e "$d/ALL.TXT-journal" ] && state=${state:+$state, }journal
		[ -n "$state" ] || { bad "round $round: ALL.TXT is $(stat -c %s "$d/ALL.TXT") bytes, with no journal"; return; }
		count[$state]=$((${count[$state]:-0} + 1))
		cp "$d/ALL.TXT" "$s/was"
		run "$d"
		[ "$st" -eq 0 ] && ! outsays "Error " || { bad "round $round, the second run: status $st, $(firsterror)"; return; }
		journaltold "$s/err" "$s/yesterday" "$s/was" || { why="round $round: $why"; return 1; }
		istoday "$d/ALL.TXT" "$want" || { why="round $round: $why"; return 1; }
		[ "$d/ALL.TXT" -ef "$d/ALL.BAK" ] || { bad "round $round: ALL.TXT and ALL.BAK are no longer one file"; return; }
		strays "$d" quillmtx.cfg big.lst ALL.TXT ALL.BAK || { why="round $round: $why"; return 1; }
	done
	for state in "${!count[@]}"; do report+=" ${count[$state]} left $state;"; done
	echo "  6 rounds:${report%;}"
}

scenario power_cut_xfs powercut xfs 512M
scenario power_cut_ext4 powercut ext4 256M
scenario sigkill_leaves_nothing sigkill
scenario two_signals_leave_nothing twosignals
scenario other_signals_leave_nothing onesignal
scenario ignored_sighup_stays_ignored ignoredhup
scenario sticky_shared_directory sticky
scenario sticky_shared_directory_protected_regular sticky protected
scenario planted_link_refused plantedlink
scenario bind_mounted_output bindmount
scenario acl_and_xattr_kept aclkept
scenario default_acl_honoured defaultacl
scenario long_names_kept_or_replaced longnames
scenario default_acl_after_yesterday_not_taken inheritedacl
scenario default_acl_after_yesterday_own_acl_kept inheritedacl own
scenario foreign_group_in_set_group_id_folder_kept foreigngroup
scenario append_only_folder_leaves_no_name keptnames a
scenario immutable_folder_leaves_no_name keptnames i
scenario listing_named_as_output listingasoutput
scenario sticky_full_disk_keeps_listing faulted sticky full
scenario sticky_sigterm_keeps_listing faulted sticky term
scenario sticky_sigterm_waits_for_copy faulted sticky termcopy
scenario sticky_config_read_error_keeps_listing faulted sticky cfgerror
scenario hardlink_full_disk_keeps_listing faulted hardlink full
scenario hardlink_sigterm_keeps_listing faulted hardlink term
scenario hardlink_sigterm_waits_for_copy faulted hardlink termcopy
scenario hardlink_config_read_error_keeps_listing faulted hardlink cfgerror
scenario tmpdir_full_disk_keeps_listing faulted elsewhere full
scenario tmpdir_sigterm_keeps_listing faulted elsewhere term
scenario tmpdir_sigterm_waits_for_copy faulted elsewhere termcopy
scenario tmpdir_config_read_error_keeps_listing faulted elsewhere cfgerror
scenario in_place_config_read_error_keeps_listing faulted inplace cfgerror
scenario bind_mount_full_disk_keeps_listing bindfull
scenario full_disk_hint_counts_the_runner_s_room fullhint
scenario two_runs_never_mix tworuns
scenario two_runs_in_place_never_mix tworuns inplace
scenario second_run_gives_up_waiting lockwait
scenario planted_file_link_fifo_as_the_shell plantedall
scenario fifo_output_gets_whole_listing fifoout
scenario power_cut_in_copy_longer cutcopy 70000
scenario power_cut_in_copy_shorter cutcopy 25000
scenario full_disk_in_copy_ext3 fullcopy ext3
scenario full_disk_in_copy_btrfs fullcopy btrfs
scenario sigkill_in_copy killcopy

exit "$failed"
