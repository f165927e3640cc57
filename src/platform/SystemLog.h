#pragma once

#include <QString>

// One entry in the system log; the text is passed as data, never as a format.
void systemLog(const QString &text);
