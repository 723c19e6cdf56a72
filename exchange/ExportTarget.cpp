/*
 * Writes an export so that its target is replaced in one step. The caller opens a QSaveFile on the
 * target, fills it and commits it; until the commit the data sits in a temporary file, so an
 * exception on the way leaves the old target as it was. XlsxWorkFile first builds the workbook in
 * the work folder, and saveInto then copies the finished bytes into that QSaveFile.
 */
#include "exchange/ExportTarget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/Share.h"
#include "exchange/workbook/WorkbookError.h"

namespace ExportTarget {

namespace {

// For D:/out/a.xlsx this gives D:/out/.~lock.a.xlsx#, the name LibreOffice uses.
QString lockFileOf(const QString& path) {
    const QFileInfo file(path);
    return file.absolutePath() + QStringLiteral("/.~lock.") + file.fileName() + QLatin1Char('#');
}

}  // namespace

void checkFree(const QString& target) {
    if (TShare::instance().IsFileInUse(target) || QFileInfo::exists(lockFileOf(target)))
        throw WorkbookError(QStringLiteral("文件正被其他程序使用：%1").arg(target));
}

void open(QSaveFile& out, const QString& target) {
    checkFree(target);
    if (!out.open(QIODevice::WriteOnly))
        throw WorkbookError(QStringLiteral("无法写入 %1：%2").arg(target, out.errorString()));
}

void commit(QSaveFile& out, const QString& target) {
    // Checked again because another program may have opened the target while the rows were being
    // written.
    checkFree(target);
    if (!out.commit())
        throw WorkbookError(QStringLiteral("无法保存 %1：%2").arg(target, out.errorString()));
}

void copyInto(const QString& source, QSaveFile& out) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw WorkbookError(QStringLiteral("无法读取 %1：%2").arg(source, in.errorString()));
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (out.write(chunk) != chunk.size())
            throw WorkbookError(QStringLiteral("写入失败：%1").arg(out.errorString()));
    // An empty chunk ends the loop both at the end of the file and on a read error; only this test
    // tells a complete copy from a cut one.
    if (in.error() != QFileDevice::NoError)
        throw WorkbookError(QStringLiteral("无法读取 %1：%2").arg(source, in.errorString()));
}

// made_ is settled before mkpath runs; afterwards the folder exists either way, and the destructor
// could not tell whose it is.
WorkFolder::WorkFolder(const QString& path, const QByteArray& prefix, const QByteArray& suffix)
    : path_(path), made_(!QFileInfo(path).isDir()) {
    RemoveAbandonedWorkEntries(path, prefix, suffix);
    if (made_ && !QDir().mkpath(path))
        throw WorkbookError(QStringLiteral("无法建立文件夹 %1").arg(path));
}

WorkFolder::~WorkFolder() {
    if (made_) QDir().rmdir(path_);
}

// Members are built in declared order and destroyed in reverse: the folder exists before the file
// is made in it, and the file's object goes before the folder's.
XlsxWorkFile::XlsxWorkFile(const QString& workFolder, const QByteArray& prefix,
                           const QString& firstSheet)
    : folder_(workFolder, prefix, suffix()),
      file_(workFolder, prefix, suffix(), WorkEntry::Kind::File) {
    if (file_.path().isEmpty())
        throw WorkbookError(QStringLiteral("无法在 %1 中建立文件").arg(workFolder));
    xlsx_.emplace(file_.path(), workFolder, firstSheet);
}

void XlsxWorkFile::saveInto(QSaveFile& out) {
    // Closing comes first, as libxlsxwriter puts the .xlsx package together only then.
    xlsx_->close();
    copyInto(file_.path(), out);
}

}  // namespace ExportTarget
