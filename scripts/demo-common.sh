# shellcheck shell=bash
# What scripts/demo.sh and scripts/demo-csv.sh share. Sourced after they set $root; not run itself.
export BUILD_DIR=${BUILD_DIR:-$root/build}
program=$BUILD_DIR/bin/v58237
demo_name=$(basename "$0")
server_was_running=0
service_pid=

say() { printf '\n=== %s\n' "$*"; }

# Installs what is missing and builds the program and the password tool, showing the build's
# progress in steps of ten per cent; a failed build shows the end of its log.
demo_build() {
    say "Installing missing packages (scripts/deps.sh)"
    bash "$root/scripts/deps.sh" build test
    mkdir -p "$BUILD_DIR"
    local log=$BUILD_DIR/demo-build.log started=$SECONDS
    say "Building v58237 and v58237-pwd into $BUILD_DIR (a first build takes a few minutes; log: $log)"
    set +o pipefail
    bash "$root/scripts/build.sh" v58237 v58237-pwd 2>&1 | tee "$log" |
        awk 'match($0, /^\[ *[0-9]+%\]/) {
                 p = substr($0, RSTART + 1, RLENGTH - 3) + 0
                 if (p >= shown + 10 || (p == 100 && shown < 100)) { shown = p - p % 10; printf "    %d%%\n", p; fflush() }
             }'
    local status=${PIPESTATUS[0]}
    set -o pipefail
    if [ "$status" != 0 ]; then
        tail -40 "$log" >&2
        echo "$demo_name: the build failed (log: $log)" >&2
        exit 1
    fi
    echo "    built in $((SECONDS - started)) s: $program"
}

# Call before setting the EXIT trap: a server that ran before the demo is left running.
demo_note_server() {
    if bash "$root/scripts/mariadb.sh" env >/dev/null 2>&1; then
        server_was_running=1
    fi
}

# Starts the private MariaDB server and takes its environment (V58237_TEST_*, ODBCINI, ...).
demo_start_server() {
    bash "$root/scripts/mariadb.sh" start
    eval "$(bash "$root/scripts/mariadb.sh" env)"
}

# For the EXIT trap: stops the service if it still runs, and the server unless it ran before.
demo_stop() {
    if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
        kill -TERM "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    service_pid=
    if [ "$server_was_running" = 0 ]; then
        bash "$root/scripts/mariadb.sh" stop
    fi
}

# Runs `v58237 NTSERVICE` in application folder $1 until its first import has logged the sleep line
# (waiting at most $2 seconds), then stops it. Without the line it shows the log and exits.
demo_first_import() {
    local home=$1 seconds=$2
    V58237_HOME=$home "$program" NTSERVICE >"$home/service.out" 2>&1 &
    service_pid=$!
    local tries=$((seconds * 2))
    while [ "$tries" -gt 0 ]; do
        demo_slept "$home" && break
        kill -0 "$service_pid" 2>/dev/null || break
        sleep 0.5
        tries=$((tries - 1))
    done
    if ! demo_slept "$home"; then
        echo "$demo_name: the service did not finish its first import; its log:" >&2
        cat "$home"/log/*.log "$home/service.out" >&2 || true
        exit 1
    fi
    kill -TERM "$service_pid"
    wait "$service_pid" || true
    service_pid=
}

demo_slept() { grep -qs 'Going to Sleep mode. Will next wake up at : ' "$1"/log/*.log; }
