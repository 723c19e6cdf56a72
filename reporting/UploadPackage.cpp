/*
 * Packs the upload document into a ZIP archive and names the package. Write opens the archive,
 * adds the document as a file source, sets the compression and closes. libzip does the reading and
 * compressing only in zip_close, so the document must stay in place until then. An error on the
 * way discards the archive and ends in a Failure.
 */
#include "reporting/UploadPackage.h"

#include <QDir>
#include <QFile>

#include <zip.h>

#include "core/Failure.h"

namespace {

[[noreturn]] void fail(const QString& packagePath, const QString& reason) {
    throw Failure(QStringLiteral("无法写入上报文件 %1：%2")
                      .arg(QDir::toNativeSeparators(packagePath), reason));
}

QString errorText(zip_error_t* error) { return QString::fromLocal8Bit(zip_error_strerror(error)); }

}  // namespace

namespace UploadPackage {

QString FileName(const QString& zoneCode, const QDateTime& time) {
    return zoneCode + QLatin1Char('_') + time.toString(QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral(".dat");
}

void Write(const QString& documentPath, const QString& packagePath,
           const std::function<void()>& keepAlive) {
    int code = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(packagePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        // Without an archive there is only the code, so an error object is built from it to get a
        // text.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = errorText(&error);
        zip_error_fini(&error);
        fail(packagePath, reason);
    }
    const auto discard = [&](const QString& reason) {
        zip_discard(archive);
        fail(packagePath, reason);
    };
    zip_source_t* source =
        zip_source_file(archive, QFile::encodeName(documentPath).constData(), 0, -1);
    if (!source) discard(errorText(zip_get_error(archive)));
    const zip_int64_t index = zip_file_add(archive, "data.xml", source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        // The archive takes over the source only when the add succeeds; until then it must be
        // freed here.
        zip_source_free(source);
        discard(errorText(zip_get_error(archive)));
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9) < 0)
        discard(errorText(zip_get_error(archive)));
    // The archive keeps just a pointer to keepAlive, which outlives the zip_close below that calls
    // it.
    if (keepAlive)
        zip_register_progress_callback_with_state(
            archive, 0.001,
            [](zip_t*, double, void* callback) {
                (*static_cast<const std::function<void()>*>(callback))();
            },
            nullptr, const_cast<std::function<void()>*>(&keepAlive));
    // A failed close leaves the archive open, so it still has to be discarded.
    if (zip_close(archive) < 0) discard(errorText(zip_get_error(archive)));
}

}  // namespace UploadPackage
