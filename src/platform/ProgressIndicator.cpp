#include "ProgressIndicator.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <cmath>

namespace {

// Half the width, in device pixels, of the end of the filled part: its outline's corners and
// the shadow the style draws beside it.
constexpr int capHalfWidth = 8;

} // namespace

ProgressIndicator::ProgressIndicator(QWidget *parent)
    : QProgressBar(parent), m_textRate([this] { showLatest(); }, latestMilliseconds)
{
    setRange(0, 100 * stepsPerPercent);
    setValue(0);
    setTextVisible(true);
    // The text comes from text(). With "%v" in the format, QProgressBar takes every new value as
    // one to repaint at once, which it cannot while the bar holds its updates (showLatest);
    // without it, it would measure the text to tell whether the filled part moved, at every
    // value.
    setFormat(QStringLiteral("%v"));
    // Inside the bar the text has room for the detail.
    setAlignment(Qt::AlignCenter);
    showLatest();
}

void ProgressIndicator::setIndeterminate(bool on)
{
    if (on)
        setRange(0, 0);
    else
        setRange(0, 100 * stepsPerPercent);
}

void ProgressIndicator::setDoubleValue(double percent)
{
    const double value = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
    if (value == m_value)
        return;
    m_value = value;
    m_textRate.changed();
}

void ProgressIndicator::setDetailText(const QString &detail)
{
    if (detail == m_detail)
        return;
    m_detail = detail;
    m_textRate.changed();
}

void ProgressIndicator::displayIfNeeded()
{
    m_textRate.flush();
    repaint();
}

void ProgressIndicator::showIfDue()
{
    m_textRate.flushIfDue();
}

void ProgressIndicator::showLatest()
{
    const QString percent = QString::number(m_value, 'f', 1) + QLatin1Char('%');
    const QString text =
        m_detail.isEmpty() ? percent : percent + QStringLiteral(" \u2013 ") + m_detail;
    const bool textChanged = text != m_shownText;
    const int value = int(std::lround(m_value * stepsPerPercent));
    // A step too small to move the filled part by a pixel, with the same text, needs no paint.
    const int shownEnd = filledWidth(this->value());
    const int end = filledWidth(value);
    if (textChanged || end != shownEnd)
        update(changedArea(shownEnd, end, text));
    if (textChanged) {
        m_shownPercent = percent;
        m_shownText = text;
    }
    // QProgressBar repaints at once when its filled part grows by a step; marked for the next
    // painting instead, the bar is painted with the log's new lines, in one pass of the window.
    // The attribute itself, since turning updates back on would mark the whole bar anyway.
    const bool held = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setValue(value);
    setAttribute(Qt::WA_UpdatesDisabled, held);
    if (textChanged)
        emit textShown();
}

QRegion ProgressIndicator::changedArea(int fromEnd, int toEnd, const QString &text)
{
    // Only where the pieces are known to give the style's picture is it known what a new value
    // changes: the end of the fill, from where it was to where it goes, and the text, old and
    // new. The rest of the bar (most of it) is neither painted nor sent to the screen again.
    const int height = this->height();
    if (m_composing != Composing::Yes || m_backgroundValue < 0 || m_labelRect.isNull() ||
        m_labelRectFor != rect()) {
        // Unmeasured, the text shown after this one is taken to have filled the bar.
        m_shownTextWidth = QWIDGETSIZE_MAX;
        return rect();
    }
    const qreal ratio = devicePixelRatioF();
    const int lowEnd = std::min(fromEnd, toEnd);
    const int highEnd = std::max(fromEnd, toEnd);
    const QRect fill(QPoint(int(std::floor((lowEnd - capHalfWidth) / ratio)) - 1, 0),
                     QPoint(int(std::ceil((highEnd + capHalfWidth) / ratio)) + 1, height - 1));
    // The text is centred in its place; its ink may reach a little past its advance.
    const QFontMetrics metrics = fontMetrics();
    const int textWidth = metrics.horizontalAdvance(text);
    const int widest = std::max(textWidth, m_shownTextWidth);
    m_shownTextWidth = textWidth;
    const int margin = metrics.height() / 2;
    const int centre = m_labelRect.left() + m_labelRect.width() / 2;
    const QRect label(QPoint(centre - widest / 2 - margin, 0),
                      QPoint(centre + widest / 2 + margin, height - 1));
    return QRegion(fill & rect()) + (label & rect());
}

