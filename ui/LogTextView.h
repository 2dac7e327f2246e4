#pragma once

#include <QString>
#include <QTextEdit>

namespace ui {

// Log lines, read-only, each wrapped at the view's width: a wrapped line goes on indented, so that a part
// that begins with a time cannot be read as an entry of its own.
class LogTextView : public QTextEdit
{
    Q_OBJECT

  public:
    explicit LogTextView(QWidget* parent = nullptr);

    // Shows text (lines ended with LF) in place of what the view showed.
    void setLogText(const QString& text);
};

} // namespace ui
