#include "ui/CommonUIConnectProgress.h"
#include "ui_CommonUIConnectProgress.h"

#include <QApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "foundation/ActivityLog.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/VbError.h"
#include "platform/db/Connection.h"
#include "target/CommonGlobals.h"
#include "ui/BlockedCloseBox.h"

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
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &CommonUIConnectProgress::reject);
}

CommonUIConnectProgress::~CommonUIConnectProgress() = default;

void CommonUIConnectProgress::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (ConnectOnActivate && !m_attempted) {
        // After the show, so the window is up before the opening starts.
        QTimer::singleShot(0, this, &CommonUIConnectProgress::connectOnce);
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

void installBusyForms()
{
    BlockedCloseBox::install();
    vb::setWaitScope([]() -> std::function<void()> {
        QPointer<QWidget> form = QApplication::activeModalWidget();
        // The progress window refuses to close by itself and must stay readable.
        if (!form || !form->isEnabled() || qobject_cast<CommonUIConnectProgress*>(form.data())) {
            return {};
        }
        form->setEnabled(false);
        // A progress window above the form keeps its Cancel.
        for (CommonUIConnectProgress* progress : form->findChildren<CommonUIConnectProgress*>()) {
            progress->setEnabled(true);
        }
        auto* leaving = new LeaveCallsWaitOff(form);
        qApp->installEventFilter(leaving);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The greyed form says how its wait ends, where one can be called off.
        QPointer<QLabel> hint;
        if (vb::CancellableWaitRunning()) {
            hint = new QLabel(QStringLiteral("Esc to stop"), form);
            hint->setObjectName("escToStopLabel");
            hint->adjustSize();
            hint->move(8, std::max(0, form->height() - hint->height() - 8));
            hint->show();
            hint->raise();
        }
        return [form, leaving = QPointer<QObject>(leaving), hint] {
            QApplication::restoreOverrideCursor();
            delete hint.data();
            delete leaving.data();
            if (form) {
                form->setEnabled(true);
            }
        };
    });
}

} // namespace ui
