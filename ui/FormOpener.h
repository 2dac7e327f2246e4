#pragma once

#include <functional>
#include <map>
#include <string>

class QWidget;

namespace ui {

// Opens the program's forms by name ("CommonConfigAdvanced", "CommonNTActivity", ...), owned by the
// given window. The main window knows only the names; whoever builds a form registers how to open it.
// A form's opener returns its outcome (false only where a form reports failure, such as an upload).
class FormOpener
{
  public:
    using Open = std::function<bool(QWidget* owner)>;

    void registerForm(const std::string& name, Open open);
    bool isRegistered(const std::string& name) const;
    // Opens the form; a form nobody registered says so in a message and counts as done.
    bool open(const std::string& name, QWidget* owner) const;

  private:
    std::map<std::string, Open> m_forms;
};

// The process's opener; the program registers the forms at start-up.
FormOpener& formOpener();

} // namespace ui
