#pragma once

#include "HumanRate.h"

#include <QProgressBar>

// A progress bar that takes a percentage as a double: 45.2 shows as 45.2, and a value outside
// 0..100 is clamped rather than ignored. Its text, always shown, is the percentage and, when
// set, a detail after it: "45.2% – 98.35 fps". It takes every value at once (doubleValue), and
// shows the latest, bar and text together, at most ten times a second (HumanRate): painting it
// for every chunk of a flood cost more than the rest of the chunk's way to the screen.
class ProgressIndicator : public QProgressBar
{
    Q_OBJECT
public:
    explicit ProgressIndicator(QWidget *parent = nullptr);

    void setIndeterminate(bool on);
    void setDoubleValue(double percent);
    // The latest value set; the bar shows it within a tenth of a second.
    double doubleValue() const { return m_value; }
    void displayIfNeeded();
    void setDetailText(const QString &detail);
    // The latest detail set; text() shows it within a tenth of a second.
    QString detailText() const { return m_detail; }

    // The percentage that the text shows: "45.2%".
    QString percentText() const { return m_shownPercent; }
    QString text() const override { return m_shownText; }

signals:
    // The text shown has changed; whatever repeats it (a window title) follows from here.
    void textShown();

private:
    void showLatest();

    static constexpr int stepsPerPercent = 10;
    double m_value = 0;
    QString m_detail;
    QString m_shownPercent;
    QString m_shownText;
    HumanRate m_textRate;
};
