#!/usr/bin/env bash
# Runs the fast suite (ctest -LE night) of the build in build/ as an
# ordinary user (uid and gid 65534, no groups), as a developer without
# root runs it. The user may not write in the build tree, which belongs
# to root: a copy of it under a temporary directory, bound over build/
# in a mount namespace of this script's own, takes ctest's logs and the
# lists of tests it makes. The sources are only read.
#   --chroot  in a plain chroot too (/ bound into a directory, entered
#             with chroot), where an ordinary user can have no namespace,
#             so no test can confine the program and each that would run
#             it is skipped with the reason
#   --bare    and with nothing mounted there: an empty /proc, /sys and
#             /dev/pts, as in a chroot that a sysop made and left bare
#   --root    as root all the same (with --bare: root in a bare chroot)
# Needs root (to take the other uid) and unshare; exits 77 (skipped)
# without. The last line says how many passed and were skipped; the
# lines before it name each skipped test with its reason.
# usage: tests/asuser.sh [--chroot] [--bare] [--root]
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
chroot= bare= uid=65534
for a in "$@"; do
	case $a in
	--chroot) chroot=1 ;;
	--bare) chroot=1 bare=1 ;;
	--root) uid=0 ;;
	*) echo "usage: tests/asuser.sh [--chroot] [--bare] [--root]" >&2; exit 2 ;;
	esac
done
if [ "$(id -u)" -ne 0 ]; then
	echo "skipped: it takes another uid, which needs root"
	exit 77
fi
command -v unshare >/dev/null && command -v setpriv >/dev/null ||
	{ echo "skipped: unshare and setpriv (util-linux) are needed"; exit 77; }
[ -x build/tests/unit_tests ] && [ -x build/tests/e2e_tests ] ||
	{ echo "build the native tests first: cmake -S . -B build && cmake --build build" >&2; exit 1; }

# The user reads the tests' fixtures where they are: a tree in a folder
# it may not enter (a clone under /root, or in a 0700 mktemp folder)
# cannot be tested as it.
setpriv --reuid="$uid" --regid="$uid" --clear-groups test -r "$top/tests/e2e" -a -x "$top/tests/e2e" ||
	{ echo "skipped: uid $uid cannot reach $top, where the tests' fixtures are"; exit 77; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-asuser.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
cp -a build "$tmp/build"
chown -R "$uid:$uid" "$tmp/build"
mkdir "$tmp/tmp" "$tmp/root"
chown "$uid:$uid" "$tmp/tmp"
# The user's own TMPDIR, so that nothing it leaves is in the machine's
# /tmp; within its own namespace, what it mounts goes with it. SHELL,
# since tmux starts its panes' commands with it, and 65534's login shell
# is nologin.
run=(env -i PATH=/usr/local/bin:/usr/bin:/bin SHELL=/bin/sh HOME="$tmp/tmp" TMPDIR="$tmp/tmp" LANG=C.UTF-8
	setpriv --reuid="$uid" --regid="$uid" --clear-groups
	ctest --test-dir "$top/build" -j "$(nproc 2>/dev/null || echo 2)" -LE night --no-tests=error)
# In the namespace: build/ is the copy; for --chroot, / bound into
# $tmp/root (private, so that nothing reaches the machine's mounts) and
# entered; for --bare, empty file systems over what a chroot lacks.
inner='set -e
# In a chroot / is no mount: a bind made here would reach the machine.
mount --make-rprivate / 2>/dev/null ||
	{ echo "skipped: / is no mount point here (a chroot?), so no private copy of the build can be bound"; exit 77; }
mount --bind "$1/build" "$2/build"
shift 2
if [ -n "$CHROOT" ]; then
	mount --rbind / "$ROOT"
	mount --make-rprivate "$ROOT"
	if [ -n "$BARE" ]; then
		for m in proc sys dev/pts; do mount -t tmpfs -o ro,size=4k none "$ROOT/$m"; done
	fi
	exec chroot "$ROOT" "$@"
fi
exec "$@"'
status=0
CHROOT=$chroot BARE=$bare ROOT=$tmp/root unshare -m sh -c "$inner" sh "$tmp" "$top" "${run[@]}" \
	>"$tmp/ctest.log" 2>&1 || status=$?
# The reason of each skipped test: the line after Google Test's "Skipped",
# or a script's "skipped: WHY", from ctest's log in the copy.
skips=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$tmp/ctest.log" | while read -r name _; do
	echo "  $name: $(awk -v t="$name" '$2 == "Testing:" && $3 == t {on = 1; next}
		on && /^<end of output>/ {exit}
		on && after {why = $0; after = 0} on && /: Skipped$/ {after = 1}
		on && /^skipped: / {why = substr($0, 10)} END {print why}' \
		"$tmp/build/Testing/Temporary/LastTest.log")"
done)
if [ "$status" -eq 77 ]; then
	tail -n 1 "$tmp/ctest.log"
	exit 77
fi
if [ "$status" -ne 0 ]; then
	cat "$tmp/ctest.log"
	echo "the fast suite failed as uid $uid${chroot:+ in a chroot}${bare:+ with nothing mounted}" >&2
	exit 1
fi
[ -z "$skips" ] || echo "$skips"
# What a test makes it removes, even where a run without root could not
# (a folder a fixture made read-only).
left=$(find "$tmp/tmp" -mindepth 1 -maxdepth 1 | head -n 5)
if [ -n "$left" ]; then
	echo "the fast suite as uid $uid left in its TMPDIR: $left" >&2
	exit 1
fi
passed=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$tmp/ctest.log")
echo "as uid $uid${chroot:+ in a chroot}${bare:+ with nothing mounted}: $passed tests," \
	"$(grep -c . <<<"$skips" || true) of them skipped"
