#pragma once

#include <QObject>
#include <memory>

class QWidget;
class TerminationSignals;

// The application's answers to the launch, last-window-closed and quit events.
class ApplicationDelegate
{
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() = 0;
    virtual bool applicationShouldTerminateAfterLastWindowClosed() = 0;
    // Asked when the user closes the window or quits; a signal's quit never asks.
    virtual bool applicationShouldTerminate() { return true; }
    // SIGTERM or SIGHUP: the session ends (a logout, a shutdown), not the user's own quit as
    // closing the window or SIGINT (Ctrl+C in a terminal) is. Told before applicationWillTerminate.
    virtual void applicationWillTerminateWithTheSession() {}
    virtual void applicationWillTerminate() = 0;
};

// Delivers the application events for one main window. Needs a QApplication. SIGTERM, SIGINT
// and SIGHUP quit the way closing the window does, with exit status 0, without asking.
class ApplicationRunner : public QObject
{
public:
    ApplicationRunner(QWidget &window, ApplicationDelegate &delegate);
    ~ApplicationRunner();

    // Shows the window within its screen's available area and delivers the launch event before
    // any user event is handled.
    void launch();
    // Runs the event loop until the application quits.
    int exec();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &m_window;
    bool m_quittingBySignal = false;
    ApplicationDelegate &m_delegate;
    std::unique_ptr<TerminationSignals> m_signals;
};
