/*
 * Lets the operator try one source read by hand. The constructor builds the form, seeds the start
 * and end pickers and wires two buttons to testRead, which differ only in the textRead flag, and a
 * third button to hide the dialog. testRead checks that both typed dates are accepted and form a
 * range the pickers allow. It then gathers every box into a SourceReadRequest through request,
 * runs runSourceReadTest under a wait cursor and shows the answer's prompt in a message box with
 * the answer's icon.
 */
#include "ui/CommonTestSource.h"

#include "ui_CommonTestSource.h"

#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"
#include "ui/Guarded.h"
#include "ui/NVXdtPicker.h"
#include "ui/PickerSupport.h"

namespace ui {
namespace {

// Each request field is this box's current text taken as it stands, with no trimming or checking.
std::string text(const QLineEdit* box)
{
    return box->text().toStdString();
}

} // namespace

CommonTestSource::CommonTestSource(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonTestSource>())
{
    m_ui->setupUi(this);
    m_ui->dateS->setDateValue(vb::makeDate(2002, 1, 14));
    m_ui->dateE->setDateValue(vb::makeDate(2002, 1, 15));
    connectGuarded(m_ui->Command1, &QPushButton::clicked, this, [this] { testRead(false); });
    connectGuarded(m_ui->Command2, &QPushButton::clicked, this, [this] { testRead(true); });
    connect(m_ui->Command3, &QPushButton::clicked, this, &QDialog::hide);
}

CommonTestSource::~CommonTestSource() = default;

SourceReadRequest CommonTestSource::request(bool textRead) const
{
    SourceReadRequest r;
    r.tag = text(m_ui->stag);
    r.statistic = text(m_ui->stat);
    r.start = m_ui->dateS->DateValue();
    r.end = m_ui->dateE->DateValue();
    r.filterOp = text(m_ui->FilterOp);
    r.filterTag = text(m_ui->FilterTag);
    r.filterValue = text(m_ui->FilterValue);
    r.highRange = text(m_ui->HighRange);
    r.lowRange = text(m_ui->LowRange);
    r.deadBand = text(m_ui->DeadBand);
    r.textRead = textRead;
    return r;
}

void CommonTestSource::testRead(bool textRead)
{
    if (!m_ui->dateS->acceptTyped() || !m_ui->dateE->acceptTyped()) {
        return;
    }
    // A window that ends before it starts is refused as the date pickers refuse it, not read as empty.
    if (!pickers::rangeAccepted(m_ui->dateS->DateValue(), m_ui->dateE->DateValue())) {
        m_ui->dateS->setFocus();
        return;
    }
    setCursor(Qt::WaitCursor);
    const SourceReadAnswer answer = runSourceReadTest(request(textRead));
    unsetCursor();
    // An empty answer title leaves the optional unset, so no title is passed rather than an empty
    // one.
    std::optional<std::string> title;
    if (!answer.title.empty()) {
        title = answer.title;
    }
    foundation::AppMsgBox().NvxMsgBox(
        vb::Variant(answer.prompt), foundation::NVXmsgBoxHandler::vbOKOnly | answer.icon, title);
}

} // namespace ui
