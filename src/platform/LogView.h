#pragma once

#include <QByteArray>
#include <QPlainTextEdit>

// The log: a read-only view fed only by appending. It keeps the text exactly as appended
// (carriage returns included) for saving, while the screen shows it as a terminal would: a
// carriage return not followed by a line feed rewrites the current line.
class LogView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit LogView(QWidget *parent = nullptr);

    // The whole log text, as appended.
    QString string() const { return QString::fromUtf8(m_utf8); }
    const QByteArray &utf8() const { return m_utf8; }
    // In UTF-16 code units, like every length of window text.
    qsizetype length() const { return m_length; }

    void append(const QString &chunk);
    void scrollToEnd();

    // Qt's text views mark no spelling or grammar; the flags record what was asked.
    void setGrammarCheckingEnabled(bool on) { m_grammarChecking = on; }
    void setContinuousSpellCheckingEnabled(bool on) { m_spellChecking = on; }
    bool isGrammarCheckingEnabled() const { return m_grammarChecking; }
    bool isContinuousSpellCheckingEnabled() const { return m_spellChecking; }

    // Past this many characters without a line feed the screen starts a new line, so one
    // endless line never has to be laid out whole.
    static constexpr qsizetype displayLineLimit = 4096;
    // The screen keeps this many lines; the log text keeps everything.
    static constexpr int displayBlockLimit = 100000;

private:
    QByteArray m_utf8;
    qsizetype m_length = 0;
    bool m_carriageReturnPending = false;
    qsizetype m_displayLineLength = 0;
    bool m_grammarChecking = false;
    bool m_spellChecking = false;
};
