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
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &LogView::flushScreen);
    m_sinceFlush.start();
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

    appendToScreen(chunk);
    if (m_sinceFlush.elapsed() >= frameMilliseconds)
        flushScreen();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start(frameMilliseconds - int(m_sinceFlush.elapsed()));
}

void LogView::breakScreenLine()
{
    if (++m_linesInLastBlock == linesPerBlock) {
        m_pending.append(QLatin1Char('\n'));
        m_linesInLastBlock = 0;
    } else {
        m_pending.append(QChar::LineSeparator);
    }
    m_pendingLineStart = m_pending.size();
    m_displayLineLength = 0;
}

void LogView::appendToScreen(const QString &chunk)
{
    // However many carriage returns arrive, the document sees at most two edits a frame.
    m_pending.reserve(m_pending.size() + chunk.size());
    for (const QChar c : chunk) {
        if (c == QLatin1Char('\n')) {
            m_carriageReturnPending = false;
            breakScreenLine();
            continue;
        }
        if (c == QLatin1Char('\r')) {
            m_carriageReturnPending = true;
            continue;
        }
        if (m_carriageReturnPending) {
            m_carriageReturnPending = false;
            m_pending.truncate(m_pendingLineStart);
            if (m_pendingLineStart == 0)
                m_rewriteLastLine = true;
            m_displayLineLength = 0;
        }
        if (m_displayLineLength == displayLineLimit)
            breakScreenLine();
        m_pending.append(c);
        ++m_displayLineLength;
    }
}

void LogView::flushScreen()
{
    m_flushTimer.stop();
    m_sinceFlush.restart();
    if (m_rewriteLastLine || !m_pending.isEmpty()) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        if (m_rewriteLastLine) {
            const QTextBlock last = document()->lastBlock();
            const qsizetype separator = last.text().lastIndexOf(QChar::LineSeparator);
            cursor.setPosition(last.position() + int(separator + 1), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        cursor.insertText(m_pending);
        trimScreen(cursor);
        cursor.endEditBlock();
        m_pending.clear();
        m_pendingLineStart = 0;
        m_rewriteLastLine = false;
    }
    if (m_scrollPending) {
        m_scrollPending = false;
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void LogView::trimScreen(QTextCursor &cursor)
{
    // Lines go from the top in batches: a block limit on the document would instead lay out
    // and remove one line at a time after every chunk once the screen is full.
    constexpr int blockLimit = displayLineCap / linesPerBlock;
    const int excess = document()->blockCount() - blockLimit;
    if (excess <= blockLimit / 10)
        return;
    cursor.setPosition(0);
    cursor.setPosition(document()->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // With undo off this is what makes the document drop the text it no longer shows.
    document()->setUndoRedoEnabled(false);
}

void LogView::scrollToEnd()
{
    m_scrollPending = true;
    if (!m_flushTimer.isActive())
        flushScreen();
}
