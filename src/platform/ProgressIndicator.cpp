#include "ProgressIndicator.h"

#include <cmath>

ProgressIndicator::ProgressIndicator(QWidget *parent)
    : QProgressBar(parent), m_textRate([this] { showText(); })
{
    setRange(0, 100 * stepsPerPercent);
    setValue(0);
    setTextVisible(true);
    // With "%p" in the format the bar would repaint at once for every change of a percent; the
    // text comes from text(), and the bar repaints when its filled part grows by a step.
    setFormat(QString());
    // Inside the bar the text has room for the detail.
    setAlignment(Qt::AlignCenter);
    showText();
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
    setValue(int(std::lround(value * stepsPerPercent)));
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

void ProgressIndicator::showText()
{
    const QString percent = QString::number(m_value, 'f', 1) + QLatin1Char('%');
    const QString text =
        m_detail.isEmpty() ? percent : percent + QStringLiteral(" \u2013 ") + m_detail;
    if (text == m_shownText)
        return;
    m_shownPercent = percent;
    m_shownText = text;
    update();
    emit textShown();
}
