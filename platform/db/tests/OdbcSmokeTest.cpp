/*
 * Checks that the test server named by V58237_TEST_DSN answers through plain ODBC calls, without
 * the program's own connection layer. It allocates environment, connection and statement handles,
 * connects by DSN, runs select 1 and checks the single value; the test is skipped when the
 * variable is unset.
 */
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>

TEST(OdbcSmoke, PrivateServerAnswersSelectOne)
{
    const char* dsn = std::getenv("V58237_TEST_DSN");
    if (!dsn) {
        GTEST_SKIP() << "V58237_TEST_DSN is not set: start scripts/mariadb.sh";
    }
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    // ODBC requires the version to be set on the environment before a connection handle is
    // allocated from it, so this call must come before the next allocation.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    const std::string cs = std::string("DSN=") + dsn;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                               SQL_DRIVER_NOPROMPT)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"select 1", SQL_NTS)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(stmt)));
    SQLINTEGER value = 0;
    SQLLEN ind = 0;
    // The buffer length is ignored for a fixed-size C type such as SQL_C_SLONG, so 0 is passed.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, &ind)));
    EXPECT_EQ(value, 1);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}
