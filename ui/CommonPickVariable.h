#pragma once

#include <memory>

#include "import/PickerLookups.h"
#include "ui/VariablePickerWindow.h"

namespace target {
class CommonVarGatherer;
}

namespace ui {

// The operator's choice among the target variables of a run, each shown with its details read from
// its facility's database.
class CommonPickVariable : public VariablePickerWindow
{
    Q_OBJECT

  public:
    // Without a reader the details come from the facility databases.
    explicit CommonPickVariable(QWidget* parent = nullptr,
                                std::unique_ptr<importing::VariableDetailsReader> reader = {});
    ~CommonPickVariable() override;

    void PreLoadVariables(std::shared_ptr<target::CommonVarGatherer> aVarGatherer);
    // The selected variables with the input's collector, facility names, last runs and lock dates;
    // nullptr when it could not be built.
    std::shared_ptr<target::CommonVarGatherer> resultVarGatherer();

  protected:
    QString facilityFilter() const override;

  private:
    void PopFields();
    void showDetails(int row, const importing::VariableDetails& d);

    std::unique_ptr<importing::VariableDetailsReader> m_reader;
    std::shared_ptr<target::CommonVarGatherer> m_input;
};

} // namespace ui
