#!/usr/bin/env bash
# Times quillmtx against a fair floor and against `cat`, for every shape of
# listing that gencorpus makes, with the output new and existing, on the
# disk and on tmpfs. A benchmark, not a test: it prints a markdown table on
# standard output and its progress on standard error.
#
# The floor (bench/floor.cc) is the least a program can do that keeps
# yesterday's combined listing through a power cut: it reads the listings
# (N bytes) and writes as many bytes as quillmtx's combined listing of the
# same listings holds (M), looking at none of them, into a new file beside
# its output that it fsyncs and renames over the output. `cat` of the
# listings into a file is the second comparison: no sync, no rename, N
# bytes.
#
# The three take turns in every round, each run after a sync so that none
# pays for the writeback of another's output, on a page cache warmed by
# one untimed run of each; the order turns by one each round so that no
# program always runs first. The ratios are taken in each round and their
# medians shown, with their range: on a shared machine the absolute times
# drift with its load, the ratios much less. Beside each median wall time
# stand the median user and system CPU seconds; the peak resident memory
# is the largest of the rounds.
#
# Each run is checked before its time counts: quillmtx's combined listing
# must hold the same bytes, after the banner with its clock, as the first
# run's on that corpus, and be M bytes; the floor's output must be M bytes,
# `cat`'s N; no new file may be left beside an output. A failed check
# stops the benchmark.
#
#   bash bench/run.sh
#
# Settings, from the environment:
#   SIZE     megabytes of each shape, or a list of sizes ("40 400 2000")  400
#   ROUNDS   timed rounds                                                 5
#   SHAPES   of lf crlf mixed dense cont small empty long sparse          all
#   MODES    new (output removed before each run), existing (left from the
#            run before)                                         new existing
#   PLACES   disk, tmpfs                                           disk tmpfs
#   DISKDIR  corpus on the disk, kept for the next run   build/bench-data
#   TMPFSDIR corpus on tmpfs, removed after each shape  a new /dev/shm/quillmtx-bench.*
#   CPUS     processors all three programs run on, as taskset -c takes
#            them ("0,1": a board's machine with two cores)       any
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
shapes=${SHAPES:-lf crlf mixed dense cont small empty long sparse}
cpus=${CPUS:-}
# Every run of the three, on the same processors when CPUS names them.
pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")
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
# A program CMake built before its source changed is not used: an old
# floor would time something else.
tools=$build/bench
for t in gencorpus floor timeit; do
	[ -x "$tools/$t" ] && [ "$tools/$t" -nt "bench/$t.cc" ] || tools=
done
if [ -z "$tools" ]; then
	tools=$build/bench-tools
	mkdir -p "$tools"
	for t in gencorpus floor timeit; do
		[ "$tools/$t" -nt "bench/$t.cc" ] || g++ -O2 -std=c++17 -o "$tools/$t" "bench/$t.cc"
	done
fi

declare -A title=([lf]="LF listings" [crlf]="CR LF listings" [mixed]="byte 2, lone CR, NUL, 0xFF here and there" [dense]="byte 2, lone CR, NUL, 0xFF every few lines"
    [cont]="byte-2 continuation lines" [small]="listings of 2 KB" [empty]="empty lines" [long]="one line"
    [sparse]="entries among empty lines and dashes")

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

# The banner ends and the first listing begins at this byte for a title of
# up to 39 characters, as gencorpus writes it; the clock is in the banner.
banner=732

# size FILE: its size in bytes.
size() { stat -c %s "$1"; }

# fail MESSAGE: a check failed; stops the benchmark.
fail() { echo "bench: $shape $mb MB, $place, $phase: $*" >&2; exit 1; }

# check PROGRAM: what the run just timed left in $dir is what it must be.
check() {
	local got left
	got=$(size "$dir/$out")
	case $1 in
	quillmtx)
		[ "$got" = "$m" ] || fail "quillmtx wrote $got bytes, the first run $m"
		cmp -s -i "$banner" "$ref" "$dir/$out" ||
		    fail "quillmtx's combined listing differs after the banner from the first run's ($ref)"
		;;
	floor) [ "$got" = "$m" ] || fail "the floor wrote $got bytes, the combined listing holds $m" ;;
	cat) [ "$got" = "$bytes" ] || fail "cat wrote $got bytes, the listings hold $bytes" ;;
	esac
	left=$(cd "$dir" && find . -maxdepth 1 -name "$out?*" -print -quit)
	[ -z "$left" ] || fail "$1 left $left beside its output"
}

