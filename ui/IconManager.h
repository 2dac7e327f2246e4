#pragma once

#include <QIcon>

#include <cstdint>
#include <string>

class QToolBar;
class QWidget;

namespace ui {

// The one picture store of the program: toolbar buttons and window icons by name. A toolbar action's
// objectName is its key, and the key is also the picture's name. Names compare case-insensitively;
// aliases share a position; position 0 (an unknown name) has no picture.
class IconManager
{
  public:
    IconManager();

    // Sets each action's icon from its key (separators and unknown keys get none) and lets Tab reach its button.
    void initToolbar(QToolBar* myToolBar) const;
    // The window icon; an unknown name leaves the window without one.
    void InitForm(QWidget* myForm, const std::string& iconName) const;

    static int16_t GetIconIndex(const std::string& name);
    // The picture of a name; a null icon when the position has none.
    QIcon icon(const std::string& name) const;

    static constexpr int PositionCount = 135;

  private:
    QIcon m_pictures[PositionCount + 1];
};

// The process's icon manager, created before the first window.
IconManager& AppIcons();

} // namespace ui
