/*
 * Builds a zip archive in a growing memory buffer from pairs of entry name and content, and
 * returns the finished bytes.
 */
#pragma once

// Parts zipped (stored, not deflated) in memory, so a fuzzer's mutations
// reach the XML readers behind the package.
#include <QByteArray>
#include <QList>
#include <QPair>

#include <zip.h>

inline QByteArray zipped(const QList<QPair<const char*, QByteArray>>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close gives up the archive's hold on the buffer; this extra reference keeps it alive for
    // the read below and is returned by zip_source_free.
    zip_source_keep(target);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    for (const auto& part : parts) {
        // The last argument 0 leaves the bytes owned by parts, which must outlive zip_close, as
        // they are read there.
        zip_source_t* source = zip_source_buffer(archive, part.second.constData(),
                                                 static_cast<zip_uint64_t>(part.second.size()), 0);
        const zip_int64_t index = zip_file_add(archive, part.first, source, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    QByteArray bytes;
    zip_stat_t stat;
    if (zip_source_stat(target, &stat) == 0 && zip_source_open(target) == 0) {
        bytes.resize(static_cast<qsizetype>(stat.size));
        zip_source_read(target, bytes.data(), stat.size);
        zip_source_close(target);
    }
    zip_source_free(target);
    zip_error_fini(&error);
    return bytes;
}
