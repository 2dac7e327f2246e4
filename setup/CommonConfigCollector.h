#pragma once

#include <memory>
#include <string>
#include <vector>

#include "setup/ConfigFormFrame.h"

namespace Ui {
class CommonConfigCollector;
}

namespace setup {

// Which collector of the target this installation is: the target's collectors of this program, the
// chosen one's interface id stored in KESTDRAV\G2_SERVER_INTERFACE_ID, with a warning when it links to
// another interface version than the running program. A collector disabled in the target is marked
// in the list, and choosing it asks first: imports stop while it is disabled.
class CommonConfigCollector : public ConfigFormFrame
{
    Q_OBJECT

  public:
    static constexpr const char* NotAssigned = "{{{    Not yet assigned    }}}";
    // Follows the name of a collector disabled in the target.
    static constexpr const char* DisabledMark = "   (DISABLED)";

    explicit CommonConfigCollector(QWidget* owner = nullptr);
    ~CommonConfigCollector() override;

    bool ApplySelection();
    static bool FileExists(const std::string& path);

  protected:
    bool refresh() override { return RefreshFromConfig(); }
    // Apply with the designation line in the main window's activity list.
    bool apply() override;
    // A disabled collector is designated only when the operator confirms it.
    bool validateBeforeApply() override;

  private:
    bool RefreshFromConfig();
    void LoadCollectorList();
    void SelectConfiguredCollector();
    void btnLaunch_Click();
    void btnConfigureCollector_Click();

    std::unique_ptr<Ui::CommonConfigCollector> m_ui;
    std::vector<std::string> m_versions; // lu_version of list row i + 1
    std::vector<std::string> m_names;    // name of list row i + 1, without the disabled mark
    std::vector<bool> m_enabled;         // enabled flag of list row i + 1
    bool m_listLoaded = false;
};

} // namespace setup
