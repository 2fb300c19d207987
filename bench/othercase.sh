#!/bin/bash
# The cost of the case hint: a configuration naming MISSING listings that
# are not there, in a folder of FILES files, so that each one's hint looks
# for the name in other capitals. Prints the median wall time, the peak
# resident memory and the user and system time of RUNS runs (bench/timeit).
#   bash bench/othercase.sh [FILES [MISSING [RUNS]]]
# with QUILLMTX set to the program (build/quillmtx by default) and TIMEIT
# to the timer (build/bench/timeit). Everything is made in a temporary
# folder, removed at the end.
set -eu
files=${1:-20000} missing=${2:-2000} runs=${3:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
prog=${QUILLMTX:-$here/build/quillmtx}
timeit=${TIMEIT:-$here/build/bench/timeit}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/area"
(cd "$dir/area" && seq -f 'FILE%06g.BBS' 1 "$files" | xargs touch)
{
	printf 'ALL.TXT\nBoard\n'
	# Half of them there in other capitals, half nowhere: both read the
	# folder for an answer.
	seq -f 'area/file%06g.bbs' 1 2 "$missing"
	seq -f 'area/gone%06g.bbs' 2 2 "$missing"
} > "$dir/quillmtx.cfg"
printf '%s files, %s missing: ' "$files" "$missing"
"$timeit" "$runs" "$dir" "$dir/out" "$prog" 2>/dev/null
