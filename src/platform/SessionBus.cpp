#include "SessionBus.h"

#include <QDeadlineTimer>
#include <QList>
#include <QtEndian>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace SessionBus {

namespace {

// A unix socket address of one entry of a bus address ("unix:path=/run/user/1000/bus"), or
// nothing for other kinds.
struct UnixEntry
{
    QByteArray path;
    bool abstract = false;
};

QByteArray unescaped(const QByteArray &value)
{
    return QByteArray::fromPercentEncoding(value);
}

QList<UnixEntry> unixEntries(const QByteArray &address, bool *othersToo)
{
    QList<UnixEntry> entries;
    *othersToo = false;
    for (const QByteArray &entry : address.split(';')) {
        if (entry.isEmpty())
            continue;
        const qsizetype colon = entry.indexOf(':');
        if (colon < 0 || entry.left(colon) != "unix") {
            *othersToo = true;
            continue;
        }
        for (const QByteArray &pair : entry.mid(colon + 1).split(',')) {
            if (pair.startsWith("path="))
                entries.append({unescaped(pair.mid(5)), false});
            else if (pair.startsWith("abstract="))
                entries.append({unescaped(pair.mid(9)), true});
        }
    }
    return entries;
}

void appendLittleEndian(QByteArray &message, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    message.append(bytes, 4);
}

void padTo(QByteArray &message, int alignment)
{
    while (message.size() % alignment)
        message.append('\0');
}

// org.freedesktop.DBus.Hello, the first call every connection makes.
QByteArray helloMessage()
{
    QByteArray message("l\x01\x00\x01", 4);
    appendLittleEndian(message, 0); // no body
    appendLittleEndian(message, 1); // serial
    appendLittleEndian(message, 0); // the header fields' length, filled in below
    const auto field = [&](char code, char type, const QByteArray &value) {
        padTo(message, 8);
        message.append(code);
        message.append('\x01');
        message.append(type);
        message.append('\0');
        padTo(message, 4);
        appendLittleEndian(message, quint32(value.size()));
        message.append(value);
        message.append('\0');
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    qToLittleEndian(quint32(message.size() - 16), message.data() + 12);
    padTo(message, 8);
    return message;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A bus whose buffer is full has stopped reading.
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

enum class Read { Data, Closed, TimedOut };

// Reads what arrives before the deadline, until `until` is among it (or anything, when empty).
Read readUntil(int fd, const QDeadlineTimer &deadline, QByteArray *received,
               const QByteArray &until)
{
    for (;;) {
        if (!received->isEmpty() && (until.isEmpty() || received->contains(until)))
            return Read::Data;
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Read::TimedOut;
        char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return Read::Closed;
        received->append(buffer, n);
    }
}

State talkTo(int fd, const QDeadlineTimer &deadline)
{
    // The sign-in, its BEGIN and the Hello go in one write, as sd-bus sends them: a bus reads
    // what follows BEGIN as messages, so the check waits for one answer, not two.
    const QByteArray auth = QByteArray("\0AUTH EXTERNAL ", 15) +
                            QByteArray::number(qulonglong(::getuid())).toHex() + "\r\n";
    if (!sendAll(fd, auth + "BEGIN\r\n" + helloMessage()))
        return State::Silent;
    QByteArray received;
    switch (readUntil(fd, deadline, &received, "\r\n")) {
    case Read::TimedOut:
        return State::Silent;
    case Read::Closed:
        return State::Missing;
    case Read::Data:
        break;
    }
    // A bus that refuses this way of signing in has answered; libdbus tries its other ways.
    if (!received.startsWith("OK "))
        return State::Answers;
    // The Hello's answer may have come with the sign-in's.
    received.remove(0, received.indexOf("\r\n") + 2);
    switch (readUntil(fd, deadline, &received, {})) {
    case Read::TimedOut:
        return State::Silent;
    case Read::Closed:
        return State::Missing;
    case Read::Data:
        break;
    }
    return State::Answers;
}

State tryEntry(const UnixEntry &entry, const QDeadlineTimer &deadline)
{
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const qsizetype room = qsizetype(sizeof where.sun_path) - (entry.abstract ? 1 : 0) - 1;
    if (entry.path.isEmpty() || entry.path.size() > room)
        return State::Missing;
    std::memcpy(where.sun_path + (entry.abstract ? 1 : 0), entry.path.constData(),
                size_t(entry.path.size()));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + (entry.abstract ? 1 : 0) +
                                       entry.path.size() + (entry.abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return State::Answers;
    State state = State::Missing;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&where), length) == 0)
        state = talkTo(fd, deadline);
    else if (errno == EAGAIN || errno == EINPROGRESS)
        // A listener whose queue is full: it has stopped taking connections.
        state = State::Silent;
    ::close(fd);
    return state;
}

} // namespace

QByteArray address()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Where libdbus looks when the variable is not set.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QByteArray path = runtime + "/bus";
    struct stat status;
    if (::stat(path.constData(), &status) != 0 || !S_ISSOCK(status.st_mode))
        return {};
    return "unix:path=" + path.toPercentEncoding("/");
}

State check(int milliseconds)
{
    return checkAddress(address(), milliseconds);
}

State checkAddress(const QByteArray &where, int milliseconds)
{
    bool othersToo = false;
    const QList<UnixEntry> entries = unixEntries(where, &othersToo);
    const QDeadlineTimer deadline(milliseconds);
    // libdbus takes the first entry that it can connect to.
    for (const UnixEntry &entry : entries) {
        const State state = tryEntry(entry, deadline);
        if (state != State::Missing)
            return state;
    }
    return othersToo ? State::Answers : State::Missing;
}

void disregard()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray());
}

} // namespace SessionBus
