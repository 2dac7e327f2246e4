#!/usr/bin/env bash
# Renders every window and form (on Xvfb when it is installed, else offscreen) to ${BUILD_DIR:-build}/screenshots/<name>.png, so a person
# can look at them. Each window test executable holds tests named Screenshots.*; a test fails when its
# picture is blank, and this script fails when one fails or nothing was rendered. Needs a build; the
# pictures that show database contents need the private server (scripts/mariadb.sh start).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
case "$build" in /*) ;; *) build=$PWD/$build ;; esac
out=$build/screenshots
rm -rf "$out"
mkdir -p "$out"

# Under a real X server where one can be started, so the pictures show what an operator sees.
if command -v xvfb-run >/dev/null; then
    run=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" env QT_QPA_PLATFORM=xcb)
else
    run=(env QT_QPA_PLATFORM=offscreen)
fi

status=0
for exe in "$build"/ui/ui_tests "$build"/setup/setup_tests; do
    [ -x "$exe" ] || continue
    V58237_SCREENSHOT_DIR=$out "${run[@]}" "$exe" --gtest_filter='Screenshots*.*' --gtest_brief=1 \
        >"$out/$(basename "$exe").txt" 2>&1 || { status=1; cat "$out/$(basename "$exe").txt" >&2; }
done
count=$(find "$out" -name '*.png' | wc -l)
if [ "$count" -eq 0 ]; then
    echo "screenshots: nothing was rendered" >&2
    exit 1
fi
echo "screenshots: $count windows rendered to $out"
exit $status
