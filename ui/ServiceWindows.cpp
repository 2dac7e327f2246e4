#include "ui/ServiceWindows.h"

#include "ui/CommonLastRunViewer.h"
#include "ui/CommonNTActivity.h"
#include "ui/CommonNTControl.h"
#include "ui/CommonTestSource.h"
#include "ui/FormOpener.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace ui {
namespace {

// How far each further log window opens below and to the right of the one before.
constexpr int CascadeStep = 28;

// A window of its own is placed by nobody (a dialog is centred on its owner): centred on the owner's
// window, each further one a step down and right, and kept inside the screen's free area.
void placeOver(QWidget* window, QWidget* owner, int earlier)
{
    const QWidget* top = owner ? owner->window() : nullptr;
    QScreen* screen = top ? top->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect free = screen->availableGeometry();
    QRect placed(QPoint(0, 0), window->size());
    placed.moveCenter(top && top->isVisible() ? top->frameGeometry().center() : free.center());
    const int step = CascadeStep * (earlier % 8);
    placed.translate(step, step);
    placed.moveRight(std::min(placed.right(), free.right()));
    placed.moveBottom(std::min(placed.bottom(), free.bottom()));
    placed.moveLeft(std::max(placed.left(), free.left()));
    placed.moveTop(std::max(placed.top(), free.top()));
    window->move(placed.topLeft());
}

} // namespace

void registerServiceWindows(FormOpener& forms)
{
    forms.registerForm("CommonTestSource", [](QWidget* owner) {
        CommonTestSource window(owner);
        window.exec();
        return true;
    });
    // One status window per owner, kept while hidden so its state stays current between openings.
    forms.registerForm("CommonNTControl", [](QWidget* owner) {
        CommonNTControl* window = CommonNTControl::of(owner);
        window->reopen();
        window->exec();
        return true;
    });
    // Modeless, a new one at each opening; it deletes itself when closed.
    forms.registerForm("CommonNTActivity", [](QWidget* owner) {
        const int earlier =
            owner ? static_cast<int>(owner->findChildren<CommonNTActivity*>(Qt::FindDirectChildrenOnly).size()) : 0;
        auto* window = new CommonNTActivity(owner);
        placeOver(window, owner, earlier);
        window->show();
        return true;
    });
    forms.registerForm("CommonLastRunViewer", [](QWidget* owner) {
        CommonLastRunViewer window(owner);
        window.exec();
        return true;
    });
}

} // namespace ui
