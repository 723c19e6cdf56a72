#pragma once

// The reference of the history's cost: the same code on a connection whose
// recording is set up once and then has its triggers dropped, so that later
// batches on it record nothing.
#include <QSqlDatabase>
#include <QSqlQuery>

#include "licence/ChangeHistory.h"

namespace bench {

inline void stopRecordingHistory(QSqlDatabase& connection) {
    { const ChangeBatch setUp(connection, ChangeBatch::Kind::Editor, QStringLiteral("bench")); }
    QSqlQuery drop(connection);
    for (const QString& trigger : ChangeBatch::triggerNames())
        if (!drop.exec(QStringLiteral("DROP TRIGGER temp.%1").arg(trigger)))
            qFatal("trigger %s not dropped", qPrintable(trigger));
}

}  // namespace bench
