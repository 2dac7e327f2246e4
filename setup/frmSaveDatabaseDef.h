#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class frmSaveDatabaseDef;
}

namespace setup {

// Asks where the tag-definition file goes: a folder and a file name. Within one run of the program
// it offers the folder and name used last.
class frmSaveDatabaseDef : public QDialog
{
    Q_OBJECT

  public:
    enum ResultCode
    {
        Save = 1,
        Cancel = 2
    };
    static constexpr const char* DefaultFileName = "V58237DatabaseDef.xml";

    explicit frmSaveDatabaseDef(QWidget* owner = nullptr);
    ~frmSaveDatabaseDef() override;

    ResultCode Result() const { return m_result; }
    std::string location() const; // ends in "/"
    std::string fileName() const; // ends in ".xml"

    // What Save makes of the boxes: the program's folder for an empty location, a "/" appended;
    // the default name for an empty name, ".xml" appended unless the name ends in exactly ".xml".
    static std::string savedLocation(const std::string& typed);
    static std::string savedFileName(const std::string& typed);

    void reject() override;

  private:
    void btnBrowse_Click();
    void btnSave_Click();

    std::unique_ptr<Ui::frmSaveDatabaseDef> m_ui;
    ResultCode m_result = Cancel;
};

} // namespace setup
