#pragma once

#include <QString>

// The speed and the remaining time from the progress line that holds the chunk's first progress
// token, as x264 prints them: "[45.2%] 113/250 frames, 98.35 fps, 351.80 kb/s, eta 0:00:12"
// gives "98.35 fps, 0:00:12 left". Empty when that line holds neither.
QString speedAndRemaining(const QString &chunk, const QString &token);
