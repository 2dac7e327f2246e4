#pragma once

#include "platform/db/DbTypes.h"
#include "platform/db/Parameter.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::db::odbc {

class ConnectionImpl;
class Statement;

class CommandImpl
{
  public:
    CommandImpl();
    ~CommandImpl();

    void setConnection(std::shared_ptr<ConnectionImpl> cnn);
    CommandType type = CommandType::Text;
    std::string text;
    std::vector<std::unique_ptr<Parameter>> parameters; // each in place while more are appended

    long execute(bool countRows); // -1 when not counted or unknown
    void invalidate();            // the next execute prepares again

  private:
    void prepare();
    std::string buildSql();
    long executeSessionForm(bool countRows);
    long executeBound(bool countRows);

    std::shared_ptr<ConnectionImpl> m_cnn; // declared before m_statement: outlives it
    std::unique_ptr<Statement> m_statement;
    std::string m_preparedText;
    CommandType m_preparedType = CommandType::Text;
    size_t m_preparedCount = 0;
    bool m_sessionForm = false;
    std::vector<size_t> m_markers;              // parameter index of each '?' in order
    std::vector<Parameter*> m_markerParameters; // the parameter of each '?' in order
    std::vector<size_t> m_outputs;              // session form: parameter index of each SELECT column
    std::vector<Parameter*> m_outputParameters;
};

} // namespace platform::db::odbc
