#include "LogView.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QTextCursor>
#include <cmath>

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
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LogView::scrollbarMoved);
    verticalScrollBar()->installEventFilter(this);
    // The range also grows after a flush, when the last lines are laid out for painting: the
    // end stays in view only if that growth is followed too.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int maximum) { scrollbarRangeChanged(maximum); });

    // Qt's plain text layout asks to repaint the whole view after any change that is not one
    // new block at the end, such as a progress line rewritten in place; its requests come here
    // instead, so that the view itself says what its own edits changed.
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    bool takenOver = false;
    for (QObject *child : children()) {
        if (child->inherits("QWidgetTextControl"))
            takenOver = disconnect(layout, &QAbstractTextDocumentLayout::update, child, nullptr);
    }
    if (takenOver)
        connect(layout, &QAbstractTextDocumentLayout::update, this, &LogView::layoutAskedToRepaint);
}

void LogView::layoutAskedToRepaint()
{
    // The view's own edit is repainted once it is done and the view has scrolled: a region
    // marked before the scroll would stay where it was while the pixels move up.
    if (!m_editing)
        viewport()->update();
}

QRectF LogView::lastBlockOnScreen()
{
    return blockBoundingGeometry(document()->lastBlock()).translated(contentOffset());
}

QByteArray LogView::utf8() const
{
    QByteArray whole;
    whole.reserve(m_utf8Size);
    for (const QByteArray &piece : m_pieces)
        whole.append(piece);
    return whole;
}

bool LogView::endsWithLineFeed() const
{
    return m_utf8Size == 0 || m_pieces.last().endsWith('\n');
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
    // All that changed on screen is the last line, rewritten once more: held until its pace.
    if (const qint64 since = m_sinceRewriteShown.isValid() ? m_sinceRewriteShown.elapsed()
                                                           : qint64(rewriteMilliseconds);
        m_rewriteLastLine && m_pendingLineStart == 0 &&
        since < rewriteMilliseconds - rewriteEarlyMilliseconds) {
        // x264 writes its line four times a second, so the next one most often takes this one's
        // place before the timer is due.
        if (!m_flushTimer.isActive())
            m_flushTimer.start(rewriteMilliseconds + rewriteLateMilliseconds - int(since));
        return;
    }
    if (m_sinceFlush.elapsed() >= frameMilliseconds) {
        flushScreen();
        return;
    }
    // A frame's worth of a flood goes over in parts, each a short pause of the event loop, and
    // is painted once, at the end of the frame.
    if (m_pending.size() >= flushCharacters) {
        viewport()->setUpdatesEnabled(false);
        addPendingToDocument();
    }
    // A line held for its pace goes with the new text at the end of this frame.
    const int frameLeft = std::max(0, frameMilliseconds - int(m_sinceFlush.elapsed()));
    if (!m_flushTimer.isActive() || m_flushTimer.remainingTime() > frameLeft)
        m_flushTimer.start(frameLeft);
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
    // However many carriage returns arrive, the document sees at most two edits a frame. The
    // text between line ends goes over in one piece.
    const QChar *at = chunk.constData();
    const QChar *const end = at + chunk.size();
    while (at < end) {
        const QChar *runStart = at;
        while (at < end && *at != QLatin1Char('\n') && *at != QLatin1Char('\r'))
            ++at;
        if (at > runStart)
            addToLine(QStringView(runStart, at));
        if (at == end)
            break;
        if (*at == QLatin1Char('\n')) {
            m_carriageReturnPending = false;
            breakScreenLine();
        } else {
            m_carriageReturnPending = true;
        }
        ++at;
    }
}

void LogView::addToLine(QStringView text)
{
    if (m_carriageReturnPending) {
        m_carriageReturnPending = false;
        m_pending.truncate(m_pendingLineStart);
        if (m_pendingLineStart == 0)
            m_rewriteLastLine = true;
        m_displayLineLength = 0;
    }
    while (!text.isEmpty()) {
        if (m_displayLineLength == displayLineLimit)
            breakScreenLine();
        const QStringView part = text.left(displayLineLimit - m_displayLineLength);
        m_pending.append(part);
        m_displayLineLength += part.size();
        text = text.mid(part.size());
    }
}

void LogView::flushScreen()
{
    m_flushTimer.stop();
    m_sinceFlush.restart();
    addPendingToDocument();
    viewport()->setUpdatesEnabled(true);
}

