#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// Everything modal (message boxes, dialogs, file pickers) goes through here, so
// that tests can answer it instead of an operator.
struct MessageBoxRequest {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // Filled in by the seam: the objectName of the window owning the box
    // (empty when no owner window is registered).
    QString owner;
};

struct FileDialogRequest {
    bool save = false;
    QString caption;
    QString folder;
    QString filter;
    // The filter selected when the dialog opens (empty: the first).
    QString selectedFilter;
    // A name typed without a suffix gets the selected filter's suffix from
    // the dialog itself (save dialogs).
    bool suffixFromFilter = false;
};

// The operator's choice: an empty path when cancelled.
struct FileChoice {
    QString path;
    QString filter;
};

namespace Modal {

using MessageHandler = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
using DialogHandler = std::function<int(QDialog&)>;
using FileHandler = std::function<FileChoice(const FileDialogRequest&)>;

QMessageBox::StandardButton showMessage(const MessageBoxRequest& request);
int execDialog(QDialog& dialog);
// Returns the chosen file, or an empty text when the operator cancelled.
QString chooseFile(const FileDialogRequest& request);
FileChoice chooseFileAndFilter(const FileDialogRequest& request);

// While a job window is registered, every box and dialog is owned by it
// (transient for it, so it stays above a window kept on top). beforeModal
// runs before each box or dialog is shown (a job window paints what it
// holds). Registrations nest; unregister the same window.
void registerOwner(QWidget* window, std::function<void()> beforeModal = {});
void unregisterOwner(QWidget* window);
QWidget* currentOwner();

// An empty handler restores the real, interactive behaviour.
void setMessageHandler(MessageHandler handler);
void setDialogHandler(DialogHandler handler);
void setFileHandler(FileHandler handler);

}  // namespace Modal
