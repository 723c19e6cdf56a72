#pragma once

#include <QPoint>

class QWidget;

// Right-clicks the widget at `at` and returns the pop-up menu that shows,
// closed again (a menu that runs its own event loop is closed from inside
// it); null when none shows.
QWidget* popupOnRightClick(QWidget* target, QPoint at = QPoint(3, 3));
