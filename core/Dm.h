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

    // Locates, restores and opens the database. False when the program must
    // end; the operator has been told why.
    bool DataModuleCreate();
    // Checks and opens the database file; DatabaseError when it is unusable.
    void OpenConnection(const QString& path);

    QSqlDatabase adoConn;
    QSqlQuery adoqryLocalTemp;
    QSqlQuery adoqryTmp;

private:
    bool RestoreEarlierData();
    void CloseConnection();

    FileLock databaseLock_;
    QString connectionName_;
};
