#!/usr/bin/env bash
# Does what a newcomer does on a freshly installed Debian 12: makes a
# minimal root with debootstrap (no compiler, no CMake, no git, no sudo),
# copies the work tree into it and runs there, as root, the two commands of
# the README's Quick start, read from the README, in order.
# usage: fresh.sh [--bare] [VAR=VALUE ...]
# --bare mounts nothing in the root (no /proc, /sys nor /dev: what
# debootstrap made in its /dev alone), as a chroot a sysop made and left
# bare: the test command must pass there too, skipping with their reasons
# what cannot run.
# The commands run as written; the test command gets each VAR=VALUE in its
# environment (e.g. FUZZ_SECONDS=2 to shorten its slowest stages), and
# always "fresh" in QUILLMTX_SKIP, so that it does not do this again.
# Needs root and debootstrap; exits 77 (skipped) when not root. The root
# lives in a temporary directory and goes with it. DEBIAN_MIRROR names a
# mirror other than debootstrap's own.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
	echo "fresh root: skipped, it needs root"
	exit 77
fi
command -v debootstrap >/dev/null || { echo "debootstrap is needed" >&2; exit 1; }

testenv=() skip=fresh bare=
for a in "$@"; do
	case $a in
	--bare) bare=1 ;;
	QUILLMTX_SKIP=*) skip="fresh ${a#*=}" ;;
	*=*) testenv+=("$a") ;;
	*) echo "not VAR=VALUE: $a" >&2; exit 2 ;;
	esac
done
testenv+=("QUILLMTX_SKIP=$skip")

# The commands: the indented lines of the README's Quick start.
mapfile -t cmds < <(awk '/^## /{q = $0 == "## Quick start"; next}
	q && /^    /{sub(/^    /, ""); print}' README.md)
if [ ${#cmds[@]} -ne 2 ]; then
	echo "the README's Quick start gives ${#cmds[@]} commands, not two" >&2
	exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-fresh.XXXXXX")
root=$tmp/root
child=
cleanup() {
	local pid n m
	set +e
	[ -z "$child" ] || kill -- "-$child" 2>/dev/null
	# Whatever still runs inside, a tmux or wine server say, would hold
	# the mounts.
	for n in 1 2 3; do
		for pid in /proc/[0-9]*; do
			[ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] &&
				kill -KILL "${pid#/proc/}" 2>/dev/null
		done
		sleep 0.2
	done
	for m in dev sys proc; do
		mountpoint -q "$root/$m" && umount -R "$root/$m"
	done
	for m in dev sys proc; do
		# Still busy: detached, so that the removal cannot reach it.
		mountpoint -q "$root/$m" && umount -R -l "$root/$m"
	done
	if mountpoint -q "$root"; then
		umount "$root" || umount -l "$root"
	fi
	if grep -q " $root[/ ]" /proc/self/mounts; then
		echo "mounts are left under $root; it is not removed" >&2
		return
	fi
	rm -rf --one-file-system "$tmp"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# Long steps run in a session of their own (so in the fresh root there is
# no terminal to clear), in the background and waited for, so that a
# signal ends them and this script at once. The step's status is the
# function's: the caller tests it, so it is kept past the reset of child.
step() {
	local status=0
	setsid -w "$@" &
	child=$!
	wait "$child" || status=$?
	child=
	return "$status"
}

# The work tree as a checkout gives it, without what builds and runs left;
# taken at once, while the stages beside this one go on in it. They make
# build directories at the top meanwhile, which tar (status 1) notices of
# the top directory alone: nothing it copies has changed.
mkdir "$tmp/tree"
{ tar -c --exclude-vcs --exclude='./build*' --exclude=./examples/ALLFILES.TXT \
	--warning=no-file-changed -f - . || [ $? -eq 1 ]; } | tar -x -C "$tmp/tree" -f -

start=$SECONDS
echo "== debootstrap: Debian 12 minbase in $root"
if ! step debootstrap --variant=minbase bookworm "$root" ${DEBIAN_MIRROR:+"$DEBIAN_MIRROR"} \
	>"$tmp/debootstrap.log" 2>&1; then
	tail -n 20 "$tmp/debootstrap.log" >&2
	exit 1
fi
times=("debootstrap $((SECONDS - start)) s")
# What the root holds: its packages and its size on the disk, so that
# what the Quick start installs can be told (the README says it).
held() {
	echo "$(chroot "$root" dpkg-query -W -f '.\n' | wc -l) packages," \
		"$(du -sxm "$root" | cut -f 1) MB"
}
before=$(held)

mv "$tmp/tree" "$root/root/quillmtx"
# A plain chroot, as a newcomer makes one: its / is no mount of its own,
# and the tests' confinement (tests/confine.cc) copes with that.
if [ -z "$bare" ]; then
	mount -t proc proc "$root/proc"
	mount -t sysfs sysfs "$root/sys"
	mount --rbind /dev "$root/dev"
	mount --make-rslave "$root/dev"
fi

# A login as root.
login=(HOME=/root USER=root LOGNAME=root SHELL=/bin/bash
	PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
for i in 0 1; do
	cmd=${cmds[$i]}
	extra=()
	[ "$i" -eq 0 ] || extra=("${testenv[@]}")
	echo "== in the fresh root, as root: $cmd"
	start=$SECONDS
	if ! step chroot "$root" /usr/bin/env -i "${login[@]}" "${extra[@]}" \
		/bin/bash -c "cd /root/quillmtx && $cmd" </dev/null; then
		echo "failed in the fresh root: $cmd" >&2
		exit 1
	fi
	times+=("$cmd $((SECONDS - start)) s")
done
out=$(tr -d '\r' <examples/quillmtx.cfg | grep -v -m 1 '^/')
if [ ! -s "$root/root/quillmtx/examples/$out" ]; then
	echo "no combined listing examples/$out in the fresh root" >&2
	exit 1
fi
echo "fresh root: $before after debootstrap, $(held) after the Quick start"
echo "fresh root passed: ${times[0]}; ${times[1]}; ${times[2]}"
