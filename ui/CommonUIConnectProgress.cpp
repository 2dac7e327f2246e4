#include "ui/CommonUIConnectProgress.h"
#include "ui_CommonUIConnectProgress.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/ActivityLog.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "target/CommonGlobals.h"
#include "ui/BlockedCloseBox.h"
#include "ui/Guarded.h"

namespace ui {
namespace {

// Into the list and the log alike, whatever the verbosity.
void addLine(const std::string& text)
{
    foundation::LogActivity(text, 0);
}

// The window the operator works in: the notice stays above it instead of slipping behind it.
QWidget* ownerWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active->window();
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(top) && top->isVisible()) {
            return top;
        }
    }
    return nullptr;
}

// The close box or Escape of a form that waits: the form must not go while its call is on the stack (the
// main window would take commands inside the wait), so they call the wait off where it can be (an opening,
// an HTTP exchange) and are otherwise ignored.
class LeaveCallsWaitOff : public QObject
{
  public:
    explicit LeaveCallsWaitOff(QWidget* form)
        : QObject(form)
        , m_form(form)
    {
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool close = event->type() == QEvent::Close;
        const bool escape =
            event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        auto* widget = qobject_cast<QWidget*>(watched);
        if ((!close && !escape) || !widget || widget->window() != m_form) {
            return false;
        }
        if (vb::CancellableWaitRunning()) {
            vb::CancelWait();
        }
        event->ignore();
        return true;
    }

  private:
    QWidget* m_form;
};

class ConnectionProgressWindow : public target::ConnectionProgress
{
  public:
    void showModeless() override
    {
        m_notice = std::make_unique<CommonUIConnectProgress>(ownerWindow());
        m_notice->show();
    }

    void hide() override
    {
        if (m_notice) {
            m_notice->hide();
        }
    }

    // The owner is the caller's window (a QWidget), or nullptr.
    bool openModal(platform::db::Connection& cnn, std::string& errText, void* owner) override
    {
        CommonUIConnectProgress window(owner ? static_cast<QWidget*>(owner) : ownerWindow());
        window.ConnectOnActivate = true;
        window.Connection = &cnn;
        window.exec();
        errText = window.ErrorText;
        return window.Connected;
    }

  private:
    std::unique_ptr<CommonUIConnectProgress> m_notice;
};

} // namespace

CommonUIConnectProgress::CommonUIConnectProgress(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonUIConnectProgress>())
{
    m_ui->setupUi(this);
    connectGuarded(m_ui->btnCancel, &QPushButton::clicked, this, &CommonUIConnectProgress::reject);
}

CommonUIConnectProgress::~CommonUIConnectProgress() = default;

void CommonUIConnectProgress::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (ConnectOnActivate && !m_attempted) {
        // After the show, so the window is up before the opening starts.
        QTimer::singleShot(0, this, guarded(this, &CommonUIConnectProgress::connectOnce));
    }
}

void CommonUIConnectProgress::reject()
{
    // Cancel, Escape and the close box call the opening off: its wait ends at once and its late
    // result is dropped. The window itself goes once the caller has seen the opening end; before the
    // opening has begun (the first moments after the show) there is nothing to call off yet.
    if (vb::CancellableWaitRunning()) {
        vb::CancelWait();
    }
}

void CommonUIConnectProgress::connectOnce()
{
    if (m_attempted || !Connection) {
        return;
    }
    m_attempted = true;
    ConnectWithProgress(*Connection, ErrorText, Connected);
    QApplication::processEvents();
    hide();
}

void CommonUIConnectProgress::ConnectWithProgress(platform::db::Connection& cnn, std::string& errorText, bool& ok)
{
    ok = false;
    try {
        addLine("Connecting to Kest DRAV server '" + cnn.dataSource() + "' ...");
        QApplication::processEvents();
        cnn.open(); // off this thread; the window keeps painting and Cancel answers
        addLine("Connection to Kest DRAV was established.");
        ok = true;
    } catch (const vb::VbError& e) {
        errorText = target::ConnectionErrorText(e, cnn);
        if (e.number == vb::err::UserInterrupt) {
            addLine(target::CancelledLine); // called off, not failed
            return;
        }
        addLine("Failed to Connect to Kest DRAV.");
        addLine(target::ConnectionFailureLine(errorText));
    } catch (const std::exception& e) {
        addLine("Failed to Connect to Kest DRAV.");
        errorText = target::ConnectionErrorText(vb::VbError(vb::err::InvalidProcedureCall, e.what()), cnn);
        addLine(target::ConnectionFailureLine(errorText));
    }
}

void installConnectionProgress()
{
    target::setConnectionProgressFactory([] { return std::make_unique<ConnectionProgressWindow>(); });
}

