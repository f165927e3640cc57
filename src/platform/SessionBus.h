#pragma once

#include <QByteArray>

// The session bus as this program finds it before anything of Qt's touches it. Qt's own
// connection waits without a deadline on a bus that takes the connection and never answers
// (a stopped or wedged daemon, a stale address that something else listens on).
namespace SessionBus {

enum class State {
    // It answered the Hello in time, or its address is of a kind this check cannot try.
    Answers,
    // No address, or nothing there: Qt finds no bus either, at once.
    Missing,
    // Took the connection and did not answer in time.
    Silent,
};

// Connects to the address that libdbus would use, authenticates and says Hello, within the
// deadline.
State check(int milliseconds);
// The same for any bus's address, such as the system bus's.
State checkAddress(const QByteArray &address, int milliseconds);

// The address that check() tries: DBUS_SESSION_BUS_ADDRESS, else the runtime folder's bus.
QByteArray address();

// From now on this program, and what it starts, sees no session bus: an empty address is one
// that libdbus refuses at once.
void disregard();

} // namespace SessionBus
