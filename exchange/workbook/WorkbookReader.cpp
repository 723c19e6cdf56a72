#include "exchange/workbook/WorkbookReader.h"

#include "exchange/workbook/BiffReader.h"
#include "exchange/workbook/BiffRecords.h"
#include "exchange/workbook/CompoundFileReader.h"
#include "exchange/workbook/WorkbookReadError.h"
#include "exchange/workbook/WorksheetBuilder.h"
#include "exchange/workbook/XlsxReader.h"
#include "exchange/workbook/ZipPackage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <new>

namespace {

WorkbookReadResult failed(WorkbookReadResult::Status status, const QString& reason) {
    WorkbookReadResult result;
    result.status = status;
    result.reason = reason;
    return result;
}

// Why a compound document holding no workbook stream is not read.
QString withoutWorkbookStream(const QStringList& rootNames) {
    if (rootNames.contains(QStringLiteral("EncryptedPackage"), Qt::CaseInsensitive))
        return QStringLiteral("an encrypted workbook (a password-protected .xlsx)");
    return QStringLiteral("a compound document without a workbook stream");
}

// A workbook of Excel 2.x to 4.0 (BIFF2-4) on its own, outside a compound
// document: it begins with a BOF record of its version.
bool isOldBiffFile(const QByteArray& bytes) {
    if (bytes.size() < 8) return false;
    const auto type = qFromLittleEndian<std::uint16_t>(bytes.constData());
    const auto length = qFromLittleEndian<std::uint16_t>(bytes.constData() + 2);
    return (type == BiffRecord::kBofBiff2 || type == BiffRecord::kBofBiff3 ||
            type == BiffRecord::kBofBiff4) &&
           length >= 4 && length <= 16;
}

// Runs `read` (which fills the builder and returns the sheet's name) and turns
// what it raises into the result.
template <typename Read>
WorkbookReadResult readInto(std::size_t heldBytes, Read read) {
    try {
        WorksheetBuilder builder(heldBytes);
        WorkbookReadResult result;
        result.sheetName = read(builder);
        result.status = WorkbookReadResult::Ok;
        result.sheet = builder.finish();
        return result;
    } catch (const WorkbookReadError& error) {
        return failed(error.kind == WorkbookReadError::NoWorksheet ? WorkbookReadResult::NoWorksheet
                                                                   : WorkbookReadResult::OpenFailed,
                      error.reason);
    } catch (const std::bad_alloc&) {
        return failed(WorkbookReadResult::OpenFailed, QStringLiteral("out of memory"));
    }
}

// Takes the bytes by value: the workbook stream is made of them, so they are
// not held twice.
WorkbookReadResult readWorkbook(QByteArray bytes, const KeepAlive& keepAlive) {
    const std::size_t held = static_cast<std::size_t>(bytes.size());
    return readInto(held, [&](WorksheetBuilder& builder) {
        if (CompoundFileReader::hasSignature(bytes)) {
            QStringList rootNames;
            const std::optional<QByteArray> stream = CompoundFileReader::takeStream(
                std::move(bytes), {QStringLiteral("Workbook"), QStringLiteral("Book")}, &rootNames);
            if (!stream) refuseWorkbook(withoutWorkbookStream(rootNames));
            if (keepAlive) keepAlive();
            return readBiffFirstWorksheet(*stream, builder, keepAlive);
        }
        if (ZipPackage::hasSignature(bytes))
            return readXlsxFirstWorksheet(bytes, builder, keepAlive);
        if (isOldBiffFile(bytes)) refuseWorkbook(kOldBiffReason);
        refuseWorkbook(QStringLiteral("not a workbook"));
    });
}

// An .xlsx read from its file as its parts are parsed: the file is not held.
WorkbookReadResult readXlsxFile(QFile& file, qint64 size, const KeepAlive& keepAlive) {
    WorkbookReadResult result = readInto(0, [&](WorksheetBuilder& builder) {
        ZipPackage package(file, size);
        return readXlsxFirstWorksheet(package, builder, keepAlive);
    });
    if (result.status == WorkbookReadResult::Ok && file.size() != size)
        return failed(WorkbookReadResult::OpenFailed,
                      QStringLiteral("the file changed while read"));
    return result;
}

}  // namespace

WorkbookReadResult readFirstWorksheetFromBytes(const QByteArray& bytes,
                                               const KeepAlive& keepAlive) {
    return readWorkbook(bytes, keepAlive);
}

WorkbookReadResult readFirstWorksheet(const QString& path, const KeepAlive& keepAlive) {
    const QFileInfo info(path);
    if (!info.isFile())
        return failed(WorkbookReadResult::OpenFailed, QStringLiteral("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return failed(WorkbookReadResult::OpenFailed, file.errorString());
    const qint64 size = file.size();
    if (size > kMaxWorkbookFileSize)
        return failed(WorkbookReadResult::OpenFailed, QStringLiteral("the file is too large"));
    if (ZipPackage::hasSignature(file.peek(4))) return readXlsxFile(file, size, keepAlive);
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(bytes.data() + done, std::min<qint64>(size - done, 1 << 20));
        if (got <= 0) break;
        done += got;
        if (keepAlive) keepAlive();
    }
    // One byte more would mean the file grew while being read.
    char extra;
    if (done != size || file.read(&extra, 1) != 0)
        return failed(WorkbookReadResult::OpenFailed,
                      QStringLiteral("the file changed while read"));
    file.close();
    return readWorkbook(std::move(bytes), keepAlive);
}
