#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class CommonFileBrowser;
}

namespace setup {

// Picks a folder (and shows its files by pattern): the caller sets StartPath and the patterns, shows
// it modally and reads SelectedPath, which after Cancel is the start path again.
class CommonFileBrowser : public QDialog
{
    Q_OBJECT

  public:
    enum ResultCode
    {
        Save = 1,
        Cancel = 2
    };

    explicit CommonFileBrowser(QWidget* owner = nullptr);
    ~CommonFileBrowser() override;

    std::string StartPath;

    // Empties the patterns and the chosen file name.
    void Init();
    void SetFileType(const std::string& pattern);

    const std::string& SelectedPath() const { return m_selectedPath; }
    const std::string& chosenFile() const { return m_chosenFile; }
    ResultCode result() const { return m_result; }

    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Form_Load();
    void showFolder(const QString& folder);
    void refreshFiles();
    void btnSave_Click();

    std::unique_ptr<Ui::CommonFileBrowser> m_ui;
    std::vector<std::string> m_patterns;
    std::string m_selectedPath;
    std::string m_chosenFile;
    QString m_folder;
    ResultCode m_result = Cancel;
    bool m_loaded = false;
};

} // namespace setup
