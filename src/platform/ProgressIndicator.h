#pragma once

#include <QProgressBar>

// A progress bar that takes a percentage as a double: 45.2 shows as 45.2, and a value outside
// 0..100 is clamped rather than ignored. Its text, always shown, is the percentage and, when
// set, a detail after it: "45.2% – 98.35 fps".
class ProgressIndicator : public QProgressBar
{
    Q_OBJECT
public:
    explicit ProgressIndicator(QWidget *parent = nullptr);

    void setIndeterminate(bool on);
    void setDoubleValue(double percent);
    double doubleValue() const { return m_value; }
    void displayIfNeeded() { repaint(); }
    void setDetailText(const QString &detail);
    QString detailText() const { return m_detail; }

    // "45.2%"
    QString percentText() const;
    QString text() const override;

private:
    static constexpr int stepsPerPercent = 10;
    double m_value = 0;
    QString m_detail;
};