# timed PROGRAM: one run in $dir after a sync, then its check; sets t,
# rss, user, sys.
timed() {
	case $1 in
	quillmtx) out=ALL.TXT; set -- /dev/null "$quillmtx" ;;
	floor) out=floor.out; set -- /dev/null "$tools/floor" floor.out "$m" ;;
	cat) out=cat.out; set -- "$dir/cat.out" cat "${lists[@]}" ;;
	esac
	[ "$mode" = existing ] || rm -f "$dir/$out"
	sync
	t=
	local to=$1
	shift
	read -r t rss user sys < <("$tools/timeit" 1 "$dir" "$to" "${pin[@]}" "$@") || true
	[ -n "$t" ] || { echo "run failed in $dir: $*" >&2; exit 1; }
}

# cell WALLS USERS SYSTEMS (names of arrays): "wall (user + sys)", medians.
cell() {
	local -n w=$1 u=$2 s=$3
	printf '%s (%.3f + %.3f)' "$(median "${w[@]}")" "$(median "${u[@]}")" "$(median "${s[@]}")"
}

progs=(quillmtx floor cat)
echo "| shape | MB | M/N | place | output | quillmtx s (user + sys) | floor s (user + sys) | cat s (user + sys) | quillmtx / floor | quillmtx / cat | floor / cat | peak KiB quillmtx / floor / cat |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
mkdir -p "$diskdir"
echo "start: $(date -u +%FT%TZ), load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores," \
    "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), Linux $(uname -r)," \
    "disk: $(findmnt -no FSTYPE,OPTIONS -T "$diskdir"), $rounds rounds${cpus:+, on processors $cpus}" >&2
for mb in $sizes; do
	for shape in $shapes; do
		src=$(corpus "$shape" "$mb")
		mapfile -t lists < "$src/lists.txt"
		bytes=$(cd "$src" && printf '%s\0' "${lists[@]}" | du -cb --apparent-size --files0-from=- | tail -1 | cut -f1)
		name=${title[$shape]}
		[ "$shape" != small ] || name="${#lists[@]} $name"
		[ "$shape" != empty ] && [ "$shape" != long ] || name="$((bytes / 1000000)) MB of $name"
		# The first run on this corpus, in the first place, is the
		# reference: its size is M, and every later combined listing
		# must hold its bytes after the banner.
		ref=$src/ALL.ref m=
		rm -f "$ref"
		for place in $places; do
			if [ "$place" = tmpfs ]; then
				dir=$tmpfsdir/$shape-$mb
				rm -rf "$dir" && mkdir -p "$tmpfsdir" && cp -a "$src" "$dir" && rm -f "$dir/ALL.ref"
			else
				dir=$src
				# What a run stopped by a failed check or ^C left.
				rm -f "$dir"/ALL.TXT* "$dir"/floor.out* "$dir"/cat.out*
			fi
			# Warms the page cache and leaves each program's output.
			mode=existing phase="warm-up run"
			for prog in "${progs[@]}"; do
				timed $prog
				if [ $prog = quillmtx ] && [ -z "$m" ]; then
					cp "$dir/ALL.TXT" "$ref"
					m=$(size "$ref")
				fi
				check $prog
			done
			for mode in $modes; do
				phase="output $mode"
				echo "$shape $mb MB, $place, $phase" >&2
				tq=() tf=() tc=() uq=() uf=() uc=() sq=() sf=() sc=() qf=() qc=() fc=() mq=0 mf=0 mc=0
				for ((r = 0; r < rounds; r++)); do
					for ((i = 0; i < 3; i++)); do
						prog=${progs[(r + i) % 3]}
						timed $prog
						check $prog
						case $prog in
						quillmtx) tq+=("$t") uq+=("$user") sq+=("$sys"); mq=$((rss > mq ? rss : mq)) ;;
						floor) tf+=("$t") uf+=("$user") sf+=("$sys"); mf=$((rss > mf ? rss : mf)) ;;
						cat) tc+=("$t") uc+=("$user") sc+=("$sys"); mc=$((rss > mc ? rss : mc)) ;;
						esac
					done
					qf+=("$(echo "${tq[r]} / ${tf[r]}" | bc -l)")
					qc+=("$(echo "${tq[r]} / ${tc[r]}" | bc -l)")
					fc+=("$(echo "${tf[r]} / ${tc[r]}" | bc -l)")
				done
				printf '| %s | %d | %.2f | %s | %s | %s | %s | %s | %s | %s | %s | %d / %d / %d |\n' \
				    "$name" "$((bytes / 1000000))" "$(echo "$m / $bytes" | bc -l)" "$place" "$mode" \
				    "$(cell tq uq sq)" "$(cell tf uf sf)" "$(cell tc uc sc)" \
				    "$(stats "${qf[@]}")" "$(stats "${qc[@]}")" "$(stats "${fc[@]}")" "$mq" "$mf" "$mc"
			done
			rm -f "$dir/ALL.TXT" "$dir/floor.out" "$dir/cat.out"
			[ "$place" != tmpfs ] || rm -rf "$dir"
		done
		rm -f "$ref"
	done
done
echo "end: $(date -u +%FT%TZ), load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
