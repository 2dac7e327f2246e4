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
// another interface version than the running program.
class CommonConfigCollector : public ConfigFormFrame
{
    Q_OBJECT

  public:
    static constexpr const char* NotAssigned = "{{{    Not yet assigned    }}}";

    explicit CommonConfigCollector(QWidget* owner = nullptr);
    ~CommonConfigCollector() override;

    bool ApplySelection();
    static bool FileExists(const std::string& path);

  protected:
    bool refresh() override { return RefreshFromConfig(); }
    // Apply with the designation line in the main window's activity list.
    bool apply() override;

  private:
    bool RefreshFromConfig();
    void LoadCollectorList();
    void SelectConfiguredCollector();
    void btnLaunch_Click();
    void btnConfigureCollector_Click();

    std::unique_ptr<Ui::CommonConfigCollector> m_ui;
    std::vector<std::string> m_versions; // lu_version of list row i + 1
    bool m_listLoaded = false;
};

} // namespace setup
