#include "licence/HistoryUndo.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include "core/Failure.h"
#include "core/Transaction.h"
#include "licence/ChangeHistory.h"
#include "licence/HistoryRows.h"
#include "licence/LicenseColumns.h"
#include "licence/LicenseWriter.h"

namespace {

using HistoryRows::sameValue;

const QString kStatus = QStringLiteral("STATUS");
const QString kId = QStringLiteral("ID");
const QString kLicenseNum = QStringLiteral("LICENSE_NUM");

const QString kChangedSince = QStringLiteral("此后已被修改");
const QString kGoneSince = QStringLiteral("此后已被删除");
const QString kNumberTaken = QStringLiteral("许可证号已被其他记录使用");

// What the batch did to one record, its changes on one rowid taken together.
struct RecordEffect {
    qint64 rowId = 0;
    QString id, licenseNum, corpName;
    bool existedBefore = false, existsAfter = false;
    QVariantMap before;  // each column the batch set, as it was before the batch
    QVariantMap after;   // each column the batch set, as the batch left it
    qint64 lastHistoryId = 0;
    bool changedLater = false;   // a later change of the rowid, not an upload marking
    bool uploadedLater = false;  // a later upload marking of the rowid
};

QSqlQuery prepared(const QSqlDatabase& database, const QString& sql) {
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) throw DatabaseError(query.lastError());
    return query;
}

void run(QSqlQuery& query) {
    if (!query.exec()) throw DatabaseError(query.lastError());
}

std::vector<RecordEffect> effectsOf(const QSqlDatabase& database, qint64 batchId) {
    QSqlQuery ofBatch = prepared(database, QStringLiteral("SELECT ") + HistoryRows::columns() +
                                               " FROM S_license_history WHERE BATCH_ID = ? "
                                               "ORDER BY HISTORY_ID");
    ofBatch.addBindValue(batchId);
    std::vector<RecordEffect> effects;
    QHash<qint64, size_t> placeOf;
    qint64 firstHistoryId = 0;
    for (const HistoryRows::Row& row : HistoryRows::read(ofBatch)) {
        if (!firstHistoryId) firstHistoryId = row.historyId;
        auto place = placeOf.find(row.rowId);
        if (place == placeOf.end()) {
            place = placeOf.insert(row.rowId, effects.size());
            RecordEffect effect;
            effect.rowId = row.rowId;
            effect.existedBefore = !row.isInsert;
            effects.push_back(std::move(effect));
        }
        RecordEffect& effect = effects[*place];
        effect.id = row.id;
        effect.licenseNum = row.licenseNum;
        effect.corpName = row.corpName;
        effect.existsAfter = !row.isDelete;
        effect.lastHistoryId = row.historyId;
        for (auto it = row.before.begin(); it != row.before.end(); ++it)
            if (!effect.before.contains(it.key())) effect.before.insert(it.key(), it.value());
        if (row.isDelete) effect.after.clear();
        for (auto it = row.after.begin(); it != row.after.end(); ++it)
            effect.after.insert(it.key(), it.value());
    }
    if (effects.empty()) return effects;

    QSqlQuery later =
        prepared(database, QStringLiteral("SELECT LICENSE_ROWID, HISTORY_ID, ACTION FROM "
                                          "S_license_history WHERE HISTORY_ID > ? AND "
                                          "BATCH_ID IS NOT ?"));
    later.addBindValue(firstHistoryId);
    later.addBindValue(batchId);
    run(later);
    while (later.next()) {
        const auto place = placeOf.constFind(later.value(0).toLongLong());
        if (place == placeOf.constEnd()) continue;
        RecordEffect& effect = effects[*place];
        if (later.value(1).toLongLong() < effect.lastHistoryId) continue;
        if (later.value(2).toString() == HistoryRows::kUploadMarking)
            effect.uploadedLater = true;
        else
            effect.changedLater = true;
    }
    if (later.lastError().isValid()) throw DatabaseError(later.lastError());
    return effects;
}

