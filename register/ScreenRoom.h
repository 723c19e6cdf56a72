#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// The room a dialog over `parent` has: the available area of the screen the
// parent's window is on (the primary screen without a parent), and the frame
// the window manager draws around that window, which the dialog's will match.
struct ScreenRoom {
    QRect available;
    QMargins frame;

    static ScreenRoom over(const QWidget* parent);
};
