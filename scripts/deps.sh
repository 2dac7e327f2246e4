#!/usr/bin/env bash
# Installs the Debian packages of the lists named that are missing:
#   deps.sh build         scripts/packages-build.txt (what building the program and the package needs)
#   deps.sh build test    and scripts/packages-test.txt (the tests and the demos)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- build test
wanted=()
for list in "$@"; do
    [ -f "$here/packages-$list.txt" ] || { echo "deps.sh: no package list $here/packages-$list.txt" >&2; exit 2; }
    mapfile -t -O "${#wanted[@]}" wanted < <(grep -v -E '^\s*(#|$)' "$here/packages-$list.txt")
done
missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # Recommended packages too: that is the set the build and the tests are known to run on.
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi
