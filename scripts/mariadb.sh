#!/usr/bin/env bash
# A private MariaDB server for tests and the demo (never the system service).
#   mariadb.sh start   create the data directory once, start the server, wait until it answers
#   mariadb.sh stop    stop it
#   mariadb.sh env     print the variables that tests and the demo need (eval them)
# Everything lives under ${BUILD_DIR:-build}/mariadb: data, socket, port, ODBC ini files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
case "$build" in /*) ;; *) build=$PWD/$build ;; esac
base=$build/mariadb
data=$base/data
sock=$base/mysqld.sock
pidfile=$base/mysqld.pid
portfile=$base/port
odbcdir=$base/odbc
user=nvx
# Throw-away credentials of a loopback-only test server.
password=nvx-test-only
dsn=nvxtest
sqlmode="ANSI_QUOTES,STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION"

running() {
    [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null &&
        mariadb-admin --no-defaults --socket="$sock" -uroot ping >/dev/null 2>&1
}

# The first port from $1 (default 33306) up to 33399 that nothing answers on.
free_port() {
    local p
    for p in $(seq "${1:-33306}" 33399); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
            echo "$p"
            return
        fi
    done
    echo "no free TCP port in ${1:-33306}-33399" >&2
    exit 1
}

odbc_driver_path() {
    local so
    so=$(dpkg -L odbc-mariadb 2>/dev/null | grep -m1 'libmaodbc\.so$' || true)
    [ -n "$so" ] || so=$(find /usr/lib -name libmaodbc.so 2>/dev/null | head -1)
    [ -n "$so" ] || { echo "MariaDB ODBC driver not found (package odbc-mariadb)" >&2; exit 1; }
    echo "$so"
}

write_odbc_ini() {
    mkdir -p "$odbcdir"
    cat >"$odbcdir/odbcinst.ini" <<INI
[MariaDB]
Description=MariaDB Connector/ODBC
Driver=$(odbc_driver_path)
Threading=0
INI
    cat >"$odbcdir/odbc.ini" <<INI
[$dsn]
Driver=MariaDB
SERVER=127.0.0.1
PORT=$(cat "$portfile")
USER=$user
PASSWORD=$password
INI
}

start() {
    mkdir -p "$base"
    if running; then
        write_odbc_ini
        return
    fi
    if [ ! -d "$data/mysql" ]; then
        rm -rf "$data"
        mkdir -p "$data"
        mariadb-install-db --no-defaults --datadir="$data" --user=root --skip-test-db \
            --auth-root-authentication-method=socket --lower-case-table-names=1 >"$base/install.log" 2>&1 ||
            { cat "$base/install.log" >&2; exit 1; }
    fi
    # A server starting at the same moment may take the port between the probe and the bind:
    # then the next free port is tried.
    local port=33306 attempt pid logged
    for attempt in 1 2 3 4 5; do
        free_port "$port" >"$portfile"
        port=$(cat "$portfile")
        logged=$(stat -c %s "$base/error.log" 2>/dev/null || echo 0)
        mkdir -p "$base/tmp"
        setsid mariadbd --no-defaults --datadir="$data" --tmpdir="$base/tmp" --user=root --socket="$sock" --pid-file="$pidfile" \
            --port="$port" --bind-address=127.0.0.1 --skip-name-resolve \
            --lower-case-table-names=1 --sql-mode="$sqlmode" --character-set-server=utf8mb4 \
            --collation-server=utf8mb4_general_ci --max-connections=500 --innodb-buffer-pool-size=256M \
            --innodb-flush-log-at-trx-commit=2 --log-error="$base/error.log" </dev/null >/dev/null 2>&1 &
        pid=$!
        for _ in $(seq 1 120); do
            if running || ! kill -0 "$pid" 2>/dev/null; then break; fi
            sleep 0.5
        done
        running && break
        if tail -c +$((logged + 1)) "$base/error.log" 2>/dev/null | grep -q -e 'Address already in use' -e 'Bind on TCP/IP port'; then
            echo "port $port was taken while the server started; trying the next free port" >&2
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            port=$((port + 1))
            continue
        fi
        break
    done
    for _ in $(seq 1 120); do
        if running; then break; fi
        sleep 0.5
    done
    running || { echo "MariaDB did not start; see $base/error.log" >&2; tail -20 "$base/error.log" >&2; exit 1; }
    mariadb --no-defaults --socket="$sock" -uroot <<SQL
CREATE USER IF NOT EXISTS '$user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER IF NOT EXISTS '$user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$user'@'localhost' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
    write_odbc_ini
}

stop() {
    if [ -f "$pidfile" ]; then
        local pid
        pid=$(cat "$pidfile")
        mariadb-admin --no-defaults --socket="$sock" -uroot shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 60); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.5
        done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$pidfile"
    fi
}

env_vars() {
    # A stale port could name another worktree's server.
    running || { echo "the private MariaDB server under $base is not running" >&2; exit 1; }
    cat <<ENV
export ODBCSYSINI='$odbcdir'
export ODBCINI='$odbcdir/odbc.ini'
export V58237_TEST_DSN='$dsn'
export V58237_TEST_ODBC_DRIVER='MariaDB'
export V58237_TEST_DB_HOST='127.0.0.1'
export V58237_TEST_DB_PORT='$(cat "$portfile")'
export V58237_TEST_DB_SOCKET='$sock'
export V58237_TEST_DB_USER='$user'
export V58237_TEST_DB_PASSWORD='$password'
ENV
}

case "${1:-}" in
start) start ;;
stop) stop ;;
env) env_vars ;;
*) echo "usage: $0 start|stop|env" >&2; exit 2 ;;
esac
