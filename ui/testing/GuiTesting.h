#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

#include "foundation/MsgBoxPresenter.h"

class QDialog;
class QWidget;

namespace ui::guitest {

// Renders the window to a PNG and fails the test when the picture is blank (one colour). With
// V58237_SCREENSHOT_DIR set the picture is kept there as <name>.png, for a person to look at.
void screenshot(QWidget* window, const std::string& name);

// Answers operator messages as a person would and keeps what they said.
class RecordingPresenter : public foundation::MsgBoxPresenter
{
  public:
    RecordingPresenter();
    ~RecordingPresenter() override;
    int32_t show(const foundation::MsgBoxRequest& request) override;

    std::vector<foundation::MsgBoxRequest> messages;
    int32_t answer = 1;       // OK
    int underWaitPointer = 0; // messages shown while the pointer showed a wait
};

// Records every URL opened through QDesktopServices (help pages and web pages) while it lives.
class UrlRecorder : public QObject
{
    Q_OBJECT
  public:
    UrlRecorder();
    ~UrlRecorder() override;
    std::vector<std::string> urls;

  public slots:
    void handle(const QUrl& url);
};

// Runs action on the next modal window once it is shown (for callers that exec() a dialog).
void whenModalShown(std::function<void(QWidget* modal)> action);

// The connection progress window while it is up, else nullptr.
QDialog* visibleProgress();

// Once the connection progress window has been up for a few ticks of the window thread with its opening
// under way, acts on it once (to call the opening off, say).
class WhenProgressIsUp : public QTimer
{
  public:
    explicit WhenProgressIsUp(std::function<void(QDialog*)> action);

  private:
    int m_ticks = 0;
};

// A fresh temporary application folder (V58237_HOME) with the program's help pages, removed again at
// the end of the test.
class AppFolder
{
  public:
    AppFolder();
    ~AppFolder();
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

} // namespace ui::guitest
