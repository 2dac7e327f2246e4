#pragma once

#include <memory>

#include "ui/VariablePickerWindow.h"

namespace importing {
class CommonVarGathererCSV;
}

namespace ui {

// The operator's choice among the variables of the CSV variable list, each shown with its list fields.
class CommonPickVariableCSV : public VariablePickerWindow
{
    Q_OBJECT

  public:
    explicit CommonPickVariableCSV(QWidget* parent = nullptr);
    ~CommonPickVariableCSV() override;

    void PreLoadVariables(std::shared_ptr<importing::CommonVarGathererCSV> aVarGatherer);
    // The selected rows with the input's collector, last runs and lock dates; nullptr when it could
    // not be built.
    std::shared_ptr<importing::CommonVarGathererCSV> resultVarGatherer();

  private:
    void PopFields();

    std::shared_ptr<importing::CommonVarGathererCSV> m_input;
};

} // namespace ui
