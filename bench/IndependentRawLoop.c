/*
 * A raw import loop written apart from the program: plain C on the ODBC API, sharing no header, library or
 * code with it, so that nothing of the program can make its baseline cheaper or dearer. It sends what the
 * program sends per value for an hourly AVERAGE variable read from a MySQL-dialect narrow table and written
 * into a reference target facility, each statement prepared once per connection:
 *
 *   source: select * from TABLE limit 1
 *           select  Avg(val)  from TABLE where tag = ? and ts >=? and  ts < ?
 *   target: select count(id) from approvalini
 *           CALL SEEKFDDH(...); SELECT @nvx_p3, ...   (one multi-statement: the driver splits it)
 *           {call WRITEDDH(date, varid, value, text, 'VIA_V58237', slot start, slot end, approval 1)}
 *
 * for variables 1..N (tag T<v>, varid v, two decimals) over H hourly slots from START, slots without
 * samples skipped. Both sessions get the command time-out the program sets on its own. Prints one line:
 * values, seconds, CPU seconds, values per second and peak memory, from before the first connection to
 * after the last disconnect.
 *
 *   independent_raw_loop SOURCE_ODBC TARGET_ODBC TABLE N 'yyyy-mm-dd hh:mm:ss' H
 *
 * The per-variable loop is its own function, import_variable(), after the connections and the prepared
 * statements: a profiler can count it alone (callgrind's --dump-before/--dump-after).
 */

#define _GNU_SOURCE
#include <sql.h>
#include <sqlext.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

static void die(SQLSMALLINT type, SQLHANDLE handle, const char* what)
{
    SQLCHAR state[6] = "";
    SQLCHAR text[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (handle != SQL_NULL_HANDLE) {
        SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
    }
    fprintf(stderr, "independent_raw_loop: %s failed: [%s] %s\n", what, (char*)state, (char*)text);
    exit(1);
}

static void ok(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what)
{
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        die(type, handle, what);
    }
}

static SQLHDBC connect_to(SQLHENV env, const char* odbc)
{
    SQLHDBC dbc = SQL_NULL_HDBC;
    ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "SQLAllocHandle(DBC)");
    ok(SQLDriverConnect(dbc, NULL, (SQLCHAR*)odbc, SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT),
       SQL_HANDLE_DBC,
       dbc,
       "SQLDriverConnect");
    return dbc;
}

static SQLHSTMT prepare(SQLHDBC dbc, const char* sql)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)");
    ok(SQLPrepare(stmt, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, stmt, sql);
    return stmt;
}

