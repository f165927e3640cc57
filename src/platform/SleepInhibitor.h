#pragma once

#include "MainThread.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Asks the session not to suspend while it is held: the login manager's inhibitor lock on the
// system bus, a descriptor that inhibits for as long as it is open (so the kernel lets it go when
// the program dies), else the desktop portal's inhibit on the session bus. Where neither
// answers, it does nothing, silently. Nothing here waits on a bus: the first look at the system
// bus is taken beside the event loop, and every call is asynchronous with a deadline.
class SleepInhibitor : public QObject
{
    Q_OBJECT
public:
    explicit SleepInhibitor(QObject *parent = nullptr);
    ~SleepInhibitor() override;

    // Asks for the inhibit, or lets it go at once.
    void setInhibited(bool inhibited);
    // Whether the session has granted it and it is held now.
    bool isHeld() const { return m_descriptor >= 0 || !m_portalRequest.isEmpty(); }

    // How long the system bus and the services on it may take to answer before they count as
    // absent.
    static constexpr int answerMilliseconds = 5000;

    // DBUS_SYSTEM_BUS_ADDRESS, else the address libdbus takes without it.
    static QByteArray systemBusAddress();

private:
    enum class SystemBus { Unknown, Checking, Answers, Absent };
    void request();
    void useSystemBus(bool answers, const QByteArray &address);
    void askLoginManager();
    void askPortal();
    void release();

    bool m_wanted = false;
    bool m_asking = false;
    SystemBus m_systemBus = SystemBus::Unknown;
    bool m_loginManagerRefused = false;
    bool m_portalRefused = false;
    QString m_systemConnection;
    int m_descriptor = -1;
    QString m_portalRequest;
    const MainThread m_mainThread;
};
