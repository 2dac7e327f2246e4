#!/usr/bin/env bash
# real-display.sh <test executable>... [-- or --gtest_* arguments]: runs each window test executable
# on a private X server (Xvfb through xvfb-run), with Qt's X platform, and fails when one fails.
# Arguments that start with "--" are passed to every executable.
set -euo pipefail
exes=()
args=()
for a in "$@"; do
    case "$a" in --*) args+=("$a") ;; *) exes+=("$a") ;; esac
done
if ! command -v xvfb-run >/dev/null; then
    echo "real-display: xvfb-run is missing (package xvfb)" >&2
    exit 1
fi
status=0
for exe in "${exes[@]}"; do
    echo "real-display: $(basename "$exe") on Xvfb"
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" env QT_QPA_PLATFORM=xcb "$exe" "${args[@]}" || status=1
done
exit $status
