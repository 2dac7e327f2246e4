#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/vb/VbDate.h"

namespace importing {

// The slots that variables still owe, as the configuration keeps them: one line per variable,
// "name<TAB>seconds<TAB>label<TAB>reason", where seconds is the start of the first slot it owes (from
// 01/01/1000 to 12/31/9999). Lines of two fields ("name<TAB>seconds", as older list runs wrote) are read
// too. A line that cannot be read (a hand edit, a later version's line) is kept as it is: text() writes it
// back, so that no save drops what it owes.
class VariableRetries
{
  public:
    struct Point
    {
        vb::VbDate from;
        std::string label;  // how the variable is named in the lines that report it
        std::string reason; // why it failed when it last failed
    };

    // How a road reads a point's name: the name it keys the variable by, or nullopt for a name that can
    // name none of its variables (the line is kept as unreadable).
    using NameRule = std::function<std::optional<std::string>(const std::string&)>;

    static VariableRetries parse(const std::string& text, const NameRule& nameOf = {});
    std::string text() const;

    std::map<std::string, Point>& points() { return m_points; }
    const std::map<std::string, Point>& points() const { return m_points; }
    // The lines that could not be read, as they were.
    const std::vector<std::string>& unreadable() const { return m_unreadable; }

  private:
    std::map<std::string, Point> m_points; // by the variable's name
    std::vector<std::string> m_unreadable;
};

} // namespace importing
