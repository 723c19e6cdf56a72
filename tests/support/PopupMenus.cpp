/*
 * Opens a widget's context menu and catches it from a timer.
 */
#include "tests/support/PopupMenus.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

QWidget* popupOnRightClick(QWidget* target, QPoint at) {
    QPointer<QWidget> shown;
    bool looked = false;
    // Started before the event is sent, because a menu with its own event loop holds up sendEvent
    // until it is closed. The QPointer turns null if closing deletes the menu.
    QTimer::singleShot(50, [&] {
        shown = QApplication::activePopupWidget();
        if (shown) shown->close();
        looked = true;
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &click);
    if (!QTest::qWaitFor([&] { return looked; })) return nullptr;
    return shown;
}
