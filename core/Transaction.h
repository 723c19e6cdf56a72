#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "core/Failure.h"

// Makes several statements one change of the database: whatever leaves the
// scope before commit() (a failure, a refusal) takes all of them back.
// WriteLockFirst takes the write lock at once (BEGIN IMMEDIATE), so that no
// other program changes what the statements read before they write.
class Transaction {
public:
    enum Lock { WhenWriting, WriteLockFirst };

    explicit Transaction(QSqlDatabase& database, Lock lock = WhenWriting) : database_(database) {
        if (lock == WriteLockFirst) {
            QSqlQuery begin(database_);
            if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
                throw DatabaseError(begin.lastError());
        } else if (!database_.transaction()) {
            throw DatabaseError(database_.lastError());
        }
    }
    ~Transaction() {
        if (!done_) database_.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit() {
        if (!database_.commit()) throw DatabaseError(database_.lastError());
        done_ = true;
    }

private:
    QSqlDatabase& database_;
    bool done_ = false;
};
