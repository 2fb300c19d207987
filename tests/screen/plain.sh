#!/usr/bin/env bash
# Runs quillmtx on a terminal that takes no control sequences (TERM=dumb)
# and has no UTF-8 locale, and checks what reached it: not one escape
# byte, and the frame's glyphs as their code page 437 bytes.
# usage: plain.sh QUILLMTX FIXTURE_DIR
# The program can write in its temporary directory alone, through the
# build's tests/confined, which QUILLMTX_CONFINED names.
set -euo pipefail
bin=$1 fixture=$2
command -v script >/dev/null || { echo "script(1) is needed for this test" >&2; exit 77; }
confined=${QUILLMTX_CONFINED:?names tests/confined of the build, which runs the program}

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-plain.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$fixture"/* "$work"/
(cd "$work" && TERM=dumb LANG=C LC_ALL=C script -qec "'$confined' '$work' '$bin'" "$work/typescript" </dev/null >/dev/null)

# What the program wrote, after the header line that script adds.
sed 1d "$work/typescript" > "$work/seen"
if grep -q $'\033' "$work/seen"; then
	echo "control sequences reached a dumb terminal" >&2
	exit 1
fi
full=$(LC_ALL=C grep -o $'\xdb' "$work/seen" | wc -l)
if [ "$full" -ne 40 ]; then
	echo "expected the frame's 40 full blocks as bytes 0xDB, saw $full" >&2
	exit 1
fi
LC_ALL=C grep -q 'Proccessing:  good' "$work/seen" || { echo "no progress line" >&2; exit 1; }
echo "plain terminal got no control and raw glyphs"
