#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>

// The log: a read-only view fed only by appending. It keeps the text exactly as appended
// (carriage returns included) for saving, while the screen shows it as a terminal would: a
// carriage return not followed by a line feed rewrites the current line. Under a flood of output
// the screen catches up at most once a frame, so the window stays responsive.
//
// A line rewritten in place again and again, as an encoder's progress line is, is shown at most
// twice a second: what is read of it changes no faster, and showing it costs a layout and a paint
// of the window each time. The text kept for saving has every version.
//
// The view follows the end while it is at the end. Once the user scrolls up, text is added
// below without moving the view; back at the end (scrolling, End or Ctrl+End) it follows again.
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
    // Whether what is appended next begins a line of its own: the log is empty or ends with a
    // line feed.
    bool endsWithLineFeed() const;
    // Brings the end into view and follows it from now on.
    void scrollToEnd();
    bool isFollowingEnd() const { return m_following; }
    // Brings the screen up to date now rather than at the next frame.
    void flushScreen();
    // Whether the screen has taken all that was appended.
    bool screenIsCurrent() const { return !m_rewriteLastLine && m_pending.isEmpty(); }

signals:
    // The screen has taken new text, to be painted in the next pass: whatever goes with it on
    // screen can be painted in the same pass.
    void screenUpdated();

public:
    // Qt's text views mark no spelling or grammar; the flags record what was asked.
    void setGrammarCheckingEnabled(bool on) { m_grammarChecking = on; }
    void setContinuousSpellCheckingEnabled(bool on) { m_spellChecking = on; }
    bool isGrammarCheckingEnabled() const { return m_grammarChecking; }
    bool isContinuousSpellCheckingEnabled() const { return m_spellChecking; }

    // Past this many characters without a line feed the screen starts a new line, so one
    // endless line never has to be laid out whole.
    static constexpr qsizetype displayLineLimit = 4096;
    // The screen keeps at least the last this many lines or characters, whichever is fewer, and
    // at most twice that; the log text keeps everything. Dropping lines from the top makes the
    // document copy all that it keeps, so what it keeps bounds that pause, and dropping half at
    // a time makes it rare.
    static constexpr int displayLineCap = 128000;
    static constexpr qsizetype displayCharacterCap = 2'000'000;
    // The document's cost is per block, and a changed block is laid out whole: a few lines to a
    // block balance the two.
    static constexpr int linesPerBlock = 8;
    static constexpr int frameMilliseconds = 16;
    // How often a line rewritten in place is shown: twice a second, with whichever chunk comes
    // in from a fifth of that before on, so that the showing needs no wake-up of its own. When
    // nothing more comes, the latest version shows half a pace later.
    static constexpr int rewriteMilliseconds = 500;
    static constexpr int rewriteEarlyMilliseconds = rewriteMilliseconds / 5;
    static constexpr int rewriteLateMilliseconds = rewriteMilliseconds / 2;
    // The most text the screen takes in one go.
    static constexpr qsizetype flushCharacters = 256 * 1024;

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void layoutAskedToRepaint();
    // How far the last block's text reaches from its left, or -1 when that does not say
    // where it is painted.
    qreal lastBlockTextWidth() const;
    // Where the last block stands in the view.
    QRectF lastBlockOnScreen();
    void keepEndInView();
    void keepGlyphsOfLastBlock();
    void appendToScreen(const QString &chunk);
    void addPendingToDocument();
    void addToLine(QStringView text);
    void breakScreenLine();
    // Returns how many blocks went from the top.
    int trimScreen(QTextCursor &cursor);
    void scrollTo(int value);
    void scrollbarMoved(int value);
    void scrollbarRangeChanged(int maximum);
    // After the user's own scrolling: following if it ended at the end.
    void userScrolled();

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
    bool m_carriageReturnPending = false;
    qsizetype m_displayLineLength = 0;
    int m_linesInLastBlock = 0;
    // Set while the screen takes new text.
    bool m_editing = false;
    // The first of the last blocks, whose shaped glyphs are kept between their layout and their
    // painting; -1 for none.
    int m_glyphsKeptFrom = -1;
    // Set from a repaint of some lines until the view paints.
    bool m_partialRepaintPending = false;
    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush;
    QElapsedTimer m_sinceRewriteShown;

    bool m_following = true;
    int m_maximum = 0; // of the scroll bar, as last seen
    // Set while the view itself moves the scroll bar, which is no move of the user's.
    bool m_scrolling = false;
    // Set while a key, the wheel or the mouse on the scroll bar moves the view.
    bool m_userScrolling = false;

    bool m_grammarChecking = false;
    bool m_spellChecking = false;
};
