#pragma once

#include <string>

class QWidget;

namespace setup {

// Which configuration key a form's control stores, so that a question about keys can name the fields
// the operator sees instead of key paths. A control may store several keys.
void bindKey(QWidget* control, const std::string& key);

// The field of `form` that stores key, as its captions show it: the group's title, then the caption of
// the control's row (for a radio button the group's title alone, for a check box its text). "" when no
// control of the form stores the key.
std::string fieldLabel(const QWidget* form, const std::string& key);

} // namespace setup
