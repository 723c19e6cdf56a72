#pragma once

#include <QDateTime>
#include <QString>

#include "core/DatabaseBackup.h"

class TfrmDm;

// Puts a backup of ours, or a register file chosen anywhere, in the place of
// the running program's data.mdb. prepare() copies and checks the chosen file
// beside data.mdb and says what it holds, so the operator can be asked;
// restore() then replaces the register. The register replaced stays as
// data.mdb.before-restore until the next start. Failures are Failures whose
// text the operator can read; after any failure data.mdb is the one it was,
// and open.
class RegisterRestore {
public:
    struct Candidate {
        QString source;
        // A backup's time from its name, else the file's modification time.
        QDateTime time;
        qint64 records = 0;
    };

    RegisterRestore(TfrmDm& dm, const QString& databasePath);
    // Removes the checked copy when it was not restored.
    ~RegisterRestore();
    RegisterRestore(const RegisterRestore&) = delete;
    RegisterRestore& operator=(const RegisterRestore&) = delete;

    Candidate prepare(const QString& chosenFile);
    // Refused while another program has data.mdb open. Returns the backup
    // taken of the register before it was replaced.
    DatabaseBackup::Entry restore(const QDateTime& now);

    // Where the register replaced by the last restore is kept.
    static QString keptPath(const QString& databasePath);
    // The checked copy of the chosen file beside the register.
    static QString candidatePath(const QString& databasePath);

private:
    TfrmDm& dm_;
    QString databasePath_;
    bool prepared_ = false;
};
