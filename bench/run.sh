#!/usr/bin/env bash
# Times quillmtx against a fair floor and against `cat`, for every shape of
# listing that gencorpus makes, with the output new (or existing), on the
# disk and on tmpfs, pinned to one processor and to two in the same run;
# beside them, the limits of any program on the same listings, measured in
# the same rounds. A benchmark, not a test: it prints a markdown table on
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
# The limits, from three more programs timed in the same rounds: the
# floor's reading alone (`floor -r`), its writing, fsync and rename of M
# bytes alone, from a buffer hot in the cache, its writeback waited for
# beside the writes as quillmtx's is, so that the disk works while the
# writes go on (`floor -w`; the floor itself syncs only at its end), and the
# engine on the listings in memory (bench/engine.cc: quillmtx's own
# copier and count, its reads served by memcpy and taken off, its writes
# let go: the processor time the engine adds to reading and writing).
# On one processor no program can take less than the floor's processor
# time plus the engine's, nor less than the write alone (which waits for
# the disk): the one-processor limit is the larger. On two, one reading
# and counting while the other writes, it is the larger of the write
# alone and the read alone plus the engine. Both are shown as fractions
# of the floor's wall time, and quillmtx's wall time as a fraction of the
# limit of its own number of processors (the two-processor one for two
# or more).
#
# The programs take turns in every round, each run after a sync so that
# none pays for the writeback of another's output, on a page cache warmed
# by one untimed run of each; the order turns by one each round so that
# no program always runs first, and within a round each set of processors
# in CPUS takes its turn, so that the load of a shared machine falls on
# all of them alike. The ratios are taken in each round and their medians
# shown, with their range: on a shared machine the absolute times drift
# with its load, the ratios much less. Beside each median wall time stand
# the median user and system CPU seconds; the peak resident memory is the
# largest of the rounds.
#
# Each run is checked before its time counts: quillmtx's combined listing
# must hold the same bytes, after the banner with its clock, as the first
# run's on that corpus, and be M bytes; the floor's output and the write
# alone's must be M bytes, `cat`'s N; no new file may be left beside an
# output; the engine must say its time. A failed check stops the
# benchmark.
#
#   bash bench/run.sh
#
# Settings, from the environment:
#   SIZE     megabytes of each shape, or a list of sizes ("40 400 2000")  100
#   ROUNDS   timed rounds                                                 5
#   SHAPES   of lf crlf mixed dense cont short small empty long sparse    all
#   MODES    new (output removed before each run), existing (left from the
#            run before)                                                  new
#   PLACES   disk, tmpfs                                           disk tmpfs
#   DISKDIR  corpus on the disk, kept for the next run   build/bench-data
#   TMPFSDIR corpus on tmpfs, removed after each shape  a new /dev/shm/quillmtx-bench.*
#   CPUS     the sets of processors every row is measured on, each as
#            taskset -c takes it, "any" for no pinning: "14 13,14" is one
#            processor and two; "2-14" fifteen's worth less two. Default:
#            the last processor this script may use, and the last two
#   BUSY     1: each run shares its processors with as many busy loops
#            (one each), started before it and stopped after, as on a
#            machine busy with other work: the busy rows                 0
#   BUILD    build directory                                          build
#   QUILLMTX program to time                              $BUILD/quillmtx
# A quick look: SIZE=20 ROUNDS=3 SHAPES="crlf dense" bash bench/run.sh
#
# The bench programs come from $BUILD/bench when CMake built them
# (-DQUILLMTX_BENCH=ON), else they are compiled into $BUILD/bench-tools;
# the engine, which links quillmtx's core, only from CMake's build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
quillmtx=${QUILLMTX:-$build/quillmtx}
sizes=${SIZE:-100}
rounds=${ROUNDS:-5}
shapes=${SHAPES:-lf crlf mixed dense cont short small empty long sparse}
if [ -n "${CPUS:-}" ]; then
	read -ra cpusets <<< "$CPUS"
