#!/usr/bin/env bash
# Times quillmtx against the floor (bench/floor.cc: each listing read into
# a page-aligned 256 KiB buffer and written out, nothing else) and against
# `cat` of the same listings, for every shape of listing that gencorpus
# makes, with the output new and existing, on the disk and on tmpfs. A
# benchmark, not a test: it prints a markdown table on standard output and
# its progress on standard error.
#
# The three take turns in every round (quillmtx, floor, cat), each run
# after a sync so that none pays for the writeback of another's output, on
# a page cache warmed by one untimed run of each. The ratios are taken in
# each round and their medians shown, with their range: on a shared
# machine the absolute times drift with its load, the ratios much less.
#
#   bash bench/run.sh
#
# Settings, from the environment:
#   SIZE     megabytes of each shape, or a list of sizes ("40 400 2000")  400
#   ROUNDS   timed rounds                                                 5
#   SHAPES   of lf crlf mixed cont small empty long                   all
#   MODES    new (output removed before each run), existing (left from the
#            run before)                                         new existing
#   PLACES   disk, tmpfs                                           disk tmpfs
#   DISKDIR  corpus on the disk, kept for the next run   build/bench-data
#   TMPFSDIR corpus on tmpfs, removed after each shape  a new /dev/shm/quillmtx-bench.*
#   BUILD    build directory                                          build
#   QUILLMTX program to time                              $BUILD/quillmtx
# A quick look: SIZE=40 ROUNDS=3 bash bench/run.sh
#
# The bench programs come from $BUILD/bench when CMake built them
# (-DQUILLMTX_BENCH=ON), else they are compiled into $BUILD/bench-tools.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
quillmtx=${QUILLMTX:-$build/quillmtx}
sizes=${SIZE:-400}
rounds=${ROUNDS:-5}
shapes=${SHAPES:-lf crlf mixed cont small empty long}
modes=${MODES:-new existing}
places=${PLACES:-disk tmpfs}
diskdir=${DISKDIR:-$build/bench-data}
# A directory of its own, so that two runs on one machine do not meet.
if [ -n "${TMPFSDIR:-}" ]; then
	tmpfsdir=$TMPFSDIR
else
	tmpfsdir=$(mktemp -d /dev/shm/quillmtx-bench.XXXXXX)
	trap 'rm -rf "$tmpfsdir"' EXIT
fi

[ -x "$quillmtx" ] || { echo "build quillmtx first: cmake -S . -B build && cmake --build build" >&2; exit 1; }
tools=$build/bench
if [ ! -x "$tools/floor" ] || [ ! -x "$tools/timeit" ] || [ ! -x "$tools/gencorpus" ]; then
	tools=$build/bench-tools
	mkdir -p "$tools"
	for t in gencorpus floor timeit; do
		[ "$tools/$t" -nt "bench/$t.cc" ] || g++ -O2 -std=c++17 -o "$tools/$t" "bench/$t.cc"
	done
fi

declare -A title=([lf]="LF listings" [crlf]="CR LF listings" [mixed]="byte 2, lone CR, NUL, 0xFF here and there"
    [cont]="byte-2 continuation lines" [small]="listings of 2 KB" [empty]="empty lines" [long]="one line")

# median and range of numbers, as "median (low-high)"
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f (%.2f-%.2f)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# corpus SHAPE MB: generates it on the disk once; prints its directory.
corpus() {
	local dir=$diskdir/$1-$2
	if [ ! -f "$dir/lists.txt" ]; then
		echo "generating $1, $2 MB" >&2
		rm -rf "$dir" && mkdir -p "$dir"
		"$tools/gencorpus" "$1" "$dir" "$2" || { rm -rf "$dir"; return 1; }
	fi
	echo "$dir"
}

# timed PROGRAM: one run in $dir after a sync; sets t, rss.
timed() {
	local user sys
	case $1 in
	quillmtx) out=ALL.TXT; set -- /dev/null "$quillmtx" ;;
	floor) out=floor.out; set -- /dev/null "$tools/floor" floor.out ;;
	cat) out=cat.out; set -- "$dir/cat.out" cat "${lists[@]}" ;;
	esac
	[ "$mode" = existing ] || rm -f "$dir/$out"
	sync
	read -r t rss user sys < <("$tools/timeit" 1 "$dir" "$@")
	[ -n "$t" ] || { echo "run failed in $dir: $*" >&2; exit 1; }
}

echo "| shape | MB | place | output | quillmtx s | floor s | cat s | quillmtx / floor | quillmtx / cat | floor / cat | peak KiB quillmtx / floor / cat |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
echo "start: $(date -u +%FT%TZ), load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $rounds rounds" >&2
for mb in $sizes; do
	for shape in $shapes; do
		src=$(corpus "$shape" "$mb")
		mapfile -t lists < "$src/lists.txt"
		bytes=$(cd "$src" && printf '%s\0' "${lists[@]}" | du -cb --apparent-size --files0-from=- | tail -1 | cut -f1)
		name=${title[$shape]}
		[ "$shape" != small ] || name="${#lists[@]} $name"
		[ "$shape" != empty ] && [ "$shape" != long ] || name="$((bytes / 1000000)) MB of $name"
		for place in $places; do
			if [ "$place" = tmpfs ]; then
				dir=$tmpfsdir/$shape-$mb
				rm -rf "$dir" && mkdir -p "$tmpfsdir" && cp -a "$src" "$dir"
			else
				dir=$src
			fi
			# Warms the page cache and leaves each program's output.
			mode=existing
			for prog in quillmtx floor cat; do timed $prog; done
			for mode in $modes; do
				echo "$shape $mb MB, $place, output $mode" >&2
				tq=() tf=() tc=() qf=() qc=() fc=() mq=0 mf=0 mc=0
				for ((r = 0; r < rounds; r++)); do
					timed quillmtx; tq+=("$t"); mq=$((rss > mq ? rss : mq))
					timed floor; tf+=("$t"); mf=$((rss > mf ? rss : mf))
					timed cat; tc+=("$t"); mc=$((rss > mc ? rss : mc))
					qf+=("$(echo "${tq[r]} / ${tf[r]}" | bc -l)")
					qc+=("$(echo "${tq[r]} / ${tc[r]}" | bc -l)")
					fc+=("$(echo "${tf[r]} / ${tc[r]}" | bc -l)")
				done
				printf '| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %d / %d / %d |\n' \
				    "$name" "$((bytes / 1000000))" "$place" "$mode" \
				    "$(median "${tq[@]}")" "$(median "${tf[@]}")" "$(median "${tc[@]}")" \
				    "$(stats "${qf[@]}")" "$(stats "${qc[@]}")" "$(stats "${fc[@]}")" "$mq" "$mf" "$mc"
			done
			rm -f "$dir/ALL.TXT" "$dir/floor.out" "$dir/cat.out"
			[ "$place" != tmpfs ] || rm -rf "$dir"
		done
	done
done
echo "end: $(date -u +%FT%TZ), load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
