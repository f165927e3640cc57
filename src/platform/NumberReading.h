#pragma once

#include <QStringView>

// Reads the longest decimal number at the start of the text (after leading whitespace), with a
// point as decimal separator whatever the locale; 0 when there is none.
double doubleValue(QStringView text);