int ProgressIndicator::filledWidth(int value)
{
    // The style measures text to find where the filled part goes, which is dear: asked once a
    // size.
    if (m_contents.isNull() || m_contentsFor != size()) {
        QStyleOptionProgressBar option;
        initStyleOption(&option);
        m_contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
        m_contentsFor = size();
    }
    const QRect contents = m_contents;
    const qint64 steps = std::max<qint64>(1, qint64(maximum()) - minimum());
    const qint64 width =
        (qint64(std::max(value, minimum())) - minimum()) * contents.width() / steps;
    return int(std::lround((contents.left() + width) * devicePixelRatioF()));
}

QPixmap ProgressIndicator::styleBackground(QStyleOptionProgressBar option, int value) const
{
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(option.rect.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    option.progress = value;
    const QStyleOptionProgressBar whole = option;
    option.rect = style()->subElementRect(QStyle::SE_ProgressBarGroove, &whole, this);
    style()->drawControl(QStyle::CE_ProgressBarGroove, &option, &painter, this);
    option.rect = style()->subElementRect(QStyle::SE_ProgressBarContents, &whole, this);
    style()->drawControl(QStyle::CE_ProgressBarContents, &option, &painter, this);
    return pixmap;
}

void ProgressIndicator::drawPieces(QPainter &painter, const QPointF &origin, int end) const
{
    // The filled part left of the end, the end itself moved over from where it stands in the
    // filled piece, and the groove as it is right of it. The three do not overlap, so each
    // blended on its own gives what blending them put together would.
    const qreal ratio = devicePixelRatioF();
    const int height = m_empty.height();
    const auto at = [&](int x) { return origin + QPointF(x / ratio, 0); };
    painter.drawImage(at(0), m_filled, QRect(0, 0, end - capHalfWidth, height));
    painter.drawImage(at(end - capHalfWidth), m_filled,
                      QRect(m_filledWidth - capHalfWidth, 0, 2 * capHalfWidth, height));
    painter.drawImage(at(end + capHalfWidth), m_empty,
                      QRect(end + capHalfWidth, 0, m_empty.width() - end - capHalfWidth, height));
}

QImage ProgressIndicator::composed(int end) const
{
    QImage image(m_empty.size(), m_empty.format());
    image.setDevicePixelRatio(m_empty.devicePixelRatio());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawPieces(painter, QPointF(0, 0), end);
    return image;
}

bool ProgressIndicator::composes(const QStyleOptionProgressBar &option)
{
    if (m_composing != Composing::Unknown)
        return m_composing == Composing::Yes;
    m_composing = Composing::No;
    const QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    // The end of the fill must stand clear of the groove's ends: the filled piece ends two caps
    // before the groove's right end, and no end is put together nearer its left end than that.
    const int lowest = filledWidth(minimum()) + 2 * capHalfWidth;
    const int highest = int(std::lround(width() * devicePixelRatioF())) - 2 * capHalfWidth;
    int filledValue = -1;
    int lowValue = -1;
    for (int value = minimum(); value < maximum(); ++value) {
        const int end = filledWidth(value);
        if (end <= highest)
            filledValue = value;
        if (lowValue < 0 && end >= lowest)
            lowValue = value;
    }
    if (filledValue < 0 || lowValue < 0 || filledWidth(filledValue) <= lowest)
        return false;
    m_empty = styleBackground(option, minimum()).toImage().convertToFormat(format);
    m_filled = styleBackground(option, filledValue).toImage().convertToFormat(format);
    m_filledWidth = filledWidth(filledValue);
    // Kept only where putting it together gives exactly what the style draws, at the lowest
    // end and in the middle; a style whose fill is not the same all along is drawn as it is.
    for (const int value : {lowValue, (lowValue + filledValue) / 2}) {
        if (composed(filledWidth(value)) !=
            styleBackground(option, value).toImage().convertToFormat(format))
            return false;
    }
    m_composing = Composing::Yes;
    return true;
}

bool ProgressIndicator::drawComposed(QPainter &painter, const QStyleOptionProgressBar &option)
{
    // A hidden bar is resized without a resize event.
    if (m_background.devicePixelRatio() != devicePixelRatioF() ||
        m_background.deviceIndependentSize() != QSizeF(option.rect.size()))
        forgetDrawings();
    const int value = option.progress;
    const int end = filledWidth(value);
    // The first value at this size is drawn as the style draws it; from the second, when the
    // pieces give the same picture, the rest are put together from them.
    if (m_backgroundValue < 0 || end < filledWidth(minimum()) + 2 * capHalfWidth ||
        value >= maximum() || !composes(option) || end > m_filledWidth)
        return false;
    // Straight onto the window, without putting the pieces together in a copy first.
    drawPieces(painter, option.rect.topLeft(), end);
    return true;
}

QPixmap ProgressIndicator::background(const QStyleOptionProgressBar &option)
{
    const int value = option.progress;
    if (value != m_backgroundValue || m_background.isNull()) {
        // Every run starts empty and ends full, neither of which the pieces give.
        QPixmap *end = value == minimum()   ? &m_emptyBackground
                       : value == maximum() ? &m_fullBackground
                                            : nullptr;
        if (end && end->isNull())
            *end = styleBackground(option, value);
        m_background = end ? *end : styleBackground(option, value);
        m_backgroundValue = value;
    }
    return m_background;
}

void ProgressIndicator::drawBar(QPainter &painter, QStyleOptionProgressBar option)
{
    if (!drawComposed(painter, option))
        painter.drawPixmap(option.rect.topLeft(), background(option));
    if (!option.textVisible)
        return;
    option.rect = labelRect(option);
    style()->drawControl(QStyle::CE_ProgressBarLabel, &option, &painter, this);
}

QRect ProgressIndicator::labelRect(const QStyleOptionProgressBar &option)
{
    // The style measures the text to place the label even when it is centred, where the text
    // does not move it: the place is kept for the size once a short and a long text agree.
    if (!m_labelRect.isNull() && m_labelRectFor == option.rect)
        return m_labelRect;
    const QRect rect = style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, this);
    QStyleOptionProgressBar empty = option;
    empty.text.clear();
    if (style()->subElementRect(QStyle::SE_ProgressBarLabel, &empty, this) == rect) {
        m_labelRect = rect;
        m_labelRectFor = option.rect;
    }
    return rect;
}

