#include "LogView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

LogView::LogView(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setMaximumBlockCount(displayBlockLimit);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font = this->font();
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    setFont(font);
}

void LogView::append(const QString &chunk)
{
    m_utf8.append(chunk.toUtf8());
    m_length += chunk.size();

    // Work out what the screen should show after this chunk, so that the document sees at most
    // two edits per chunk however many carriage returns it holds.
    QString screen;
    screen.reserve(chunk.size());
    qsizetype lineStart = 0;       // where the current screen line starts inside `screen`
    bool rewriteLastLine = false;  // the chunk overwrites the line already on screen
    qsizetype lineLength = m_displayLineLength;
    for (const QChar c : chunk) {
        if (c == QLatin1Char('\n')) {
            m_carriageReturnPending = false;
            screen.append(c);
            lineStart = screen.size();
            lineLength = 0;
            continue;
        }
        if (c == QLatin1Char('\r')) {
            m_carriageReturnPending = true;
            continue;
        }
        if (m_carriageReturnPending) {
            m_carriageReturnPending = false;
            screen.truncate(lineStart);
            if (lineStart == 0)
                rewriteLastLine = true;
            lineLength = 0;
        }
        if (lineLength == displayLineLimit) {
            screen.append(QLatin1Char('\n'));
            lineStart = screen.size();
            lineLength = 0;
        }
        screen.append(c);
        ++lineLength;
    }
    m_displayLineLength = lineLength;

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (rewriteLastLine) {
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.insertText(screen);
    cursor.endEditBlock();
}

void LogView::scrollToEnd()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}
