#pragma once

#include <map>
#include <string>

#include "foundation/vb/VbDate.h"

namespace importing {

// The slots that variables still owe, as the configuration keeps them: one line per variable,
// "name<TAB>seconds<TAB>label<TAB>reason", where seconds is the start of the first slot it owes. Lines of
// two fields ("name<TAB>seconds", as older list runs wrote) are read too; anything else is dropped.
class VariableRetries
{
  public:
    struct Point
    {
        vb::VbDate from;
        std::string label;  // how the variable is named in the lines that report it
        std::string reason; // why it failed when it last failed
    };

    static VariableRetries parse(const std::string& text);
    std::string text() const;

    std::map<std::string, Point>& points() { return m_points; }
    const std::map<std::string, Point>& points() const { return m_points; }

  private:
    std::map<std::string, Point> m_points; // by the variable's name
};

} // namespace importing