else
	# The last one and the last two of the processors this script has.
	all=()
	IFS=, read -ra parts <<< "$(taskset -pc $$ | sed 's/.*: //')"
	for p in "${parts[@]}"; do
		if [[ $p == *-* ]]; then all+=($(seq "${p%-*}" "${p#*-}")); else all+=("$p"); fi
	done
	n=${#all[@]}
	if [ "$n" -ge 2 ]; then cpusets=("${all[n - 1]}" "${all[n - 2]},${all[n - 1]}"); else cpusets=(any); fi
fi
modes=${MODES:-new}
busy=${BUSY:-0}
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
		[ "$tools/$t" -nt "bench/$t.cc" ] || g++ -O2 -std=c++17 -pthread -o "$tools/$t" "bench/$t.cc"
	done
fi
engine=$build/bench/engine
[ -x "$engine" ] && [ "$engine" -nt bench/engine.cc ] ||
    { echo "build the engine first: cmake -S . -B build -DQUILLMTX_BENCH=ON && cmake --build build" >&2; exit 1; }

declare -A title=([lf]="LF listings" [crlf]="CR LF listings" [mixed]="byte 2, lone CR, NUL, 0xFF here and there" [dense]="byte 2, lone CR, NUL, 0xFF every few lines"
    [cont]="byte-2 continuation lines" [short]="short lines" [small]="listings of 2 KB" [empty]="empty lines" [long]="one line"
    [sparse]="entries among empty lines and dashes")

# median and range of numbers, as "median (low-high)"
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f (%.2f-%.2f)", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# calc EXPRESSION: its value, by awk (max(a, b) is there too).
calc() { awk "function max(a, b) { return a > b ? a : b } BEGIN { printf \"%.6f\", $1 }"; }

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
fail() { echo "bench: $shape $mb MB, $place, $phase, processors $cpuset: $*" >&2; exit 1; }

# check PROGRAM: what the run just timed left in $dir is what it must be.
check() {
	local got left
	case $1 in
	read) return 0 ;;
	engine) [[ $t =~ ^[0-9.]+$ ]] || fail "the engine said no time"; return 0 ;;
	esac
	got=$(size "$dir/$out")
	case $1 in
	quillmtx)
		[ "$got" = "$m" ] || fail "quillmtx wrote $got bytes, the first run $m"
		cmp -s -i "$banner" "$ref" "$dir/$out" ||
		    fail "quillmtx's combined listing differs after the banner from the first run's ($ref)"
		;;
	floor) [ "$got" = "$m" ] || fail "the floor wrote $got bytes, the combined listing holds $m" ;;
	write) [ "$got" = "$m" ] || fail "the write alone wrote $got bytes, the combined listing holds $m" ;;
	cat) [ "$got" = "$bytes" ] || fail "cat wrote $got bytes, the listings hold $bytes" ;;
	esac
	left=$(cd "$dir" && find . -maxdepth 1 -name "$out?*" -print -quit)
	[ -z "$left" ] || fail "$1 left $left beside its output"
}

