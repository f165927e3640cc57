#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A progress on the program's entry in the task bar or the dock, by the
// com.canonical.Unity.LauncherEntry signal that KDE Plasma's task manager and Ubuntu's dock read.
// The entry is the desktop file that QGuiApplication::desktopFileName() names. A signal wants no
// answer, so nothing waits, whether anything listens or not; without a session bus or a desktop
// file name nothing is sent. It is sent only when what it shows changes, a new fraction (in
// whole percents) about twice a second, never within 400 ms of the last; showing or hiding it
// goes at once.
class LauncherProgress : public QObject
{
public:
    static constexpr int intervalMilliseconds = 500;
    // How much sooner than the interval a change may still go at once.
    static constexpr int earlyMilliseconds = intervalMilliseconds / 5;

    explicit LauncherProgress(QObject *parent = nullptr);
    // The entry's progress goes with the program.
    ~LauncherProgress() override;

    // Shows the fraction done, 0 to 1.
    void show(double fraction);
    void hide();

private:
    void sendIfChanged();

    bool m_shown = false;
    double m_fraction = 0;
    bool m_sentShown = false;
    double m_sentFraction = -1;
    // The latest change went out on a bus.
    bool m_wentOut = false;
    QTimer m_timer;
    QElapsedTimer m_sinceSent;
};
