/*
 * Keeps one list of observers and, on a post, calls those whose name and sender match, in the
 * order they were added. The recursive mutex stays locked through the callbacks, so an observer
 * may post, add or remove from inside its call, while other threads wait.
 */
#include "NotificationCenter.h"

#include <algorithm>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, const void *sender,
                                                          Observer observer)
{
    std::lock_guard lock(m_mutex);
    const Token token = m_nextToken++;
    m_entries.push_back({token, name, sender, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(m_mutex);
    // A token that matches no entry, such as one already removed, changes nothing.
    std::erase_if(m_entries, [token](const Entry &entry) { return entry.token == token; });
}

void NotificationCenter::post(const Notification &notification)
{
    std::lock_guard lock(m_mutex);
    // A copy, so an observer that adds or removes observers does not disturb this loop.
    const std::vector<Entry> entries = m_entries;
    for (const Entry &entry : entries) {
        if (entry.name != notification.name)
            continue;
        if (entry.sender && entry.sender != notification.object)
            continue;
        entry.observer(notification);
    }
}
