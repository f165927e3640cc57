#include "ProgressIndicator.h"

#include <cmath>

ProgressIndicator::ProgressIndicator(QWidget *parent) : QProgressBar(parent)
{
    setRange(0, 100 * stepsPerPercent);
    setValue(0);
    setTextVisible(true);
    // Inside the bar the text has room for the detail.
    setAlignment(Qt::AlignCenter);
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
    const double before = m_value;
    m_value = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
    setValue(int(std::lround(m_value * stepsPerPercent)));
    // The text can change where the bar's whole steps do not.
    if (m_value != before)
        update();
}

void ProgressIndicator::setDetailText(const QString &detail)
{
    if (detail == m_detail)
        return;
    m_detail = detail;
    update();
}

QString ProgressIndicator::percentText() const
{
    return QString::number(m_value, 'f', 1) + QLatin1Char('%');
}

QString ProgressIndicator::text() const
{
    if (m_detail.isEmpty())
        return percentText();
    return percentText() + QStringLiteral(" \u2013 ") + m_detail;
}
