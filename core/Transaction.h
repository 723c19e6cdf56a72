#pragma once

#include <QSqlDatabase>
#include <QSqlError>

#include "core/Failure.h"

// Makes several statements one change of the database: whatever leaves the
// scope before commit() (a failure, a refusal) takes all of them back.
class Transaction {
public:
    explicit Transaction(QSqlDatabase& database) : database_(database) {
        if (!database_.transaction()) throw DatabaseError(database_.lastError());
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
