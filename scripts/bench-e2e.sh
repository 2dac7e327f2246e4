#!/usr/bin/env bash
# End-to-end benchmark: the real `v58237 NTSERVICE` against a raw ODBC loop written apart from the
# program (build/bench/independent_raw_loop, plain C sharing no code with it) that sends the same
# statements, on the same generated data: N hourly AVERAGE variables over the last D days of one-minute
# samples, read from a MySQL-dialect source on the private MariaDB server and written into a reference
# target facility. After one warm-up run of each, R rounds alternate which goes first. Prints per round
# and as medians: values per second of each (the program's from its "Import started." line to its sleep
# line, the raw loop's from its first connection to its last disconnect), their ratio, client CPU per
# value, peak memory and the program's start-up time (launch to "Import started."), and the ratios of
# values per second and of client CPU per value with their medians' 95% intervals. A benchmark, not a
# test: nothing is asserted.
#
#   bench-e2e.sh [N=20] [D=7] [R=6]
#   BENCH_PROGRAM=/path/to/v58237 bench-e2e.sh ...   measures another build of the program
#   BENCH_CPUS=3 bench-e2e.sh ...   runs the program, the raw loop and the server's threads on those CPUs
#                                   (taskset): takes the scheduler's placement and the cost of waking
#                                   another CPU out of the comparison, so client CPU shows in full
#   BENCH_CALLGRIND=1 bench-e2e.sh [N] [D]   instead of the rounds, runs each side once under
#                                   valgrind's callgrind and prints the instructions per value of the
#                                   import loop alone: from entering the second variable's slots to
#                                   leaving the last's (every thread of the process counted), so that
#                                   start-up, connections and the catalogue are left out on both sides
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
variables=${1:-20}
days=${2:-7}
rounds=${3:-6}
program=${BENCH_PROGRAM:-$BUILD_DIR/bin/v58237}
raw=$BUILD_DIR/bench/independent_raw_loop
watch=$BUILD_DIR/bench/service_watch
facility=BENCHE2E
source_db=V58237BENCH
collector=58
app=$BUILD_DIR/bench-e2e-app

for f in "$program" "$raw" "$watch"; do
    [ -x "$f" ] || { echo "bench-e2e.sh: $f is missing: run scripts/build.sh first" >&2; exit 1; }
done

server_was_running=0
bash "$root/scripts/mariadb.sh" env >/dev/null 2>&1 && server_was_running=1
service_pid=
sql() { mariadb --no-defaults --socket="$V58237_TEST_DB_SOCKET" -uroot --batch --skip-column-names "$@"; }
# Stops the program if it still runs, removes the generated data (tests scan every facility) and
# stops the server unless it ran before.
finish() {
    if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
        kill -TERM "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    sql -e "DROP DATABASE IF EXISTS $facility; DROP DATABASE IF EXISTS $source_db;
            DELETE FROM NVXROOT.Facility WHERE filename = '$facility';
            DELETE FROM NVXROOT.g2_server_run WHERE interface_id = $collector;
            DELETE FROM NVXROOT.g2_server WHERE interface_id = $collector;" 2>/dev/null || true
    [ -z "${server_cpus:-}" ] || taskset -a -p -c "$server_cpus" "$server_pid" >/dev/null 2>&1 || true
    [ "$server_was_running" = 1 ] || bash "$root/scripts/mariadb.sh" stop
}
trap finish EXIT
bash "$root/scripts/mariadb.sh" start >/dev/null
eval "$(bash "$root/scripts/mariadb.sh" env)"
pin=
wrap=() # a profiler to run each side under
server_pid=
server_cpus=
if [ -n "${BENCH_CPUS:-}" ]; then
    pin="taskset -c $BENCH_CPUS"
    server_pid=$(cat "$BUILD_DIR/mariadb/mysqld.pid")
    server_cpus=$(taskset -p -c "$server_pid" | sed 's/.*: //')
    taskset -a -p -c "$BENCH_CPUS" "$server_pid" >/dev/null
fi

# The data: a facility of N variables for the collector, and D + 1 days of samples from D days ago 00:00
# (the slots up to now all find values).
rm -rf "$app"
mkdir -p "$app"
bash "$root/scripts/target-db.sh" --collector "$collector" --pwd-file "$app/nvxdba.pwd" "$facility" >/dev/null
start="$(date -d "$days days ago" +%Y-%m-%d) 00:00:00"
minutes=$(((days + 1) * 1440))
sql -e "
USE $facility;
DELETE FROM $facility.Vardesc;
INSERT INTO $facility.Vardesc (Varid, varnum, name, vartype, decplaces, scadatag, statistic, scalefactor,
                               SOURCE_CNN_APPROVAL, INTERFACETYPE, G2_Interface_ID, G2_Enabled)
  SELECT seq, seq, concat('V', seq), 'H', 2, concat('history@@T', seq), 'AVERAGE', 1, 1, 'SAME', $collector, -1
    FROM seq_1_to_$variables;
