#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;

// Everything modal (message boxes, dialogs, file pickers) goes through here, so
// that tests can answer it instead of an operator.
struct MessageBoxRequest {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

struct FileDialogRequest {
    bool save = false;
    QString caption;
    QString folder;
    QString filter;
};

namespace Modal {

using MessageHandler = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
using DialogHandler = std::function<int(QDialog&)>;
// Returns the chosen file, or an empty text when the operator cancelled.
using FileHandler = std::function<QString(const FileDialogRequest&)>;

QMessageBox::StandardButton showMessage(const MessageBoxRequest& request);
int execDialog(QDialog& dialog);
QString chooseFile(const FileDialogRequest& request);

// An empty handler restores the real, interactive behaviour.
void setMessageHandler(MessageHandler handler);
void setDialogHandler(DialogHandler handler);
void setFileHandler(FileHandler handler);

}  // namespace Modal
