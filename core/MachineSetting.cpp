#include "core/MachineSetting.h"

#include <QSettings>

#include <memory>

namespace {

const QString kValueName = QStringLiteral("MdbDataDirectory_Drug");

std::unique_ptr<QSettings> openStore() {
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\S_License"),
                                       QSettings::NativeFormat);
#else
    auto system = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::SystemScope,
                                              QStringLiteral("S_License"));
    if (system->isWritable()) return system;
    // Without rights on the machine-wide file, a value another user left
    // there must not decide anything: read and write the user's file only.
    auto user = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("S_License"));
    user->setFallbacksEnabled(false);
    return user;
#endif
}

}  // namespace

namespace MachineSetting {

std::optional<QString> readDataDirectory() {
    const auto store = openStore();
    if (!store->contains(kValueName)) return std::nullopt;
    return store->value(kValueName).toString();
}

bool writeDataDirectory(const QString& folder) {
    const auto store = openStore();
    store->setValue(kValueName, folder);
    store->sync();
    return store->status() == QSettings::NoError;
}

}  // namespace MachineSetting