DROP DATABASE IF EXISTS $source_db;
CREATE DATABASE $source_db;
CREATE TABLE $source_db.history (ts datetime NOT NULL, tag varchar(64) NOT NULL, val double NULL,
                                 INDEX history_tag_ts (tag, ts));
INSERT INTO $source_db.history
  SELECT '$start' + INTERVAL s.seq MINUTE, concat('T', t.seq), (s.seq * 7) % 23
    FROM seq_0_to_$((minutes - 1)) s, seq_1_to_$variables t;
ANALYZE TABLE $source_db.history;" >/dev/null

cat >"$app/v58237.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<nvxconfigurationxml>
  <spec version="1" encrypted="False"/>
  <data>
    <OPTIONS>
      <LOG_VERBOSITY>1</LOG_VERBOSITY>
      <AUTOMATED_IMPORT>
        <DEFAULT_LAST_RUN>$(date -d "$start" '+%m-%d-%Y %H:%M:%S')</DEFAULT_LAST_RUN>
        <SCHEDULE><DAILY>YES</DAILY></SCHEDULE>
      </AUTOMATED_IMPORT>
    </OPTIONS>
    <KESTDRAV>
      <KESTDRAV_CONNECTION_DBTYPE>2</KESTDRAV_CONNECTION_DBTYPE>
      <KESTDRAV_CONNECTION_PROVIDER>$V58237_TEST_ODBC_DRIVER</KESTDRAV_CONNECTION_PROVIDER>
      <KESTDRAV_CONNECTION_DATASOURCE>127.0.0.1:$V58237_TEST_DB_PORT</KESTDRAV_CONNECTION_DATASOURCE>
      <G2_SERVER_INTERFACE_ID>$collector</G2_SERVER_INTERFACE_ID>
    </KESTDRAV>
    <V58237>
      <DB_CONN_DBMS_TYPE>7</DB_CONN_DBMS_TYPE>
      <DB_CONN_OLE_DB_PROVIDER>$V58237_TEST_DSN</DB_CONN_OLE_DB_PROVIDER>
      <DB_CONN_USERNAME>$V58237_TEST_DB_USER</DB_CONN_USERNAME>
      <DB_CONN_PASSWORD>$V58237_TEST_DB_PASSWORD</DB_CONN_PASSWORD>
      <DB_CONN_CUSTOMIZATION>Initial Catalog=$source_db</DB_CONN_CUSTOMIZATION>
      <TABLE_COUNT>1</TABLE_COUNT>
      <TABLE1><NAME>history</NAME><DATE_COL>ts</DATE_COL><TAG_COL>tag</TAG_COL><VALUE_COL>val</VALUE_COL></TABLE1>
    </V58237>
  </data>
</nvxconfigurationxml>
XML
chmod 600 "$app/v58237.xml"
# The ODBC connection strings the program makes of its configuration's (MariaDB's driver: utf8mb4, and
# OPTION with FOUND_ROWS and MULTI_STATEMENTS).
source_odbc="DSN=$V58237_TEST_DSN;DATABASE=$source_db;UID=$V58237_TEST_DB_USER;PWD=$V58237_TEST_DB_PASSWORD;CHARSET=utf8mb4;OPTION=67108866"
target_odbc="DRIVER={$V58237_TEST_ODBC_DRIVER};SERVER=127.0.0.1;PORT=$V58237_TEST_DB_PORT;DATABASE=$facility;UID=NVXDBA;PWD=${V58237_TARGET_PASSWORD:-nvxdb};CHARSET=utf8mb4;OPTION=67108866"

clear_target() {
    sql -e "DELETE FROM $facility.DATADDH; DELETE FROM NVXROOT.g2_server_run WHERE interface_id = $collector;
            DELETE FROM NVXROOT.CALCQUEUE WHERE facility = '$facility';"
}

