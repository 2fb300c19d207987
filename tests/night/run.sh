#!/usr/bin/env bash
# The combined listing on the setups a board runs on at night, as root, on
# real file systems: a power cut after the run on XFS and on ext4 (loop
# images stopped with xfs_io's shutdown), runs ended by SIGKILL, by two
# signals in a row and by every signal whose default ends the process, a
# SIGHUP the caller ignores, a sticky shared directory run by a third
# user (with fs.protected_regular=1 too), a link planted by another user
# with fs.protected_symlinks=1, a bind-mounted file as the output, an ACL
# and an attribute on the old listing, a directory's default ACL, names of
# 248 to 255 bytes, and a listing named as the output.
#
# usage: run.sh QUILLMTX
# Every scenario gets its own directory under one temporary directory and
# prints "ok NAME" or "FAIL NAME: why". What the script mounts, the
# sysctls it sets and the runs it starts are undone on the way out, also
# when it is interrupted. Exits 1 if a scenario failed, 77 (skipped) when
# it cannot run here: not root, no loop device, a tool missing.
set -uo pipefail
umask 022

[ $# -eq 1 ] || { echo "usage: run.sh QUILLMTX" >&2; exit 2; }
prog=$(realpath -e "$1") || exit 2

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root"
for tool in mkfs.xfs mkfs.ext4 xfs_io setfacl getfacl setfattr getfattr setpriv \
    losetup mount umount truncate perl realpath; do
	command -v "$tool" >/dev/null || skip "$tool is missing"
done
env --default-signal true 2>/dev/null || skip "env has no --default-signal"
losetup -f >/dev/null 2>&1 || skip "no free loop device"
for ctl in protected_regular protected_symlinks; do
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

mounts=() pids=()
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
# standard output and error go to $s/out and $s/err, the status to $st.
run() {
	local dir=$1
	shift
	(cd "$dir" && umask 022 && ulimit -c 0 &&
		exec env --default-signal TERM=dumb "$@" "$bin") </dev/null >"$s/out" 2>"$s/err"
	st=$?
}

# runbg DIR [COMMAND...]: the same in the background; its id in $pid.
runbg() {
	local dir=$1
	shift
	(cd "$dir" && umask 022 && ulimit -c 0 &&
		exec env --default-signal TERM=dumb "$@" "$bin") </dev/null >"$s/out" 2>"$s/err" &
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
	local name=$1
	shift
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
powercut() {
	local type=$1 size=$2 m=$s/m d
	truncate -s "$size" "$s/img"
	case $type in
	xfs) mkfs.xfs -q "$s/img" ;;
	ext4) mkfs.ext4 -q -F "$s/img" ;;
	esac || { bad "setup: mkfs.$type failed"; return; }
	mkdir "$m"
	mnt -o loop "$s/img" "$m" || { bad "setup: cannot mount the $type image"; return; }
	d=$m/pub
	mkdir "$d"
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
	mnt -o loop "$s/img" "$m" || { bad "setup: cannot mount the $type image again"; return; }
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
# user and writable by all, the run by a third user: it must work.
sticky() {
	local d=$s/pub
	[ "${1:-}" = protected ] && setctl protected_regular 1
	mkdir "$d"
	gen "$d/area1.lst" T 2000
	cfg "$d" ALL.TXT area1.lst
	ref "$d" || { bad "setup: the reference run failed"; return; }
	chmod 1777 "$d"
	gen "$d/ALL.TXT" Y 200
	cp "$d/ALL.TXT" "$s/yesterday"
	chown "$other:$other" "$d/ALL.TXT"
	chmod 0666 "$d/ALL.TXT"
	run "$d" setpriv --reuid="$runner" --regid="$runner" --clear-groups
	cleanrun || return
	sameasref "$d/ALL.TXT" "$s/ref/ALL.TXT" || { bad "ALL.TXT does not hold today's listing"; return; }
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

# --- names ------------------------------------------------------------------

# longname N: a name of N bytes, ending in .TXT.
longname() {
	local n=$1 name
	name=$(printf "%$((n - 4))s" "" | tr ' ' L)
	printf '%s.TXT' "$name"
}

# A run that fails (a file size limit that today's listing passes) must
# leave yesterday's listing whole, however long its name; 248 bytes leave
# room for the suffix of the new file's name, the others do not.
longfailed() {
	local n name d report=
	for n in 248 249 252 255; do
		d=$s/d$n
		mkdir "$d"
		name=$(longname "$n")
		gen "$d/area1.lst" T 40000
		cfg "$d" "$name" area1.lst
		gen "$d/$name" Y 200
		cp "$d/$name" "$s/yesterday$n"
		run "$d" bash -c 'ulimit -f 512 && exec "$@"' fsize
		if [ "$st" -ne 1 ] || ! outsays "Error writing"; then
			report+="$n bytes: status $st, $(firsterror | cut -c 1-30)...; "
		elif ! cmp -s "$d/$name" "$s/yesterday$n"; then
			report+="$n bytes: yesterday's listing is now $(stat -c %s "$d/$name") bytes, was $(stat -c %s "$s/yesterday$n"); "
		elif ! strays "$d" quillmtx.cfg area1.lst "$name"; then
			report+="$n bytes: $why; "
		fi
	done
	[ -z "$report" ] || bad "${report%; }"
}

# And a run that works replaces it.
longreplaced() {
	local n name d report=
	for n in 248 249 252 255; do
		d=$s/d$n
		mkdir "$d"
		name=$(longname "$n")
		gen "$d/area1.lst" T 2000
		cfg "$d" "$name" area1.lst
		rm -rf "$s/ref"
		ref "$d" || { bad "setup: the reference run failed"; return; }
		gen "$d/$name" Y 200
		run "$d"
		if ! cleanrun; then
			report+="$n bytes: $why; "
		elif ! sameasref "$d/$name" "$s/ref/$name"; then
			report+="$n bytes: not today's listing; "
		elif ! strays "$d" quillmtx.cfg area1.lst "$name"; then
			report+="$n bytes: $why; "
		fi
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
scenario long_name_failed_run_keeps_listing longfailed
scenario long_name_replaced longreplaced
scenario listing_named_as_output listingasoutput

exit "$failed"
