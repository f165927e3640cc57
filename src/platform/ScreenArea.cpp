#include "ScreenArea.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace ScreenArea {

namespace {

// What the window manager's frame adds around the window; nothing is known before it is shown.
QMargins frameAround(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

QRect availableArea(const QWidget &window)
{
    const QScreen *screen = window.screen();
    return screen ? screen->availableGeometry() : QRect();
}

// The start of a span of `length` within [low, low + room), or at `low` when it is too long.
int within(int start, int length, int low, int room)
{
    return std::clamp(start, low, std::max(low, low + room - length));
}

} // namespace

void keepWithin(QWidget &window)
{
    const QRect area = availableArea(window);
    if (area.isEmpty())
        return;
    const QMargins frame = frameAround(window);
    const QSize size =
        window.size().boundedTo(area.size().shrunkBy(frame)).expandedTo(window.minimumSize());
    if (size != window.size())
        window.resize(size);
    if (!window.isVisible())
        return;
    const QSize outer = size.grownBy(frame);
    const QPoint at = window.frameGeometry().topLeft();
    const QPoint inside(within(at.x(), outer.width(), area.x(), area.width()),
                        within(at.y(), outer.height(), area.y(), area.height()));
    // A window's position is its frame's.
    if (inside != at)
        window.move(inside);
}

void growWithin(QWidget &window, int height)
{
    const QRect area = availableArea(window);
    const int room = area.isEmpty()
                         ? window.height() + height
                         : area.height() - frameAround(window).top() - frameAround(window).bottom();
    const int taller = std::min(window.height() + height, room);
    if (taller > window.height())
        window.resize(window.width(), taller);
    keepWithin(window);
}

} // namespace ScreenArea
