#pragma once

#include <QList>

// Who is left of a process group. A zombie counts as gone: it has ended and holds nothing but
// its exit status. Read from /proc where there is one (Linux); elsewhere a group counts as alive
// while any member, zombies included, can still be signalled.
namespace ProcessGroups {

// The group of the process while it is alive, or -1 once it is gone or a zombie.
qint64 liveGroupOf(qint64 pid);

// The live members of the group.
QList<qint64> liveMembers(qint64 group);

// Whether the group has a live member; stops at the first one found.
bool hasLiveMembers(qint64 group);

} // namespace ProcessGroups
