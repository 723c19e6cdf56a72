#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

#include "core/Modal.h"

class QDialog;
class QWidget;

// The windows' side of the modal seam: real message boxes, file dialogs and
// dialogs, the window that owns them while a job runs, and the hooks through
// which tests answer them instead of an operator.

// A message box as the operator sees it.
struct MessageBoxRequest {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // The objectName of the window owning the box (empty when no owner
    // window is registered).
    QString owner;
};

namespace WidgetModal {

// Makes the boxes and file dialogs of every layer the real ones shown here.
void install();

}  // namespace WidgetModal

namespace Modal {

using MessageHandler = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
using DialogHandler = std::function<int(QDialog&)>;
using FileHandler = std::function<FileChoice(const FileDialogRequest&)>;

int execDialog(QDialog& dialog);

// While a job window is registered, every box and dialog is owned by it
// (transient for it, so it stays above a window kept on top). beforeModal
// runs before each box or dialog is shown (a job window paints what it
// holds). Registrations nest; unregister the same window.
void registerOwner(QWidget* window, std::function<void()> beforeModal = {});
void unregisterOwner(QWidget* window);
QWidget* currentOwner();

// A handler answers in place of the operator (and installs this side); an
// empty handler restores the real, interactive behaviour.
void setMessageHandler(MessageHandler handler);
void setDialogHandler(DialogHandler handler);
void setFileHandler(FileHandler handler);

}  // namespace Modal
