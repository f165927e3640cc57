#include "ApplicationRunner.h"

#include "TerminationSignals.h"

#include <QApplication>
#include <QWidget>

ApplicationRunner::ApplicationRunner(QWidget &window, ApplicationDelegate &delegate)
    : m_window(window), m_delegate(delegate)
{
    QApplication::setQuitOnLastWindowClosed(
        m_delegate.applicationShouldTerminateAfterLastWindowClosed());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &m_window,
                     [this] { m_delegate.applicationWillTerminate(); });
    m_signals = std::make_unique<TerminationSignals>([this](int) {
        m_window.close();
        // Also ends a modal alert's loop, which closing the window alone would not.
        QCoreApplication::exit(0);
    });
}

ApplicationRunner::~ApplicationRunner() = default;

void ApplicationRunner::launch()
{
    m_window.show();
    m_delegate.applicationDidFinishLaunching();
}

int ApplicationRunner::exec()
{
    return QApplication::exec();
}