# One run of the program: sets e_values, e_rate, e_cpu_us (per value), e_startup, e_peak (KiB). The
# watcher polls the log every few milliseconds; following it line by line would cost the machine a
# wake-up per value while the program runs, and the baseline has no log.
engine_run() {
    clear_target
    rm -rf "$app/log"
    mkdir -p "$app/log"
    local t0 out
    t0=$EPOCHREALTIME
    V58237_HOME=$app $pin "${wrap[@]}" "$program" NTSERVICE >"$app/service.out" 2>&1 &
    service_pid=$!
    out=$("$watch" "$service_pid" "$app/log") || {
        echo "bench-e2e.sh: the program ended before its run did:" >&2
        cat "$app/service.out" "$app"/log/*.log >&2
        exit 1
    }
    kill -TERM "$service_pid"
    wait "$service_pid" || true
    service_pid=
    e_values=$(sql -e "SELECT COUNT(*) FROM $facility.DATADDH")
    [ "$e_values" -gt 0 ] || { echo "bench-e2e.sh: the program wrote nothing; its log:" >&2; cat "$app"/log/*.log >&2; exit 1; }
    read -r e_rate e_cpu_us e_startup e_peak < <(awk -v v="$e_values" -v t0="$t0" -v out="$out" 'BEGIN {
        n = split(out, f, /[ =]/); for (i = 1; i < n; i += 2) w[f[i]] = f[i + 1]
        printf "%.1f %.0f %.3f %d\n", v / (w["slept"] - w["started"]), w["cpu_seconds"] * 1e6 / v, w["started"] - t0, w["peak_kib"] }')
}

# One run of the raw loop over as many slots: sets r_values, r_rate, r_cpu_us, r_peak.
raw_run() {
    clear_target
    local out raw_pid watcher
    # The same watcher polls beside it, so both runs share the machine with it.
    $pin "${wrap[@]}" "$raw" "$source_odbc" "$target_odbc" history "$variables" "$start" "$hours" >"$app/raw.out" &
    raw_pid=$!
    "$watch" --idle "$raw_pid" &
    watcher=$!
    wait "$raw_pid" || { echo "bench-e2e.sh: the raw loop failed" >&2; exit 1; }
    wait "$watcher"
    out=$(cat "$app/raw.out")
    r_values=$(sed -n 's/.*values=\([0-9]*\) .*/\1/p' <<<"$out")
    r_rate=$(sed -n 's/.*values_per_second=\([0-9.]*\).*/\1/p' <<<"$out")
    r_peak=$(sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p' <<<"$out")
    r_cpu_us=$(awk -v v="$r_values" -v c="$(sed -n 's/.*cpu_seconds=\([0-9.]*\).*/\1/p' <<<"$out")" \
        'BEGIN { printf "%.0f", c * 1e6 / v }')
}

median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
# The median's 95% confidence interval: the order statistics n/2 -+ 0.98 sqrt(n), as import_bench gives it.
median_interval() {
    sort -g | awk '{ a[NR] = $1 } END {
        h = 0.98 * sqrt(NR); lo = int(NR / 2 - h); hi = NR / 2 + h; hi = (hi == int(hi)) ? hi : int(hi) + 1
        lo = lo < 0 ? 0 : lo; hi = hi > NR ? NR : hi; hi = hi < lo + 1 ? lo + 1 : hi
        printf "%s-%s", a[lo + 1], a[hi] }'
}

# Instructions per value under callgrind, counted from entering the second variable's slots to leaving the
# last's: the first variable's span holds the program's connection openings, and everything before the
# loop (start-up, catalogue, facility steps) and after it is left out. A dump at each entry to and exit from
# the function that runs one variable's slots numbers the spans: part 2k is variable k, part 2k + 1 what
# runs between variables k and k + 1; parts 4 to 2N are the loop over variables 2 to N.
loop_instructions() { # OUT_PREFIX: prints the instructions of parts 4 to 2N
    local prefix=$1 parts
    parts=$(ls "$prefix".* 2>/dev/null | wc -l)
    [ "$parts" = $((2 * variables)) ] || { echo "bench-e2e.sh: $prefix has $parts parts, not $((2 * variables)): has the loop function been renamed?" >&2; exit 1; }
    for ((k = 4; k <= 2 * variables; k++)); do sed -n 's/^summary: //p' "$prefix.$k"; done | awk '{ s += $1 } END { printf "%.0f", s }'
}
callgrind_compare() {
    # Its full name: with a pattern, callgrind dumps at the entries only.
    local engine_loop='importing::CommonImport::ImportForVar(std::shared_ptr<importing::CommonTypeVarRec> const&, vb::VbDate, vb::VbDate)'
    local out=$app/callgrind looped raw_looped program_ir raw_ir
    mkdir -p "$out"
    wrap=(valgrind --tool=callgrind "--dump-before=$engine_loop" "--dump-after=$engine_loop" "--callgrind-out-file=$out/program.out" "--log-file=$out/program.valgrind")
    engine_run
    looped=$(sql -e "SELECT COUNT(*) FROM $facility.DATADDH WHERE VARID >= 2")
    hours=$((e_values / variables))
    program_ir=$(loop_instructions "$out/program.out")
    wrap=(valgrind --tool=callgrind --dump-before=import_variable --dump-after=import_variable "--callgrind-out-file=$out/raw.out" "--log-file=$out/raw.valgrind")
    raw_run
    raw_looped=$(sql -e "SELECT COUNT(*) FROM $facility.DATADDH WHERE VARID >= 2")
    [ "$raw_looped" = "$looped" ] || echo "note: in variables 2 to $variables the program wrote $looped values, the raw loop $raw_looped"
    raw_ir=$(loop_instructions "$out/raw.out")
    awk -v p="$program_ir" -v r="$raw_ir" -v n="$looped" -v m="$raw_looped" -v v="$variables" 'BEGIN {
        printf "instructions per value, import loop of variables 2 to %d (%d values): program %.1f k, raw loop %.1f k, program / raw %.3f\n",
            v, n, p / n / 1000, r / m / 1000, (p / n) / (r / m) }'
    echo "callgrind's parts are in $out (part 2k: variable k)"
}

