#include "ApplicationRunner.h"

#include <QApplication>
#include <QWidget>

ApplicationRunner::ApplicationRunner(QWidget &window, ApplicationDelegate &delegate)
    : m_window(window), m_delegate(delegate)
{
    QApplication::setQuitOnLastWindowClosed(
        m_delegate.applicationShouldTerminateAfterLastWindowClosed());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &m_window,
                     [this] { m_delegate.applicationWillTerminate(); });
}

void ApplicationRunner::launch()
{
    m_window.show();
    m_delegate.applicationDidFinishLaunching();
}

int ApplicationRunner::exec()
{
    return QApplication::exec();
}
