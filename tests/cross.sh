#!/usr/bin/env bash
# Builds quillmtx as other processors run it and tests each build; the
# builds and their tests run side by side:
#   sse2 scalar        x86-64 with the byte scans other processors take:
#                      SSE2 without the SSSE3 shuffles, and one byte at a
#                      time (QUILLMTX_SIMD)
#   aarch64 arm s390x  static builds with Debian's cross compilers for
#                      64-bit ARM, 32-bit ARM (armhf) and big-endian IBM Z,
#                      run under qemu-user; the armhf one with NEON
#                      (-mfpu=neon), so that its NEON copy is tested too:
#                      the byte forms it would take without are the ones
#                      every build tests beside the others, and the
#                      scalar build runs alone
# Each build runs the unit tests (under qemu, the randomised ones with a
# tenth of their rounds), the fault tests where the platform's own code
# differs from the native build's (32-bit ARM's sizes, big-endian IBM Z:
# see faulty below), the end-to-end fixtures through the native
# build's runner, the intro screen in tmux, a generated corpus of listings
# that it must store byte for byte as the native build does, and a listing
# past 4 GiB that it must open and copy (the copy is cut short by a file
# size limit: all of it would take minutes).
# Needs the native build in build/ (tests/all.sh makes it first).
# usage: tests/cross.sh [BUILD ...]    the builds named above; default all
#        tests/cross.sh --missing      the Debian packages it needs that
#                                      are missing, for tests/all.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

declare -A triple=([aarch64]=aarch64-linux-gnu [arm]=arm-linux-gnueabihf [s390x]=s390x-linux-gnu)

missing() {
	local p
	for p in aarch64 arm s390x; do
		command -v "${triple[$p]}-g++" >/dev/null || echo "g++-${triple[$p]}"
	done
	for p in aarch64 arm s390x; do
		if ! command -v "qemu-$p-static" >/dev/null && ! command -v "qemu-$p" >/dev/null; then
			echo qemu-user-static
			break
		fi
	done
	[ -e /usr/src/googletest/CMakeLists.txt ] || echo googletest
}

if [ "${1:-}" = --missing ]; then
	missing
	exit 0
