#!/usr/bin/env bash
# Runs quillmtx on a terminal that takes no control sequences (TERM=dumb),
# in a UTF-8 locale and in none, and checks what reached it: not one
# escape byte, no frame (its glyphs would print in one smear), and the
# intro's text and the progress line whole.
# usage: plain.sh QUILLMTX FIXTURE_DIR
# The program can write in its temporary directory alone, through the
# build's tests/confined, which QUILLMTX_CONFINED names.
set -euo pipefail
bin=$1 fixture=$2
command -v script >/dev/null || { echo "skipped: script(1) is missing"; exit 77; }
# It needs a pseudo-terminal, which a plain chroot (no /dev/pts) cannot
# make: script(1) tries one first.
script -qec true /dev/null </dev/null >/dev/null 2>&1 ||
	{ echo "skipped: no pseudo-terminal can be made here (is /dev/pts mounted?)"; exit 77; }
confined=${QUILLMTX_CONFINED:?names tests/confined of the build, which runs the program}

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-plain.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A run that cannot be kept to its directory (an ordinary user in a plain
# chroot has no namespace for it) is not made.
why=$("$confined" "$work" true 2>&1) ||
	{ echo "skipped: the run cannot be confined here: ${why#confined: }"; exit 77; }
cp "$fixture"/* "$work"/
for locale in C C.UTF-8; do
	(cd "$work" && TERM=dumb LANG=$locale LC_ALL=$locale script -qec "'$confined' '$work' '$bin'" "$work/typescript" </dev/null >/dev/null)
	# What the program wrote, after the header line that script adds.
	sed 1d "$work/typescript" > "$work/seen"
	if grep -q $'\033' "$work/seen"; then
		echo "control sequences reached a dumb terminal ($locale)" >&2
		exit 1
	fi
	if LC_ALL=C grep -q $'[\x80-\xff]' "$work/seen"; then
		echo "frame glyphs reached a dumb terminal ($locale)" >&2
		exit 1
	fi
	for text in "Quillomatix is at work putting all your file listings in one" \
		"be any spaces before the 2 slashes." "Proccessing:  good"; do
		LC_ALL=C grep -qF "$text" "$work/seen" || { echo "'$text' missing ($locale)" >&2; exit 1; }
	done
done
echo "plain terminal got the intro's text alone"
