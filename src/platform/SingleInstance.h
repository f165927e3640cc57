#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <thread>

class QDBusVirtualObject;

// One program per user session: the first holds the application's id as a name on the session
// bus, with org.freedesktop.Application at the path the id gives; a later one hands its files
// to the first through Open (or, without files, Activate) and goes.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // applicationId: a well-known bus name, such as org.example.reelpress.
    explicit SingleInstance(const QString &applicationId, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Role {
        // This program holds the name; files that others hand over arrive by filesHandedOver.
        First,
        // The running program took the files; this one has nothing left to do.
        HandedOver,
        // No session bus, or no program that holds the name.
        Alone,
        // The program that holds the name did not take the files in time.
        Unanswered,
    };
    // Claims the name, or hands the files (absolute paths) to the program that holds it.
    Role claimOrHandOver(const QStringList &files);
    // The same beside the caller, which builds its window meanwhile: connecting to the bus and
    // its answers cost the launch nothing then. finishClaim() waits for the role; until then the
    // instance is not to be used otherwise.
    void beginClaim(const QStringList &files);
    Role finishClaim();

    QString objectPath() const { return m_objectPath; }

    // How long a later program waits for the running one to take its files: a stopped or busy
    // window must not keep the user waiting for a window at all.
    static constexpr int handOverTimeoutMilliseconds = 1500;

signals:
    // Also with no files, when a later program was started without any.
    void filesHandedOver(const QStringList &files);

private:
    enum class HandOver { Taken, NameGone, Unanswered };
    HandOver handOver(const QStringList &files) const;

    QString m_applicationId;
    QString m_objectPath;
    std::unique_ptr<QDBusVirtualObject> m_receiver;
    bool m_registered = false;
    std::thread m_claim;
    Role m_claimed = Role::Alone;
};
