#!/usr/bin/env bash
# Creates the reference target database on a MariaDB server: the root database NVXROOT, the login
# NVXDBA and one database per facility, all from the SQL in db/target. Runs any number of times;
# facilities given later are added to the existing root.
#
#   target-db.sh [options] [FACILITY[=Display name] ...]
#     --socket PATH     server socket (default: V58237_TEST_DB_SOCKET, else the private server of
#                       scripts/mariadb.sh); the script connects as root through it
#     --password-env V  the login NVXDBA gets the password in environment variable V
#                       (default V58237_TARGET_PASSWORD; unset or empty: this script's fallback "nvxdb");
#                       the last line printed says which one it got
#     --pwd-file PATH   also write the password file the program reads (needs the v58237-pwd tool)
#     --pwd-tool PATH   the v58237-pwd tool (default: the first of $BUILD_DIR/target/tools/v58237-pwd,
#                       v58237-pwd on PATH and the installed /opt/v58237/v58237-pwd)
#     --demo            add the demo facilities PLANT1 and PLANT2 and load db/target/demo.sql
#     --collector ID    add (or re-enable) collector ID, linked to this program's version, and its
#                       tag-list table G2_V58237_<ID>_TAGS, without demo data: set
#                       KESTDRAV\G2_SERVER_INTERFACE_ID to ID and link variables to it
#     --print-sql       print the SQL of the facilities instead of running anything
#
# The server must run with lower_case_table_names=1 and ANSI_QUOTES in its SQL mode: on Debian's own
# server, put packaging/examples/mariadb-v58237.cnf into /etc/mysql/mariadb.conf.d/ and restart it.
# Every prerequisite is checked before any SQL runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sqldir=$root/db/target
# This script's own choice when no password is given. The program has no built-in password: it reads
# it from the password file only (none found: empty), so write one with --pwd-file.
fallback_password=nvxdb
suffixes="H 4 3 F 5 1"

die() {
    echo "target-db.sh: $*" >&2
    exit 1
}

socket=${V58237_TEST_DB_SOCKET:-}
password_env=V58237_TARGET_PASSWORD
pwd_file=
pwd_tool=
demo=0
print_sql=0
collector=
facilities=()
while [ $# -gt 0 ]; do
    case "$1" in
    --socket) socket=${2:?--socket needs a path}; shift 2 ;;
    --password-env) password_env=${2:?--password-env needs a variable name}; shift 2 ;;
    --pwd-file) pwd_file=${2:?--pwd-file needs a path}; shift 2 ;;
    --pwd-tool) pwd_tool=${2:?--pwd-tool needs a path}; shift 2 ;;
    --demo) demo=1; shift ;;
    --collector) collector=${2:?--collector needs a collector id}; shift 2 ;;
    --print-sql) print_sql=1; shift ;;
    -h | --help) sed -n '2,/^set /{/^#/p}' "$0"; exit 0 ;;
    -*) die "unknown option $1" ;;
    *) facilities+=("$1"); shift ;;
    esac
done
if [ "$demo" = 1 ]; then
    facilities+=("PLANT1=North plant" "PLANT2=South plant")
fi

