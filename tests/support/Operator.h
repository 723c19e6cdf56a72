#pragma once

#include <QObject>
#include <QString>

class QLineEdit;
class QWidget;

// The control of that object name below the window; a test cannot go on
// without it.
template <class T = QWidget>
T* control(const QObject& window, const QString& name) {
    T* found = window.findChild<T*>(name);
    if (!found) qFatal("no control %s", qPrintable(name));
    return found;
}

// What the operator does to a control.

// Types the text as key presses, character by character.
void type(QWidget* widget, const QString& text);
// Selects the whole text, deletes it and types the new one.
void retype(QLineEdit* edit, const QString& text);
// Puts the text on the clipboard and presses Ctrl+V.
void paste(QWidget* widget, const QString& text);
void click(QWidget* widget);
