/*
 * Stands in for the user at modal windows: each class installs a handler in Modal when built and
 * clears it when destroyed. The handlers capture `this`, so an object must stay at its address
 * while it is installed. Queued answers are used up first, then a default applies.
 */
#include "tests/support/MessageRecorder.h"

#include <QCoreApplication>
#include <QDialog>

MessageRecorder::MessageRecorder() {
    Modal::setMessageHandler([this](const MessageBoxRequest& request) {
        boxes_ << request;
        // A queued answer is returned without checking that the box offers that button.
        if (!answers_.isEmpty()) return answers_.dequeue();
        return request.defaultButton != QMessageBox::NoButton ? request.defaultButton
                                                              : QMessageBox::Ok;
    });
}

MessageRecorder::~MessageRecorder() { Modal::setMessageHandler({}); }

QStringList MessageRecorder::texts() const {
    QStringList texts;
    for (const auto& box : boxes_) texts << box.text;
    return texts;
}

DialogDriver::DialogDriver() {
    Modal::setDialogHandler([this](QDialog& dialog) {
        opened_ << QString::fromLatin1(dialog.metaObject()->className());
        QWidget* owner = Modal::currentOwner();
        owners_ << (owner ? owner->objectName() : QString());
        dialog.show();
        // Delivers pending events, so work queued by showing the dialog is done before the driver
        // looks at it.
        QCoreApplication::processEvents();
        if (drivers_.isEmpty()) {
            dialog.reject();
            return int(QDialog::Rejected);
        }
        // The driver leaves the queue before it runs, so a dialog opened from inside it gets the
        // next driver.
        const int result = drivers_.dequeue()(dialog);
        dialog.hide();
        return result;
    });
}

DialogDriver::~DialogDriver() { Modal::setDialogHandler({}); }

FileChooser::FileChooser() {
    Modal::setFileHandler([this](const FileDialogRequest& request) {
        requests_ << request;
        return answers_.isEmpty() ? FileChoice{} : answers_.dequeue();
    });
}

FileChooser::~FileChooser() { Modal::setFileHandler({}); }