void ProgressIndicator::paintEvent(QPaintEvent *event)
{
    // A bar without a range moves on its own, as the style animates it.
    if (minimum() == maximum()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    QPainter painter(this);
    drawBar(painter, option);
}

QImage ProgressIndicator::styleDrawing(int value)
{
    return pictureAt(value, [this](QPainter &painter, const QStyleOptionProgressBar &option) {
        style()->drawControl(QStyle::CE_ProgressBar, &option, &painter, this);
    });
}

QImage ProgressIndicator::drawing(int value)
{
    return pictureAt(value, [this](QPainter &painter, const QStyleOptionProgressBar &option) {
        drawBar(painter, option);
    });
}

QImage ProgressIndicator::pictureAt(
    int value, const std::function<void(QPainter &, const QStyleOptionProgressBar &)> &draw)
{
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.progress = value;
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(palette().window().color());
    QPainter painter(&image);
    draw(painter, option);
    return image;
}

void ProgressIndicator::forgetDrawings()
{
    m_background = QPixmap();
    m_backgroundValue = -1;
    m_emptyBackground = QPixmap();
    m_fullBackground = QPixmap();
    m_composing = Composing::Unknown;
    m_contents = QRect();
    m_labelRect = QRect();
    m_empty = QImage();
    m_filled = QImage();
}

void ProgressIndicator::changeEvent(QEvent *event)
{
    // Whatever the style draws differently now.
    switch (event->type()) {
    case QEvent::ActivationChange:
        // Every finish alert takes the window's activation and gives it back; a palette whose
        // inactive colours are its active ones draws the bar the same either way.
        if (palette().isEqual(QPalette::Active, QPalette::Inactive))
            break;
        forgetDrawings();
        break;
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
        forgetDrawings();
        break;
    default:
        break;
    }
    QProgressBar::changeEvent(event);
}

void ProgressIndicator::resizeEvent(QResizeEvent *event)
{
    forgetDrawings();
    QProgressBar::resizeEvent(event);
}
