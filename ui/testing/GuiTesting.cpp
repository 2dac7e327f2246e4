/*
 * Helpers for the window tests. They check that a window renders and is not blank, capture
 * operator messages and opened URLs while the capturing object lives, act on a modal or progress
 * window once it appears, and give each test a throwaway application folder. RecordingPresenter
 * and UrlRecorder install themselves when built and remove themselves when destroyed, so each must
 * outlive the code whose output it records. The timer helpers act only while an event loop runs,
 * such as a dialog's exec().
 */
#include "ui/testing/GuiTesting.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QDesktopServices>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/EventLoop.h"
#include "import/ProgramEntryPoint.h"

namespace ui::guitest {

void screenshot(QWidget* window, const std::string& name)
{
    if (!window->isVisible()) {
        window->show();
    }
    // Lets the show and any pending paint events run before the picture is taken.
    QApplication::processEvents();
    // On a real display the picture is what the screen shows; offscreen the window is rendered.
    const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb") &&
                          QTest::qWaitForWindowExposed(window) && (QTest::qWait(50), true);
    // RGB32 lets each scan line below be read as QRgb values, whatever format the grab produced.
    const QImage image = (onScreen ? window->screen()->grabWindow(window->winId()) : window->grab())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull()) << name;
    // A picture counts as blank when every pixel equals the top-left one. Both loops stop at the
    // first pixel that differs.
    const QRgb first = image.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] != first) {
                varied = true;
                break;
            }
        }
    }
    EXPECT_TRUE(varied) << name << " renders blank";
    if (const char* dir = std::getenv("V58237_SCREENSHOT_DIR")) {
        std::filesystem::create_directories(dir);
        const std::string file = std::string(dir) + "/" + name + ".png";
        EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG")) << file;
    }
}

RecordingPresenter::RecordingPresenter()
{
    // The destructor clears the presenter rather than restoring an earlier one, so two recorders
    // must not be nested.
    foundation::AppMsgBox().setPresenter(this);
}

RecordingPresenter::~RecordingPresenter()
{
    foundation::AppMsgBox().setPresenter(nullptr);
}

int32_t RecordingPresenter::show(const foundation::MsgBoxRequest& request)
{
    messages.push_back(request);
    // Any override cursor counts as a wait pointer, whatever its shape.
    if (QApplication::overrideCursor()) {
        ++underWaitPointer;
    }
    return answer;
}

UrlRecorder::UrlRecorder()
{
    // Taking the file scheme as well as the web schemes means local help pages are recorded too,
    // not opened.
    for (const char* scheme : {"file", "http", "https"}) {
        QDesktopServices::setUrlHandler(scheme, this, "handle");
    }
}

UrlRecorder::~UrlRecorder()
{
    for (const char* scheme : {"file", "http", "https"}) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

void UrlRecorder::handle(const QUrl& url)
{
    urls.push_back(url.toString().toStdString());
}

void whenModalShown(std::function<void(QWidget* modal)> action)
{
    // Polls until the modal window is up, since the caller may do work before its exec().
    auto* timer = new QTimer;
    timer->setInterval(5);
    // The timer is its own context object, so deleting it later also drops this connection and the
    // captured action. It stops before acting, so a modal window opened by the action is not
    // handled again.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}

QDialog* visibleProgress()
{
    // Finds the window by object name among top-level widgets, so no reference to it is needed.
    // The first visible match wins.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == "CommonUIConnectProgress" && top->isVisible()) {
            return qobject_cast<QDialog*>(top);
        }
    }
    return nullptr;
}

WhenProgressIsUp::WhenProgressIsUp(std::function<void(QDialog*)> action)
{
    setInterval(10);
    connect(this, &QTimer::timeout, [this, action = std::move(action)] {
        QDialog* progress = visibleProgress();
        // The count grows only on ticks with the window up and a wait running, thanks to
        // short-circuiting. It passes 3 just once, so the action runs once while the timer keeps
        // ticking.
        if (progress && vb::CancellableWaitRunning() && ++m_ticks == 3) {
            action(progress);
        }
    });
    start();
}

AppFolder::AppFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "v58237-ui-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the new folder's name.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
    // Overwrites any V58237_HOME already set, so the start-up below reads this fresh folder.
    setenv("V58237_HOME", m_path.c_str(), 1);
    std::filesystem::copy(
        std::string(V58237_SOURCE_DIR) + "/help", m_path + "/help", std::filesystem::copy_options::recursive);
    // Services are reset before start-up, so nothing from an earlier folder carries over into this
    // one.
    foundation::resetAppServices();
    foundation::setServiceMode(false);
    if (!importing::startUp("")) {
        throw std::runtime_error("start-up failed in " + m_path);
    }
}

AppFolder::~AppFolder()
{
    // The error code makes a failed removal pass silently instead of throwing from the destructor.
    foundation::setActivitySink(nullptr);
    foundation::resetAppServices();
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
    unsetenv("V58237_HOME");
}

} // namespace ui::guitest
