#include "exchange/workbook/ZipPackage.h"

#include "exchange/workbook/SaxParser.h"
#include "exchange/workbook/WorkbookReadError.h"

#include <zip.h>

#include <cstring>
#include <vector>

namespace {
QString asciiLower(QString name) {
    for (QChar& c : name)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z') c = QChar(c.unicode() + 32);
    return name;
}
}  // namespace

bool ZipPackage::hasSignature(const QByteArray& bytes) { return bytes.startsWith("PK\x03\x04"); }

ZipPackage::ZipPackage(const QByteArray& bytes, std::int64_t maxPartBytes,
                       std::int64_t maxTotalBytes)
    : maxPartBytes_(maxPartBytes), maxTotalBytes_(maxTotalBytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), bytes.size(), 0, &error);
    if (source) {
        archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (!archive_) zip_source_free(source);
    }
    const QString why = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    if (!archive_) refuseWorkbook(QStringLiteral("not a ZIP package: %1").arg(why));
    const zip_int64_t entries = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(archive_, i, ZIP_FL_ENC_GUESS);
        if (name) indexByName_.insert(asciiLower(QString::fromUtf8(name)), i);
    }
}

ZipPackage::~ZipPackage() {
    if (archive_) zip_discard(archive_);
}

bool ZipPackage::contains(const QString& partName) const {
    return indexByName_.contains(asciiLower(partName));
}

void ZipPackage::read(const QString& partName,
                      const std::function<void(const char*, std::size_t)>& sink) {
    const auto found = indexByName_.constFind(asciiLower(partName));
    if (found == indexByName_.constEnd())
        refuseWorkbook(QStringLiteral("part %1 is missing").arg(partName));
    zip_file_t* file = zip_fopen_index(archive_, *found, 0);
    if (!file) refuseWorkbook(QStringLiteral("part %1 cannot be opened").arg(partName));
    struct Closer {
        zip_file_t* file;
        ~Closer() { zip_fclose(file); }
    } closer{file};
    std::vector<char> buffer(64 * 1024);
    std::int64_t partRead = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
        if (got < 0) refuseWorkbook(QStringLiteral("part %1 is damaged").arg(partName));
        if (got == 0) break;
        partRead += got;
        totalRead_ += got;
        if (partRead > maxPartBytes_ || totalRead_ > maxTotalBytes_)
            refuseWorkbook(QStringLiteral("part %1 inflates too far").arg(partName));
        sink(buffer.data(), static_cast<std::size_t>(got));
    }
}

void parsePart(ZipPackage& package, const QString& partName, SaxParser& parser,
               const std::function<void()>& keepAlive) {
    package.read(partName, [&](const char* data, std::size_t length) {
        parser.feed(data, length);
        if (keepAlive) keepAlive();
    });
    parser.finish();
}
