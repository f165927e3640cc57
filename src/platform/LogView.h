#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

// The log: a read-only view fed only by appending. It keeps the text exactly as appended
// (carriage returns included) for saving, while the screen shows it as a terminal would: a
// carriage return not followed by a line feed rewrites the current line. Under a flood of output
// the screen catches up at most once a frame, so the window stays responsive.
class LogView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit LogView(QWidget *parent = nullptr);

    // The whole log text, as appended.
    QString string() const { return QString::fromUtf8(utf8()); }
    QByteArray utf8() const;
    qsizetype utf8Size() const { return m_utf8Size; }
    // In UTF-16 code units, like every length of window text.
    qsizetype length() const { return m_length; }

    void append(const QString &chunk);
    void scrollToEnd();
    // Brings the screen up to date now rather than at the next frame.
    void flushScreen();

    // Qt's text views mark no spelling or grammar; the flags record what was asked.
    void setGrammarCheckingEnabled(bool on) { m_grammarChecking = on; }
    void setContinuousSpellCheckingEnabled(bool on) { m_spellChecking = on; }
    bool isGrammarCheckingEnabled() const { return m_grammarChecking; }
    bool isContinuousSpellCheckingEnabled() const { return m_spellChecking; }

    // Past this many characters without a line feed the screen starts a new line, so one
    // endless line never has to be laid out whole.
    static constexpr qsizetype displayLineLimit = 4096;
    // The screen keeps about this many lines; the log text keeps everything.
    static constexpr int displayLineCap = 128000;
    // The document's cost is per block, and a changed block is laid out whole: a few lines to a
    // block balance the two.
    static constexpr int linesPerBlock = 8;
    static constexpr int frameMilliseconds = 16;

private:
    void appendToScreen(const QString &chunk);
    void breakScreenLine();
    void trimScreen(QTextCursor &cursor);

    // In pieces, so growing the log never copies all of it on the main thread.
    static constexpr qsizetype pieceSize = 4 * 1024 * 1024;
    QList<QByteArray> m_pieces;
    qsizetype m_utf8Size = 0;
    qsizetype m_length = 0;

    // What the screen still has to show: text to add at its end, after clearing the last line
    // on screen when m_rewriteLastLine is set.
    QString m_pending;
    qsizetype m_pendingLineStart = 0;
    bool m_rewriteLastLine = false;
    bool m_scrollPending = false;
    bool m_carriageReturnPending = false;
    qsizetype m_displayLineLength = 0;
    int m_linesInLastBlock = 0;
    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush;

    bool m_grammarChecking = false;
    bool m_spellChecking = false;
};
