#!/usr/bin/env bash
# Runs the nightly jobs that the README gives for Linux, the crontab line
# and the systemd service's command, as cron and systemd would run them,
# on a board that merges cleanly and on boards with a slip: a job must
# notice every reason and hint on standard error, not only a failed run.
# cron mails whatever a job prints, so the line must print nothing after
# a good night and the reason after a bad one; a service fails on a
# status other than 0, with what it wrote on standard error in the
# journal. The man page must give the same two lines. What the README
# says cron mails (a failed run's status line, tee's word on a full disk)
# must be what it mails, and the man page's own example of a nightly job
# must be silent after a good night and speak after every bad one.
# usage: nightly.sh PROGRAM CONFINED
# PROGRAM is the quillmtx to run, CONFINED the build's tests/confined,
# which keeps each job (a shell, and the program) from writing outside
# its board's directory.
set -euo pipefail
cd "$(dirname "$0")/.."
prog=$(realpath "$1") confined=$2

fail() { echo "nightly jobs: $*" >&2; exit 1; }

# The documented lines, each given once in the README.
one() {
	local lines
	lines=$(grep -E "$1" README.md | sed 's/^    //') || true
	[ -n "$lines" ] && [ "$(wc -l <<<"$lines")" -eq 1 ] ||
		fail "the README gives not one line matching $1"
	printf '%s\n' "$lines"
}
cron=$(one '^    [0-9]+ [0-9]+ \* \* \* cd /srv/bbs && ')
unit=$(one '^    ExecStart=')
man=$(groff -t -man -Tascii -P-c -P-b -P-u -P-o src/quillmtx.1 2>/dev/null)
for l in "$cron" "$unit"; do
	grep -qF -- "$l" <<<"$man" || fail "the man page does not give: $l"
done

# What the README says cron mails, which must be what it mails: the line
# of a failed run's status, and on a full disk tee's own word.
said=$(awk '/^### Linux: cron/{f = 1; next} /^##/{f = 0} f' README.md | tr '\n' ' ' | grep -o '`[^`]*`' | tr -d '`')
statusline=$(grep -m 1 'merge ended with status' <<<"$said") || fail "the README does not say what cron mails on a failed run"
teeline=$(grep -m 1 '^tee: ' <<<"$said") || fail "the README does not say what tee adds on a full disk"

