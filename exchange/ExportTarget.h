#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>

#include "exchange/WorkEntry.h"
#include "exchange/workbook/XlsxWriter.h"

class QSaveFile;

// The workbook file an export writes: checked free of other programs before
// it is opened and before it is replaced, and replaced whole or not at all.
// Failures are WorkbookError.
namespace ExportTarget {

// Fails while another program has `target` open or an office suite's lock file stands beside it.
void checkFree(const QString& target);
// Opens `out` on `target` once it is free.
void open(QSaveFile& out, const QString& target);
// Replaces `target` by what `out` holds, once it is still free.
void commit(QSaveFile& out, const QString& target);
// Copies the file `source` into `out`.
void copyInto(const QString& source, QSaveFile& out);

// The work folder of an export: made when missing, cleared of the files of
// killed exports of the same prefix, and removed again when it was made
// here, once empty (another export may still be using it).
class WorkFolder {
public:
    WorkFolder(const QString& path, const QByteArray& prefix, const QByteArray& suffix);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

private:
    QString path_;
    bool made_ = false;
};

// An .xlsx written by libxlsxwriter into a locked file of its own in the
// work folder (named prefix, a unique part, ".xlsx"), then copied into the
// target; the work file goes with the object.
class XlsxWorkFile {
public:
    XlsxWorkFile(const QString& workFolder, const QByteArray& prefix,
                 const QString& firstSheet = QStringLiteral("Sheet1"));
    void addRow(std::span<const QString> cells) { xlsx_->addRow(cells); }
    void addSheet(const QString& name) { xlsx_->addSheet(name); }
    void saveInto(QSaveFile& out);

    static QByteArray suffix() { return QByteArrayLiteral(".xlsx"); }

private:
    WorkFolder folder_;
    WorkEntry file_;
    std::optional<XlsxWriter> xlsx_;
};

}  // namespace ExportTarget