namespace {

// How long a wait runs before its form shows how to end it: a quick answer leaves the form as it was.
constexpr int WaitBarDelayMs = 250;

// What a waiting form changed, to be put back when the wait ends.
struct WaitScope
{
    QPointer<QWidget> form;
    QPointer<QWidget> focused;
    std::vector<QPointer<QWidget>> disabled; // the form's controls this wait disabled
    QPointer<QObject> leaving;
    QPointer<QWidget> bar;
    int barHeight = 0;
    QMargins margins;      // of the form's layout before the bar's strip was added
    int maximumHeight = 0; // of the form before
    bool ended = false;    // the form may be waiting again, on a wait of its own
};

// The strip at the foot of a waiting form, below all of its controls: how the wait ends, and a button that
// ends it. It follows the form's width.
class WaitBar : public QWidget
{
  public:
    explicit WaitBar(QWidget* form)
        : QWidget(form)
    {
        setObjectName("waitBar");
        setAutoFillBackground(true);
        auto* hint = new QLabel(QStringLiteral("Esc to stop"), this);
        hint->setObjectName("escToStopLabel");
        auto* stop = new QPushButton(QStringLiteral("Cancel"), this);
        stop->setObjectName("btnStopWait");
        stop->setToolTip(QStringLiteral("Stops the wait for the answer"));
        connectGuarded(stop, &QPushButton::clicked, this, [] {
            if (vb::CancellableWaitRunning()) {
                vb::CancelWait();
            }
        });
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 4, 8, 6);
        layout->addWidget(hint);
        layout->addStretch(1);
        layout->addWidget(stop);
        form->installEventFilter(this);
    }

    void place()
    {
        const QWidget* form = parentWidget();
        setGeometry(0, form->height() - height(), form->width(), height());
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            runGuarded([this] { place(); });
        }
        return false;
    }
};

// Grows the form by a strip at its foot (its layout keeps its controls where they were) and shows the bar
// there, so that it covers none of them.
void showWaitBar(WaitScope& scope)
{
    QWidget* form = scope.form;
    auto* bar = new WaitBar(form);
    scope.bar = bar;
    scope.barHeight = bar->sizeHint().height();
    bar->resize(form->width(), scope.barHeight);
    scope.maximumHeight = form->maximumHeight();
    if (scope.maximumHeight < QWIDGETSIZE_MAX) {
        form->setMaximumHeight(scope.maximumHeight + scope.barHeight);
    }
    const int height = form->height();
    if (QLayout* layout = form->layout()) {
        scope.margins = layout->contentsMargins();
        QMargins grown = scope.margins;
        grown.setBottom(grown.bottom() + scope.barHeight);
        layout->setContentsMargins(grown);
        layout->activate();
    }
    form->resize(form->width(), std::max(form->height(), height + scope.barHeight));
    bar->place();
    bar->show();
    bar->raise();
}

void endWait(WaitScope& scope)
{
    scope.ended = true;
    QApplication::restoreOverrideCursor();
    delete scope.leaving.data();
    QWidget* form = scope.form;
    if (scope.bar) {
        delete scope.bar.data();
        if (form) {
            if (QLayout* layout = form->layout()) {
                layout->setContentsMargins(scope.margins);
                layout->activate();
            }
            form->resize(form->width(), std::max(form->minimumHeight(), form->height() - scope.barHeight));
            form->setMaximumHeight(scope.maximumHeight);
        }
    }
    for (const QPointer<QWidget>& control : scope.disabled) {
        if (control) {
            control->setEnabled(true);
        }
    }
    if (scope.focused) {
        scope.focused->setFocus();
    }
    if (form) {
        form->setProperty("waiting", false);
    }
}

} // namespace

void installBusyForms()
{
    BlockedCloseBox::install();
    vb::setWaitScope([]() -> std::function<void()> {
        QPointer<QWidget> form = QApplication::activeModalWidget();
        // The progress window refuses to close by itself and must stay readable.
        if (!form || form->property("waiting").toBool() || qobject_cast<CommonUIConnectProgress*>(form.data())) {
            return {};
        }
        auto scope = std::make_shared<WaitScope>();
        scope->form = form;
        scope->focused = form->focusWidget();
        form->setProperty("waiting", true);
        // The form's controls take nothing while it waits; windows above it (a progress window) keep theirs.
        for (QWidget* control : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!control->isWindow() && control->isEnabled()) {
                control->setEnabled(false);
                scope->disabled.emplace_back(control);
            }
        }
        auto* leaving = new LeaveCallsWaitOff(form);
        qApp->installEventFilter(leaving);
        scope->leaving = leaving;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A wait that can be called off says how, with a button that does it, once it has lasted a moment.
        if (vb::CancellableWaitRunning()) {
            const auto showWhileWaiting = [scope] {
                if (!scope->ended && scope->form && !scope->bar) {
                    showWaitBar(*scope);
                }
            };
            QTimer::singleShot(WaitBarDelayMs, form, guarded(showWhileWaiting));
        }
        return [scope] { endWait(*scope); };
    });
}

} // namespace ui
