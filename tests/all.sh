#!/usr/bin/env bash
# Builds quillmtx and runs every test: the normal build with warnings as
# errors, the same tests under AddressSanitizer and UndefinedBehavior-
# Sanitizer, the fuzz targets (corpus replay, then a short run each), the
# builds for other processors (tests/cross.sh), the Windows build's
# end-to-end tests and intro screen under wine, the man page, install and
# packages, and, beside them all, the README's Quick start in a fresh
# Debian 12 root (tests/fresh.sh).
# On a fresh machine it first installs what is missing (as root, from
# Debian's packages). FUZZ_SECONDS sets the fuzzing time per target;
# QUILLMTX_SKIP lists stages to leave out: fresh, asuser, san, fuzz,
# cross, win, armroots, night. It passes on a bare machine and as any user: in a chroot with
# nothing mounted (no /proc, /sys, /dev/pts), and without root, the stages
# and tests that cannot run there are skipped, each with its reason.
# The last line counts the stages that passed, failed and were skipped,
# and names each skipped one with the reason.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

# No stage may reach the terminal this was started from: the program
# draws its intro on the controlling terminal (/dev/tty) even when its
# output goes to a file, as a sysop's console shows a nightly run, and
# wine's console draws on the terminal of its standard input. So the
# stages run in a session of their own, without a controlling terminal,
# standard input from /dev/null; what they say still goes where this
# script's output goes. A signal for this script ends them all.
if [ -z "${QUILLMTX_DETACHED:-}" ] && { [ -t 0 ] || (: </dev/tty) 2>/dev/null; }; then
	QUILLMTX_DETACHED=1 setsid bash "$0" "$@" </dev/null &
	detached=$!
	trap 'kill -TERM -- "-$detached" 2>/dev/null' HUP INT QUIT TERM
	status=0
	while kill -0 "$detached" 2>/dev/null; do
		wait "$detached" || status=$?
	done
	exit "$status"
fi

