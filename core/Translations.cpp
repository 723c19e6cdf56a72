/*
 * Makes Chinese the default locale and installs Qt's own Chinese texts once per process.
 */
#include "core/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void InstallChineseTranslations() {
    static QTranslator* installed = nullptr;
    if (installed) return;
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    // The application object owns the translator, so it must exist before this is called.
    installed = new QTranslator(QCoreApplication::instance());
    if (installed->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(installed);
}
