#include "ProcessGroups.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace ProcessGroups {

namespace {

// Calls the visitor with every process's id until it returns false; false when /proc is missing.
bool forEachProcess(const std::function<bool(qint64 pid)> &visit)
{
#ifdef __linux__
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return false;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && !visit(pid))
            break;
    }
    ::closedir(proc);
    return true;
#else
    (void)visit;
    return false;
#endif
}

} // namespace

qint64 liveGroupOf(qint64 pid)
{
#ifdef __linux__
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char line[512];
    const ssize_t size = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (size <= 0)
        return -1;
    line[size] = '\0';
    // After the command name, which sits in parentheses and may hold anything: state, ppid, pgrp.
    const char *end = std::strrchr(line, ')');
    char state = 0;
    long long parent = 0, group = -1;
    if (!end || std::sscanf(end + 1, " %c %lld %lld", &state, &parent, &group) != 3)
        return -1;
    return state == 'Z' || state == 'X' ? -1 : group;
#else
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH ? ::getpgid(pid_t(pid)) : -1;
#endif
}

namespace {

// Whether the process is a live member of the group. getpgid() answers for most processes
// without the kernel composing their whole /proc stat line, which on a desktop's few hundred
// processes is most of a scan's time; only a member, which may be a zombie, is read there.
bool isLiveMember(qint64 pid, qint64 group)
{
    errno = 0;
    const pid_t its = ::getpgid(pid_t(pid));
    if (its >= 0 && its != pid_t(group))
        return false;
    if (its < 0 && errno == ESRCH)
        return false;
    return liveGroupOf(pid) == group;
}

} // namespace

QList<qint64> liveMembers(qint64 group)
{
    QList<qint64> found;
    forEachProcess([&](qint64 pid) {
        if (isLiveMember(pid, group))
            found.append(pid);
        return true;
    });
    return found;
}

bool hasLiveMembers(qint64 group)
{
    if (::kill(-pid_t(group), 0) != 0 && errno == ESRCH)
        return false;
    bool found = false;
    if (!forEachProcess([&](qint64 pid) {
            found = isLiveMember(pid, group);
            return !found;
        }))
        return true;
    return found;
}

} // namespace ProcessGroups
