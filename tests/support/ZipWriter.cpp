/*
 * Queues one in-memory source per entry and writes the archive on closing; a failure at any step
 * ends the process through qFatal.
 */
#include "tests/support/ZipWriter.h"

#include <QFile>

#include <zip.h>

void WriteZip(const QString& path, const QList<ZipWriterEntry>& entries) {
    // ZIP_EXCL makes zip_open fail on an existing file, so an old one has to go first.
    QFile::remove(path);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!zip) qFatal("cannot create %s", qPrintable(path));
    // The final 0 leaves the bytes owned by entries.
    for (const ZipWriterEntry& entry : entries) {
        // libzip reads the data when the archive is closed.
        zip_source_t* source =
            zip_source_buffer(zip, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        if (!source || zip_file_add(zip, entry.name.toUtf8().constData(), source,
                                    ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0)
            qFatal("cannot add %s", qPrintable(entry.name));
    }
    if (zip_close(zip) != 0) qFatal("cannot write %s", qPrintable(path));
}
