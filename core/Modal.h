#pragma once

#include <QFlags>
#include <QString>

// Everything modal (message boxes, dialogs, file pickers) goes through here, so
// that tests can answer it instead of an operator. This side knows no window:
// the windows' side installs the ModalRunner that shows the real thing.

enum class BoxIcon { None, Information, Warning, Critical, Question };

enum class BoxButton : unsigned { None = 0x0, Ok = 0x1, Yes = 0x2, No = 0x4 };
Q_DECLARE_FLAGS(BoxButtons, BoxButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(BoxButtons)

struct BoxRequest {
    QString text;
    QString caption;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButton::Ok;
    BoxButton defaultButton = BoxButton::None;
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
    // Chooses an existing folder instead of a file (the filter is not used).
    bool folderOnly = false;
};

// The operator's choice: an empty path when cancelled.
struct FileChoice {
    QString path;
    QString filter;
};

// Shows boxes, file dialogs and the settings dialog to the operator.
class ModalRunner {
public:
    virtual ~ModalRunner() = default;
    virtual BoxButton showMessage(const BoxRequest& request) = 0;
    virtual FileChoice chooseFile(const FileDialogRequest& request) = 0;
    // Returns how the dialog closed (as QDialog::exec does).
    virtual int showSettingsDialog() = 0;
};

namespace Modal {

// The runner stays the caller's; nullptr removes it. Without a runner no box
// is shown: a box is taken as answered with its default button, a file dialog
// and the settings dialog as cancelled.
void install(ModalRunner* runner);

BoxButton showMessage(const BoxRequest& request);
// Returns the chosen file, or an empty text when the operator cancelled.
QString chooseFile(const FileDialogRequest& request);
FileChoice chooseFileAndFilter(const FileDialogRequest& request);
int showSettingsDialog();

}  // namespace Modal
