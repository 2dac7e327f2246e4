/*
 * Turns a Command's text, type and parameters into one prepared ODBC statement and runs it.
 * buildSql writes the SQL and records which parameters feed its markers (m_markers) and which come
 * back as result columns (m_outputs). prepare turns those index lists into parameter pointers.
 * execute prepares again whenever the statement is missing or invalid, or the text, type or
 * parameter count has changed, and then binds by marker position. For the MySql family, a
 * procedure with outputs is run through session variables read back by a trailing SELECT instead
 * of {call} output binding.
 */
#include "platform/db/odbc/CommandImpl.h"

#include "platform/db/odbc/ConnectionImpl.h"
#include "platform/db/odbc/Statement.h"

namespace platform::db::odbc {
namespace {

std::string sessionVariable(size_t index)
{
    // One-based, so index 0 becomes @nvx_p1, matching the parameter's position in the call.
    return "@nvx_p" + std::to_string(index + 1);
}

bool isOutput(const Parameter& p)
{
    return p.direction() != ParameterDirection::Input;
}

} // namespace

CommandImpl::CommandImpl() = default;
CommandImpl::~CommandImpl() = default;

void CommandImpl::setConnection(std::shared_ptr<ConnectionImpl> cnn)
{
    // Dropped before the switch because the statement was made on the previous connection.
    m_statement.reset();
    m_cnn = std::move(cnn);
}

void CommandImpl::invalidate()
{
    m_statement.reset();
}

std::string CommandImpl::buildSql()
{
    // Reset on every build, so an earlier form's marker lists or session flag cannot carry over.
    m_markers.clear();
    m_outputs.clear();
    m_sessionForm = false;
    if (type == CommandType::Text) {
        for (size_t i = 0; i < parameters.size(); ++i) {
            // Text is used as written, with one marker per parameter in creation order, so the
            // text must contain exactly that many ? markers in that order.
            m_markers.push_back(i);
        }
        return text;
    }
    bool anyOutput = false;
    for (const auto& p : parameters) {
        anyOutput = anyOutput || isOutput(*p);
    }
    if (m_cnn->family() == DriverFamily::MySql && anyOutput) {
        // The driver's {call} outputs are unreliable (a NULL output keeps the old buffer): the outputs go
        // through session variables read back by a SELECT in the same round trip.
        m_sessionForm = true;
        std::string sql;
        for (size_t i = 0; i < parameters.size(); ++i) {
            // An InputOutput value first reaches its session variable through a SET. For the
            // parameters (in a, inout b, out c) this builds "SET @nvx_p2 = ?; CALL p(?, @nvx_p2,
            // @nvx_p3); SELECT @nvx_p2, @nvx_p3", with markers [1, 0] and outputs [1, 2].
            if (parameters[i]->direction() == ParameterDirection::InputOutput) {
                sql += "SET " + sessionVariable(i) + " = ?; ";
                m_markers.push_back(i);
            }
        }
        sql += "CALL " + text + "(";
        std::string select;
        for (size_t i = 0; i < parameters.size(); ++i) {
            sql += i ? ", " : "";
            if (isOutput(*parameters[i])) {
                sql += sessionVariable(i);
                select += (select.empty() ? "SELECT " : ", ") + sessionVariable(i);
                m_outputs.push_back(i);
            } else {
                sql += "?";
                m_markers.push_back(i);
            }
        }
        return sql + "); " + select;
    }
    // The ODBC call escape. Two parameters give "{call p(?, ?)}", and none give "{call p()}".
    std::string sql = "{call " + text + "(";
    for (size_t i = 0; i < parameters.size(); ++i) {
        sql += i ? ", ?" : "?";
        m_markers.push_back(i);
    }
    return sql + ")}";
}

void CommandImpl::prepare()
{
    if (!m_cnn) {
        throw DbError(3709,
                      "Command::execute",
                      "The connection cannot be used to perform this operation. It is either closed or invalid in "
                      "this context.");
    }
    m_cnn->dbc("Command::execute"); // raises when closed
    // Dropped first, and set again only after prepare succeeds, so a failed prepare leaves no
    // statement and the next execute tries again.
    m_statement.reset();
    auto statement = std::make_unique<Statement>(*m_cnn);
    statement->prepare(buildSql());
    m_statement = std::move(statement);
    // The snapshot that execute compares against to decide whether to prepare again.
    m_preparedText = text;
    m_preparedType = type;
    m_preparedCount = parameters.size();
    m_markerParameters.clear();
    for (const size_t i : m_markers) {
        // These pointers refer to the parameter objects themselves, which are held by pointer, so
        // growing the list does not move them; a changed count forces a new prepare anyway.
        m_markerParameters.push_back(parameters[i].get());
    }
    m_outputParameters.clear();
    for (const size_t i : m_outputs) {
        m_outputParameters.push_back(parameters[i].get());
    }
}

long CommandImpl::execute(bool countRows)
{
    if (!m_statement || !m_statement->valid() || m_preparedText != text || m_preparedType != type ||
        m_preparedCount != parameters.size()) {
        prepare();
    }
    return m_sessionForm ? executeSessionForm(countRows) : executeBound(countRows);
}

long CommandImpl::executeBound(bool countRows)
{
    Statement& s = *m_statement;
    for (size_t n = 0; n < m_markerParameters.size(); ++n) {
        const Parameter& p = *m_markerParameters[n];
        s.setParameter(n, p.type(), p.direction(), p.size(), p.value());
    }
    s.execute();
    // Read before draining, since draining moves past the first result that the count belongs to.
    const long affected = countRows ? s.rowCount() : -1;
    s.drainResults(); // output values arrive after the last result
    s.closeCursor();
    for (size_t n = 0; n < m_markerParameters.size(); ++n) {
        Parameter& p = *m_markerParameters[n];
        if (isOutput(p)) {
            // n is the marker position; in the bound form every parameter has a marker in order,
            // so n is also the parameter's index.
            p.setValue(s.outputValue(n, p.type()));
        }
    }
    return affected;
}

long CommandImpl::executeSessionForm(bool countRows)
{
    Statement& s = *m_statement;
    for (size_t n = 0; n < m_markerParameters.size(); ++n) {
        const Parameter& p = *m_markerParameters[n];
        // Always bound as Input, because in this form a marker only feeds a SET or a procedure
        // input; outputs come back as columns.
        s.setParameter(n, p.type(), ParameterDirection::Input, p.size(), p.value());
    }
    s.execute();
    const long affected = countRows ? s.rowCount() : -1;
    // The SELECT of the session variables is the last result; a procedure may return results before it.
    // Each result of their shape is read straight into the parameters, so the last one stays.
    bool read = false;
    do {
        if (s.columnCount() == static_cast<SQLSMALLINT>(m_outputs.size()) && s.fetch()) {
            for (size_t c = 0; c < m_outputParameters.size(); ++c) {
                Parameter& p = *m_outputParameters[c];
                p = s.columnAs(static_cast<SQLUSMALLINT>(c + 1), p.type());
            }
            read = true;
        }
    } while (s.nextResult());
    s.closeCursor();
    // Without a matching row, the output parameters would keep their old values, so the call fails
    // instead.
    if (!read) {
        throw DbError("Command::execute", "the procedure " + text + " returned no output values");
    }
    return affected;
}

} // namespace platform::db::odbc
