/*
 * Works out a window's size and need to scroll from plain sizes, without asking the screen.
 */
#include "register/ScreenFit.h"

ScreenFit ScreenFit::of(const QSize& design, const QSize& smallest, const QRect& available,
                        const QMargins& frame) {
    const QSize room = available.size().shrunkBy(frame);
    ScreenFit fit;
    // Each side is capped by itself: 900x560 in a room of 800x600 gives 800x560.
    fit.size = design.boundedTo(room);
    fit.scrolls = smallest.width() > room.width() || smallest.height() > room.height();
    return fit;
}
