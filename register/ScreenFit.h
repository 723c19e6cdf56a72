#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// How a window of a design size fits the screen it opens on. Where it fits
// (with the frame the window manager draws around it), it keeps its design
// size; where not, it takes the room there is, and where even its smallest
// size does not fit, its content scrolls while its buttons stay in view.
struct ScreenFit {
    // The window's size, without the frame.
    QSize size;
    bool scrolls = false;

    // `smallest` is the size below which the content cannot shrink; a window
    // of fixed size gives its design size.
    static ScreenFit of(const QSize& design, const QSize& smallest, const QRect& available,
                        const QMargins& frame);
};
