#pragma once

#include <QList>
#include <QMessageBox>
#include <QQueue>
#include <QStringList>

#include <functional>

#include "register/WidgetModal.h"

// Answers every file dialog with the queued choices (then with a cancel) and
// records the requests.
class FileChooser {
public:
    FileChooser();
    ~FileChooser();

    void answerNext(const QString& path, const QString& filter = {}) {
        answers_.enqueue({path, filter});
    }
    const QList<FileDialogRequest>& requests() const { return requests_; }

private:
    QList<FileDialogRequest> requests_;
    QQueue<FileChoice> answers_;
};

// Answers every message box while it lives and records what was shown.
// Unless told otherwise, a box is answered with its default button (OK when
// it has none).
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();

    void answerNext(QMessageBox::StandardButton button) { answers_.enqueue(button); }
    const QList<MessageBoxRequest>& boxes() const { return boxes_; }
    QStringList texts() const;
    void clear() { boxes_.clear(); }

private:
    QList<MessageBoxRequest> boxes_;
    QQueue<QMessageBox::StandardButton> answers_;
};

// Runs queued drivers in place of modal dialogs. The dialog is shown (so its
// show handlers run) before its driver is called; the driver's result is
// what exec() would have returned. A dialog without a queued driver is
// shown, then rejected.
class DialogDriver {
public:
    using Driver = std::function<int(QDialog&)>;
    DialogDriver();
    ~DialogDriver();

    void then(Driver driver) { drivers_.enqueue(std::move(driver)); }
    // Class names of the dialogs opened, in order.
    const QStringList& opened() const { return opened_; }
    // objectName of each opened dialog's owner window (empty: none).
    const QStringList& owners() const { return owners_; }

private:
    QQueue<Driver> drivers_;
    QStringList opened_;
    QStringList owners_;
};
