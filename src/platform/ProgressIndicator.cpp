#include "ProgressIndicator.h"

#include <cmath>

ProgressIndicator::ProgressIndicator(QWidget *parent) : QProgressBar(parent)
{
    setRange(0, 100 * stepsPerPercent);
    setValue(0);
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
    m_value = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
    setValue(int(std::lround(m_value * stepsPerPercent)));
}

QString ProgressIndicator::text() const
{
    return QString::number(m_value, 'f', 1) + QLatin1Char('%');
}
