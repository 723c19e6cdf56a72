/*
 * Reads the records with Status 0 and turns them into the upload document. The constructor runs
 * the query and stops on the first row, which decides any(); writeInto goes on from that row and
 * works only once. SaveUploadDocument opens and closes the file and lets its callback put the
 * records between the document's head and end.
 */
#include "reporting/PendingRecords.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QStringList>

#include "core/Failure.h"
#include "core/Share.h"

namespace {

// rowid, LAST_UPDATE_TIME, then the document's fields in document order.
QString statement() {
    QStringList columns = {QStringLiteral("rowid"), QStringLiteral("LAST_UPDATE_TIME")};
    for (int field = 0; field < UploadDocument::FieldCount; ++field)
        columns << QString::fromLatin1(UploadDocument::elementName(field));
    return QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) +
           QStringLiteral(" FROM S_license WHERE Status=0");
}
// Must match statement(): rowid is column 0 and LAST_UPDATE_TIME column 1, so document field n is
// query column n + 2.
constexpr int kFirstField = 2;

}  // namespace

PendingRecords::PendingRecords(const QSqlDatabase& database) : query_(database) {
    query_.setForwardOnly(true);
    TShare::instance().OpenQuery(query_, statement());
    any_ = query_.next();
    if (!any_) query_.finish();
}

std::vector<UploadedRecord> PendingRecords::writeInto(UploadDocument& document,
                                                      const std::function<void()>& keepAlive) {
    std::vector<UploadedRecord> written;
    if (!any_) return written;
    UploadDocument::Record record;
    // The constructor already stands on the first row, so that row is written before next() is
    // called; a loop starting with next() would lose it.
    do {
        for (int field = 0; field < UploadDocument::FieldCount; ++field)
            record[size_t(field)] = UploadDocument::storedText(query_.value(kFirstField + field));
        document.writeCorp(record);
        written.push_back({query_.value(0).toLongLong(), query_.value(1), DigestOf(record)});
        if (keepAlive) keepAlive();
    } while (query_.next());
    // next() gives false at the end and on a read error alike; unchecked, a broken read would pass
    // for a complete but shorter list.
    if (query_.lastError().isValid()) throw DatabaseError(query_.lastError());
    query_.finish();
    any_ = false;
    return written;
}

void SaveUploadDocument(const QString& path, const QString& zoneCode, UploadDocument::Fields fields,
                        const std::function<void(UploadDocument&)>& fill) {
    QFile file(path);
    const auto cannotSave = [&] {
        return Failure(QStringLiteral("无法保存上报文件 %1：%2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    if (file.exists() && !file.remove()) throw cannotSave();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw cannotSave();
    UploadDocument document(file, zoneCode, fields);
    fill(document);
    document.finish();
    // QFile buffers its writes, so a full disk may show only at the flush or the close.
    if (!file.flush()) throw cannotSave();
    file.close();
    if (file.error() != QFileDevice::NoError) throw cannotSave();
}
