#pragma once

// The baseline the benchmarks measure the engine against: statements sent straight through the ODBC
// API, nothing of the database layer in between. Only what a careful hand-written loop does: prepare
// once per connection, bind each parameter buffer once, execute, read, close the cursor. The header
// carries no ODBC type, so benchmarks elsewhere can use it.

#include <memory>
#include <optional>
#include <string>

namespace bench {

// Calendar fields of a timestamp, as the driver takes them.
struct RawTimestamp
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// hours later (local wall-clock fields, no time zone).
RawTimestamp addHours(const RawTimestamp& t, int hours);

class RawConnection
{
  public:
    // An ODBC connection string for SQLDriverConnect; throws std::runtime_error with the driver's text.
    explicit RawConnection(const std::string& odbc);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void execDirect(const std::string& sql); // discards any rows
    void* handle() const { return m_dbc; }

  private:
    void* m_env = nullptr;
    void* m_dbc = nullptr;
};

// One statement prepared at construction. Parameters are bound by position to buffers the statement
// owns; set their values, execute, read.
class RawStatement
{
  public:
    RawStatement(RawConnection& cnn, const std::string& sql);
    ~RawStatement();
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    // Parameters number from 1; a text parameter is bound as UTF-8 for a column of `chars` characters.
    void bindTimestamp(int number);
    void bindInteger(int number);
    void bindDouble(int number);
    void bindText(int number, int chars);
    void set(int number, const RawTimestamp& value);
    void set(int number, int value);
    void set(int number, double value);
    void set(int number, const std::string& value);

    void execute();
    bool fetch();      // false past the last row
    bool nextResult(); // false when no further result remains
    int columnCount();
    std::optional<double> doubleColumn(int number);
    std::optional<int> integerColumn(int number);
    std::optional<RawTimestamp> timestampColumn(int number);
    std::optional<std::string> textColumn(int number);
    void closeCursor();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace bench
