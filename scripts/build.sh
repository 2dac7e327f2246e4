#!/usr/bin/env bash
# Configures and builds into ${BUILD_DIR:-build}: everything, or only the targets named.
#   build.sh [TARGET ...]     e.g. build.sh v58237 v58237-pwd (the program and the password tool)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --build "$build" -j"$(nproc)" ${targets[@]+"${targets[@]}"}
