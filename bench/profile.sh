#!/usr/bin/env bash
# Where quillmtx spends its time on one shape of listing: a perf profile
# on cpu-clock (this machine's VM has no hardware counters), the system
# calls per listing (strace -c), and the page faults and the time outside
# and inside the kernel. Needs perf (Debian's linux-perf) and strace.
#   bash bench/profile.sh SHAPE [MB]
# The corpus is the one bench/run.sh makes (generated here when missing).
# PLACE=disk (default) or tmpfs sets where the combined listing is
# written: a new file each time, after a sync. OUT (default
# $BUILD/bench-profile) keeps perf.data and the reports.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
quillmtx=${QUILLMTX:-$build/quillmtx}
shape=${1:?usage: profile.sh SHAPE [MB]}
mb=${2:-400}
place=${PLACE:-disk}
out=${OUT:-$build/bench-profile}/$shape-$mb-$place
src=${DISKDIR:-$build/bench-data}/$shape-$mb
tools=$build/bench
[ -x "$tools/gencorpus" ] || tools=$build/bench-tools
[ -x "$tools/gencorpus" ] || { mkdir -p "$tools" && g++ -O2 -std=c++17 -o "$tools/gencorpus" bench/gencorpus.cc; }
if [ ! -f "$src/lists.txt" ]; then
	rm -rf "$src" && mkdir -p "$src"
	"$tools/gencorpus" "$shape" "$src" "$mb"
fi
mkdir -p "$out"
# The run happens in a directory of its own, so the combined listing lands
# where PLACE says; the configuration names the listings relative to it.
if [ "$place" = tmpfs ]; then
	run=$(mktemp -d "${TMPFSDIR:-/dev/shm}/quillmtx-profile.XXXXXX")
	trap 'rm -rf "$run"' EXIT
else
	run=$out/run
fi
rm -rf "$run" && mkdir -p "$run"
rel=$(realpath --relative-to="$run" "$src")
{ printf 'ALL.TXT\nProfile\n'; sed "s|^|$rel/|" "$src/lists.txt"; } > "$run/quillmtx.cfg"
listings=$(wc -l < "$src/lists.txt")
cd "$run"
"$quillmtx" > /dev/null	# warms the page cache

rm -f ALL.TXT && sync
/usr/bin/time -f '%e s wall, %U s user, %S s system, %R minor faults, %M KiB peak' \
    -o "$out/time.txt" "$quillmtx" > /dev/null
rm -f ALL.TXT && sync
perf record -q -e cpu-clock -F 10000 -g -o "$out/perf.data" "$quillmtx" > /dev/null 2> /dev/null
perf report -i "$out/perf.data" --no-children --sort dso,symbol --stdio -g none --percent-limit 0.5 \
    2> /dev/null | awk '$1 ~ /%$/ { printf "%8s  %-20s %s\n", $1, $2, $4 }' > "$out/symbols.txt"
perf report -i "$out/perf.data" --no-children --sort dso --stdio -g none 2> /dev/null |
    awk '$1 ~ /%$/ { printf "%8s  %s\n", $1, $2 }' > "$out/dsos.txt"
# Inclusive time of each system call (its libc wrapper and its kernel
# side), of page faults, and of the copy's own functions.
perf report -i "$out/perf.data" --children --sort symbol --stdio -g none 2> /dev/null |
    awk '$1 ~ /%$/ && $4 ~ /^(__x64_sys_.*|asm_exc_page_fault|__brk|sysmalloc|_int_free|__GI___libc_open|read|__GI___libc_write|__close|__GI___fstatat64|__fcntl64_nocancel_adjusted|conv|lines|count|copy|put|twrite|twriteline|twritestored|treadstored|tread|fill|totext|mkstream|topen|tcreate|tclose|drain)$/ {
	printf "%8s  %s\n", $1, $4 }' > "$out/inclusive.txt"
rm -f ALL.TXT && sync
strace -c -o "$out/strace.txt" "$quillmtx" > /dev/null
rm -f ALL.TXT

echo "== $shape, $mb MB, $listings listings, output new on $place"
cat "$out/time.txt"
echo "-- where the time goes (perf, cpu-clock, self)"
head -25 "$out/symbols.txt"
echo "-- by object (self)"
cat "$out/dsos.txt"
echo "-- inclusive: system calls, page faults, the copy's functions"
head -30 "$out/inclusive.txt"
echo "-- system calls: count, and per listing"
awk -v n="$listings" '$1 ~ /^[0-9.]+$/ && $NF != "total" { printf "%-16s %9d %9.2f\n", $NF, $4, $4 / n }' \
    "$out/strace.txt" | sort -k2 -nr | head -15
