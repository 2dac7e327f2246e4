#!/usr/bin/env bash
# Builds and runs every test: installs what is missing, starts the private MariaDB server,
# runs ctest, and stops the server on every exit path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR=$PWD/$BUILD_DIR ;; esac

bash "$root/scripts/deps.sh" build test
bash "$root/scripts/build.sh"

# The sources must keep compiling with Debian's clang too: everything built once more in a second
# folder, unoptimised for speed; the tests run only once, from the first build. CLANG_BUILD=0 skips it.
if [ "${CLANG_BUILD:-1}" != 0 ]; then
    CC=clang CXX=clang++ BUILD_TYPE=Debug BUILD_DIR=${CLANG_BUILD_DIR:-$root/build-clang} bash "$root/scripts/build.sh"
fi

# ThreadSanitizer lane: the tests of the database layer, the commit tests and the window tests that wait,
# built once more with GCC's ThreadSanitizer (clang 14's fails on Qt's process start) into build-tsan/, only
# those test programs and what they link. TSAN_BUILD=0 skips it.
tsan_dir=${TSAN_BUILD_DIR:-$root/build-tsan}
if [ "${TSAN_BUILD:-1}" != 0 ]; then
    CXXFLAGS=-fsanitize=thread LDFLAGS=-fsanitize=thread BUILD_DIR=$tsan_dir bash "$root/scripts/build.sh" \
        platform_db_tests import_tests ui_tests ui_db_tests setup_db_tests
fi

trap 'bash "$root/scripts/mariadb.sh" stop' EXIT
bash "$root/scripts/mariadb.sh" start
dbenv=$(bash "$root/scripts/mariadb.sh" env)
eval "$dbenv"

# Every window rendered to build/screenshots/ for a person to look at; a blank or missing one fails.
shots=0
bash "$root/scripts/screenshots.sh" || shots=$?

# Real-display lane: the window tests that wait on something run once more on an X server, where a
# window that is never painted shows as such (offscreen rendering paints it anyway).
display=0
bash "$root/scripts/real-display.sh" "$BUILD_DIR"/ui/ui_tests "$BUILD_DIR"/ui/ui_db_tests "$BUILD_DIR"/setup/setup_db_tests \
    --gtest_filter='*WhileWaiting*:*OnARealDisplay*' --gtest_brief=1 || display=$?

# A race report fails the lane (exit code 66). The commit tests fork a child that runs an import with
# threads of its own, which ThreadSanitizer allows once told to.
tsan=0
if [ "${TSAN_BUILD:-1}" != 0 ]; then
    export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp die_after_fork=0 exitcode=66"
    while read -r exe filter; do
        echo "thread sanitizer: $(basename "$exe") $filter"
        "$tsan_dir/$exe" --gtest_filter="$filter" --gtest_brief=1 </dev/null || tsan=1
    done <<'LANE'
platform/db/platform_db_tests *
import/import_tests CsvTargetCommitTest.*:CsvTargetOwnFilesTest.*:CsvListCommitTest.*
ui/ui_tests *WhileWaiting*:ServiceWindows.*
ui/ui_db_tests *WhileWaiting*
setup/setup_db_tests *WhileWaiting*
LANE
    unset TSAN_OPTIONS
fi

# ctest last, so that its summary closes the output.
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-}

[ "$shots" -ne 0 ] && exit "$shots"
[ "$tsan" -ne 0 ] && exit "$tsan"
exit $display
