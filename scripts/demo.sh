#!/usr/bin/env bash
# The main job on this machine, start to finish: installs what is missing, builds, starts the
# private MariaDB server, creates the reference target with its demo data (a collector, two
# facilities, their variables and a source database with three days of samples), writes a
# configuration and the password file into a fresh application folder, runs `v58237 NTSERVICE`
# until its first import has finished, stops it and shows what happened: the activity lines, the
# values now in the target and the stored last runs. It leaves nothing running; run it again at will.
#
#   demo.sh --csv    the CSV-listed road instead: the source alone, no target (scripts/demo-csv.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

csv_demo() {
    exec bash "$root/scripts/demo-csv.sh" "$@"
}
if [ "${1:-}" = "--csv" ]; then
    shift
    csv_demo "$@"
fi
source "$root/scripts/demo-common.sh"
app=$BUILD_DIR/demo-app

demo_build

demo_note_server
trap demo_stop EXIT
say "Starting the private MariaDB server (scripts/mariadb.sh)"
demo_start_server
sql() { mariadb --no-defaults --socket="$V58237_TEST_DB_SOCKET" -uroot --table "$@"; }

say "Creating the reference target and its demo data (scripts/target-db.sh --demo)"
rm -rf "$app"
mkdir -p "$app"
bash "$root/scripts/target-db.sh" --demo --pwd-file "$app/nvxdba.pwd"
# A fresh start for the demo collector: no values, last runs or calculation requests of earlier runs.
sql -e "DELETE FROM NVXROOT.g2_server_run WHERE interface_id = 1;
        DELETE FROM NVXROOT.CALCQUEUE WHERE facility IN ('PLANT1', 'PLANT2');
        $(for f in PLANT1 PLANT2; do for t in DATATBL DATADDH DATADD4 DATADD3 DATADDF DATADD5 DATADD1; do
            printf 'DELETE FROM %s.%s;\n' "$f" "$t"; done; done)"

say "Writing $app/v58237.xml"
# Keys the file leaves out keep their defaults; the last run defaults to yesterday 00:00.
cat >"$app/v58237.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<nvxconfigurationxml>
  <spec version="1" encrypted="False"/>
  <data>
    <OPTIONS>
      <LOG_VERBOSITY>1</LOG_VERBOSITY>
      <AUTOMATED_IMPORT>
        <SCHEDULE><MINUTELY>YES</MINUTELY><MINUTELY_MINUTE>10</MINUTELY_MINUTE></SCHEDULE>
      </AUTOMATED_IMPORT>
    </OPTIONS>
    <KESTDRAV>
      <KESTDRAV_CONNECTION_DBTYPE>2</KESTDRAV_CONNECTION_DBTYPE>
      <KESTDRAV_CONNECTION_PROVIDER>$V58237_TEST_ODBC_DRIVER</KESTDRAV_CONNECTION_PROVIDER>
      <KESTDRAV_CONNECTION_DATASOURCE>127.0.0.1:$V58237_TEST_DB_PORT</KESTDRAV_CONNECTION_DATASOURCE>
      <G2_SERVER_INTERFACE_ID>1</G2_SERVER_INTERFACE_ID>
    </KESTDRAV>
    <V58237>
      <DB_CONN_DBMS_TYPE>7</DB_CONN_DBMS_TYPE>
      <DB_CONN_OLE_DB_PROVIDER>$V58237_TEST_DSN</DB_CONN_OLE_DB_PROVIDER>
      <DB_CONN_USERNAME>$V58237_TEST_DB_USER</DB_CONN_USERNAME>
      <DB_CONN_PASSWORD>$V58237_TEST_DB_PASSWORD</DB_CONN_PASSWORD>
      <DB_CONN_CUSTOMIZATION>Initial Catalog=V58237SRC</DB_CONN_CUSTOMIZATION>
      <TABLE_COUNT>3</TABLE_COUNT>
      <TABLE1><NAME>HISTORY</NAME><FORMAT>1</FORMAT><DATE_COL>TIMEDATE</DATE_COL><TAG_COL>TAG</TAG_COL>
        <VALUE_COL>DATA</VALUE_COL></TABLE1>
      <TABLE2><NAME>HISTORY2</NAME><FORMAT>2</FORMAT><DATE_COL>TIMEDATE</DATE_COL><TAG_COL>TAG</TAG_COL>
        <VALUE_COL>DATA</VALUE_COL><SOURCE_COL>SOURCE</SOURCE_COL></TABLE2>
      <TABLE3><NAME>EVENTS</NAME><FORMAT>1</FORMAT><DATE_COL>TIMEDATE</DATE_COL><TAG_COL>TAG</TAG_COL>
        <VALUE_COL>DATA</VALUE_COL></TABLE3>
    </V58237>
  </data>