static void run_once(SQLHDBC dbc, const char* sql)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)");
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
    if (rc != SQL_NO_DATA) {
        ok(rc, SQL_HANDLE_STMT, stmt, sql);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

static void execute(SQLHSTMT stmt, const char* what)
{
    SQLRETURN rc = SQLExecute(stmt);
    if (rc != SQL_NO_DATA) {
        ok(rc, SQL_HANDLE_STMT, stmt, what);
    }
}

static void bind_in(SQLHSTMT stmt,
                    int n,
                    SQLSMALLINT c_type,
                    SQLSMALLINT sql_type,
                    SQLULEN size,
                    void* value,
                    SQLLEN capacity,
                    SQLLEN* length)
{
    ok(SQLBindParameter(stmt, (SQLUSMALLINT)n, SQL_PARAM_INPUT, c_type, sql_type, size, 0, value, capacity, length),
       SQL_HANDLE_STMT,
       stmt,
       "SQLBindParameter");
}

/* What the bound parameters point at. */
struct slot
{
    SQL_TIMESTAMP_STRUCT from, to;
    SQLINTEGER varid;
    char tag[64];
    SQLLEN tag_length;
    double value;
    char text[32];
    SQLLEN text_length;
    char audit_user[16];
    SQLLEN audit_user_length;
    SQLINTEGER status;
    SQLLEN timestamp_length, integer_length, double_length;
};

struct statements
{
    SQLHSTMT probe, average, count, seek, write;
};

static SQL_TIMESTAMP_STRUCT plus_hours(struct tm start, int hours)
{
    start.tm_hour += hours;
    time_t t = timegm(&start);
    struct tm f;
    gmtime_r(&t, &f);
    SQL_TIMESTAMP_STRUCT ts = {(SQLSMALLINT)(f.tm_year + 1900),
                               (SQLUSMALLINT)(f.tm_mon + 1),
                               (SQLUSMALLINT)f.tm_mday,
                               (SQLUSMALLINT)f.tm_hour,
                               (SQLUSMALLINT)f.tm_min,
                               (SQLUSMALLINT)f.tm_sec,
                               0};
    return ts;
}

/* The seek's outputs are the last result, the SELECT of its session variables. */
static void read_seek(SQLHSTMT seek)
{
    SQLRETURN rc;
    int found = 0;
    do {
        SQLSMALLINT columns = 0;
        ok(SQLNumResultCols(seek, &columns), SQL_HANDLE_STMT, seek, "SQLNumResultCols");
        if (columns == 8) {
            rc = SQLFetch(seek);
            if (rc != SQL_NO_DATA) {
                ok(rc, SQL_HANDLE_STMT, seek, "SQLFetch(seek)");
                double value;
                char text[256];
                SQLINTEGER number;
                SQL_TIMESTAMP_STRUCT ts;
                SQLLEN ind;
                SQLGetData(seek, 1, SQL_C_DOUBLE, &value, 0, &ind);
                SQLGetData(seek, 2, SQL_C_CHAR, text, sizeof text, &ind);
                SQLGetData(seek, 3, SQL_C_SLONG, &number, 0, &ind);
                SQLGetData(seek, 4, SQL_C_CHAR, text, sizeof text, &ind);
                SQLGetData(seek, 5, SQL_C_TYPE_TIMESTAMP, &ts, 0, &ind);
                SQLGetData(seek, 6, SQL_C_TYPE_TIMESTAMP, &ts, 0, &ind);
                SQLGetData(seek, 7, SQL_C_SLONG, &number, 0, &ind);
                SQLGetData(seek, 8, SQL_C_SLONG, &number, 0, &ind);
                found = 1;
            }
        }
        rc = SQLMoreResults(seek);
        if (rc != SQL_NO_DATA) {
            ok(rc, SQL_HANDLE_STMT, seek, "SQLMoreResults(seek)");
        }
    } while (rc != SQL_NO_DATA);
    SQLFreeStmt(seek, SQL_CLOSE);
    if (!found) {
        fprintf(stderr, "independent_raw_loop: SEEKFDDH returned no output values\n");
        exit(1);
    }
}

/* One variable's slots; returns the values written. Never inlined: a profiler counts from its entry. */
__attribute__((noinline)) static long
import_variable(struct statements* s, struct slot* x, int varid, struct tm start, int hours)
{
    long written = 0;
    x->varid = varid;
    x->tag_length = snprintf(x->tag, sizeof x->tag, "T%d", varid);
    for (int h = 0; h < hours; ++h) {
        x->from = plus_hours(start, h);
        x->to = plus_hours(start, h + 1);

        execute(s->probe, "source probe");
        SQLFreeStmt(s->probe, SQL_CLOSE);

        execute(s->average, "average");
        double average = 0;
        SQLLEN ind = SQL_NULL_DATA;
        SQLRETURN rc = SQLFetch(s->average);
        if (rc != SQL_NO_DATA) {
            ok(rc, SQL_HANDLE_STMT, s->average, "SQLFetch(average)");
            ok(SQLGetData(s->average, 1, SQL_C_DOUBLE, &average, 0, &ind), SQL_HANDLE_STMT, s->average, "SQLGetData");
        }
        SQLFreeStmt(s->average, SQL_CLOSE);
        if (ind == SQL_NULL_DATA) {
            continue;
        }
        x->value = round(average * 100.0) / 100.0;
        x->text_length = snprintf(x->text, sizeof x->text, "%.15G", x->value);

        execute(s->count, "target probe");
        SQLINTEGER count = 0;
        if (SQLFetch(s->count) != SQL_NO_DATA) {
            SQLGetData(s->count, 1, SQL_C_SLONG, &count, 0, &ind);
        }
        SQLFreeStmt(s->count, SQL_CLOSE);

        execute(s->seek, "SEEKFDDH");
        read_seek(s->seek);

        execute(s->write, "WRITEDDH");
        while (SQLMoreResults(s->write) != SQL_NO_DATA) {
        }
        SQLFreeStmt(s->write, SQL_CLOSE);
        ++written;
    }
    return written;
}

static double seconds_of(struct timeval t)
{
    return (double)t.tv_sec + (double)t.tv_usec / 1e6;
}

static double cpu_seconds(void)
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return seconds_of(u.ru_utime) + seconds_of(u.ru_stime);
}

