/*
 * Turns operator actions into synthetic Qt key and mouse events, so the widgets' own event
 * handling runs.
 */
#include "tests/support/Operator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

void type(QWidget* widget, const QString& text) {
    // The text travels in the event itself, so characters without a key of their own, such as
    // Chinese ones, can be typed.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void retype(QLineEdit* edit, const QString& text) {
    // Deleting first means that an empty new text still clears the box.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    type(edit, text);
}

void paste(QWidget* widget, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
}

void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
