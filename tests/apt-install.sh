#!/usr/bin/env bash
# Installs Debian's packages PACKAGE... quietly, as root: no questions, no
# "delaying package configuration" (a minimal Debian has no apt-utils),
# no progress bar, and what the packages' scripts say (certificates,
# users made) only if it fails. Used by examples/run.sh, tests/all.sh and
# tests/cross.sh.
# usage: apt-install.sh PACKAGE...
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes
log=$(mktemp "${TMPDIR:-/tmp}/quillmtx-apt.XXXXXX")
trap 'rm -f "$log"' EXIT
if ! { apt-get update -qq && apt-get install -y -qq -o Dpkg::Use-Pty=0 "$@"; } >"$log" 2>&1; then
	cat "$log" >&2
	echo "installing $* failed" >&2
	exit 1
fi
