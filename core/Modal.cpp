#include "core/Modal.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QRegularExpression>

namespace {

Modal::MessageHandler messageHandler;
Modal::DialogHandler dialogHandler;
Modal::FileHandler fileHandler;

struct Owner {
    QPointer<QWidget> window;
    std::function<void()> beforeModal;
};
QList<Owner> owners;

QWidget* parentForModal() {
    QWidget* owner = Modal::currentOwner();
    return owner ? owner : QApplication::activeWindow();
}

void prepareForModal() {
    if (!owners.isEmpty() && owners.last().beforeModal) owners.last().beforeModal();
}

QMessageBox::StandardButton showRealMessage(const MessageBoxRequest& request) {
    QMessageBox box(request.icon, request.caption, request.text, request.buttons, parentForModal());
    box.setWindowModality(Qt::ApplicationModal);
    if (request.defaultButton != QMessageBox::NoButton) box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

FileChoice chooseRealFile(const FileDialogRequest& request) {
    QFileDialog dialog(parentForModal(), request.caption, request.folder, request.filter);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.selectedFilter.isEmpty()) dialog.selectNameFilter(request.selectedFilter);
    if (request.suffixFromFilter) {
        auto suffixOf = [](const QString& filter) {
            const int star = filter.indexOf(QLatin1String("*."));
            if (star < 0) return QString();
            QString suffix = filter.mid(star + 2);
            const int end = suffix.indexOf(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
            return end < 0 ? suffix : suffix.left(end);
        };
        dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog, suffixOf](const QString& filter) {
                             dialog.setDefaultSuffix(suffixOf(filter));
                         });
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return {dialog.selectedFiles().constFirst(), dialog.selectedNameFilter()};
}

}  // namespace

namespace Modal {

QMessageBox::StandardButton showMessage(const MessageBoxRequest& request) {
    prepareForModal();
    MessageBoxRequest owned = request;
    if (QWidget* owner = currentOwner()) owned.owner = owner->objectName();
    return messageHandler ? messageHandler(owned) : showRealMessage(owned);
}

int execDialog(QDialog& dialog) {
    prepareForModal();
    if (QWidget* owner = currentOwner(); owner && dialog.parentWidget() != owner)
        dialog.setParent(owner, dialog.windowFlags());
    return dialogHandler ? dialogHandler(dialog) : dialog.exec();
}

QString chooseFile(const FileDialogRequest& request) { return chooseFileAndFilter(request).path; }

FileChoice chooseFileAndFilter(const FileDialogRequest& request) {
    prepareForModal();
    return fileHandler ? fileHandler(request) : chooseRealFile(request);
}

void setMessageHandler(MessageHandler handler) { messageHandler = std::move(handler); }
void setDialogHandler(DialogHandler handler) { dialogHandler = std::move(handler); }
void setFileHandler(FileHandler handler) { fileHandler = std::move(handler); }

void registerOwner(QWidget* window, std::function<void()> beforeModal) {
    owners.append({window, std::move(beforeModal)});
}

void unregisterOwner(QWidget* window) {
    for (qsizetype i = owners.size() - 1; i >= 0; --i) {
        if (owners[i].window == window || owners[i].window.isNull()) owners.removeAt(i);
    }
}

QWidget* currentOwner() {
    while (!owners.isEmpty() && owners.last().window.isNull()) owners.removeLast();
    return owners.isEmpty() ? nullptr : owners.last().window.data();
}

}  // namespace Modal