# A text as an SQL string literal (quotes and backslashes doubled).
sql_quote() {
    local s=${1//\\/\\\\}
    s=${s//\'/\'\'}
    printf "'%s'" "$s"
}

# The facility's SQL: its database, tables and all procedures, and its row in NVXROOT.Facility.
facility_sql() {
    local id=$1 name=$2 s update=filename
    echo "CREATE DATABASE IF NOT EXISTS \`$id\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;"
    echo "USE \`$id\`;"
    cat "$sqldir/facility.sql"
    for s in $suffixes; do
        sed "s/@S@/$s/g" "$sqldir/intraday.sql.in"
    done
    # A display name given on the command line replaces the stored one; without one the row is kept.
    [ -n "$name" ] && update=name
    echo "INSERT INTO NVXROOT.Facility (filename, name) VALUES ($(sql_quote "$id"), $(sql_quote "${name:-$id}"))"
    echo "    ON DUPLICATE KEY UPDATE $update = VALUES($update);"
    echo "GRANT ALL PRIVILEGES ON \`$id\`.* TO 'NVXDBA'@'%', 'NVXDBA'@'localhost';"
}

ids=()
names=()
for f in ${facilities[@]+"${facilities[@]}"}; do
    id=${f%%=*}
    name=
    [ "$id" != "$f" ] && name=${f#*=}
    # The id is a database name and goes into SQL text unquoted by the program: keep it plain. A word
    # that names an option is a slip (a missing "--"), not a facility.
    [[ "$id" =~ ^[A-Za-z][A-Za-z0-9_]{0,63}$ ]] ||
        die "facility id '$id' must start with a letter and hold at most 64 letters, digits or '_'"
    case "${id,,}" in
    socket | password-env | pwd-file | pwd-tool | demo | collector | print-sql | help)
        die "'$id' is an option name, not a facility id (did you mean --${id,,}?)" ;;
    esac
    ids+=("${id^^}")
    names+=("$name")
done

if [ -n "$collector" ]; then
    [[ "$collector" =~ ^[1-9][0-9]{0,8}$ ]] || die "collector id '$collector' must be a whole number from 1 to 999999999"
fi
# The version the program reports, so that the collector links to this build.
version=$(sed -n 's/^project(v58237 VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

# The collector row: enabled, linked to this program (lu_id 58237) at its version.
collector_sql() {
    echo "INSERT INTO NVXROOT.g2_server (interface_id, name, description, enabled, lu_id, lu_version, audituser,"
    echo "                               audittimestamp)"
    echo "VALUES ($collector, 'Collector $collector', 'Created by target-db.sh', -1, 58237, $(sql_quote "$version"), 'SETUP', NOW())"
    echo "    ON DUPLICATE KEY UPDATE enabled = -1, lu_id = 58237, lu_version = VALUES(lu_version);"
    sed "s/@ID@/$collector/g" "$sqldir/tag-list.sql.in"
}

if [ "$print_sql" = 1 ]; then
    for i in ${ids[@]+"${!ids[@]}"}; do
        facility_sql "${ids[$i]}" "${names[$i]}"
    done
    exit 0
fi

# Everything is checked before the first statement: a refusal leaves the server as it was.
command -v mariadb >/dev/null || die "the MariaDB client 'mariadb' is not installed (apt install mariadb-client)"
if [ -n "$pwd_file" ]; then
    if [ -z "$pwd_tool" ]; then
        for t in "${BUILD_DIR:-$root/build}/target/tools/v58237-pwd" "$(command -v v58237-pwd || true)" \
            /opt/v58237/v58237-pwd; do
            if [ -n "$t" ] && [ -x "$t" ]; then
                pwd_tool=$t
                break
            fi
        done
    fi
    [ -n "$pwd_tool" ] && [ -x "$pwd_tool" ] ||
        die "password tool v58237-pwd not found${pwd_tool:+ at $pwd_tool} (install the package, build the target v58237-pwd, or pass --pwd-tool)"
    pwd_dir=$(dirname "$pwd_file")
    [ -d "$pwd_dir" ] && [ -w "$pwd_dir" ] ||
        die "cannot write the password file $pwd_file: its folder $pwd_dir is missing or not writable"
fi

if [ -z "$socket" ]; then
    env_text=$(bash "$root/scripts/mariadb.sh" env) || die "no --socket given and the private server is not started (scripts/mariadb.sh start)"
    eval "$env_text"
    socket=$V58237_TEST_DB_SOCKET
fi
[ -S "$socket" ] || die "no server socket at $socket"
# Runs on one server at a time: tests and demos that build the same databases at once would race.
if { exec 9>>"$(dirname "$socket")/target-db.lock"; } 2>/dev/null; then
    flock 9
fi
client=(mariadb --no-defaults --socket="$socket" -uroot --batch --skip-column-names)

settings=$("${client[@]}" -e "SELECT @@lower_case_table_names, FIND_IN_SET('ANSI_QUOTES', @@GLOBAL.sql_mode) > 0") ||
    die "cannot connect to the server as root through $socket"
read -r lctn ansi <<<"$settings"
problems=()
if [ "$lctn" != 1 ]; then
    problems+=("the server runs with lower_case_table_names=$lctn; the target schema needs lower_case_table_names=1")
fi
if [ "$ansi" != 1 ]; then
    problems+=("the server's sql_mode lacks ANSI_QUOTES, which the target's SQL needs")
fi
if [ ${#problems[@]} -gt 0 ]; then
    for p in "${problems[@]}"; do
        echo "target-db.sh: $p" >&2
    done
    cat >&2 <<EOF
target-db.sh: nothing was changed. Give the server these settings, restart it and run this script again.
  On Debian's MariaDB: install -m 644 $root/packaging/examples/mariadb-v58237.cnf /etc/mysql/mariadb.conf.d/60-v58237.cnf
  (the package ships it as /usr/share/doc/v58237/examples/mariadb-v58237.cnf), then systemctl restart mariadb
  (without systemd: service mariadb restart).
  A server started by hand: mariadbd --lower-case-table-names=1 --sql-mode=ANSI_QUOTES,STRICT_TRANS_TABLES,...
EOF
    exit 1
fi

password=${!password_env:-}
if [ -n "$password" ]; then
    password_origin="the password in \$$password_env"
else
    password=$fallback_password
    password_origin="this script's fallback password '$fallback_password' (\$$password_env is not set: set it to choose one)"
fi

{
    cat "$sqldir/root.sql"
    echo "CREATE USER IF NOT EXISTS 'NVXDBA'@'%' IDENTIFIED BY $(sql_quote "$password");"
    echo "CREATE USER IF NOT EXISTS 'NVXDBA'@'localhost' IDENTIFIED BY $(sql_quote "$password");"
    echo "ALTER USER 'NVXDBA'@'%' IDENTIFIED BY $(sql_quote "$password");"
    echo "ALTER USER 'NVXDBA'@'localhost' IDENTIFIED BY $(sql_quote "$password");"
    echo "GRANT ALL PRIVILEGES ON NVXROOT.* TO 'NVXDBA'@'%', 'NVXDBA'@'localhost';"
    for i in ${ids[@]+"${!ids[@]}"}; do
        facility_sql "${ids[$i]}" "${names[$i]}"
    done
    if [ "$demo" = 1 ]; then
        cat "$sqldir/demo.sql"
        sed "s/@ID@/1/g" "$sqldir/tag-list.sql.in"
    fi
    if [ -n "$collector" ]; then
        collector_sql
    fi
} | "${client[@]}" || die "the SQL failed (see the server's message above)"

if [ -n "$pwd_file" ]; then
    printf '%s\n' "$password" | "$pwd_tool" write "$pwd_file" || die "could not write the password file $pwd_file"
fi

echo "NVXROOT ready${ids[0]+; facilities: ${ids[*]}}${collector:+; collector: $collector}${pwd_file:+; password file: $pwd_file}"
echo "The login NVXDBA has $password_origin."