// The rows of the batch's rowids as the table holds them now.
QHash<qint64, QVariantList> currentRows(const QSqlDatabase& database, qint64 batchId) {
    QSqlQuery query =
        prepared(database, QStringLiteral("SELECT rowid, ") + LicenseColumns::all().join(", ") +
                               " FROM S_license WHERE rowid IN (SELECT LICENSE_ROWID FROM "
                               "S_license_history WHERE BATCH_ID = ?)");
    query.addBindValue(batchId);
    run(query);
    QHash<qint64, QVariantList> rows;
    while (query.next()) {
        QVariantList values;
        values.reserve(LicenseColumns::Count);
        for (int column = 0; column < LicenseColumns::Count; ++column)
            values << query.value(column + 1);
        rows.insert(query.value(0).toLongLong(), std::move(values));
    }
    if (query.lastError().isValid()) throw DatabaseError(query.lastError());
    return rows;
}

QVariant valueOf(const QVariantList& row, const QString& column) {
    return row.value(LicenseColumns::indexOf(column));
}

// The record the batch left on its rowid, as the table holds it now, or null.
const QVariantList* recordNow(const RecordEffect& effect,
                              const QHash<qint64, QVariantList>& current) {
    const auto row = current.constFind(effect.rowId);
    if (row == current.constEnd() || !sameValue(valueOf(*row, kId), effect.id)) return nullptr;
    return &*row;
}

// Why the undo leaves the record the batch inserted or changed as it is now; empty when it may.
QString changedSince(const RecordEffect& effect, const QVariantList* now) {
    if (!now) return kGoneSince;
    if (effect.changedLater) return kChangedSince;
    for (auto it = effect.after.begin(); it != effect.after.end(); ++it)
        if (it.key() != kStatus && !sameValue(valueOf(*now, it.key()), it.value()))
            return kChangedSince;
    return {};
}

bool uploadedSince(const RecordEffect& effect, const QVariantList* now) {
    if (!effect.existsAfter) return false;
    if (effect.uploadedLater) return true;
    return now && valueOf(*now, kStatus).toInt() == 1 && effect.after.contains(kStatus) &&
           effect.after.value(kStatus).toInt() == 0;
}

QString refusalOf(const std::optional<HistoryBatch>& batch) {
    if (!batch) return QStringLiteral("历史记录中没有此次操作。");
    if (batch->undone) return QStringLiteral("此次操作已经撤销，不能再次撤销。");
    if (!batch->undoable) return QStringLiteral("此次操作不能撤销。");
    return {};
}

QString batchText(const HistoryBatch& batch) {
    return QStringLiteral("%1 %2（%3）").arg(batch.time, batch.actions, batch.source);
}

// Every value of the record before the batch, as the table can take it.
QVariantMap storedColumns(const QVariantMap& values) {
    QVariantMap stored;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (LicenseColumns::indexOf(it.key()) >= 0) stored.insert(it.key(), it.value());
    return stored;
}

class Undoing {
public:
    Undoing(QSqlDatabase& database, LicenseWriter& writer, qint64 batchId)
        : writer_(writer),
          current_(currentRows(database, batchId)),
          numberHolders_(prepared(database, QStringLiteral("SELECT count(*) FROM S_license WHERE "
                                                           "LICENSE_NUM = ? AND rowid IS NOT ?"))),
          rowTaken_(prepared(database,
                             QStringLiteral("SELECT count(*) FROM S_license WHERE rowid = ?"))) {}

    // Empty when the record was taken back, else why it was left.
    QString undo(const RecordEffect& effect) {
        if (!effect.existedBefore && !effect.existsAfter) return {};
        if (!effect.existsAfter) return restore(effect);
        const QVariantList* now = recordNow(effect, current_);
        if (QString reason = changedSince(effect, now); !reason.isEmpty()) return reason;
        if (!effect.existedBefore) {
            writer_.removeRow(effect.rowId);
            return {};
        }
        QVariantMap values = storedColumns(effect.before);
        if (values.contains(kLicenseNum) && numberHeld(values.value(kLicenseNum), effect.rowId))
            return kNumberTaken;
        // The bureau has the values being taken back: it receives the correction.
        if (valueOf(*now, kStatus).toInt() == 1) values.insert(kStatus, 0);
        if (!values.isEmpty()) writer_.putBack(effect.rowId, values);
        return {};
    }

private:
    QString restore(const RecordEffect& effect) {
        const QVariantMap values = storedColumns(effect.before);
        if (numberHeld(values.value(kLicenseNum), QVariant())) return kNumberTaken;
        rowTaken_.addBindValue(effect.rowId);
        const bool taken = count(rowTaken_) > 0;
        writer_.restoreRow(taken ? QVariant() : QVariant(effect.rowId), values);
        return {};
    }