if [ -n "${BENCH_CALLGRIND:-}" ]; then
    echo "$variables variables x $days days (+ today) of hourly AVERAGE under callgrind${BENCH_CPUS:+, on CPUs $BENCH_CPUS}"
    callgrind_compare
    exit 0
fi
echo "$variables variables x $days days (+ today) of hourly AVERAGE, $rounds alternated rounds${BENCH_CPUS:+, on CPUs $BENCH_CPUS}; load: $(uptime | sed 's/.*load average: //')"
# The program looks into every facility of the catalogue for the collector's variables; the raw loop only
# writes. Facilities left by the demo or by other work on this server cost the program that look.
others=$(sql -e "SELECT COUNT(*) FROM NVXROOT.Facility WHERE filename <> '$facility'")
[ "$others" = 0 ] || echo "note: the catalogue lists $others other facilities, which the program looks into as well"
engine_run
hours=$((e_values / variables))
raw_run
echo "warm-up: program $e_values values, raw loop $r_values values ($hours hourly slots per variable)"
declare -a ratios cpu_ratios e_rates r_rates e_cpus r_cpus e_peaks r_peaks startups
for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then
        engine_run
        raw_run
        first=program
    else
        raw_run
        engine_run
        first=raw
    fi
    [ "$e_values" = "$r_values" ] || echo "  note: the program wrote $e_values values, the raw loop $r_values"
    ratio=$(awk -v e="$e_rate" -v r="$r_rate" 'BEGIN { printf "%.3f", e / r }')
    cpu_ratio=$(awk -v e="$e_cpu_us" -v r="$r_cpu_us" 'BEGIN { printf "%.3f", e / r }')
    printf '  round %d (%s first): program %8.1f values/s %5d us CPU each, raw %8.1f values/s %5d us CPU each, ratio %s, CPU ratio %s; start-up %ss, peak %d / %d KiB\n' \
        "$r" "$first" "$e_rate" "$e_cpu_us" "$r_rate" "$r_cpu_us" "$ratio" "$cpu_ratio" "$e_startup" "$e_peak" "$r_peak"
    ratios+=("$ratio") cpu_ratios+=("$cpu_ratio") e_rates+=("$e_rate") r_rates+=("$r_rate") e_cpus+=("$e_cpu_us") r_cpus+=("$r_cpu_us")
    e_peaks+=("$e_peak") r_peaks+=("$r_peak") startups+=("$e_startup")
done
m() { printf '%s\n' "$@" | median; }
echo "program (v58237 NTSERVICE): $(m "${e_rates[@]}") values/s, $(m "${e_cpus[@]}") us client CPU per value," \
    "peak memory $(m "${e_peaks[@]}") KiB, start-up $(m "${startups[@]}") s"
echo "raw ODBC loop:              $(m "${r_rates[@]}") values/s, $(m "${r_cpus[@]}") us client CPU per value," \
    "peak memory $(m "${r_peaks[@]}") KiB"
echo "program / raw: median $(m "${ratios[@]}") (95% confidence $(printf '%s\n' "${ratios[@]}" | median_interval);" \
    "min $(printf '%s\n' "${ratios[@]}" | sort -g | head -1)," \
    "max $(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)) over $rounds alternated rounds; load after: $(uptime | sed 's/.*load average: //')"
echo "client CPU per value, program / raw: median $(m "${cpu_ratios[@]}") (95% confidence $(printf '%s\n' "${cpu_ratios[@]}" | median_interval))"