</nvxconfigurationxml>
XML
chmod 600 "$app/v58237.xml"

say "Running: V58237_HOME=$app $program NTSERVICE"
demo_first_import "$app" 300

say "Activity of the first import ($(ls "$app"/log/*.log))"
# The log from the start of the run to the sleep line, without the per-value lines in the middle.
sed -n '/Import started\./,/Going to Sleep mode/p' "$app"/log/*.log | tr -d '\r' |
    awk '/ : Wrote / { wrote++; if (wrote > 8) next } { print }
         END { if (wrote > 8) printf "    ... %d \"Wrote\" lines in all\n", wrote }'

say "Values now in the target (the last three slots of each variable, named as in the activity lines)"
# A text variable stores its text with the number 1 beside it.
sql -e "
WITH v AS (
  SELECT 'PLANT1' AS facility, d.VARID, x.varnum, x.name, x.vartype, x.statistic, d.DATESTAMP, d.CURVALUE,
         d.TEXTVALUE, d.AUDITUSER
    FROM PLANT1.DATADDH d JOIN PLANT1.Vardesc x ON x.Varid = d.VARID
  UNION ALL SELECT 'PLANT1', d.VARID, x.varnum, x.name, x.vartype, x.statistic, d.DATESTAMP, d.CURVALUE, d.TEXTVALUE,
         d.AUDITUSER FROM PLANT1.DATADDF d JOIN PLANT1.Vardesc x ON x.Varid = d.VARID
  UNION ALL SELECT 'PLANT1', d.VARID, x.varnum, x.name, x.vartype, x.statistic, d.DATESTAMP, d.CURVALUE, d.TEXTVALUE,
         d.AUDITUSER FROM PLANT1.DATATBL d JOIN PLANT1.Vardesc x ON x.Varid = d.VARID
  UNION ALL SELECT 'PLANT2', d.VARID, x.varnum, x.name, x.vartype, x.statistic, d.DATESTAMP, d.CURVALUE, d.TEXTVALUE,
         d.AUDITUSER FROM PLANT2.DATADD4 d JOIN PLANT2.Vardesc x ON x.Varid = d.VARID
  UNION ALL SELECT 'PLANT2', d.VARID, x.varnum, x.name, x.vartype, x.statistic, d.DATESTAMP, d.CURVALUE, d.TEXTVALUE,
         d.AUDITUSER FROM PLANT2.DATADD3 d JOIN PLANT2.Vardesc x ON x.Varid = d.VARID),
r AS (SELECT v.*, ROW_NUMBER() OVER (PARTITION BY facility, VARID ORDER BY DATESTAMP DESC) AS n,
             COUNT(*) OVER (PARTITION BY facility, VARID) AS slots FROM v)
SELECT facility, CONCAT(name, ' (#', varnum, ')') AS variable, vartype AS type, statistic, slots,
       DATESTAMP AS slot, CURVALUE AS value,
       CASE WHEN vartype IN ('T', 'E', 'B', 'Q', 'X', 'R', 'A', '8') THEN TEXTVALUE ELSE '' END AS text,
       AUDITUSER AS audit_user
  FROM r WHERE n <= 3 ORDER BY facility, varnum, slot;"

say "Last runs stored for collector 1, and the calculation requests"
sql -e "SELECT interface_id, FileName AS facility, LASTRUN AS last_run, WorkStation AS workstation
          FROM NVXROOT.g2_server_run WHERE interface_id = 1 ORDER BY FileName;
        SELECT ID, facility, datestart, dateend, audituser FROM NVXROOT.CALCQUEUE
         WHERE facility IN ('PLANT1', 'PLANT2') ORDER BY ID;"

say "Done. The service is stopped$([ "$server_was_running" = 0 ] && echo " and the MariaDB server will be stopped now")."
