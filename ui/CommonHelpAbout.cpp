#include "ui/CommonHelpAbout.h"
#include "ui_CommonHelpAbout.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QUrl>

#include "foundation/vb/AppInfo.h"
#include "ui/Branding.h"
#include "ui/Guarded.h"
#include "ui/IconManager.h"

namespace ui {
namespace {

// Cells are addressed as the grid's design gives them: column and row counted from 1.
void setCell(QTableWidget* spread, int col, int row, const std::string& text, bool bold = false)
{
    // The table takes ownership of the item.
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    if (bold) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    // For example, column 3, row 4 becomes index (3, 2).
    spread->setItem(row - 1, col - 1, item);
}

} // namespace

CommonHelpAbout::CommonHelpAbout(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonHelpAbout>())
{
    m_ui->setupUi(this);
    // The toolbar picture, drawn larger as the product picture.
    const QPixmap picture = AppIcons().icon("kdrav").pixmap(32, 32);
    m_ui->Picture1->setPixmap(picture.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    fillSpread();
    m_ui->lblCopyright->setText(QString::fromStdString(vb::AppInfo::legalCopyright()));
    const QString address = QString::fromLatin1(branding::WebSite);
    // The same escaped address is the link target and its visible text.
    m_ui->lblMeetOnline->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()));
    // linkActivated passes the href, which is the website address set above.
    connectGuarded(m_ui->lblMeetOnline, &QLabel::linkActivated, this, [](const QString& link) {
        QDesktopServices::openUrl(QUrl(link));
    });
    connect(m_ui->btnExit, &QPushButton::clicked, this, &QDialog::accept);
}

CommonHelpAbout::~CommonHelpAbout() = default;

void CommonHelpAbout::fillSpread()
{
    QTableWidget* spread = m_ui->mySpread;
    setCell(spread, 2, 2, "Product Information:", true);
    // setSpan counts from 0: row 1 and column 1 is setCell's cell (2, 2), spanning setCell columns
    // 2 to 4.
    spread->setSpan(1, 1, 1, 3); // the heading runs over the narrow indent columns
    setCell(spread, 3, 4, "Product:");
    setCell(spread, 3, 5, "Version:");
    setCell(spread, 3, 6, "Build Numbers:");
    setCell(spread, 3, 7, "Identifier :");
    setCell(spread, 4, 4, vb::AppInfo::comments());
    setCell(spread, 4, 5, vb::AppInfo::versionText()); // numbers: 8.00.0004 reads 8.0.4
    setCell(spread,
            4,
            6,
            vb::AppInfo::fileDescription() + " (Application)  " + vb::AppInfo::TypeBuildNumber + " (Type) " +
                vb::AppInfo::PlatformBuildNumber + " (Platform)");
    setCell(spread, 4, 7, vb::AppInfo::productName());
    // setCell columns 1 and 2 stay 12 pixels wide as an indent.
    spread->setColumnWidth(0, 12);
    spread->setColumnWidth(1, 12);
    spread->resizeColumnToContents(2);
    spread->resizeColumnToContents(3);
    // The 8 pixels leave room for the frame beyond the four columns.
    spread->setMinimumWidth(spread->columnWidth(0) + spread->columnWidth(1) + spread->columnWidth(2) +
                            spread->columnWidth(3) + 8);
    spread->horizontalHeader()->setStretchLastSection(true);
    // Assumes every row is as tall as row 0, plus 4 pixels for the frame.
    spread->setFixedHeight(spread->rowHeight(0) * spread->rowCount() + 4);
}

void showAbout(QWidget* owner)
{
    CommonHelpAbout box(owner);
    // The box lives on the stack and is destroyed when exec returns.
    box.exec();
}

} // namespace ui