static double wall_seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: independent_raw_loop SOURCE_ODBC TARGET_ODBC TABLE N 'yyyy-mm-dd hh:mm:ss' H\n");
        return 2;
    }
    const char* table = argv[3];
    const int variables = atoi(argv[4]);
    struct tm start = {0};
    if (sscanf(argv[5],
               "%d-%d-%d %d:%d:%d",
               &start.tm_year,
               &start.tm_mon,
               &start.tm_mday,
               &start.tm_hour,
               &start.tm_min,
               &start.tm_sec) != 6) {
        fprintf(stderr, "independent_raw_loop: START must read yyyy-mm-dd hh:mm:ss\n");
        return 2;
    }
    start.tm_year -= 1900;
    start.tm_mon -= 1;
    const int hours = atoi(argv[6]);

    const double wall0 = wall_seconds();
    const double cpu0 = cpu_seconds();

    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        die(SQL_HANDLE_ENV, SQL_NULL_HANDLE, "SQLAllocHandle(ENV)");
    }
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLHDBC src = connect_to(env, argv[1]);
    run_once(src, "SET SESSION max_statement_time = 30");
    SQLHDBC tgt = connect_to(env, argv[2]);
    run_once(tgt, "SET SESSION max_statement_time = 30");

    char sql[512];
    struct statements s;
    struct slot x = {0};
    x.timestamp_length = sizeof(SQL_TIMESTAMP_STRUCT);
    x.integer_length = sizeof(SQLINTEGER);
    x.double_length = sizeof(double);
    strcpy(x.audit_user, "VIA_V58237");
    x.audit_user_length = (SQLLEN)strlen(x.audit_user);
    x.status = 1; /* the variables' approval level */

    snprintf(sql, sizeof sql, "select * from %s limit 1", table);
    s.probe = prepare(src, sql);
    snprintf(sql, sizeof sql, "select  Avg(val)  from %s where tag = ? and ts >=? and  ts < ? ", table);
    s.average = prepare(src, sql);
    bind_in(s.average, 1, SQL_C_CHAR, SQL_VARCHAR, 64, x.tag, sizeof x.tag, &x.tag_length);
    bind_in(s.average, 2, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &x.from, 0, &x.timestamp_length);
    bind_in(s.average, 3, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &x.to, 0, &x.timestamp_length);

    s.count = prepare(tgt, "select count(id) from approvalini");
    s.seek = prepare(tgt,
                     "CALL SEEKFDDH(?, ?, @nvx_p3, @nvx_p4, @nvx_p5, @nvx_p6, @nvx_p7, @nvx_p8, ?, ?, @nvx_p11, "
                     "@nvx_p12); SELECT @nvx_p3, @nvx_p4, @nvx_p5, @nvx_p6, @nvx_p7, @nvx_p8, @nvx_p11, @nvx_p12");
    bind_in(s.seek, 1, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &x.from, 0, &x.timestamp_length);
    bind_in(s.seek, 2, SQL_C_SLONG, SQL_INTEGER, 10, &x.varid, 0, &x.integer_length);
    bind_in(s.seek, 3, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &x.from, 0, &x.timestamp_length);
    bind_in(s.seek, 4, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &x.to, 0, &x.timestamp_length);

    s.write = prepare(tgt, "{call WRITEDDH(?, ?, ?, ?, ?, ?, ?, ?)}");
    bind_in(s.write, 1, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &x.from, 0, &x.timestamp_length);
    bind_in(s.write, 2, SQL_C_SLONG, SQL_INTEGER, 10, &x.varid, 0, &x.integer_length);
    bind_in(s.write, 3, SQL_C_DOUBLE, SQL_DOUBLE, 15, &x.value, 0, &x.double_length);
    bind_in(s.write, 4, SQL_C_CHAR, SQL_VARCHAR, 255, x.text, sizeof x.text, &x.text_length);
    bind_in(s.write, 5, SQL_C_CHAR, SQL_VARCHAR, 50, x.audit_user, sizeof x.audit_user, &x.audit_user_length);
    bind_in(s.write, 6, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &x.from, 0, &x.timestamp_length);
    bind_in(s.write, 7, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, &x.to, 0, &x.timestamp_length);
    bind_in(s.write, 8, SQL_C_SLONG, SQL_INTEGER, 10, &x.status, 0, &x.integer_length);

    long written = 0;
    for (int v = 1; v <= variables; ++v) {
        written += import_variable(&s, &x, v, start, hours);
    }

    SQLFreeHandle(SQL_HANDLE_STMT, s.probe);
    SQLFreeHandle(SQL_HANDLE_STMT, s.average);
    SQLFreeHandle(SQL_HANDLE_STMT, s.count);
    SQLFreeHandle(SQL_HANDLE_STMT, s.seek);
    SQLFreeHandle(SQL_HANDLE_STMT, s.write);
    SQLDisconnect(src);
    SQLFreeHandle(SQL_HANDLE_DBC, src);
    SQLDisconnect(tgt);
    SQLFreeHandle(SQL_HANDLE_DBC, tgt);
    SQLFreeHandle(SQL_HANDLE_ENV, env);

    const double seconds = wall_seconds() - wall0;
    const double cpu = cpu_seconds() - cpu0;
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    printf("values=%ld seconds=%.3f cpu_seconds=%.3f values_per_second=%.1f peak_kib=%ld\n",
           written,
           seconds,
           cpu,
           (double)written / seconds,
           u.ru_maxrss);
    return 0;
}
