#pragma once

#include <QString>
#include <functional>
#include <mutex>
#include <vector>

struct Notification
{
    QString name;
    const void *object = nullptr; // the sender, compared by identity only
};

inline const QString TaskDidTerminateNotification = QStringLiteral("TaskDidTerminateNotification");
// Posted once no process of the task's group is left.
inline const QString TaskGroupDidExitNotification = QStringLiteral("TaskGroupDidExitNotification");

// Observers by name, called on the posting thread.
class NotificationCenter
{
public:
    using Observer = std::function<void(const Notification &)>;
    using Token = unsigned long;

    static NotificationCenter &defaultCenter();

    // A null sender observes every poster of that name.
    Token addObserver(const QString &name, const void *sender, Observer observer);
    // Once this returns, the observer is not running and will not run again.
    void removeObserver(Token token);
    void post(const Notification &notification);

private:
    struct Entry
    {
        Token token;
        QString name;
        const void *sender;
        Observer observer;
    };

    // Held while observers run, so removal waits for a running observer to return.
    std::recursive_mutex m_mutex;
    std::vector<Entry> m_entries;
    Token m_nextToken = 1;
};
