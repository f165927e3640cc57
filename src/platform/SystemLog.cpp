#include "SystemLog.h"

#include <syslog.h>

void systemLog(const QString &text)
{
    syslog(LOG_USER | LOG_INFO, "%s", text.toUtf8().constData());
}
