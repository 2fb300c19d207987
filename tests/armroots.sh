#!/usr/bin/env bash
# Installs the arm64 and armhf packages each in a Debian 12 root of its own
# processor, as a Raspberry Pi's system has it, and merges the example
# board there: it must print and store what the amd64 build does, byte
# for byte but for the time in the banner. Then removes the package and
# checks that nothing of it is left.
#
# The roots are made with debootstrap --foreign (a minbase root unpacked,
# its second stage not run: that runs the target's dpkg and shells, which
# would need qemu-user registered with the kernel through binfmt_misc for
# the whole machine, and this script changes nothing outside its roots).
# So the package goes in with this machine's dpkg into the root's own
# database (dpkg --root, its architecture added there), Depends not
# checked (the root's libc6 and the rest are unpacked but not registered
# as installed), and the program runs under qemu-user with the root as
# its system (-L ROOT): the root's own loader, C library and libstdc++,
# which the package's Depends name, not the cross compilers' ones. The run
# is confined to its directory (tests/confined).
#
# tests/all.sh runs it beside its last stages, on the packages it made.
# usage: tests/armroots.sh [--debs DIR] [arm64] [armhf]     default both
# --debs takes quillmtx_*_ARCH.deb from DIR; without, the packages are
# built in build-arm64/ and build-armhf/ (the cross compilers needed).
# Needs root, debootstrap, qemu-user-static and the native build in
# build/ (tests/all.sh makes it); exits 77 (skipped) when not root.
# DEBIAN_MIRROR names a mirror other than debootstrap's own.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

if [ "$(id -u)" -ne 0 ]; then
	echo "skipped: it needs root (debootstrap)"
	exit 77
fi
command -v debootstrap >/dev/null || [ -x /usr/sbin/debootstrap ] || { echo "debootstrap is needed" >&2; exit 1; }
[ -x build/quillmtx ] && [ -x build/tests/confined ] ||
	{ echo "build the native program first: cmake -S . -B build && cmake --build build" >&2; exit 1; }
export PATH=$PATH:/usr/sbin:/sbin

