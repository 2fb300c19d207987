#!/usr/bin/env bash
# Builds quillmtx and runs every test: the normal build with warnings as
# errors, the same tests under AddressSanitizer and UndefinedBehavior-
# Sanitizer, the fuzz targets (corpus replay, then a short run each), the
# builds for other processors (tests/cross.sh), the Windows build's
# end-to-end tests and intro screen under wine, the man page and install.
# On a fresh machine it first installs what is missing (as root, from
# Debian's packages). FUZZ_SECONDS sets the fuzzing time per target.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
[ -n "$(find /usr/lib/llvm-* -name 'libclang_rt.fuzzer*' 2>/dev/null | head -1)" ] || need+=(libclang-rt-dev)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v tmux >/dev/null || need+=(tmux)
command -v setpriv >/dev/null || need+=(util-linux)
command -v x86_64-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-x86-64)
command -v wine >/dev/null || need+=(wine wine64)
command -v mandoc >/dev/null || need+=(mandoc)
command -v groff >/dev/null || need+=(groff-base)
need+=($(bash tests/cross.sh --missing))
if [ ${#need[@]} -gt 0 ]; then
	if [ "$(id -u)" -ne 0 ]; then
		echo "missing: ${need[*]} (install them, or run as root)" >&2
		exit 1
	fi
	apt-get update -qq
	DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-30}

echo "== build and test (warnings are errors)"
cmake -S . -B build -G Ninja -DQUILLMTX_WERROR=ON -DQUILLMTX_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMTX_WERROR=ON \
	-DQUILLMTX_SANITIZE=ON >/dev/null
cmake --build build-san -j "$jobs"
ctest --test-dir build-san --output-on-failure --no-tests=error -j "$jobs"

echo "== fuzz targets: replay the corpus, then fuzz ${fuzz_seconds}s each"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUILLMTX_FUZZ=ON -DQUILLMTX_SANITIZE=ON \
	-DQUILLMTX_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_cfg fuzz_append
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-all.XXXXXX")
trap 'rm -rf "$work"' EXIT
# What fuzzing finds is kept outside the work directory that goes at exit;
# the seed is printed so that a failing run can be replayed.
artifacts=$PWD/build-fuzz/artifacts
mkdir -p "$artifacts"
fuzz_seed=${FUZZ_SEED:-$(( $(date +%s) % 1000000007 ))}
echo "fuzz seed $fuzz_seed (FUZZ_SEED=$fuzz_seed bash tests/all.sh replays it)"
for t in cfg append; do
	./build-fuzz/fuzz_$t -runs=0 tests/fuzz/corpus/$t
	mkdir -p "$work/$t"
	if ! ./build-fuzz/fuzz_$t -seed="$fuzz_seed" -max_total_time="$fuzz_seconds" \
		-dict=tests/fuzz/listing.dict -artifact_prefix="$artifacts/$t-" \
		"$work/$t" tests/fuzz/corpus/$t >"$work/fuzz_$t.log" 2>&1; then
		cat "$work/fuzz_$t.log"
		echo "fuzz_$t failed; the input that failed is in $artifacts" >&2
		exit 1
	fi
	tail -2 "$work/fuzz_$t.log"
done
echo "fuzzing found nothing"

echo "== other processors: x86-64 without SSSE3, without SSE2; aarch64, armhf, s390x under qemu"
bash tests/cross.sh

echo "== Windows build, end-to-end and the intro screen in tmux under wine"
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	-DQUILLMTX_WERROR=ON >/dev/null
cmake --build build-win -j "$jobs"
export WINEPREFIX="$work/wine" WINEDEBUG=-all
wineboot --init >/dev/null 2>&1 || true
QUILLMTX_EXE="$PWD/build-win/quillmtx.exe" QUILLMTX_WRAPPER=wine ./build/tests/e2e_tests
bash tests/win/held_open.sh build-win
bash tests/screen/run.sh "$PWD/build-win/quillmtx.exe" tests/screen/in tests/screen/expected.txt wine
wineserver -k 2>/dev/null || true

echo "== man page and install"
mandoc -Tlint -Wwarning src/quillmtx.1
groff -man -Tutf8 -ww -z src/quillmtx.1
cmake --install build --prefix "$work/install" >/dev/null
test -x "$work/install/bin/quillmtx"
test -f "$work/install/share/man/man1/quillmtx.1"
echo "all tests passed"
