#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class CsvOptionsTab;
}

namespace setup {

// The "Output to CSV" page of the advanced options: CSV output and input, and the cloud upload with
// its login test and the list of operations. Its keys are refreshed and applied by the advanced form,
// in the form's order; applying also refreshes the process-wide CSV and cloud settings.
class CsvOptionsTab : public QWidget
{
    Q_OBJECT

  public:
    // applyForm applies the whole form as its check key does, saying why when it stores nothing (the
    // login test uses every value of the form).
    CsvOptionsTab(QWidget* parent, std::function<bool()> applyForm);
    ~CsvOptionsTab() override;

    // The default address of the cloud platform's API.
    static constexpr const char* DefaultCloudUrl = "https://api-vey.example.com";

    // outOfRange hears of a stored value the page shows as the value in use instead (its note, its box).
    void refreshFromConfig(const std::function<void(const std::string&, QWidget*)>& outOfRange = {});
    // The rules between the switches and boxes, checked before anything is stored; shows the first
    // broken rule in a plain box and returns false.
    bool crossCheck();
    // Stores the keys (after crossCheck passed) and refreshes the process-wide settings.
    void applyToConfig();

    void btnOutCSVBrowse_Click();
    void btnInCSVBrowse_Click();
    void btnDefaultURL_Click();
    void btnTest_Click();
    void btnLoadTennant_Click();

  private:
    std::unique_ptr<Ui::CsvOptionsTab> m_ui;
    std::function<bool()> m_applyForm;
    std::string m_operationId; // CSV\CSV_EXP_PLANT_ID as read at refresh, replaced by a looked-up id
};

} // namespace setup
