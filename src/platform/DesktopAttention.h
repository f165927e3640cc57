#pragma once

#include <QString>

class QWidget;

// Ways to reach a user whose eyes are on another window.
namespace DesktopAttention {

// Asks the taskbar to mark the window until the user turns to it.
void requestFor(QWidget *window);

// A notification through the session bus's org.freedesktop.Notifications service, sent without
// waiting for an answer. Without a bus or a service nothing happens and nothing is printed.
void notify(const QString &summary, const QString &body);

} // namespace DesktopAttention
