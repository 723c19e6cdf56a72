/*
 * Passes each modal request to the one installed runner, or gives the answer itself while the
 * pointer is null.
 */
#include "core/Modal.h"

namespace {

ModalRunner* installedRunner = nullptr;

}  // namespace

namespace Modal {

void install(ModalRunner* runner) { installedRunner = runner; }

BoxButton showMessage(const BoxRequest& request) {
    if (installedRunner) return installedRunner->showMessage(request);
    // A request that names no default button counts as answered Ok; its set of buttons is not
    // consulted.
    return request.defaultButton != BoxButton::None ? request.defaultButton : BoxButton::Ok;
}

QString chooseFile(const FileDialogRequest& request) { return chooseFileAndFilter(request).path; }

FileChoice chooseFileAndFilter(const FileDialogRequest& request) {
    return installedRunner ? installedRunner->chooseFile(request) : FileChoice{};
}

int showSettingsDialog() { return installedRunner ? installedRunner->showSettingsDialog() : 0; }

}  // namespace Modal
