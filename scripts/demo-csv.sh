#!/usr/bin/env bash
# The CSV-listed road end to end, needing nothing but the private MariaDB source (no target
# database): builds the program, fills a narrow source table with a day and a few hours of samples,
# writes a configuration and a variable list into a fresh application folder, lets `v58237 NTSERVICE`
# run its first import, stops it and prints the CSV files it wrote and the last run it stored.
# Also reached as `scripts/demo.sh --csv`.
#
#   demo-csv.sh [--keep]     --keep leaves the application folder in place (its path is printed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/demo-common.sh"
keep=0
[ "${1:-}" = "--keep" ] && keep=1

demo_build

demo_note_server
home=
cleanup() {
    demo_stop
    if [ -n "$home" ] && [ "$keep" = 0 ]; then
        rm -rf "$home"
    fi
}
trap cleanup EXIT
say "Starting the private MariaDB server: the only data source of this road"
demo_start_server
sql() { mariadb --no-defaults --socket="$V58237_TEST_DB_SOCKET" -uroot "$@"; }

db=v58237_demo_csv
sql <<SQL
DROP DATABASE IF EXISTS $db;
CREATE DATABASE $db;
CREATE TABLE $db.hist (TS datetime NOT NULL, TAG varchar(64) NOT NULL, VAL double NULL, KEY (TAG, TS));
INSERT INTO $db.hist (TS, TAG, VAL)
WITH RECURSIVE m (n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM m WHERE n < 179)
SELECT DATE_FORMAT(NOW(), '%Y-%m-%d %H:00:00') - INTERVAL 2 HOUR + INTERVAL n MINUTE, t.tag,
       CASE t.tag WHEN 'FLOW' THEN ROUND(50 + 10 * SIN(n / 9), 3)
                  ELSE ROUND(20 + n / 30, 2) END
FROM m CROSS JOIN (SELECT 'FLOW' AS tag UNION ALL SELECT 'TEMP') t;
INSERT INTO $db.hist (TS, TAG, VAL)
WITH RECURSIVE h (n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM h WHERE n < 23)
SELECT CURDATE() - INTERVAL 1 DAY + INTERVAL n HOUR, 'LEVEL', ROUND(3 - n / 12, 3) FROM h;
SQL
# The run starts at yesterday's midnight, so yesterday's daily value is due as well.
first_sample=$(sql -N -e "SELECT DATE_FORMAT(CURDATE() - INTERVAL 1 DAY, '%m-%d-%Y %H:%i:%s')")

home=$(mktemp -d "${TMPDIR:-/tmp}/v58237-demo-csv.XXXXXX")
mkdir -p "$home/out" "$home/in"
# Service mode, CSV input: the run starts at DEFAULT_LAST_RUN and ends now.
cat >"$home/v58237.xml" <<XML
<nvxconfigurationxml><spec version="1" encrypted="False"/><data>
<OPTIONS><LOG_VERBOSITY>1</LOG_VERBOSITY><AUTOMATED_IMPORT><DEFAULT_LAST_RUN>$first_sample</DEFAULT_LAST_RUN>
<SCHEDULE><MINUTELY>YES</MINUTELY><MINUTELY_MINUTE>15</MINUTELY_MINUTE></SCHEDULE></AUTOMATED_IMPORT></OPTIONS>
<SOURCE><RECOVERY><ATTEMPTS>2</ATTEMPTS><SECONDS>1</SECONDS></RECOVERY></SOURCE>
<V58237><DB_CONN_DBMS_TYPE>7</DB_CONN_DBMS_TYPE><DB_CONN_OLE_DB_PROVIDER>$V58237_TEST_DSN</DB_CONN_OLE_DB_PROVIDER>
<DB_CONN_SOURCE>127.0.0.1</DB_CONN_SOURCE><DB_CONN_NAME>$db</DB_CONN_NAME>
<DB_CONN_USERNAME>$V58237_TEST_DB_USER</DB_CONN_USERNAME><DB_CONN_PASSWORD>$V58237_TEST_DB_PASSWORD</DB_CONN_PASSWORD>
<DB_CONN_CUSTOMIZATION>Initial Catalog=$db</DB_CONN_CUSTOMIZATION>
<TABLE_COUNT>1</TABLE_COUNT><TABLE1><NAME>hist</NAME><DATE_COL>TS</DATE_COL><TAG_COL>TAG</TAG_COL>
<VALUE_COL>VAL</VALUE_COL></TABLE1></V58237>
<CSV><CSV_INPUT>YES</CSV_INPUT><CSV_IN_PATH>$home/in</CSV_IN_PATH><CSV_IN_FILENAME>variables.csv</CSV_IN_FILENAME>
<CSV_OUT_PATH>$home/out</CSV_OUT_PATH><CSV_OUT_FILENAME>demo_{yyyy}{mm}{dd}_{hh}{nn}.csv</CSV_OUT_FILENAME>
<CSV_OUT_MAXROWS>8</CSV_OUT_MAXROWS><CSV_OUT_SCADA_STAT>YES</CSV_OUT_SCADA_STAT></CSV>
</data></nvxconfigurationxml>
XML
chmod 600 "$home/v58237.xml"
# Quarter-hourly average flow, hourly maximum temperature, daily last level.
printf '%s\r\n' \
    'Tag,Start,Stop,Interface,Statistic,Factor,Decimals,Type' \
    'FLOW,00:00,23:59,SAME,AVERAGE,1,2,F' \
    'TEMP,00:00,23:59,SAME,MAXIMUM,1,1,H' \
    'LEVEL,00:00,23:59,SAME,LAST,1,3,P' >"$home/in/variables.csv"

say "Running: V58237_HOME=$home $program NTSERVICE (CSV input on, no target configured)"
demo_first_import "$home" 120
say "Activity of the first import"
sed -n '/Reading variables to process/,/Going to Sleep mode/p' "$home"/log/*.log | tr -d '\r' |
    grep -v ' : Wrote ' || true

say "Files written, oldest first"
mapfile -t files < <(ls -1tr "$home"/out/*.csv 2>/dev/null)
[ ${#files[@]} -gt 0 ] || { echo "no CSV file was written; log: $home/log" >&2; exit 1; }
for f in "${files[@]}"; do
    echo "-- $f"
    tr -d '\r' <"$f"
done
say "Stored for the next run: DEFAULT_LAST_RUN = $(grep -o '<DEFAULT_LAST_RUN>[^<]*' "$home/v58237.xml" | cut -d'>' -f2)"
sql -e "DROP DATABASE $db"
[ "$keep" = 1 ] && echo "application folder kept: $home"
exit 0
