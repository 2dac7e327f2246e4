#!/usr/bin/env bash
# Checks a configured systemd unit with systemd-analyze, its application folder moved to the folder of
# the program given, so that the program it starts really exists. Exit 77 (skipped) when the tool is
# not installed.
#   verify-unit.sh UNIT PROGRAM [FOLDER]    FOLDER: the application folder written in the unit
set -euo pipefail
unit=$1
program=$2
written=${3:-/opt/v58237}
# The monitor windows look for the unit named by OPTIONS\INSTANCE_SERVICE_NAME, whose default is the
# program's name; unit names are case-sensitive, so the unit must be named exactly after the program.
[ "$(basename "$unit")" = "$(basename "$program").service" ] || {
    echo "unit $(basename "$unit") is not named after the program $(basename "$program")"
    exit 1
}
# Every path of the unit lies in the application folder.
if grep -q '@' "$unit"; then
    echo "unit $unit still holds a template placeholder"
    exit 1
fi
grep -q "^ExecStart=$written/v58237 NTSERVICE\$" "$unit" || {
    echo "ExecStart of $unit does not start $written/v58237 NTSERVICE"
    exit 1
}
grep -q "^WorkingDirectory=$written\$" "$unit"
grep -q '^Restart=on-failure$' "$unit"
command -v systemd-analyze >/dev/null || { echo "systemd-analyze not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$(dirname "$program")
sed -e "s|$written|$folder|g" "$unit" >"$work/v58237.service"
systemd-analyze verify "$work/v58237.service"
