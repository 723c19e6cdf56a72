#include "core/Modal.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>

namespace {

Modal::MessageHandler messageHandler;
Modal::DialogHandler dialogHandler;
Modal::FileHandler fileHandler;

QMessageBox::StandardButton showRealMessage(const MessageBoxRequest& request) {
    QMessageBox box(request.icon, request.caption, request.text, request.buttons,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    if (request.defaultButton != QMessageBox::NoButton) box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString chooseRealFile(const FileDialogRequest& request) {
    QWidget* parent = QApplication::activeWindow();
    return request.save ? QFileDialog::getSaveFileName(parent, request.caption, request.folder,
                                                       request.filter)
                        : QFileDialog::getOpenFileName(parent, request.caption, request.folder,
                                                       request.filter);
}

}  // namespace

namespace Modal {

QMessageBox::StandardButton showMessage(const MessageBoxRequest& request) {
    return messageHandler ? messageHandler(request) : showRealMessage(request);
}

int execDialog(QDialog& dialog) { return dialogHandler ? dialogHandler(dialog) : dialog.exec(); }

QString chooseFile(const FileDialogRequest& request) {
    return fileHandler ? fileHandler(request) : chooseRealFile(request);
}

void setMessageHandler(MessageHandler handler) { messageHandler = std::move(handler); }
void setDialogHandler(DialogHandler handler) { dialogHandler = std::move(handler); }
void setFileHandler(FileHandler handler) { fileHandler = std::move(handler); }

}  // namespace Modal