# The manual's own example of a nightly job (EXAMPLES), its lines joined,
# run in the board's directory rather than /srv/bbs/lists.
# The page's source holds the Windows manual's text too, in blocks for
# register W: the Linux side's text alone is kept (.el, .if !\nW).
linuxpage() {
	awk '
	/^\.ie \\nW \\\{/ || /^\.if \\nW \\\{/ {skip = 1; next}
	/^\.el \\\{/ || /^\.if !\\nW \\\{/ {next}
	/^\.\\\}/ {skip = 0; next}
	skip {next}
	/^\.ie \\nW / || /^\.if \\nW / {next}
	/^\.el / {sub(/^\.el /, ""); print; next}
	/^\.if !\\nW / {sub(/^\.if !\\nW /, ""); print; next}
	{print}' src/quillmtx.1
}
manjob=$(linuxpage | awk '/^\.EX/{f = 1; t = ""; next} /^\.EE/{if (t ~ /quillmtx > merge\.log 2> merge\.err/) print t; f = 0} f{t = t $0 "\n"}' |
	sed 's/\\-/-/g' | tr '\n' ' ')
[ "${manjob#cd /srv/bbs/lists && }" != "$manjob" ] || fail "the manual gives no nightly job in /srv/bbs/lists: $manjob"
mansh=${manjob#cd /srv/bbs/lists && }
mansaid=$(grep -o 'echo "[^"]*"' <<<"$mansh" | sed 's/^echo "//; s/"$//')
[ -n "$mansaid" ] || fail "the manual's nightly job says nothing after a bad night: $manjob"

# What the shell of each job is given: the crontab line's command, run in
# the board's directory rather than /srv/bbs; the service's command line
# as systemd reads it, whose "$$" stands for "$".
cmd=$(sed -E 's/^([^ ]+ ){5}//' <<<"$cron")
[ "${cmd#cd /srv/bbs && }" != "$cmd" ] || fail "the crontab line does not cd to /srv/bbs: $cron"
cronsh=${cmd#cd /srv/bbs && }
unitsh=${unit#ExecStart=/bin/sh -c \'}
[ "$unitsh" != "$unit" ] && [ "${unitsh%\'}" != "$unitsh" ] ||
	fail "ExecStart is not /bin/sh -c '...': $unit"
unitsh=${unitsh%\'}
# systemd reads "$$" as "$" and "$NAME" or "${NAME}" as the variable's
# value, empty here; its quotes and backslashes differ from the shell's, so
# none may be inside.
[[ $unitsh != *[\\\']* ]] || fail "single quotes or backslashes inside the service's command: $unitsh"
unitsh=$(sed -e 's/\$\$/\x01/g' -e 's/\${[A-Za-z_][A-Za-z0-9_]*}//g; s/\$[A-Za-z_][A-Za-z0-9_]*//g' \
	-e 's/\x01/$/g' <<<"$unitsh")

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-nightly.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The service and its timer as the README gives them, checked by systemd
# where it is installed: the two indented blocks that begin with [Unit].
awk -v dir="$work" '/^### /{q = /systemd timer/; next}
	q && /^    \[Unit\]/{n++; f = dir "/quillmtx." (n == 1 ? "service" : "timer")}
	f && /^    /{sub(/^    /, ""); print > f; next}
	f && /^$/{print > f; next}
	{f = ""}' README.md
[ -s "$work/quillmtx.service" ] && [ -s "$work/quillmtx.timer" ] ||
	fail "the README gives no quillmtx.service and quillmtx.timer"
grep -qxF -- "$unit" "$work/quillmtx.service" || fail "the service in the README is not the one with $unit"
if command -v systemd-analyze >/dev/null; then
	said=$(cd "$work" && systemd-analyze verify ./quillmtx.service ./quillmtx.timer 2>&1) ||
		fail "systemd-analyze verify fails on the README's units: $said"
	[ -z "$said" ] || fail "systemd-analyze verify on the README's units: $said"
else
	echo "nightly jobs: no systemd-analyze, the README's units are not verified"
fi
mkdir "$work/bin"
ln -s "$prog" "$work/bin/quillmtx"
path=$work/bin:/usr/bin:/bin

# board: a good one, or one with a slip; the status quillmtx ends with;
# the reason standard error gives (- for none).
cases='
clean    0 -
notitle  0 taken as the title, but names a file
missing  0 area2/FILES.BBS: No such file or directory
nocfg    1 quillmtx.cfg: No such file or directory'
while read -r board status reason; do
	[ -n "$board" ] || continue
	[ "$reason" != - ] || reason=
	for job in cron unit man; do
		dir=$work/$board-$job
		cp -r examples "$dir"
		rm -f "$dir/ALLFILES.TXT"
		case $board in
		notitle) sed -i '3d' "$dir/quillmtx.cfg" ;;
		missing) rm "$dir/area2/FILES.BBS" ;;
		nocfg) rm "$dir/quillmtx.cfg" ;;
		esac
		got=0
		if [ "$job" = cron ]; then
			# cron: the line's output on both streams is the mail.
			"$confined" "$dir" env -i PATH="$path" /bin/sh -c "$cronsh" \
				>"$work/out" 2>&1 </dev/null || got=$?
			if [ -z "$reason" ]; then
				[ ! -s "$work/out" ] || fail "cron mails after a good night: $(cat "$work/out")"
			else
				grep -qF -- "$reason" "$work/out" || fail "cron's mail on $board lacks \"$reason\": $(cat "$work/out")"
			fi
			[ "$status" -eq 0 ] || grep -qF "merge ended with status $status" "$work/out" ||
				fail "cron's mail on $board lacks the status $status"
			[ "$status" -ne 1 ] || grep -qxF -- "$statusline" "$work/out" ||
				fail "cron's mail on $board lacks the README's \"$statusline\": $(cat "$work/out")"
		elif [ "$job" = man ]; then
			# The manual's job: silent after a good night, its word
			# after a bad one, and the reasons in merge.err.
			"$confined" "$dir" env -i PATH="$path" /bin/sh -c "$mansh" \
				>"$work/out" 2>&1 </dev/null || got=$?
			if [ -z "$reason" ]; then
				[ ! -s "$work/out" ] || fail "the manual's job speaks after a good night: $(cat "$work/out")"
			else
				grep -qxF -- "$mansaid" "$work/out" || fail "the manual's job on $board does not say \"$mansaid\""
			fi
		else
			# systemd: standard error is the journal; the status
			# fails the service.
			"$confined" "$dir" env -i PATH="$path" /bin/sh -c "$unitsh" \
				>"$work/out" 2>"$work/journal" </dev/null || got=$?
			if [ -z "$reason" ]; then
				[ "$got" -eq 0 ] || fail "the service fails after a good night, status $got"
				[ ! -s "$work/journal" ] || fail "the journal holds after a good night: $(cat "$work/journal")"
			else
				[ "$got" -ne 0 ] || fail "the service succeeds on $board"
				grep -qF -- "$reason" "$work/journal" || fail "the journal on $board lacks \"$reason\""
			fi
		fi
		# cron's line keeps a copy of the reasons beside the messages;
		# the service has the journal, and leaves no file for them.
		if [ "$job" = unit ]; then
			[ ! -e "$dir/merge.err" ] || fail "the service leaves merge.err"
		elif [ -n "$reason" ]; then
			grep -qF -- "$reason" "$dir/merge.err" || fail "$job on $board: merge.err lacks \"$reason\""
		else
			[ -f "$dir/merge.err" ] && [ ! -s "$dir/merge.err" ] ||
				fail "$job on $board: merge.err missing, or not empty"
		fi
		[ -n "$reason" ] || [ -s "$dir/ALLFILES.TXT" ] || fail "$job on $board: no ALLFILES.TXT"
	done
done <<<"$cases"

# A run whose standard error could not be written (a full disk) fails
# with nothing in merge.err: the status alone must tell it. A stand-in
# that does just that takes the program's place. (A run that dies of a
# signal has the shell's "Killed" there.)
mkdir "$work/silent" "$work/silentbin"
printf '#!/bin/sh\nexit 1\n' >"$work/silentbin/quillmtx"
chmod +x "$work/silentbin/quillmtx"
path=$work/silentbin:/usr/bin:/bin
"$confined" "$work/silent" env -i PATH="$path" /bin/sh -c "$cronsh" >"$work/out" 2>&1 </dev/null || true
grep -qF 'merge ended with status 1' "$work/out" || fail "cron's mail on a silent failure lacks its status: $(cat "$work/out")"
got=0
"$confined" "$work/silent" env -i PATH="$path" /bin/sh -c "$unitsh" >/dev/null 2>&1 </dev/null || got=$?
[ "$got" -ne 0 ] || fail "the service succeeds on a silent failure"

# A full disk: the board's folder a small tmpfs, filled after yesterday's
# listing was made, so that today's cannot be written, nor merge.log, nor
# any file the job would keep the reasons in. The reason must still
# reach the mail and the journal, and the job fail. As root only, who
# may mount it (in a mount namespace of this script's own, so that no
# mount outlives it).
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
	echo "nightly jobs: not root, the full disk is not tried"
elif ! unshare -m --propagation private true 2>/dev/null; then
	# A plain chroot, whose root is no mount point, has no mounts to make
	# private.
	echo "nightly jobs: no mount namespace of its own here, the full disk is not tried"
else
	unshare -m --propagation private bash -c '
		set -euo pipefail
		prog=$1 confined=$2 cronsh=$3 unitsh=$4 work=$5 teeline=$6
		fail() { echo "nightly jobs: $*" >&2; exit 1; }
		path=$work/bin:/usr/bin:/bin
		for job in cron unit; do
			dir=$work/full-$job
			mkdir "$dir"
			mount -t tmpfs -o size=1m,mode=0755 tmpfs "$dir"
			cp -r examples/. "$dir"
			rm -f "$dir/ALLFILES.TXT"
			(cd "$dir" && "$prog" >/dev/null 2>&1) || fail "no first night on the full disk"
			dd if=/dev/zero of="$dir/filler" bs=4k 2>/dev/null || true
			got=0
			if [ "$job" = cron ]; then
				"$confined" "$dir" env -i PATH="$path" /bin/sh -c "$cronsh" \
					>"$work/out" 2>&1 </dev/null || got=$?
				grep -qF "No space left on device" "$work/out" ||
					fail "cron'"'"'s mail on a full disk lacks the reason: $(cat "$work/out")"
				grep -qF "merge ended with status 1" "$work/out" ||
					fail "cron'"'"'s mail on a full disk lacks the status: $(cat "$work/out")"
				grep -qxF -- "$teeline" "$work/out" ||
					fail "cron'"'"'s mail on a full disk lacks the README'"'"'s \"$teeline\": $(cat "$work/out")"
			else
				"$confined" "$dir" env -i PATH="$path" /bin/sh -c "$unitsh" \
					>"$work/out" 2>"$work/journal" </dev/null || got=$?
				[ "$got" -ne 0 ] || fail "the service succeeds on a full disk"
				grep -qF "No space left on device" "$work/journal" ||
					fail "the journal on a full disk lacks the reason: $(cat "$work/journal")"
			fi
			umount "$dir"
		done' bash "$prog" "$confined" "$cronsh" "$unitsh" "$work" "$teeline"
fi
echo "the crontab line and the systemd service notice every reason"
