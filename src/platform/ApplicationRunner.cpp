/*
 * Turns window closing, quitting and termination signals into calls on the delegate. The
 * constructor makes the connections, launch() shows the window and exec() then runs the loop;
 * window and delegate are held by reference and must outlive the runner.
 */
#include "ApplicationRunner.h"

#include "ScreenArea.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <csignal>

ApplicationRunner::ApplicationRunner(QWidget &window, ApplicationDelegate &delegate)
    : m_window(window), m_delegate(delegate)
{
    QApplication::setQuitOnLastWindowClosed(
        m_delegate.applicationShouldTerminateAfterLastWindowClosed());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &m_window,
                     [this] { m_delegate.applicationWillTerminate(); });
    m_window.installEventFilter(this);
    m_signals = std::make_unique<TerminationSignals>([this](int signal) {
        // Set before close(), because eventFilter() reads it to let this close through without
        // asking the delegate.
        m_quittingBySignal = true;
        if (signal != SIGINT)
            m_delegate.applicationWillTerminateWithTheSession();
        m_window.close();
        // Also ends a modal alert's loop, which closing the window alone would not.
        QCoreApplication::exit(0);
    });
}

// Defined here, where TerminationSignals is a complete type, as the unique_ptr needs to delete it.
ApplicationRunner::~ApplicationRunner() = default;

bool ApplicationRunner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window && event->type() == QEvent::Close && !m_quittingBySignal &&
        !m_delegate.applicationShouldTerminate()) {
        // Both are needed: ignore() tells Qt that the close was refused, and returning true keeps
        // the event from the window.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ApplicationRunner::launch()
{
    ScreenArea::keepWithin(m_window);
    m_window.show();
    // Now that its frame is known.
    ScreenArea::keepWithin(m_window);
    m_delegate.applicationDidFinishLaunching();
}

int ApplicationRunner::exec()
{
    return QApplication::exec();
}
