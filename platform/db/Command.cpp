/*
 * Forwards each call to an ODBC CommandImpl, which holds the type, the text, the connection and
 * the parameters. Parameters are owned through unique_ptr, so the reference returned by
 * createParameter keeps its address when the vector grows.
 */
#include "platform/db/Command.h"

#include "platform/db/Connection.h"
#include "platform/db/odbc/CommandImpl.h"
#include "platform/db/odbc/Names.h"

#include <algorithm>

namespace platform::db {

Command::Command()
    : m_impl(std::make_unique<odbc::CommandImpl>())
{
}
Command::~Command() = default;
Command::Command(Command&&) noexcept = default;
Command& Command::operator=(Command&&) noexcept = default;

void Command::setActiveConnection(Connection& cnn)
{
    m_impl->setConnection(cnn.impl());
}

void Command::setCommandType(CommandType type)
{
    m_impl->type = type;
}

CommandType Command::commandType() const
{
    return m_impl->type;
}

void Command::setCommandText(std::string text)
{
    m_impl->text = std::move(text);
}

const std::string& Command::commandText() const
{
    return m_impl->text;
}

Parameter&
Command::createParameter(std::string name, DataType type, ParameterDirection direction, int32_t size, vb::Variant value)
{
    // emplace_back returns the new unique_ptr; dereferencing it hands out the heap Parameter, not
    // a slot in the vector.
    return *m_impl->parameters.emplace_back(
        std::make_unique<Parameter>(std::move(name), type, direction, size, std::move(value)));
}

size_t Command::parameterCount() const
{
    return m_impl->parameters.size();
}

Parameter& Command::parameter(size_t index)
{
    // Out-of-range indexes raise itemNotFound rather than reading past the vector.
    if (index >= m_impl->parameters.size()) {
        throw DbError::itemNotFound("Command::parameter");
    }
    return *m_impl->parameters[index];
}

Parameter& Command::parameter(std::string_view name)
{
    // Name comparison goes through odbc::sameName. With duplicate names, the parameter created
    // first is found.
    auto it = std::find_if(m_impl->parameters.begin(), m_impl->parameters.end(), [&](const auto& p) {
        return odbc::sameName(p->name(), name);
    });
    if (it == m_impl->parameters.end()) {
        throw DbError::itemNotFound("Command::parameter", name);
    }
    return **it;
}

void Command::execute()
{
    m_impl->execute(false);
}

long Command::executeCounted()
{
    // true asks the implementation to also fetch the affected row count.
    return m_impl->execute(true);
}

} // namespace platform::db
