#pragma once

#include <QList>
#include <QString>
#include <functional>

class QObject;
class QWidget;

// Ways to reach a user whose eyes are on another window.
namespace DesktopAttention {

// Asks the taskbar to mark the window until the user turns to it.
void requestFor(QWidget *window);

// A button of a notification: the key it reports, and its title.
struct NotificationAction
{
    QString key;
    QString title;
};

// A notification through the session bus's org.freedesktop.Notifications service, sent without
// waiting for an answer. Without a bus or a service nothing happens and nothing is printed.
// The actions are offered only where the server says it shows them; the one the user picks is
// handed to onAction on the main thread, while the receiver lives.
void notify(const QString &summary, const QString &body,
            const QList<NotificationAction> &actions = {}, QObject *receiver = nullptr,
            std::function<void(const QString &key)> onAction = {});

} // namespace DesktopAttention
