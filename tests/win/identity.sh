#!/usr/bin/env bash
# Builds tests/win/identity.cc with the Windows platform's own file.cc and
# runs it under wine in a fresh directory.
# usage: identity.sh
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmtx-identity.XXXXXX")
trap 'rm -rf "$work"' EXIT
x86_64-w64-mingw32-g++ -std=c++17 -O2 -Wall -Wextra -Werror -static -I"$src/src" \
    "$src/tests/win/identity.cc" "$src/src/platform/win/file.cc" "$src/src/platform/win/winerr.cc" "$src/src/platform/win/names.cc" "$src/src/platform/shared.cc" \
    -o "$work/identity.exe"
cd "$work"
printf 'one\r\n' > OUT.TXT
printf 'two\r\n' > OUT2.TXT
# The platform's code writes in the directory alone (tests/confined, which
# QUILLMTX_CONFINED names), served by a wine server of its own.
wineserver -w
"${QUILLMTX_CONFINED:?names tests/confined of the build}" --wine "$work" wine ./identity.exe
wineserver -w
