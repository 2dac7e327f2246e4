#!/usr/bin/env bash
# Checks the systemd unit with systemd-analyze, pointed at the built program. Exit 77 (skipped)
# when the tool is not installed.
set -euo pipefail
unit=$1
program=$2
# The monitor windows look for the unit named by OPTIONS\INSTANCE_SERVICE_NAME, whose default is the
# program's name; unit names are case-sensitive, so the unit must be named exactly after the program.
[ "$(basename "$unit")" = "$(basename "$program").service" ] || {
    echo "unit $(basename "$unit") is not named after the program $(basename "$program")"
    exit 1
}
command -v systemd-analyze >/dev/null || { echo "systemd-analyze not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$(dirname "$program")
sed -e "s|/opt/v58237/v58237|$program|g" -e "s|/opt/v58237|$folder|g" "$unit" >"$work/v58237.service"
grep -q '^ExecStart=.* NTSERVICE$' "$work/v58237.service"
grep -q '^Restart=on-failure$' "$work/v58237.service"
grep -q '^WorkingDirectory=' "$work/v58237.service"
systemd-analyze verify "$work/v58237.service"
