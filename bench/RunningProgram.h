#pragma once

// The program as at run time, in a folder of its own with a copy of the
// delivered register and the office's settings, its main window shown.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "core/Dm.h"
#include "core/SystemInfo.h"
#include "register/Main.h"

namespace bench {

inline QString deliveredDatabase() {
#ifdef PELVARIS_PRISTINE_DB
    if (QFileInfo::exists(QStringLiteral(PELVARIS_PRISTINE_DB)))
        return QStringLiteral(PELVARIS_PRISTINE_DB);
#endif
    qFatal("the delivered database is missing: build the pristine_database target");
}

struct RunningProgram {
    QTemporaryDir folder;
    std::unique_ptr<TfrmDm> dm;
    std::unique_ptr<TfrmMain> main;

    RunningProgram(const QString& zoneCode, const QString& monitorOrgName) {
        const QString database = folder.filePath(QStringLiteral("data.mdb"));
        QFile::copy(deliveredDatabase(), database);
        QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
        TSystemInfo& info = TSystemInfo::instance();
        info.SetAppFolder(folder.path());
        dm = std::make_unique<TfrmDm>();
        dm->OpenConnection(database);
        info.SetIp(info.DefaultUploadUrl());
        info.SetZoneCode(zoneCode);
        info.SetMonitorOrgName(monitorOrgName);
        main = std::make_unique<TfrmMain>();
        main->show();
        QCoreApplication::processEvents();
    }
    ~RunningProgram() {
        main.reset();
        dm.reset();
    }
};

}  // namespace bench