void LogView::addPendingToDocument()
{
    if (screenIsCurrent())
        return;
    if (m_rewriteLastLine)
        m_sinceRewriteShown.start();
    QScrollBar *bar = verticalScrollBar();
    // Where the user left the view, as the block on top and the lines scrolled into it.
    const QTextBlock top = firstVisibleBlock();
    const int topBlock = top.blockNumber();
    const int intoTop = bar->value() - top.firstLineNumber();

    // Moving the bar can lay out lines and so move its range, which calls back in here.
    const QScopedValueRollback<bool> scrolling(m_scrolling, true);
    // A progress line rewritten in place changes only the last block; when nothing else moves,
    // only that block is repainted.
    const int lastBlockBefore = document()->blockCount() - 1;
    const QRectF lastBefore = lastBlockOnScreen();
    const qreal textWidthBefore = lastBlockTextWidth();
    const int valueBefore = bar->value();
    const int maximumBefore = bar->maximum();

    QTextCursor cursor(document());
    // In an edit block the cursor does not work out its place on screen for every move.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (m_rewriteLastLine) {
        const QTextBlock last = document()->lastBlock();
        const qsizetype separator = last.text().lastIndexOf(QChar::LineSeparator);
        // A line rewritten in place gets a block of its own, so that rewriting it again lays
        // out that line alone rather than the lines before it in its block.
        cursor.setPosition(last.position() + int(std::max<qsizetype>(separator, 0)),
                           QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        if (separator >= 0)
            cursor.insertText(QStringLiteral("\n"));
    }
    cursor.insertText(m_pending);
    const int removedBlocks = trimScreen(cursor);
    if (m_glyphsKeptFrom >= 0)
        m_glyphsKeptFrom =
            m_glyphsKeptFrom >= removedBlocks ? m_glyphsKeptFrom - removedBlocks : -1;
    keepGlyphsOfLastBlock();
    // Until the view has scrolled, it cannot tell which of its lines changed.
    m_editing = true;
    cursor.endEditBlock();
    if (m_rewriteLastLine)
        m_linesInLastBlock = int(document()->lastBlock().text().count(QChar::LineSeparator));
    // Keeps the buffer, which the next frame fills again.
    m_pending.truncate(0);
    m_pendingLineStart = 0;
    m_rewriteLastLine = false;

    if (m_following) {
        bar->setValue(bar->maximum());
        keepEndInView();
    } else if (removedBlocks > 0) {
        // The lines above the view went; the ones in it stay where they were on screen, as far
        // as they are still kept.
        const QTextBlock kept =
            document()->findBlockByNumber(std::max(0, topBlock - removedBlocks));
        bar->setValue(kept.firstLineNumber() + (topBlock >= removedBlocks ? intoTop : 0));
    }
    if (m_editing) {
        m_editing = false;
        const QRectF lastAfter = lastBlockOnScreen();
        if (document()->blockCount() - 1 == lastBlockBefore && bar->value() == valueBefore &&
            bar->maximum() == maximumBefore && lastAfter == lastBefore) {
            // Right of the longer of the two texts, the line was empty and stays so.
            QRect changed = lastAfter.toAlignedRect().adjusted(0, -1, 0, 1);
            const qreal textWidth = std::max(textWidthBefore, lastBlockTextWidth());
            if (textWidthBefore >= 0 && textWidth >= 0)
                changed.setRight(
                    std::min(changed.right(), int(std::ceil(lastAfter.left() + textWidth)) +
                                                  fontMetrics().averageCharWidth()));
            viewport()->update(changed);
            m_partialRepaintPending = true;
        } else if (m_following && removedBlocks == 0 &&
                   lastBlockBefore < document()->blockCount()) {
            // Lines added at the end: scrolling has moved the lines above on screen already, so
            // only what follows the old last block's top, where it stands now, is new.
            const QRectF old = blockBoundingGeometry(document()->findBlockByNumber(lastBlockBefore))
                                   .translated(contentOffset());
            const int top = std::max(0, int(std::floor(old.top())) - 1);
            viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
            m_partialRepaintPending = true;
        } else {
            viewport()->update();
        }
    }
    emit screenUpdated();
}

qreal LogView::lastBlockTextWidth() const
{
    // Only for text set from the left and without a selection: a selection may be painted past
    // the text's end, and right-to-left text stands at the far side.
    const QTextBlock block = document()->lastBlock();
    const QTextLayout *layout = block.layout();
    if (!layout || layout->lineCount() == 0 || block.textDirection() != Qt::LeftToRight ||
        textCursor().hasSelection())
        return -1;
    qreal width = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        width = std::max(width, line.x() + line.naturalTextWidth());
    }
    return width;
}

void LogView::keepEndInView()
{
    // The range is worked out from the lines of the blocks laid out so far; a block not yet laid
    // out counts as one line, so now and then the range ends short of the last lines. Laying out
    // the blocks from the top of the view down and asking for the range again brings them in.
    const QRectF last = lastBlockOnScreen();
    if (last.bottom() <= viewport()->height())
        return;
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next())
        layout->blockBoundingRect(block);
    QMetaObject::invokeMethod(layout, "documentSizeChanged", Qt::DirectConnection,
                              Q_ARG(QSizeF, layout->documentSize()));
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogView::keepGlyphsOfLastBlock()
{
    // The last block is laid out after every edit and painted straight after, twice a second
    // while a progress line is rewritten, with the bottom row of the block before; a layout
    // throws its glyphs away unless asked to keep them, and painting would shape the text again.
    // Only those two keep them, so the memory stays that of two blocks.
    const int last = document()->blockCount() - 1;
    const int from = std::max(0, last - 1);
    if (m_glyphsKeptFrom == from)
        return;
    // The blocks that kept theirs before; those after them never did.
    const int keptTo = m_glyphsKeptFrom < 0 ? -1 : std::min(from, m_glyphsKeptFrom + 2);
    for (int number = std::max(0, m_glyphsKeptFrom); number < keptTo; ++number) {
        if (const QTextBlock block = document()->findBlockByNumber(number); block.isValid())
            block.layout()->setCacheEnabled(false);
    }
    for (QTextBlock block = document()->findBlockByNumber(from); block.isValid();
         block = block.next())
        block.layout()->setCacheEnabled(true);
    m_glyphsKeptFrom = from;
}

