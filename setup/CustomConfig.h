#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "setup/ConfigFormFrame.h"
#include "setup/SourceTableList.h"
#include "setup/TagListExport.h"

namespace Ui {
class CustomConfig;
}

namespace setup {

// The source side of the configuration: the source database and its connection, a template to start
// from, the narrow tables and their columns, the status values to import, the tag delimiter and how a
// live connection is tested. Tests the connection and a table's mapping from the boxes as they stand,
// and exports the tags the tables hold to the target's tag browser or to a tag-definition file.
class CustomConfig : public ConfigFormFrame
{
    Q_OBJECT

  public:
    explicit CustomConfig(QWidget* owner = nullptr);
    ~CustomConfig() override;

    bool RefreshUIFromConfig();
    bool ApplyTemplate(const std::string& prefix);
    bool SaveUIToConfig();

    bool ValidateStatusValues();
    std::string JoinStatusValues() const;
    void SplitStatusValues(const std::string& list);

    // The connection the boxes describe.
    SourceProbeSettings probeSettings() const;
    // Writes the tag-definition file from the configured tables; false when the source could not be
    // opened or the file not written.
    bool GenerateXMLFile(const std::string& Path, const std::string& FileName);

  protected:
    bool refresh() override { return RefreshUIFromConfig(); }
    bool apply() override { return SaveUIToConfig(); }
    bool validateBeforeApply() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The table editor only browses the working list of tables: the list itself is compared.
    QStringList formState() const override;

  private:
    void connectControls();
    void cboTemplates_Click();
    void dbType_Click();
    bool txtSEP1_Validate();
    void btnTestConnection_Click();
    void btnTestMappings_Click();
    void btnGenBrowserTables_Click();
    void btnGenerateXMLFile_Click();
    // Opens the probe from the form's fields: "" when it opened, else what to tell (what called off, or why
    // it failed).
    std::string openSource(DBSourceConn& probe, const std::string& what);
    // The tags of every listed table, read through a connection of their own; nothing (with the
    // message in failure) when the source cannot be opened.
    std::optional<std::vector<TableTags>> readSourceTags(std::string& failure);
    // The tag-list export; returns what to tell the operator.
    std::function<void()> exportTagList();

    // The table editor.
    void showTables(int select);
    void ShowTableRecord(int index);
    void ClearTableFields();
    void btnAddTable_Click();
    void btnDeleteTable_Click();
    void setSourceColumnEnabled(bool on);
    void setFormat(int16_t format);
    void commitField(std::string SourceTableRecord::*field, const QString& text);
    void commitTableName(const QString& text);

    std::unique_ptr<Ui::CustomConfig> m_ui;
    SourceTableList m_tables;
};

} // namespace setup