declare -A triple=([arm64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf)
declare -A qemu=([arm64]=aarch64 [armhf]=arm)
debs=
if [ "${1:-}" = --debs ]; then
	debs=$(realpath "${2:?--debs DIR}")
	shift 2
fi
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(arm64 armhf)
for a in "${arches[@]}"; do
	[ -n "${triple[$a]:-}" ] || { echo "no architecture $a (arm64, armhf)" >&2; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-armroots.XXXXXX")
trap 'rm -rf --one-file-system "$tmp"' EXIT
confined=$top/build/tests/confined

# What the amd64 build prints and stores for the example board.
cp -r examples "$tmp/amd64"
rm -f "$tmp/amd64/ALLFILES.TXT"
"$confined" "$tmp/amd64" "$top/build/quillmtx" >"$tmp/amd64.out" </dev/null
# The banner shows the minute of the run in the 16 bytes from 328 (a
# title of up to 39 characters); all else must match.
sametext() {
	cmp -s <(head -c 328 "$1") <(head -c 328 "$2") &&
		cmp -s <(tail -c +345 "$1") <(tail -c +345 "$2")
}

one() {	# one ARCH: in its log
	local a=$1 root=$tmp/$1/root t=$SECONDS
	local q
	q=$(command -v "qemu-${qemu[$a]}-static")
	local deb
	if [ -n "$debs" ]; then
		deb=$(echo "$debs"/quillmtx_*_"$a".deb)
	else
		cmake -S . -B "build-$a" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="cmake/${triple[$a]}.cmake" \
			-DQUILLMTX_TESTS=OFF >/dev/null
		cmake --build "build-$a" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
		(cd "build-$a" && cpack -G DEB -B "$tmp/$a/pkg" >/dev/null)
		deb=$(echo "$tmp/$a"/pkg/quillmtx_*_"$a".deb)
	fi
	[ -f "$deb" ] || { echo "no $a package: $deb"; return 1; }
	echo "== debootstrap --foreign: Debian 12 minbase for $a"
	debootstrap --foreign --variant=minbase --arch="$a" bookworm "$root" ${DEBIAN_MIRROR:+"$DEBIAN_MIRROR"} \
		>"$tmp/$a/debootstrap.log" 2>&1 || { tail -n 20 "$tmp/$a/debootstrap.log"; return 1; }
	echo "made in $((SECONDS - t)) s"
	# The root as its second stage would leave it for dpkg: an
	# architecture of its own, and a database with nothing in it yet.
	mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
	touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
	dpkg --root="$root" --add-architecture "$a"
	find "$root" -xdev -path "$root/var/lib/dpkg" -prune -o -print | sort >"$tmp/$a/before"

	echo "== dpkg -i $(basename "$deb")"
	dpkg --root="$root" --force-depends --force-architecture -i "$deb" >/dev/null 2>"$tmp/$a/dpkg.err" ||
		{ cat "$tmp/$a/dpkg.err"; return 1; }
	test -x "$root/usr/bin/quillmtx"
	local v
	v=$("$confined" "$tmp/$a" "$q" -L "$root" "$root/usr/bin/quillmtx" --version </dev/null)
	[ "$v" = "Quillomatix v 1.0" ] || { echo "--version: $v"; return 1; }
	# The examples as the package installs them, merged with the root's
	# own libraries.
	cp -r "$root/usr/share/doc/quillmtx/examples" "$tmp/$a/ex"
	local status=0
	"$confined" "$tmp/$a/ex" "$q" -L "$root" "$root/usr/bin/quillmtx" \
		>"$tmp/$a/out" 2>"$tmp/$a/err" </dev/null || status=$?
	[ "$status" -eq 0 ] && [ ! -s "$tmp/$a/err" ] ||
		{ echo "status $status, standard error:"; cat "$tmp/$a/err"; return 1; }
	cmp "$tmp/amd64.out" "$tmp/$a/out" || { echo "standard output differs from amd64's"; return 1; }
	sametext "$tmp/amd64/ALLFILES.TXT" "$tmp/$a/ex/ALLFILES.TXT" ||
		{ echo "ALLFILES.TXT differs from amd64's but for the time"; return 1; }
	echo "merged the examples as amd64 does: $(wc -c <"$tmp/$a/ex/ALLFILES.TXT") bytes, status 0, nothing on standard error"

	echo "== dpkg -r quillmtx"
	# The root's directories hold files of packages that its database
	# does not know yet (no second stage), so dpkg keeps them, and says so.
	dpkg --root="$root" -r quillmtx >/dev/null 2>"$tmp/$a/dpkg.err"
	grep -v "directory '.*' not empty so not removed" "$tmp/$a/dpkg.err" || true
	find "$root" -xdev -path "$root/var/lib/dpkg" -prune -o -print | sort >"$tmp/$a/after"
	if ! diff "$tmp/$a/before" "$tmp/$a/after"; then
		echo "dpkg -r left the files above"
		return 1
	fi
	if [ -e "$root/var/lib/dpkg/info/quillmtx.list" ] ||
		dpkg --root="$root" -s quillmtx 2>/dev/null | grep -q '^Status: .* installed'; then
		echo "dpkg -r left quillmtx in the root's database"
		return 1
	fi
	echo "removed, nothing left"
	echo "$a: $((SECONDS - t)) s in all" >"$tmp/$a.time"
}

pids=()
for a in "${arches[@]}"; do
	mkdir -p "$tmp/$a"
	one "$a" >"$tmp/$a.log" 2>&1 &
	pids+=($!)
done
failed=0
for i in "${!arches[@]}"; do
	a=${arches[$i]}
	if wait "${pids[$i]}"; then
		cat "$tmp/$a.log" "$tmp/$a.time"
	else
		echo "== $a failed:"
		cat "$tmp/$a.log"
		failed=1
	fi
done
echo "arm roots: $SECONDS s in all"
exit $failed
