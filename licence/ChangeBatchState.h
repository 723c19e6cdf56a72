#pragma once

// What the files of the change history share; nothing outside them uses it.

#include <QByteArray>
#include <QtGlobal>

#include <vector>

// What the triggers record for an open batch.
struct BatchFields {
    qint64 id = 0;
    QByteArray time, operatorName, source, insertAction, updateAction, deleteAction;
    bool statusOnly = false;
    qint64 undoes = 0;
};

// The batches open on one connection, the innermost last.
struct ConnectionState {
    std::vector<BatchFields> open;
};
