#include "SystemLog.h"

#include <syslog.h>
#include <unistd.h>

void systemLog(const QString &text)
{
    // Without the log's socket, syslog(3) drops the entry, but only after making a socket and
    // failing to connect it on every call: a tenth of a millisecond for each progress line on a
    // machine without a system log. A log started later is found by the next call.
    if (access(_PATH_LOG, W_OK) != 0)
        return;
    syslog(LOG_USER | LOG_INFO, "%s", text.toUtf8().constData());
}
