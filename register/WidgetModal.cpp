/*
 * Shows the message boxes, file dialogs and dialogs requested through Modal, or lets an installed
 * handler answer in their place. WidgetRunner translates the neutral request into Qt's types, and
 * the answer back. Before showing anything it runs the hook of the owner registered last, whose
 * window then becomes the parent. Handlers and owners are state of the whole program without any
 * lock, so they belong to the GUI thread.
 */
#include "register/WidgetModal.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QRegularExpression>

#include "settings/Option.h"

namespace {

Modal::MessageHandler messageHandler;
Modal::DialogHandler dialogHandler;
Modal::FileHandler fileHandler;

struct Owner {
    // Turns null when the window is destroyed without being unregistered; currentOwner and
    // unregisterOwner drop such entries.
    QPointer<QWidget> window;
    std::function<void()> beforeModal;
};
// Used as a stack: the last entry is the current owner.
QList<Owner> owners;

// With neither an owner nor an active window this is null, and the box has no parent.
QWidget* parentForModal() {
    QWidget* owner = Modal::currentOwner();
    return owner ? owner : QApplication::activeWindow();
}

void prepareForModal() {
    if (!owners.isEmpty() && owners.last().beforeModal) owners.last().beforeModal();
}

QMessageBox::Icon widgetIcon(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Information:
            return QMessageBox::Information;
        case BoxIcon::Warning:
            return QMessageBox::Warning;
        case BoxIcon::Critical:
            return QMessageBox::Critical;
        case BoxIcon::Question:
            return QMessageBox::Question;
        case BoxIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton widgetButton(BoxButton button) {
    switch (button) {
        case BoxButton::Ok:
            return QMessageBox::Ok;
        case BoxButton::Yes:
            return QMessageBox::Yes;
        case BoxButton::No:
            return QMessageBox::No;
        case BoxButton::None:
            break;
    }
    return QMessageBox::NoButton;
}

// Only the three buttons listed are carried over; an empty set stays empty.
QMessageBox::StandardButtons widgetButtons(BoxButtons buttons) {
    QMessageBox::StandardButtons shown;
    for (const BoxButton button : {BoxButton::Ok, BoxButton::Yes, BoxButton::No}) {
        if (buttons.testFlag(button)) shown |= widgetButton(button);
    }
    return shown;
}

// Any answer other than these three comes back as None.
BoxButton boxButton(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return BoxButton::Ok;
        case QMessageBox::Yes:
            return BoxButton::Yes;
        case QMessageBox::No:
            return BoxButton::No;
        default:
            return BoxButton::None;
    }
}

QMessageBox::StandardButton showRealMessage(const MessageBoxRequest& request) {
    QMessageBox box(request.icon, request.caption, request.text, request.buttons, parentForModal());
    box.setWindowModality(Qt::ApplicationModal);
    // NoButton leaves the choice of the default to Qt.
    if (request.defaultButton != QMessageBox::NoButton) box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

FileChoice chooseRealFile(const FileDialogRequest& request) {
    QFileDialog dialog(parentForModal(), request.caption, request.folder, request.filter);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Has to follow the file mode set above, which it replaces: a folder is wanted whether saving
    // or opening.
    if (request.folderOnly) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    }
    if (!request.selectedFilter.isEmpty()) dialog.selectNameFilter(request.selectedFilter);
    if (request.suffixFromFilter) {
        // Takes the first pattern of a filter: "XML (*.xml)" leaves "xml)" after the star and dot,
        // and the cut at the first character that is no letter or digit gives "xml". For "*.*" the
        // result is empty, as it is for a filter without "*.", and then no suffix is added.
        auto suffixOf = [](const QString& filter) {
            const int star = filter.indexOf(QLatin1String("*."));
            if (star < 0) return QString();
            QString suffix = filter.mid(star + 2);
            const int end = suffix.indexOf(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
            return end < 0 ? suffix : suffix.left(end);
        };
        // Read after the wanted filter was selected, so the suffix matches it from the start; the
        // connection below keeps it in step when the operator picks another filter.
        dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog, suffixOf](const QString& filter) {
                             dialog.setDefaultSuffix(suffixOf(filter));
                         });
    }
    // A cancelled dialog gives an empty choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return {dialog.selectedFiles().constFirst(), dialog.selectedNameFilter()};
}

class WidgetRunner : public ModalRunner {
public:
    BoxButton showMessage(const BoxRequest& request) override {
        prepareForModal();
        // Filled by position, so the order must match the fields of MessageBoxRequest.
        MessageBoxRequest shown{request.text,
                                request.caption,
                                widgetIcon(request.icon),
                                widgetButtons(request.buttons),
                                widgetButton(request.defaultButton),
                                {}};
        if (QWidget* owner = Modal::currentOwner()) shown.owner = owner->objectName();
        return boxButton(messageHandler ? messageHandler(shown) : showRealMessage(shown));
    }

    FileChoice chooseFile(const FileDialogRequest& request) override {
        prepareForModal();
        return fileHandler ? fileHandler(request) : chooseRealFile(request);
    }

    int showSettingsDialog() override {
        TfrmOption dialog;
        // Going through execDialog gives the settings the same owner, hook and test handler as
        // other dialogs.
        return Modal::execDialog(dialog);
    }
};

}  // namespace

namespace WidgetModal {

void install() {
    // Static, so the pointer handed over stays valid after this returns, and repeated calls
    // install the same runner.
    static WidgetRunner runner;
    Modal::install(&runner);
}

}  // namespace WidgetModal

namespace Modal {

int execDialog(QDialog& dialog) {
    prepareForModal();
    // The flags are passed along because setParent without them would clear the window flags and
    // embed the dialog in its owner as a plain child.
    if (QWidget* owner = currentOwner(); owner && dialog.parentWidget() != owner)
        dialog.setParent(owner, dialog.windowFlags());
    return dialogHandler ? dialogHandler(dialog) : dialog.exec();
}

void setMessageHandler(MessageHandler handler) {
    // Installs the runner first, so that requests from other layers reach the handler too.
    WidgetModal::install();
    messageHandler = std::move(handler);
}

void setDialogHandler(DialogHandler handler) {
    WidgetModal::install();
    dialogHandler = std::move(handler);
}

void setFileHandler(FileHandler handler) {
    WidgetModal::install();
    fileHandler = std::move(handler);
}

void registerOwner(QWidget* window, std::function<void()> beforeModal) {
    owners.append({window, std::move(beforeModal)});
}

void unregisterOwner(QWidget* window) {
    // Runs backwards because removing an entry shifts those after it. Every registration of the
    // window goes, along with entries whose window is already gone.
    for (qsizetype i = owners.size() - 1; i >= 0; --i) {
        if (owners[i].window == window || owners[i].window.isNull()) owners.removeAt(i);
    }
}

// Drops destroyed windows from the top, so the nearest one still alive takes over.
QWidget* currentOwner() {
    while (!owners.isEmpty() && owners.last().window.isNull()) owners.removeLast();
    return owners.isEmpty() ? nullptr : owners.last().window.data();
}

}  // namespace Modal