    bool numberHeld(const QVariant& number, const QVariant& exceptRowId) {
        if (number.isNull()) return false;
        numberHolders_.addBindValue(number);
        numberHolders_.addBindValue(exceptRowId);
        return count(numberHolders_) > 0;
    }

    static int count(QSqlQuery& query) {
        run(query);
        const int result = query.next() ? query.value(0).toInt() : 0;
        query.finish();
        return result;
    }

    LicenseWriter& writer_;
    const QHash<qint64, QVariantList> current_;
    QSqlQuery numberHolders_, rowTaken_;
};

}  // namespace

HistoryUndo::HistoryUndo(QSqlDatabase& database) : database_(database) {}

QString HistoryUndo::commandCaption() { return QStringLiteral("撤销此次操作"); }

UndoPlan HistoryUndo::plan(qint64 batchId) const {
    UndoPlan plan;
    const std::optional<HistoryBatch> batch = LicenseHistory(database_).batch(batchId);
    if (batch) plan.batch = *batch;
    plan.batch.id = batchId;
    plan.refusal = refusalOf(batch);
    if (!plan.refusal.isEmpty()) return plan;
    const QHash<qint64, QVariantList> current = currentRows(database_, batchId);
    for (const RecordEffect& effect : effectsOf(database_, batchId)) {
        ++plan.records;
        if (uploadedSince(effect, recordNow(effect, current))) ++plan.uploadedSince;
    }
    return plan;
}

QString HistoryUndo::confirmationTitle() { return QStringLiteral("确认"); }

QString HistoryUndo::confirmation(const UndoPlan& plan) {
    QString text = QStringLiteral(
                       "确实要撤销此次操作吗？\n时间：%1\n操作：%2\n来源：%3\n"
                       "共 %4 条记录。")
                       .arg(plan.batch.time, plan.batch.actions, plan.batch.source)
                       .arg(plan.records);
    if (plan.uploadedSince > 0)
        text += QStringLiteral("\n其中 %1 条记录此后已上传，国家局保留已接收的数据。")
                    .arg(plan.uploadedSince);
    return text;
}

UndoOutcome HistoryUndo::run(qint64 batchId) {
    UndoOutcome outcome;
    Transaction transaction(database_, Transaction::WriteLockFirst);
    const std::optional<HistoryBatch> batch = LicenseHistory(database_).batch(batchId);
    if (batch) outcome.batch = *batch;
    outcome.batch.id = batchId;
    outcome.refusal = refusalOf(batch);
    if (!outcome.refusal.isEmpty()) return outcome;

    const std::vector<RecordEffect> effects = effectsOf(database_, batchId);
    ChangeBatch undo(database_, ChangeBatch::Kind::Undo,
                     QStringLiteral("撤销 ") + batchText(outcome.batch), batchId);
    outcome.undoBatch = undo.id();
    QSqlQuery query(database_);
    LicenseWriter writer(query);
    Undoing undoing(database_, writer, batchId);
    for (const RecordEffect& effect : effects) {
        const QString reason = undoing.undo(effect);
        if (reason.isEmpty())
            ++outcome.undone;
        else
            outcome.left.push_back({effect.licenseNum, effect.corpName, reason});
    }
    transaction.commit();
    return outcome;
}

QString HistoryUndo::closing(const UndoOutcome& outcome) {
    if (!outcome.refusal.isEmpty()) return outcome.refusal;
    QString text = QStringLiteral("已撤销此次操作：%1\n撤销记录：%2 条")
                       .arg(batchText(outcome.batch))
                       .arg(outcome.undone);
    if (outcome.left.empty()) return text;
    text += QStringLiteral("\n未撤销记录：%1 条").arg(outcome.left.size());
    constexpr size_t kNamed = 20;
    for (size_t i = 0; i < outcome.left.size() && i < kNamed; ++i) {
        const LeftRecord& left = outcome.left[i];
        text += QStringLiteral("\n许可证号：%1   企业名称：%2   %3")
                    .arg(left.licenseNum, left.corpName, left.reason);
    }
    if (outcome.left.size() > kNamed)
        text += QStringLiteral("\n……另有 %1 条").arg(outcome.left.size() - kNamed);
    return text;
}
