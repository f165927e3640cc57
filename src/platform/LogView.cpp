#include "LogView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

LogView::LogView(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font = this->font();
    font.setStyleHint(QFont::Monospace);
    font.setFamily(QStringLiteral("monospace"));
    setFont(font);
}

QByteArray LogView::utf8() const
{
    QByteArray whole;
    whole.reserve(m_utf8Size);
    for (const QByteArray &piece : m_pieces)
        whole.append(piece);
    return whole;
}

void LogView::append(const QString &chunk)
{
    const QByteArray bytes = chunk.toUtf8();
    if (m_pieces.isEmpty() || m_pieces.last().size() + bytes.size() > pieceSize) {
        m_pieces.append(QByteArray());
        m_pieces.last().reserve(std::max(pieceSize, bytes.size()));
    }
    m_pieces.last().append(bytes);
    m_utf8Size += bytes.size();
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
    trimScreen(cursor);
    cursor.endEditBlock();
}

void LogView::trimScreen(QTextCursor &cursor)
{
    // Lines go from the top in batches: a block limit on the document would instead lay out
    // and remove one line at a time after every chunk once the screen is full.
    const int excess = document()->blockCount() - displayBlockLimit;
    if (excess <= displayBlockLimit / 10)
        return;
    cursor.setPosition(0);
    cursor.setPosition(document()->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // With undo off this is what makes the document drop the text it no longer shows.
    document()->setUndoRedoEnabled(false);
}

void LogView::scrollToEnd()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}
