#include "LauncherProgress.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

namespace {

// An entry's bar is a few dozen pixels wide, so a finer step would be sent and show nothing;
// each signal costs the program some 60 µs of CPU.
double inHundredths(double fraction)
{
    if (std::isnan(fraction))
        return 0;
    return std::round(std::clamp(fraction, 0.0, 1.0) * 100) / 100;
}

QString applicationUri()
{
    const QString desktopFile = QGuiApplication::desktopFileName();
    if (desktopFile.isEmpty())
        return {};
    const QString suffix = QStringLiteral(".desktop");
    return QStringLiteral("application://") + desktopFile +
           (desktopFile.endsWith(suffix) ? QString() : suffix);
}

// Whether the signal went out on a bus.
bool sendUpdate(bool shown, double fraction)
{
    const QString uri = applicationUri();
    if (uri.isEmpty())
        return false;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The path only has to be the program's own and the same each time.
    const QString path = QStringLiteral("/com/canonical/unity/launcherentry/") +
                         QString::number(qChecksum(uri.toUtf8()));
    QDBusMessage update = QDBusMessage::createSignal(
        path, QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    const QVariantMap properties{{QStringLiteral("progress"), fraction},
                                 {QStringLiteral("progress-visible"), shown}};
    update << uri << properties;
    return bus.send(update);
}

// A message sent is only queued; the bus answers a call after it has read what came before it.
void waitUntilSent()
{
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    QDBusConnection::sessionBus().call(ping, QDBus::Block, 500);
}

} // namespace

LauncherProgress::LauncherProgress(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LauncherProgress::sendIfChanged);
    // Left shown, the entry would keep a bar that nothing moves once the program has gone.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            hide();
            if (m_wentOut)
                waitUntilSent();
        });
}

LauncherProgress::~LauncherProgress()
{
    hide();
}

void LauncherProgress::show(double fraction)
{
    const bool appearing = !m_shown;
    m_shown = true;
    m_fraction = inHundredths(fraction);
    if (appearing) {
        sendIfChanged();
        return;
    }
    if (m_sentShown && m_fraction == m_sentFraction) {
        m_timer.stop();
        return;
    }
    const qint64 since = m_sinceSent.isValid() ? m_sinceSent.elapsed() : intervalMilliseconds;
    // The window shows a new value about twice a second: one a little early goes at once, where
    // a timer due a moment later would wake the program for it alone.
    if (since >= intervalMilliseconds - earlyMilliseconds) {
        sendIfChanged();
        return;
    }
    if (!m_timer.isActive())
        m_timer.start(int(intervalMilliseconds - since));
}

void LauncherProgress::hide()
{
    m_wentOut = false;
    if (!m_shown)
        return;
    m_shown = false;
    sendIfChanged();
}

void LauncherProgress::sendIfChanged()
{
    m_timer.stop();
    if (m_shown == m_sentShown && (!m_shown || m_fraction == m_sentFraction))
        return;
    m_wentOut = sendUpdate(m_shown, m_fraction);
    m_sentShown = m_shown;
    m_sentFraction = m_fraction;
    m_sinceSent.start();
}
