/*
 * Measures the screen and window frame around a parent widget, which may be a child deep inside
 * its window.
 */
#include "register/ScreenRoom.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

ScreenRoom ScreenRoom::over(const QWidget* parent) {
    const QWidget* window = parent ? parent->window() : nullptr;
    const QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    ScreenRoom room;
    if (screen) room.available = screen->availableGeometry();
    // A window not on view has no frame to measure yet, so the margins then stay zero.
    if (window && window->isVisible()) {
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        room.frame = {inner.left() - outer.left(), inner.top() - outer.top(),
                      outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    }
    return room;
}
