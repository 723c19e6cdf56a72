#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "core/FileLock.h"

// The data module: finds (and if need be restores) data.mdb, opens the one
// connection and owns the two work queries for the whole run.
class TfrmDm : public QObject {
    Q_OBJECT
public:
    explicit TfrmDm(QObject* parent = nullptr);
    ~TfrmDm() override;

    static TfrmDm* instance();
    // The data module of the run; DatabaseError while there is none.
    static TfrmDm& opened();

    // Locates, restores and opens the database. The installed program's data
    // folder is fixed: no restore takes its register and, started in it, the
    // program restores none. False when the program must end; the operator
    // has been told why.
    bool DataModuleCreate(const QString& installedDataFolder);
    // Checks and opens the database file; DatabaseError when it is unusable.
    void OpenConnection(const QString& path);
    // Lets go of the database file (a restore replaces it) and opens it again.
    void Close();
    void Reopen();

    // Why the register may not be changed (a newer program's schema); empty
    // when it may. Every command that writes refuses with this text.
    const QString& readOnlyReason() const { return readOnlyReason_; }

    QSqlDatabase adoConn;
    QSqlQuery adoqryLocalTemp;
    QSqlQuery adoqryTmp;

private:
    bool RestoreEarlierData(const QString& installedDataFolder);
    void CloseConnection();

    FileLock databaseLock_;
    QString connectionName_;
    QString readOnlyReason_;
    QString openedPath_;
};
