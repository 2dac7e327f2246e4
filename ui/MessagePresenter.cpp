#include "ui/MessagePresenter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <utility>
#include <vector>

#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/AppInfo.h"
#include "import/CommonProcedures.h"
#include "ui/Guarded.h"

namespace ui {
namespace {

using Box = foundation::NVXmsgBoxHandler;

struct ButtonSpec
{
    QMessageBox::StandardButton button;
    int32_t answer;
};

std::vector<ButtonSpec> buttonsOf(int32_t code)
{
    switch (code & 0x7) {
    case Box::vbOKCancel:
        return {{QMessageBox::Ok, Box::vbOK}, {QMessageBox::Cancel, Box::vbCancel}};
    case Box::vbAbortRetryIgnore:
        return {{QMessageBox::Abort, Box::vbAbort}, {QMessageBox::Retry, Box::vbRetry}, {QMessageBox::Ignore, Box::vbIgnore}};
    case Box::vbYesNoCancel:
        return {{QMessageBox::Yes, Box::vbYes}, {QMessageBox::No, Box::vbNo}, {QMessageBox::Cancel, Box::vbCancel}};
    case Box::vbYesNo:
        return {{QMessageBox::Yes, Box::vbYes}, {QMessageBox::No, Box::vbNo}};
    case Box::vbRetryCancel:
        return {{QMessageBox::Retry, Box::vbRetry}, {QMessageBox::Cancel, Box::vbCancel}};
    default:
        return {{QMessageBox::Ok, Box::vbOK}};
    }
}

QMessageBox::Icon iconOf(int32_t code)
{
    switch (code & 0x70) {
    case Box::vbCritical:
        return QMessageBox::Critical;
    case Box::vbQuestion:
        return QMessageBox::Question;
    case Box::vbExclamation:
        return QMessageBox::Warning;
    case Box::vbInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// Room the window manager's title bar takes beside the title: the window's icon and its buttons.
constexpr int TitleBarAllowance = 160;

// A short text ("52.3") makes a box so narrow that the window manager cuts its title short ("D...t"):
// the box is kept at least as wide as its title needs.
void fitTitle(QMessageBox& box, const QString& title)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) {
        return;
    }
    QFont font = box.font();
    font.setBold(true); // most title bars are bold
    const int width = QFontMetrics(font).horizontalAdvance(title) + TitleBarAllowance;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(),
                  0,
                  1,
                  grid->columnCount());
}

// The help button (code 0x4000) opens the topic and leaves the box open, as the system's boxes do.
constexpr int32_t HelpButtonFlag = 0x4000;

int32_t runBox(QWidget* owner,
               const std::string& prompt,
               int32_t code,
               const std::string& title,
               const std::optional<int32_t>& context)
{
    QMessageBox box(iconOf(code), QString::fromStdString(title), QString::fromStdString(prompt), QMessageBox::NoButton,
                    owner);
    box.setObjectName("msgBox");
    const std::vector<ButtonSpec> specs = buttonsOf(code);
    std::vector<std::pair<QAbstractButton*, int32_t>> answers;
    for (const ButtonSpec& spec : specs) {
        answers.emplace_back(box.addButton(spec.button), spec.answer);
    }
    const size_t defaultIndex = (code & Box::vbDefaultButton3) ? 2 : (code & Box::vbDefaultButton2) ? 1 : 0;
    if (defaultIndex < answers.size()) {
        box.setDefaultButton(static_cast<QPushButton*>(answers[defaultIndex].first));
    }
    // Escape (or the frame's close box) answers Cancel where there is one, else the only button.
    for (const auto& [button, answer] : answers) {
        if (answer == Box::vbCancel || answers.size() == 1) {
            box.setEscapeButton(button);
        }
    }
    if ((code & HelpButtonFlag) && context) {
        QPushButton* help = box.addButton(QMessageBox::Help);
        help->disconnect(); // keep the box open
        connectGuarded(
            help, &QPushButton::clicked, &box, [topic = std::to_string(*context)] { importing::ShowHelpTopic(topic); });
    }
    fitTitle(box, box.windowTitle());
    box.exec();
    for (const auto& [button, answer] : answers) {
        if (box.clickedButton() == button) {
            return answer;
        }
    }
    return answers.size() == 1 ? answers.front().second : Box::vbCancel;
}

} // namespace

int32_t MessagePresenter::show(const foundation::MsgBoxRequest& request)
{
    const std::string title = request.title.value_or(vb::AppInfo::title());
    return runBox(QApplication::activeWindow(), request.prompt, request.buttons, title, request.context);
}

int32_t showPlatformMessage(QWidget* owner, const std::string& prompt, int32_t buttons, const std::string& title)
{
    return runBox(owner, prompt, buttons, title, std::nullopt);
}

} // namespace ui
