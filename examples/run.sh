#!/usr/bin/env bash
# Builds quillmtx alone, without its tests, in build-example/ and runs it
# on the example configuration and listings beside this script. As root on
# a machine that lacks a C++ compiler, CMake or a build tool it installs
# them first (Debian and Ubuntu package names); as anyone else it names
# them and stops.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v c++ >/dev/null || command -v g++ >/dev/null || command -v clang++ >/dev/null ||
	need+=(g++)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || command -v make >/dev/null || need+=(ninja-build)
if [ ${#need[@]} -gt 0 ]; then
	if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
		echo "quillmtx needs: ${need[*]} (Debian and Ubuntu package names)." >&2
		echo "Install them, or run this as root on Debian or Ubuntu to have them installed." >&2
		exit 1
	fi
	echo "installing ${need[*]} with apt-get"
	bash tests/apt-install.sh "${need[@]}"
fi

# A directory of its own, so that the tests' builds never meet it; its
# generator, once chosen, is kept.
dir=build-example
gen=()
[ -e "$dir/CMakeCache.txt" ] || ! command -v ninja >/dev/null || gen=(-G Ninja)
mkdir -p "$dir"
echo "building quillmtx in $dir/"
start=$SECONDS
if ! { cmake -S . -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DQUILLMTX_TESTS=OFF &&
	cmake --build "$dir" --target quillmtx -j "$(nproc 2>/dev/null || echo 2)"; } \
	>"$dir/build.log" 2>&1; then
	tail -n 30 "$dir/build.log" >&2
	echo "the build failed; its log is $dir/build.log" >&2
	exit 1
fi
built=$((SECONDS - start))

# The intro screen clears the terminal, so what matters is said after it.
status=0
(cd examples && "../$dir/quillmtx") || status=$?
out=$(tr -d '\r' <examples/quillmtx.cfg | grep -v -m 1 '^/' || true)
echo
echo "built $dir/quillmtx in ${built} s (build log: $dir/build.log)"
if [ -n "$out" ] && [ -f "examples/$out" ]; then
	echo "the combined listing of examples/ is examples/$out ($(wc -c <"examples/$out") bytes)"
fi
[ "$status" -eq 0 ] || echo "quillmtx ended with status $status" >&2
exit "$status"
