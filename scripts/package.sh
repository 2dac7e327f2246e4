#!/usr/bin/env bash
# Builds the Debian package into ${BUILD_DIR:-build}: installs what is missing, builds the program and
# the password tool, and runs cpack. Prints the package's path.
#   package.sh    then: apt install ./build/v58237_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$PWD/$BUILD_DIR ;; esac
bash "$root/scripts/deps.sh" build
bash "$root/scripts/build.sh" v58237 v58237-pwd
cd "$BUILD_DIR"
cpack -G DEB >"$BUILD_DIR/package.log" 2>&1 || { cat "$BUILD_DIR/package.log" >&2; exit 1; }
rm -rf "$BUILD_DIR/_CPack_Packages"
ls "$BUILD_DIR"/v58237_*.deb
