#include "ui/LogTextView.h"

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace ui {
namespace {

// How far a wrapped line's continuation is indented, in characters of the view's font.
constexpr int ContinuationIndent = 4;

} // namespace

LogTextView::LogTextView(QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void LogTextView::setLogText(const QString& text)
{
    setPlainText(text);
    // A hanging indent: every line starts at the margin, its continuations one indent further in.
    const qreal indent = fontMetrics().horizontalAdvance(QString(ContinuationIndent, QChar(' ')));
    QTextBlockFormat hanging;
    hanging.setLeftMargin(indent);
    hanging.setTextIndent(-indent);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(hanging);
}

} // namespace ui
