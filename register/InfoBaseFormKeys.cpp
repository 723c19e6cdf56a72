// The licence editor's keys: Ctrl+S and Alt+S save, Alt+C returns, Enter
// moves on or presses the focused button, F2 and F3 adjust the templates.
#include <QDateEdit>
#include <QKeyEvent>
#include <QPushButton>

#include "core/Dispatch.h"
#include "register/InfoBaseForm.h"

namespace {

bool isEnter(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool isCtrlS(const QKeyEvent& key) {
    return key.key() == Qt::Key_S && (key.modifiers() & Qt::ControlModifier) &&
           !(key.modifiers() & Qt::MetaModifier);
}

bool isAlt(const QKeyEvent& key, int letter) {
    const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return key.key() == letter && modifiers == Qt::AltModifier;
}

}  // namespace

bool TfrmInfoBaseForm::IsOwnWidget(QObject* object) const {
    if (!object || !object->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(object);
    return widget == this || isAncestorOf(widget);
}

bool TfrmInfoBaseForm::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QDialog::eventFilter(watched, event);
    if (!isVisible() || !IsOwnWidget(watched)) return QDialog::eventFilter(watched, event);

    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (type == QEvent::ShortcutOverride) {
        // Alt+S names three buttons; Qt would only move the focus between them.
        // Taking the key here turns it into a key press the dialog handles.
        if (isCtrlS(key) || isAlt(key, Qt::Key_S) || isAlt(key, Qt::Key_C)) {
            event->accept();
            return true;
        }
        return false;
    }
    bool used = false;
    if (type == QEvent::KeyPress)
        Dispatch([&] { used = FormKeyDown(key) || FormKeyPress(key); });
    else
        Dispatch([&] { used = FormKeyUp(key); });
    return used;
}

bool TfrmInfoBaseForm::FormKeyDown(const QKeyEvent& key) {
    if (isCtrlS(key)) {
        if (btnSave->isEnabled()) btnSave->click();
        return true;
    }
    if (isAlt(key, Qt::Key_S)) {
        if (btnSave->isEnabled()) btnSave->click();
        return true;
    }
    if (isAlt(key, Qt::Key_C)) {
        btnCancel->click();
        return true;
    }
    return false;
}

bool TfrmInfoBaseForm::FormKeyPress(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Escape && key.modifiers() == Qt::NoModifier) return true;
    // A picker shows no date fields to step through: Tab leaves it at once.
    if ((key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) &&
        !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
        qobject_cast<QDateEdit*>(focusWidget())) {
        const bool back = key.key() == Qt::Key_Backtab || (key.modifiers() & Qt::ShiftModifier);
        back ? focusPreviousChild() : focusNextChild();
        return true;
    }
    if (!isEnter(key)) return false;
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
        button->click();
    else
        focusNextChild();
    return true;
}

bool TfrmInfoBaseForm::FormKeyUp(const QKeyEvent& key) {
    if (key.key() != Qt::Key_F2 && key.key() != Qt::Key_F3) return false;
    if (!key.isAutoRepeat() && key.modifiers() == Qt::NoModifier) AdjustTemplate(key.key());
    return true;
}
