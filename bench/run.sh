#!/usr/bin/env bash
# Times quillmtx against cat and a byte-by-byte getc/putc port on a
# generated corpus, on a warm page cache. A benchmark, not a test.
#   bench/run.sh [MB ...]      sizes of the corpus, default 400
# Needs a built build/quillmtx. BENCHDIR (default build/bench-data) holds
# the corpus; RUNS (default 5) sets the number of timed runs of each.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${RUNS:-5}
data=${BENCHDIR:-$root/build/bench-data}
tools=$root/build/bench-tools
mkdir -p "$data" "$tools"
[ -x build/quillmtx ] || { echo "build quillmtx first: cmake -S . -B build && cmake --build build" >&2; exit 1; }
for t in gencorpus baseline timeit; do
	[ "$tools/$t" -nt "bench/$t.cc" ] || g++ -O2 -std=c++17 -o "$tools/$t" "bench/$t.cc"
done
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(400)

printf '%-8s %-10s %9s %10s %9s\n' corpus program median-s peak-KiB vs-cat
for mb in "${sizes[@]}"; do
	dir=$data/$mb
	if [ ! -f "$dir/quillmtx.cfg" ]; then
		rm -rf "$dir" && mkdir -p "$dir"
		"$tools/gencorpus" "$dir" "$mb" 20
	fi
	lists=$(cd "$dir" && ls area*.lst | sort -V)
	# One untimed pass of each warms the page cache. Then the programs take
	# turns, each run starting after a sync, so that none pays for the
	# writeback of another's output.
	(cd "$dir" && cat $lists > cat.out && "$root/build/quillmtx" > /dev/null && "$tools/baseline" > /dev/null 2>&1)
	tc=() tqs=() tbs=() rcat=0 rq=0 rb=0
	for ((r = 0; r < runs; r++)); do
		sync
		read -r t m < <("$tools/timeit" 1 "$dir" "$dir/cat.out" cat $lists)
		tc+=("$t"); rcat=$((m > rcat ? m : rcat))
		sync
		read -r t m < <("$tools/timeit" 1 "$dir" /dev/null "$root/build/quillmtx")
		tqs+=("$t"); rq=$((m > rq ? m : rq))
		sync
		read -r t m < <("$tools/timeit" 1 "$dir" /dev/null "$tools/baseline")
		tbs+=("$t"); rb=$((m > rb ? m : rb))
	done
	tcat=$(median "${tc[@]}") tq=$(median "${tqs[@]}") tb=$(median "${tbs[@]}")
	for row in "cat $tcat $rcat" "quillmtx $tq $rq" "getc/putc $tb $rb"; do
		set -- $row
		printf '%-8s %-10s %9s %10s %9.2f\n' "${mb}MB" "$1" "$2" "$3" "$(echo "$2 / $tcat" | bc -l)"
	done
	printf '%-8s quillmtx is %.1f times faster than getc/putc\n' "${mb}MB" "$(echo "$tb / $tq" | bc -l)"
	rm -f "$dir/ALL.TXT" "$dir/cat.out"
done

# Memory does not grow with the length of a line: one 200 MB line.
dir=$data/longline
if [ ! -f "$dir/quillmtx.cfg" ]; then
	mkdir -p "$dir"
	printf 'ALL.TXT\nOne long line\nlong.lst\n' > "$dir/quillmtx.cfg"
	head -c 200000000 /dev/zero | tr '\0' 'x' > "$dir/long.lst"
fi
read -r tl rl < <("$tools/timeit" 1 "$dir" /dev/null "$root/build/quillmtx")
printf '%-8s %-10s %9s %10s\n' "1x200MB" quillmtx "$tl" "$rl"
rm -f "$dir/ALL.TXT"
