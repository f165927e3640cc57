#include "ProgressIndicator.h"

#include <cmath>

ProgressIndicator::ProgressIndicator(QWidget *parent)
    : QProgressBar(parent), m_textRate([this] { showLatest(); })
{
    setRange(0, 100 * stepsPerPercent);
    setValue(0);
    setTextVisible(true);
    // With "%p" in the format the bar would repaint at once for every change of a percent; the
    // text comes from text().
    setFormat(QString());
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

void ProgressIndicator::showLatest()
{
    const QString percent = QString::number(m_value, 'f', 1) + QLatin1Char('%');
    const QString text =
        m_detail.isEmpty() ? percent : percent + QStringLiteral(" \u2013 ") + m_detail;
    const bool textChanged = text != m_shownText;
    if (textChanged) {
        m_shownPercent = percent;
        m_shownText = text;
        update();
    }
    // QProgressBar repaints at once when its filled part grows by a step; marked for the next
    // painting instead, the bar is painted with the log's new lines, in one pass of the window.
    setUpdatesEnabled(false);
    setValue(int(std::lround(m_value * stepsPerPercent)));
    setUpdatesEnabled(true);
    if (textChanged)
        emit textShown();
}