# timed PROGRAM: one run in $dir after a sync, on $cpuset, then its
# check; sets t, rss, user, sys. The engine's t is its own processor
# time (user + system), which it measures itself.
timed() {
	local pin=()
	[ "$cpuset" = any ] || pin=(taskset -c "$cpuset")
	case $1 in
	engine)
		t= rss=0 user=0 sys=0
		read -r t _ < <("${pin[@]}" "$engine" "$dir" 2) || true
		[ -n "$t" ] || { echo "the engine failed in $dir" >&2; exit 1; }
		return 0
		;;
	quillmtx) out=ALL.TXT; set -- /dev/null "$quillmtx" ;;
	floor) out=floor.out; set -- /dev/null "$tools/floor" floor.out "$m" ;;
	read) out=; set -- /dev/null "$tools/floor" -r ;;
	write) out=write.out; set -- /dev/null "$tools/floor" -w write.out "$m" ;;
	cat) out=cat.out; set -- "$dir/cat.out" cat "${lists[@]}" ;;
	esac
	[ "$mode" = existing ] || [ -z "$out" ] || rm -f "$dir/$out"
	sync
	t=
	local to=$1
	shift
	local loops=()
	if [ "$busy" = 1 ]; then
		for ((j = 0; j < ${ncpu[$cpuset]}; j++)); do
			"${pin[@]}" bash -c 'while :; do :; done' &
			loops+=($!)
		done
	fi
	read -r t rss user sys < <("$tools/timeit" 1 "$dir" "$to" "${pin[@]}" "$@") || true
	[ ${#loops[@]} -eq 0 ] || { kill "${loops[@]}"; wait "${loops[@]}" 2> /dev/null || true; }
	[ -n "$t" ] || { echo "run failed in $dir: $*" >&2; exit 1; }
}

# cell PROG: "wall (user + sys)", medians, of the current row.
cell() {
	printf '%s (%.3f + %.3f)' "$(median ${W[$1]})" "$(median ${U[$1]})" "$(median ${S[$1]})"
}

progs=(quillmtx floor cat read write engine)
declare -A this
echo "| shape | MB | M/N | place | output | processors | quillmtx s (user + sys) | floor s (user + sys) | cat s (user + sys) | read alone s | write alone s | engine s | quillmtx / floor | quillmtx CPU / floor CPU | quillmtx / cat | limit 1 / floor | limit 2 / floor | quillmtx / its limit | peak KiB quillmtx / floor |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
mkdir -p "$diskdir"
echo "start: $(date -u +%FT%TZ), load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores," \
    "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), Linux $(uname -r)," \
    "disk: $(findmnt -no FSTYPE,OPTIONS -T "$diskdir"), $rounds rounds, on processors ${cpusets[*]}${busyrow:+, each shared with a busy loop}" >&2
started=$SECONDS
busyrow=
[ "$busy" != 1 ] || busyrow=", busy"
declare -A ncpu
for cpuset in "${cpusets[@]}"; do
	if [ "$cpuset" = any ]; then ncpu[$cpuset]=$(nproc); else ncpu[$cpuset]=$(taskset -c "$cpuset" nproc); fi
done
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
				rm -f "$dir"/ALL.TXT* "$dir"/floor.out* "$dir"/write.out* "$dir"/cat.out*
			fi
			# Warms the page cache and leaves each program's output.
			mode=existing phase="warm-up run" cpuset=${cpusets[0]}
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
				echo "$shape $mb MB, $place, $phase ($((SECONDS - started)) s)" >&2
				# Keyed by program and set of processors (W, U, S:
				# wall, user, system seconds of each round; M, the
				# peak) and by ratio and set (R).
				declare -A W=() U=() S=() M=() R=()
				for ((r = 0; r < rounds; r++)); do
					for cpuset in "${cpusets[@]}"; do
						for ((i = 0; i < ${#progs[@]}; i++)); do
							prog=${progs[(r + i) % ${#progs[@]}]}
							timed $prog
							check $prog
							k="$prog $cpuset"
							W[$k]+=" $t" U[$k]+=" $user" S[$k]+=" $sys"
							this[$prog]="$t $user $sys"
							M[$k]=$((rss > ${M[$k]:-0} ? rss : ${M[$k]:-0}))
						done
						read -r q qu qs <<< "${this[quillmtx]}"
						read -r f fu fs <<< "${this[floor]}"
						read -r c _ <<< "${this[cat]}"
						read -r rd _ <<< "${this[read]}"
						read -r wr _ <<< "${this[write]}"
						read -r e _ <<< "${this[engine]}"
						lim1=$(calc "max($fu + $fs + $e, $wr)")
						lim2=$(calc "max($wr, $rd + $e)")
						lim=$lim2
						[ "${ncpu[$cpuset]}" -ge 2 ] || lim=$lim1
						R["qf $cpuset"]+=" $(calc "$q / $f")"
						R["cpu $cpuset"]+=" $(calc "($qu + $qs) / ($fu + $fs)")"
						R["qc $cpuset"]+=" $(calc "$q / $c")"
						R["l1 $cpuset"]+=" $(calc "$lim1 / $f")"
						R["l2 $cpuset"]+=" $(calc "$lim2 / $f")"
						R["ql $cpuset"]+=" $(calc "$q / $lim")"
					done
				done
				for cpuset in "${cpusets[@]}"; do
					k=" $cpuset"
					printf '| %s | %d | %.2f | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %d / %d |\n' \
					    "$name" "$((bytes / 1000000))" "$(calc "$m / $bytes")" "$place" "$mode" \
					    "${ncpu[$cpuset]} ($cpuset)${busyrow}" \
					    "$(cell "quillmtx$k")" "$(cell "floor$k")" "$(cell "cat$k")" \
					    "$(median ${W[read$k]})" "$(median ${W[write$k]})" "$(median ${W[engine$k]})" \
					    "$(stats ${R[qf$k]})" "$(stats ${R[cpu$k]})" "$(stats ${R[qc$k]})" \
					    "$(stats ${R[l1$k]})" "$(stats ${R[l2$k]})" "$(stats ${R[ql$k]})" \
					    "${M[quillmtx$k]}" "${M[floor$k]}"
				done
				unset W U S M R
			done
			rm -f "$dir/ALL.TXT" "$dir/floor.out" "$dir/write.out" "$dir/cat.out"
			[ "$place" != tmpfs ] || rm -rf "$dir"
		done
		rm -f "$ref"
	done
done
echo "end: $(date -u +%FT%TZ), load $(cut -d' ' -f1-3 /proc/loadavg), $((SECONDS - started)) s" >&2