int LogView::trimScreen(QTextCursor &cursor)
{
    // Lines go from the top in batches of half the screen: a block limit on the document would
    // instead lay out and remove one line at a time after every chunk once the screen is full,
    // and each batch makes the document copy all the text it keeps.
    constexpr int blockLimit = displayLineCap / linesPerBlock;
    QTextDocument *document = this->document();
    const int blocks = document->blockCount();
    const qsizetype characters = document->characterCount();
    if (blocks <= 2 * blockLimit && characters <= 2 * displayCharacterCap)
        return 0;
    QTextBlock first = document->findBlockByNumber(std::max(0, blocks - blockLimit));
    if (characters - first.position() > displayCharacterCap)
        first = document->findBlock(int(characters - displayCharacterCap));
    const int removed = first.blockNumber();
    if (removed <= 0)
        return 0;
    cursor.setPosition(0);
    cursor.setPosition(first.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // With undo off this is what makes the document drop the text it no longer shows.
    document->setUndoRedoEnabled(false);
    return removed;
}

void LogView::scrollToEnd()
{
    m_following = true;
    flushScreen();
    scrollTo(verticalScrollBar()->maximum());
}

void LogView::scrollTo(int value)
{
    const QScopedValueRollback<bool> scrolling(m_scrolling, true);
    verticalScrollBar()->setValue(value);
}

void LogView::scrollbarMoved(int value)
{
    // Qt moves the pixels on screen when the view scrolls, but not a region marked for
    // repainting: one marked before the move would leave the moved lines stale.
    if (m_partialRepaintPending) {
        m_partialRepaintPending = false;
        viewport()->update();
    }
    if (!m_scrolling && !m_userScrolling)
        m_following = value == verticalScrollBar()->maximum();
}

void LogView::scrollbarRangeChanged(int maximum)
{
    // Scrolling lays out the lines it brings into view, which moves the range before the bar
    // tells of its new value, or before the value itself moves when the user scrolls: only a
    // view that stood at the end of its old range, and not by the user's hand, keeps to it.
    const bool wasAtEnd = verticalScrollBar()->value() >= m_maximum;
    m_maximum = maximum;
    if (m_following && wasAtEnd && !m_userScrolling)
        scrollTo(maximum);
}

void LogView::userScrolled()
{
    m_userScrolling = false;
    QScrollBar *bar = verticalScrollBar();
    m_following = bar->value() == bar->maximum();
}

void LogView::keyPressEvent(QKeyEvent *event)
{
    m_userScrolling = true;
    // A read-only view takes End and Home by themselves, but not with Ctrl.
    if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        event->accept();
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        event->accept();
    } else {
        QPlainTextEdit::keyPressEvent(event);
    }
    userScrolled();
}

void LogView::wheelEvent(QWheelEvent *event)
{
    m_userScrolling = true;
    QPlainTextEdit::wheelEvent(event);
    userScrolled();
}

bool LogView::eventFilter(QObject *watched, QEvent *event)
{
    // The scroll bar's own mouse and wheel: a drag is the user's until the button is let go.
    if (watched == verticalScrollBar() && !m_userScrolling) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_userScrolling = true;
            m_following = false;
            break;
        case QEvent::Wheel:
            m_userScrolling = true;
            QMetaObject::invokeMethod(this, &LogView::userScrolled, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    } else if (watched == verticalScrollBar() && event->type() == QEvent::MouseButtonRelease) {
        QMetaObject::invokeMethod(this, &LogView::userScrolled, Qt::QueuedConnection);
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

bool LogView::viewportEvent(QEvent *event)
{
    const bool handled = QPlainTextEdit::viewportEvent(event);
    if (event->type() == QEvent::Paint)
        m_partialRepaintPending = false;
    return handled;
}

bool LogView::event(QEvent *event)
{
    const bool handled = QPlainTextEdit::event(event);
    // The frame of a text view shows no focus in most styles; a line edit's does, and the log is
    // framed as one while it has the keyboard, so that the keys it takes are seen to go there.
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = rect();
        frame.lineWidth = frameWidth();
        frame.state |= QStyle::State_HasFocus | QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_FrameLineEdit, &frame, &painter, this);
    }
    return handled;
}

void LogView::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    update();
}

void LogView::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    update();
}