fi
need=($(missing))
if [ ${#need[@]} -gt 0 ]; then
	if [ "$(id -u)" -ne 0 ]; then
		echo "missing: ${need[*]} (install them, or run as root)" >&2
		exit 1
	fi
	bash tests/apt-install.sh "${need[@]}"
fi
[ -x build/quillmtx ] && [ -x build/tests/e2e_tests ] && [ -x build/tests/confined ] ||
	{ echo "build the native tests first: cmake -S . -B build && cmake --build build" >&2; exit 1; }

builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(sse2 scalar aarch64 arm s390x)
jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-cross.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The corpus: generated listings with CR LF line ends, and copies of three
# of them with LF line ends, with byte 2 for the breaks of continuation
# lines, and with a Ctrl-Z partway, so that every way through the copy
# carries megabytes. The native build's combined listing is the reference.
corpus=$work/corpus
mkdir -p "$corpus"
g++ -O2 -std=c++17 -o "$work/gencorpus" bench/gencorpus.cc
"$work/gencorpus" crlf "$corpus" 16
tr -d '\r' < "$corpus/area1.lst" > "$corpus/lf.lst"
sed 's/| /\x02/' "$corpus/area2.lst" > "$corpus/two.lst"
{ head -c 300000 "$corpus/area3.lst"; printf '\x1a'; cat "$corpus/area3.lst"; } > "$corpus/ctrlz.lst"
printf '%s\n' lf.lst two.lst ctrlz.lst >> "$corpus/quillmtx.cfg"
sed -i 's|^\([^/].*\.lst\)$|../corpus/\1|' "$corpus/quillmtx.cfg"

# Runs the program, or under its emulator, in directory $1 (absolute),
# where alone it can write (tests/confined.cc).
export QUILLMTX_CONFINED=$root/build/tests/confined
runprog() { "$QUILLMTX_CONFINED" "$1" ${wrapper:+"$wrapper"} "$bin" </dev/null; }

store() {	# store DIR: the combined listing of the corpus, made in DIR
	mkdir -p "$1"
	cp "$corpus/quillmtx.cfg" "$1/"
	runprog "$1" > "$1/stdout"
}
bin=$root/build/quillmtx wrapper='' store "$work/native"

# The banner shows the minute of the run, in the 16 bytes from 328 for a
# title of up to 39 characters; all else must match.
sametext() {
	cmp -s <(head -c 328 "$1") <(head -c 328 "$2") &&
		cmp -s <(tail -c +345 "$1") <(tail -c +345 "$2")
}

check() {	# the tests of one build, in its log
	local name=$1 dir=$root/build-$1 t built
	local -a conf=(-G Ninja -DQUILLMTX_WERROR=ON)
	case $name in
	sse2 | scalar) conf+=(-DQUILLMTX_SIMD=$name) wrapper='' ;;
	*)
		conf+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/${triple[$name]}.cmake")
		[ "$name" != arm ] || conf+=(-DCMAKE_CXX_FLAGS=-mfpu=neon)
		wrapper=$(command -v "qemu-$name-static" || command -v "qemu-$name")
		export QUILLMTX_TEST_ROUNDS_DIVISOR=10
		;;
	esac
	# The fault tests drive the platform's code, which the byte scans
	# (all that the x86-64 forms and aarch64 change) never reach, through
	# every call it makes: they are built and run where that code itself
	# is compiled otherwise, for 32-bit sizes and for big-endian words.
	# The end-to-end fixtures and the corpus carry the scans' every way.
	local faulty=
	case $name in arm | s390x) faulty=fault_tests ;; esac
	bin=$dir/quillmtx
	t=$SECONDS
	cmake -S . -B "$dir" "${conf[@]}" >/dev/null
	cmake --build "$dir" -j "$jobs" --target quillmtx unit_tests $faulty
	built=$((SECONDS - t))
	t=$SECONDS

	echo "== unit tests"
	${wrapper:+"$wrapper"} "$dir/tests/unit_tests"
	if [ -n "$faulty" ]; then
		echo "== fault tests"
		# The sweeps of every call (the copy over's too: its journal's
		# header is still written and read back here, in the tests of a
		# journal played back) and the wait for another run's lock hold
		# the platform's logic, which no processor changes; under an
		# emulator they cost minutes, so they run on the native build alone.
		# So do the signals sent from outside: qemu-user passes a SIGILL or
		# SIGBUS sent to the program on as a fault of its own, and the
		# program then dies of SIGSEGV.
		${wrapper:+"$wrapper"} "$dir/tests/fault_tests" ${wrapper:+--gtest_filter=-faults.every_call_failing_in_turn_*:faults.copy_over_*_at_any_call_*:setups.listing_locked_by_another_run_*:faults.signals_leave_no_named_new_file}
	fi
	echo "== end-to-end fixtures"
	QUILLMTX_EXE=$bin QUILLMTX_WRAPPER=$wrapper "$root/build/tests/e2e_tests"
	echo "== intro screen"
	bash tests/screen/run.sh "$bin" tests/screen/in tests/screen/expected.txt "$wrapper"
	echo "== corpus against the native build"
	store "$work/$name"
	cmp "$work/native/stdout" "$work/$name/stdout"
	sametext "$work/native/ALL.TXT" "$work/$name/ALL.TXT" ||
		{ echo "combined listing differs from the native build's"; return 1; }
	echo "$(wc -c < "$work/$name/ALL.TXT") bytes as the native build stores them"
	echo "== listing past 4 GiB"
	mkdir "$work/$name-big"
	truncate -s 5G "$work/$name-big/big.lst"
	printf 'ALL.TXT\nBig\nbig.lst\n' > "$work/$name-big/quillmtx.cfg"
	# Refused, the run would say "Error opening big.lst" and end at once
	# with status 0; opened, it copies until the limit of 16 MiB fails a
	# write, which it reports, keeping nothing of the part it wrote.
	local status=0
	(ulimit -f 16384; runprog "$work/$name-big" > "$work/$name-big.out") || status=$?
	local left=$(ls "$work/$name-big" | tr '\n' ' ')
	rm -rf "$work/$name-big"
	[ "$status" -eq 1 ] && grep -aq 'Proccessing:  big.lst' "$work/$name-big.out" &&
		grep -aq 'Error writing ALL.TXT' "$work/$name-big.out" && [ "$left" = "big.lst quillmtx.cfg " ] ||
		{ echo "big.lst: status $status, files left: $left"; cat "$work/$name-big.out"; return 1; }
	echo "opened and copied up to the file size limit"
	echo "built in $built s, tested in $((SECONDS - t)) s" > "$work/$name.time"
}

pids=()
for name in "${builds[@]}"; do
	case $name in
	sse2 | scalar | aarch64 | arm | s390x) ;;
	*) echo "no build named $name" >&2; exit 2 ;;
	esac
	check "$name" > "$work/$name.log" 2>&1 &
	pids+=($!)
done
failed=0
for i in "${!builds[@]}"; do
	name=${builds[$i]}
	if wait "${pids[$i]}"; then
		passed=($(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests*\.$/\1/p' "$work/$name.log"))
		bytes=$(sed -n 's/^\([0-9]*\) bytes as the native build stores them$/\1/p' "$work/$name.log")
		faults=
		[ ${#passed[@]} -lt 3 ] || faults="${passed[1]} fault tests, "
		echo "$name: $(cat "$work/$name.time"); ${passed[0]} unit tests, $faults${passed[-1]} fixtures" \
			"passed, the screen matches, the corpus's $bytes bytes are stored as natively, the 5 GiB listing opens"
	else
		echo "== $name failed:"
		cat "$work/$name.log"
		failed=1
	fi
done
echo "other processors: $SECONDS s in all"
exit $failed
