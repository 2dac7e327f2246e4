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

// How far each further log window opens below and to the right of the one before, and how far every
// window stays from the edges of the screen's free area.
constexpr int CascadeStep = 28;
constexpr int EdgeMargin = 8;

// A window of its own is placed by nobody (a dialog is centred on its owner): centred on the owner's
// window, each further one a step down and right, whole on the screen with its frame.
void placeOver(QWidget* window, QWidget* owner, int earlier)
{
    const QWidget* top = owner ? owner->window() : nullptr;
    QScreen* screen = top ? top->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    QRect ownerFrame;
    QMargins frame; // what the window manager adds around a window, as it does around the owner
    if (top && top->isVisible()) {
        ownerFrame = top->frameGeometry();
        const QRect inner = top->geometry();
        frame = QMargins(inner.left() - ownerFrame.left(),
                         inner.top() - ownerFrame.top(),
                         ownerFrame.right() - inner.right(),
                         ownerFrame.bottom() - inner.bottom());
    }
    window->setGeometry(cascadeGeometry(screen->availableGeometry(), ownerFrame, window->size(), frame, earlier));
}

} // namespace

QRect cascadeGeometry(const QRect& free, const QRect& ownerFrame, QSize size, const QMargins& frame, int earlier)
{
    const QRect room = free.marginsRemoved(QMargins(EdgeMargin, EdgeMargin, EdgeMargin, EdgeMargin));
    // Smaller than the free area by a step either way, so that the next one can still move.
    const QSize most = room.marginsRemoved(frame).size() - QSize(2 * CascadeStep, 2 * CascadeStep);
    QRect outer(QPoint(0, 0), size.boundedTo(most).grownBy(frame));
    outer.moveCenter(ownerFrame.isValid() ? ownerFrame.center() : room.center());
    outer.moveRight(std::min(outer.right(), room.right()));
    outer.moveBottom(std::min(outer.bottom(), room.bottom()));
    outer.moveLeft(std::max(outer.left(), room.left()));
    outer.moveTop(std::max(outer.top(), room.top()));
    // The steps start again where the next one would leave the screen, instead of piling up at its edge.
    const auto step = [earlier](int space) {
        return CascadeStep * (earlier % std::clamp(space / CascadeStep + 1, 1, 8));
    };
    outer.translate(step(room.right() - outer.right()), step(room.bottom() - outer.bottom()));
    return outer.marginsRemoved(frame);
}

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
