#pragma once

class QWidget;

// A window within its screen's available area (the screen without the desktop's panels), frame
// and all, whatever the scale: at QT_SCALE_FACTOR=2 a window laid out for 720 by 560 wants 1440
// by 1120 pixels.
namespace ScreenArea {

// Shrinks the window to the area, not below its minimum size; once it is shown, moves it inside
// too (before that, the window manager places it).
void keepWithin(QWidget &window);

// Makes the window taller by up to `height`, as far as the area has room.
void growWithin(QWidget &window, int height);

} // namespace ScreenArea