skipped() { [[ " ${QUILLMTX_SKIP:-} " == *" $1 "* ]]; }
# Each stage's heading says when it began, so that a log shows what each
# costs. A stage has passed when the next begins; one that is left out
# says so and why, and the last line counts and names them.
began=$SECONDS
passes=() skips=() current=
# With it, the processor time the stages waited for have taken so far
# (user and system), from which the cost of each on a machine of fewer
# processors can be read.
cpu() {
	# In this shell, not in a pipe's subshell, which has no children.
	times >"$work/times"
	cpus=$(awk 'NR == 2 {
		n = split($0, f, /[ms ]+/); t = 0
		for (i = 1; i < n; i += 2) t += f[i] * 60 + f[i + 1]
		printf "%d", t }' "$work/times")
}
stage() {
	[ -z "$current" ] || passes+=("$current")
	current=$1
	cpu
	echo "== $1 (at $((SECONDS - began)) s, processor time so far $cpus s)"
}
skip() {
	skips+=("$1 ($2)")
	echo "== $1: skipped, $2"
}
tally() {	# tally FAILED
	local list=
	[ ${#skips[@]} -eq 0 ] || list=$(printf '; %s' "${skips[@]}")
	echo "${#passes[@]} passed, $1 failed, ${#skips[@]} skipped${list:+: ${list#; }}"
}

# A tool is looked for where Debian puts it, not only on the caller's
# PATH: an ordinary user's has no /usr/sbin nor /sbin.
have() { command -v "$1" >/dev/null || [ -x "/usr/sbin/$1" ] || [ -x "/sbin/$1" ]; }
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
if ! skipped fuzz; then
	command -v clang++ >/dev/null || need+=(clang)
	[ -n "$(find /usr/lib/llvm-* -name 'libclang_rt.fuzzer*' 2>/dev/null | head -1)" ] || need+=(libclang-rt-dev)
fi
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v tmux >/dev/null || need+=(tmux)
command -v setpriv >/dev/null || need+=(util-linux)
if ! skipped win; then
	command -v x86_64-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-x86-64)
	command -v wine >/dev/null || need+=(wine wine64)
fi
command -v mandoc >/dev/null || need+=(mandoc)
command -v groff >/dev/null || need+=(groff-base)
skipped cross || need+=($(bash tests/cross.sh --missing))
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
# cpack's dependency lookup (turned on by dpkg-dev) runs file(1), which a
# minimal Debian lacks; lintian checks the .deb.
command -v file >/dev/null || need+=(file)
command -v lintian >/dev/null || need+=(lintian)
# The night scenarios (tests/night/run.sh, as root): XFS and ext4 images,
# ACLs and extended attributes, loop devices, strace for a failing read,
# btrfs. Only root runs them (they say so, and are skipped, for anyone
# else), so only root needs these.
if ! skipped night && [ "$(id -u)" -eq 0 ]; then
	have mkfs.xfs || need+=(xfsprogs)
	have mkfs.ext4 || need+=(e2fsprogs)
	have setfacl || need+=(acl)
	have setfattr || need+=(attr)
	have losetup || need+=(mount)
	have strace || need+=(strace)
	# A disk that fills in the final copy on btrfs, which writes every
	# change anew (its scenario is skipped where the kernel has none).
	have mkfs.btrfs || need+=(btrfs-progs)
fi
# They flip fs.protected_* for the whole machine for a moment: a second
# set of them at the same time (in the fresh root) would meet the flips.
notnight=()
skipped night && notnight=(-LE night)
# The fresh root needs root; without, it is skipped.
# So do the arm64 and armhf roots that the packages are installed in.
{ skipped fresh && skipped armroots; } || [ "$(id -u)" -ne 0 ] || have debootstrap || need+=(debootstrap)
if [ ${#need[@]} -gt 0 ]; then
	if [ "$(id -u)" -ne 0 ]; then
		echo "missing: ${need[*]} (install them, or run as root)" >&2
		exit 1
	fi
	bash tests/apt-install.sh "${need[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-30}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-all.XXXXXX")
fresh= installed= asuser= armroots= winjob=
cleanup() {
	local status=$?
	set +e
	if [ "$status" -ne 0 ] && [ -n "$current" ]; then
		echo "failed: $current"
		tally 1
	fi
	if [ -n "$fresh" ]; then
		# It unmounts and removes its root on the way out.
		kill "$fresh" 2>/dev/null
		wait "$fresh"
	fi
	if [ -n "$asuser" ]; then
		kill "$asuser" 2>/dev/null
		wait "$asuser"
	fi
	if [ -n "$winjob" ]; then
		# The script it is running first: its own trap ends its tmux
		# server and wine's.
		pkill -TERM -P "$winjob" 2>/dev/null
		kill "$winjob" 2>/dev/null
		wait "$winjob"
		cat "$work/win.log"
	fi
	if [ -n "$armroots" ]; then
		kill "$armroots" 2>/dev/null
		wait "$armroots"
	fi
	[ -z "$installed" ] || dpkg -r quillmtx >/dev/null
	rm -rf "$work"
}
trap cleanup EXIT

# Minutes, mostly spent waiting for packages, so it runs beside the other
# stages. Inside, the tests leave out the stages that build the same
# sources again in other ways (the sanitizers, the fuzz targets, the other
# processors, Windows): the set-up of a fresh machine is what it checks,
# and on two processors those builds, run twice at once, would double
# what CI takes.
if skipped fresh; then
	skip "fresh Debian 12 root" "QUILLMTX_SKIP"
else
	echo "== fresh Debian 12 root, the README's Quick start: started, log at the end"
	bash tests/fresh.sh "QUILLMTX_SKIP=fresh asuser san fuzz cross win armroots night" >"$work/fresh.log" 2>&1 &
	fresh=$!
fi

# The tests that ctest left out, as "NAME (REASON)", one a line.
ctestskips() {
	local name
	sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1" | while read -r name _; do
		# A script's "skipped: WHY", or the line after Google Test's
		# "FILE:LINE: Skipped".
		echo "$name ($(awk -v t="$name" '$2 == "Testing:" && $3 == t {on = 1; next}
			on && /^<end of output>/ {exit}
			on && after {why = $0; after = 0} on && /: Skipped$/ {after = 1}
			on && /^skipped: / {why = substr($0, 10)} END {print why}' \
			"$2/Testing/Temporary/LastTest.log"))"
	done
}

stage "build and test (warnings are errors)"
cmake -S . -B build -G Ninja -DQUILLMTX_WERROR=ON -DQUILLMTX_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
# How the runs of the program are kept to their directories here
# (tests/confine.h): a namespace, one with / bound onto itself in a plain
# chroot, or an unprivileged uid.
# Where a run cannot be confined at all (an ordinary user in a plain
# chroot gets no namespace), the tests that make one are skipped, and so
# are the stages below that run the program: noconfine says why.
noconfine=
if ! noconfine=$(./build/tests/confined --how "$work" true 2>&1); then
	noconfine="the runs cannot be confined here: ${noconfine#confined: }"
	echo "$noconfine"
else
	echo "$noconfine"
	noconfine=
fi
# Without /proc (a bare chroot), AddressSanitizer, qemu-user and wine
# cannot work: their stages are skipped.
noproc=
[ "$(stat -f -c %T /proc 2>/dev/null)" = proc ] || noproc="no /proc mounted here"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" "${notnight[@]}" |
	tee "$work/ctest.log"
# The night scenarios are a stage of their own, though ctest runs them.
if skipped night; then
	skip "night scenarios" "QUILLMTX_SKIP"
elif night=$(ctestskips "$work/ctest.log" build | grep '^night ('); then
	night=${night#night (}
	skip "night scenarios" "${night%)}"
else
	passes+=("night scenarios")
fi
left=$(ctestskips "$work/ctest.log" build | grep -v '^night (' || true)
[ -z "$left" ] || printf 'ctest skipped %s tests:\n%s\n' "$(wc -l <<<"$left")" "$left"

# The fast suite again as an ordinary user, on a copy of the build, as a
# developer without root runs it (tests/asuser.sh): beside the stages
# below, once the night scenarios (which flip fs.protected_* for the
# whole machine) are over.
if skipped asuser; then
	skip "the fast suite as an ordinary user" "QUILLMTX_SKIP"
else
	echo "== the fast suite as an ordinary user: started, its result at the end"
	bash tests/asuser.sh >"$work/asuser.log" 2>&1 &
	asuser=$!
fi

# The Windows build and its tests under wine, beside the sanitizers,
# fuzzing and the other processors: wine's runs mostly wait (for its
# server, a console, a key sent in tmux), and on two processors that
# time is better spent building. Its log is shown, and its result
# taken, before the packages, which unpack and run its .zip.
# Every run of the program there, and of its code, is kept to its
# directory, as the tests' own are (tests/confine.h).
winstage() {
	export QUILLMTX_CONFINED=$top/build/tests/confined
	cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DQUILLMTX_WERROR=ON >/dev/null
	cmake --build build-win -j "$jobs"
	wineboot --init >/dev/null 2>&1 || true
	# wine gives a Windows name its Unix name in the locale's character
	# set: in a locale without one (C, as in a fresh root) a name beyond
	# ASCII cannot be made at all. The fixtures of such names want UTF-8
	# there.
	LC_ALL=C.UTF-8 QUILLMTX_EXE="$PWD/build-win/quillmtx.exe" QUILLMTX_WRAPPER=wine ./build/tests/e2e_tests
	bash tests/win/held_open.sh build-win
	bash tests/win/mergebat.sh build-win
	bash tests/win/identity.sh
	bash tests/win/longpath.sh build-win
	bash tests/win/attrs.sh build-win
	bash tests/win/messages.sh build-win
	# 150 boards, about a minute on two processors: each slip it has
	# caught differed on more than half of them. Larger runs: COUNT and
	# SEED.
	bash tests/win/samebytes.sh build build-win 150
	bash tests/win/journal.sh
	bash tests/win/copied.sh build-win 3
	bash tests/win/interrupt.sh build-win 10
	bash tests/screen/run.sh "$PWD/build-win/quillmtx.exe" tests/screen/in tests/screen/expected.txt wine
	wineserver -k 2>/dev/null || true
}
winran= winjob=
export WINEPREFIX="$work/wine" WINEDEBUG=-all
if skipped win; then
	skip "Windows build under wine" "QUILLMTX_SKIP"
elif [ -n "$noconfine$noproc" ]; then
	skip "Windows build under wine" "${noconfine:-wine needs /proc: $noproc}"
else
	winran=1
	echo "== Windows build, end-to-end and the intro screen in tmux under wine: started, its log before the packages"
	winstage >"$work/win.log" 2>&1 &
	winjob=$!
fi

if skipped san; then
	skip "sanitizers" "QUILLMTX_SKIP"
elif [ -n "$noproc" ]; then
	skip "sanitizers" "AddressSanitizer reads /proc: $noproc"
else
	stage "the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	# At -O1 with line tables alone, as AddressSanitizer's authors
	# advise: the reports keep their files and lines, and the build costs
	# a third less than at -O2 -g (on two processors, minutes).
	cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		"-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DQUILLMTX_WERROR=ON \
		-DQUILLMTX_SANITIZE=ON >/dev/null
	cmake --build build-san -j "$jobs"
	# The night scenarios run once, in the build above: under the
	# sanitizers they would take minutes for the paths the fault
	# tests already take here.
	ctest --test-dir build-san --output-on-failure --no-tests=error -j "$jobs" -LE night
fi

if skipped fuzz; then
	skip "fuzz targets" "QUILLMTX_SKIP"
elif [ -n "$noproc" ]; then
	skip "fuzz targets" "they run under AddressSanitizer, which reads /proc: $noproc"
else
stage "fuzz targets: replay the corpus, then fuzz ${fuzz_seconds}s each"
# Clang, with its conversion warnings as errors (see CMakeLists.txt).
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUILLMTX_FUZZ=ON -DQUILLMTX_SANITIZE=ON \
	-DQUILLMTX_WERROR=ON -DQUILLMTX_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_cfg fuzz_append
# What fuzzing finds is kept outside the work directory that goes at exit;
# the seed is printed so that a failing run can be replayed.
artifacts=$PWD/build-fuzz/artifacts
mkdir -p "$artifacts"
fuzz_seed=${FUZZ_SEED:-$(( $(date +%s) % 1000000007 ))}
echo "fuzz seed $fuzz_seed (FUZZ_SEED=$fuzz_seed bash tests/all.sh replays it)"
# The two fuzz at once: each takes one processor for its time.
declare -A fuzzing=()
for t in cfg append; do
	./build-fuzz/fuzz_$t -runs=0 tests/fuzz/corpus/$t
	mkdir -p "$work/$t"
	./build-fuzz/fuzz_$t -seed="$fuzz_seed" -max_total_time="$fuzz_seconds" \
		-dict=tests/fuzz/listing.dict -artifact_prefix="$artifacts/$t-" \
		"$work/$t" tests/fuzz/corpus/$t >"$work/fuzz_$t.log" 2>&1 &
	fuzzing[$t]=$!
done
fuzzfailed=
for t in cfg append; do
	if ! wait "${fuzzing[$t]}"; then
		cat "$work/fuzz_$t.log"
		echo "fuzz_$t failed; the input that failed is in $artifacts" >&2
		fuzzfailed=1
	else
		tail -2 "$work/fuzz_$t.log"
	fi
done
[ -z "$fuzzfailed" ] || exit 1
echo "fuzzing found nothing"
fi

if skipped cross; then
	skip "other processors" "QUILLMTX_SKIP"
elif [ -n "$noconfine$noproc" ]; then
	skip "other processors" "${noconfine:-qemu-user reads /proc: $noproc}"
else
	stage "other processors: x86-64 without SSSE3, without SSE2; aarch64, armhf, s390x under qemu"
	bash tests/cross.sh
fi

# Every run of the program below, and of its code, is kept to its
# directory, as the tests' own are (tests/confine.h).
export QUILLMTX_CONFINED=$PWD/build/tests/confined

if [ -n "$winjob" ]; then
	stage "Windows build, end-to-end and the intro screen in tmux under wine"
	status=0
	wait "$winjob" || status=$?
	winjob=
	cat "$work/win.log"
	[ "$status" -eq 0 ] || { echo "the Windows stage failed (status $status)" >&2; exit 1; }
fi

stage "man page and install"
mandoc -Tlint -Wwarning src/quillmtx.1
groff -man -Tutf8 -ww -z src/quillmtx.1
cmake --install build --prefix "$work/install" --strip >/dev/null
test -x "$work/install/bin/quillmtx"
test -f "$work/install/share/man/man1/quillmtx.1.gz"
test -f "$work/install/share/doc/quillmtx/copyright"
test -f "$work/install/share/doc/quillmtx/examples/quillmtx.cfg"
if readelf -S "$work/install/bin/quillmtx" | grep -q '\.symtab'; then
	echo "cmake --install --strip left the symbols" >&2
	exit 1
fi

stage "packages: the .deb and the Windows .zip"
# The README's nightly jobs for Linux, with the program as installed.
if [ -n "$noconfine" ]; then
	skip "the nightly jobs" "$noconfine"
else
	bash tests/nightly.sh "$work/install/bin/quillmtx" "$PWD/build/tests/confined"
fi
(cd build && cpack -B "$work/pkg" >/dev/null)
[ -z "$winran" ] || (cd build-win && cpack -B "$work/pkg" >/dev/null)
deb=$(echo "$work"/pkg/quillmtx_*_amd64.deb) zip=$(echo "$work"/pkg/quillmtx-*-win64.zip)
# The packages for 64-bit and 32-bit ARM (a Raspberry Pi's arm64 and
# armhf), from cross builds of the program alone: dynamic, against the
# target's C library, hardened as the native one (CMakeLists.txt,
# cmake/crossdeps.cmake.in). A few seconds each; the cross compilers come
# with the other processors' stage.
debs=("$deb")
declare -A debmachine=([amd64]='Advanced Micro Devices X86-64' [arm64]=AArch64 [armhf]=ARM)
if skipped cross; then
	skip "the arm64 and armhf packages" "QUILLMTX_SKIP has cross, which brings their compilers"
else
	for a in arm64:aarch64-linux-gnu armhf:arm-linux-gnueabihf; do
		cmake -S . -B "build-${a%%:*}" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="cmake/${a#*:}.cmake" \
			-DQUILLMTX_TESTS=OFF -DQUILLMTX_WERROR=ON >/dev/null
		cmake --build "build-${a%%:*}" -j "$jobs" >/dev/null
		(cd "build-${a%%:*}" && cpack -G DEB -B "$work/pkg" >/dev/null)
		debs+=("$work/pkg/quillmtx_$(dpkg-deb -f "$deb" Version)_${a%%:*}.deb")
	done
fi
for d in "${debs[@]}"; do
	arch=${d%.deb} arch=${arch##*_}
	echo "package $(basename "$d"):"
	dpkg-deb -I "$d" | grep -E '^ (Package|Version|Architecture|Depends):'
	test "$(dpkg-deb -f "$d" Architecture)" = "$arch"
	# The C library, with the version it needs, and nothing beyond the C
	# and C++ runtimes, each versioned as dpkg-shlibdeps finds it: a
	# cross build's from the target's libraries, under the target's own
	# names.
	deps=$(dpkg-deb -f "$d" Depends)
	if ! grep -q '^libc6 (>= [0-9.]*), libgcc-s1 (>= [0-9.]*), libstdc++6 (>= [0-9.]*)$' <<<"$deps"; then
		echo "$(basename "$d") depends on other than the versioned C and C++ runtimes: $deps" >&2
		exit 1
	fi
	# The program for the package's processor, dynamic (with the target's
	# loader), position-independent, its relocations read-only before main.
	mkdir "$work/x"
	dpkg-deb -x "$d" "$work/x"
	elf=$(readelf -hlWd "$work/x/usr/bin/quillmtx")
	rm -rf "$work/x"
	grep -qE "^ *Machine: +${debmachine[$arch]}\$" <<<"$elf" ||
		{ echo "$(basename "$d") holds a program for another processor" >&2; exit 1; }
	for want in 'Requesting program interpreter' 'Type: *DYN' 'GNU_RELRO' 'FLAGS.*BIND_NOW' 'FLAGS_1.*NOW.*PIE'; do
		grep -q "$want" <<<"$elf" || { echo "$(basename "$d"): no $want in its program" >&2; exit 1; }
	done
	# The man page, and the docs for those who run it, not those for its
	# developers. (Listed once: grep -q ending a pipe early would break it.)
	debfiles=$(dpkg-deb -c "$d")
	grep -q ' \./usr/share/man/man1/quillmtx\.1\.gz$' <<<"$debfiles"
	grep -q ' \./usr/share/doc/quillmtx/README\.md$' <<<"$debfiles"
	if grep -i 'developing' <<<"$debfiles"; then
		echo "$(basename "$d") installs the developers' docs" >&2
		exit 1
	fi
done
# Debian's own checks of a package: an error or a warning fails, and
# whatever lintian says is shown. Run as root it says so on standard
# error, which is no finding. All in one run: each start costs seconds.
lint_status=0
lint=$(lintian --fail-on error,warning "${debs[@]}" 2>&1) || lint_status=$?
lint=$(grep -v '^running with root privileges' <<<"$lint" || true)
[ -z "$lint" ] || printf 'lintian: %s\n' "$lint"
if [ "$lint_status" -ne 0 ] || grep -q '^[EW]: ' <<<"$lint"; then
	echo "lintian finds errors or warnings in the packages (status $lint_status)" >&2
	exit 1
fi
echo "lintian: no error or warning in $(printf '%s ' "${debs[@]##*/}")"
# Each ARM package installed in a Debian 12 root of its processor, the
# examples merged there under qemu-user as amd64 merges them, and removed
# (tests/armroots.sh): half a minute, mostly debootstrap, beside what
# is left.
if skipped armroots; then
	skip "the ARM packages in ARM roots" "QUILLMTX_SKIP"
elif [ ${#debs[@]} -lt 3 ]; then
	skip "the ARM packages in ARM roots" "no ARM packages: QUILLMTX_SKIP has cross"
elif [ "$(id -u)" -ne 0 ]; then
	skip "the ARM packages in ARM roots" "debootstrap needs root"
elif [ -n "$noconfine$noproc" ]; then
	skip "the ARM packages in ARM roots" "${noconfine:-qemu-user reads /proc: $noproc}"
else
	echo "== the ARM packages in ARM roots: started, its result at the end"
	bash tests/armroots.sh --debs "$work/pkg" >"$work/armroots.log" 2>&1 &
	armroots=$!
fi
# What a merge of the examples makes, to compare the packaged programs with.
if [ -z "$noconfine" ]; then
	cp -r examples "$work/ex"
	"$QUILLMTX_CONFINED" "$work/ex" "$top/build/quillmtx" >/dev/null
	size=$(wc -c <"$work/ex/ALLFILES.TXT")
fi
if [ -n "$noconfine" ]; then
	skip "the .deb installed" "$noconfine"
elif dpkg -s quillmtx >/dev/null 2>&1; then
	skip "the .deb installed" "a quillmtx package is installed already"
elif [ "$(id -u)" -ne 0 ]; then
	skip "the .deb installed" "not root"
else
	dpkg -i "$deb" >/dev/null
	installed=1
	test "$(/usr/bin/quillmtx --version)" = "Quillomatix v 1.0"
	cp -r /usr/share/doc/quillmtx/examples "$work/deb"
	"$QUILLMTX_CONFINED" "$work/deb" /usr/bin/quillmtx >/dev/null
	test "$(wc -c <"$work/deb/ALLFILES.TXT")" -eq "$size"
	dpkg -r quillmtx >/dev/null
	installed=
	echo "the .deb installs, merges its examples and is removed"
fi
if [ -z "$winran" ]; then
	skipped win && why="QUILLMTX_SKIP has win" || why=${noconfine:-$noproc}
	skip "the .zip" "no Windows build: $why"
else
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
win=$(echo "$work"/zip/quillmtx-*-win64)
test -f "$win/quillmtx.exe"
# The README for Windows, not the one for Linux, its batch file and the
# manual, all as Windows text.
for f in README.txt merge.bat LICENSE.txt MANUAL.TXT; do
	if grep -qv $'\r$' "$win/$f"; then
		echo "$f in the .zip has a line without CR LF" >&2
		exit 1
	fi
done
grep -q '^quillmtx .* for Windows' "$win/README.txt"
if grep -q 'examples/run\.sh' "$win/README.txt"; then
	echo "README.txt in the .zip is the README for Linux" >&2
	exit 1
fi
# The manual as Notepad shows it: plain ASCII, no backspace overstrikes.
grep -q '^DIAGNOSTICS' "$win/MANUAL.TXT"
if LC_ALL=C grep -q $'[^\r -~]' "$win/MANUAL.TXT"; then
	echo "MANUAL.TXT in the .zip is not plain ASCII" >&2
	exit 1
fi
# The manual is the one for Windows: its nightly runs are merge.bat's
# under Task Scheduler, its paths C:\ ones, and nothing of the Linux
# jobs is left in it (the man page's source gives both).
manual=$(tr -s '\r\n ' '   ' <"$win/MANUAL.TXT")
for want in 'Task Scheduler' merge.bat 'C:\BBS' 'schtasks /create'; do
	grep -qF "$want" <<<"$manual" || { echo "MANUAL.TXT in the .zip does not speak of $want" >&2; exit 1; }
done
for linux in cron systemd /srv crontab journalctl; do
	if grep -qiw -- "$linux" <<<"$manual"; then
		echo "MANUAL.TXT in the .zip speaks of $linux, which is the Linux manual's" >&2
		exit 1
	fi
done
# README.txt's commands name the folder the .zip unpacks to, and the
# files it lists are there; it says where the reasons go, and sends no
# one to a manual a Windows sysop cannot open.
paths=$(grep -o 'C:\\quillmtx[^\\ ]*' "$win/README.txt" | sort -u)
if [ "$paths" != "C:\\${win##*/}" ]; then
	echo "README.txt in the .zip names $paths, not C:\\${win##*/}" >&2
	exit 1
fi
for f in $(tr -d '\r' <"$win/README.txt" | sed -n '/^This folder holds:/,/^$/s/^  \([^ ]*\) .*/\1/p'); do
	[ -e "$win/${f%\\}" ] || { echo "README.txt in the .zip lists $f, which it lacks" >&2; exit 1; }
done
grep -q 'standard error' "$win/README.txt"
grep -q 'merge\.err' "$win/README.txt"
if grep -qi 'linux man page\|in the sources' "$win/README.txt"; then
	echo "README.txt in the .zip sends the reader to the sources" >&2
	exit 1
fi
# The runs under wine write in the unpacked folder alone, served by a
# wine server of their own: any other is gone first.
wineserver -w
"$QUILLMTX_CONFINED" --wine "$win" bash -c 'cd examples && wine ../quillmtx.exe' >/dev/null
test "$(wc -c <"$win/examples/ALLFILES.TXT")" -eq "$size"
# merge.bat as it comes merges the examples beside it, with status 0 and
# an empty merge.err; a reason or a hint on standard error (the title line
# deleted, the configuration gone) must reach merge.log, after the
# messages, and fail the batch file: status 2 for a hint, 1 for a failed
# run. Confined to the unpacked folder.
rm "$win/examples/ALLFILES.TXT"
cp "$win/examples/quillmtx.cfg" "$work/zip.cfg"
while read -r board bat_want reason; do
	[ -n "$board" ] || continue
	cp "$work/zip.cfg" "$win/examples/quillmtx.cfg"
	case $board in
	notitle) sed -i '3d' "$win/examples/quillmtx.cfg" ;;
	nocfg) rm "$win/examples/quillmtx.cfg" ;;
	esac
	bat_status=0
	(cd "$win" && "$top/build/tests/confined" --wine "$win" wine cmd /c merge.bat >/dev/null 2>&1) ||
		bat_status=$?
	if [ "$bat_status" -ne "$bat_want" ]; then
		echo "merge.bat from the .zip, $board: status $bat_status, not $bat_want" >&2
		exit 1
	fi
	if [ "$reason" = - ]; then
		if [ -s "$win/examples/merge.err" ] || [ "$(wc -c <"$win/examples/ALLFILES.TXT")" -ne "$size" ]; then
			echo "merge.bat from the .zip: a merge.err that is not empty, or a wrong ALLFILES.TXT" >&2
			exit 1
		fi
	elif ! tail -n 1 "$win/examples/merge.log" | grep -qF "$reason" ||
		! grep -qF "$reason" "$win/examples/merge.err"; then
		echo "merge.bat from the .zip, $board: \"$reason\" not after the messages in merge.log, or not in merge.err" >&2
		exit 1
	fi
done <<'EOF'
clean   0 -
notitle 2 taken as the title, but names a file: is the title line missing?
nocfg   1 quillmtx.cfg: No such file or directory
EOF
cp "$work/zip.cfg" "$win/examples/quillmtx.cfg"
wineserver -k 2>/dev/null || true
echo "the .zip unpacks and merges its examples under wine"
fi

if [ -n "$armroots" ]; then
	stage "the ARM packages in ARM roots"
	status=0
	wait "$armroots" || status=$?
	armroots=
	cat "$work/armroots.log"
	[ "$status" -eq 0 ] || exit 1
fi

if [ -n "$asuser" ]; then
	stage "the fast suite as an ordinary user"
	status=0
	wait "$asuser" || status=$?
	asuser=
	if [ "$status" -eq 77 ]; then
		current=
		skip "the fast suite as an ordinary user" "$(tail -n 1 "$work/asuser.log" | sed 's/^skipped: //')"
	elif [ "$status" -ne 0 ]; then
		cat "$work/asuser.log"
		exit 1
	else
		cat "$work/asuser.log"
	fi
fi

if [ -n "$fresh" ]; then
	stage "fresh Debian 12 root, the README's Quick start"
	status=0
	wait "$fresh" || status=$?
	fresh=
	if [ "$status" -eq 77 ]; then
		current=
		why=$(tail -n 1 "$work/fresh.log")
		skip "fresh Debian 12 root" "${why#fresh root: skipped, }"
	elif [ "$status" -ne 0 ]; then
		cat "$work/fresh.log"
		echo "the README's Quick start failed in a fresh Debian 12 root" >&2
		exit 1
	else
		tail -n 1 "$work/fresh.log"
	fi
fi
[ -z "$current" ] || passes+=("$current")
current=
cpu
echo "$(tally 0) in $((SECONDS - began)) s, $cpus s of processor time"
