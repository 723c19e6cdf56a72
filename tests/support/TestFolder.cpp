/*
 * Points the process's Qt settings and XDG configuration into a temporary directory and opens a
 * fresh copy of the delivered database there. TestRegister builds on TestFolder in a fixed order:
 * the database is copied, the TSystemInfo singleton is pointed at the folder, and only then is the
 * connection opened, because the path to open is asked of that singleton.
 */
#include "tests/support/TestFolder.h"

#include <QFile>
#include <QSettings>
#include <QTest>

#include "core/Dm.h"
#include "core/SystemInfo.h"

TestFolder::TestFolder() {
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, dir_.path() + "/etc-xdg");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path() + "/home-config");
    // The operator's own files (the window's layout) too.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir_.path() + "/etc-xdg"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + "/home-config"));
}

QString TestFolder::path() const { return dir_.path() + QLatin1Char('/'); }

void TestFolder::installDatabase(const QString& name) const {
    // QFile::copy refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(file(name));
    if (!QFile::copy(QStringLiteral(PELVARIS_DELIVERED_DB), file(name)))
        qFatal("cannot copy the delivered database");
    // QFile::copy carries the permissions over, so a copy of a read-only file would be read-only
    // too.
    QFile::setPermissions(file(name), QFile::ReadOwner | QFile::WriteOwner);
}

void TestFolder::writeFile(const QString& name, const QByteArray& bytes) const {
    QFile out(file(name));
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        qFatal("cannot write a test file");
}

QByteArray TestFolder::readFile(const QString& name) const {
    QFile in(file(name));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

TestRegister::TestRegister() {
    folder_.installDatabase();
    TSystemInfo::instance().SetAppFolder(folder_.path());
    dm_ = std::make_unique<TfrmDm>();
    dm_->OpenConnection(TSystemInfo::instance().DatabasePath());
}

TestRegister::~TestRegister() { dm_.reset(); }
