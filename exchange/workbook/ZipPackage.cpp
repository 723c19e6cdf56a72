/*
 * Opens a ZIP archive through libzip, from bytes in memory or from a device behind a callback
 * source, and streams its inflated parts to a sink. Both constructors end in open(), which indexes
 * the entries by lower-cased name; contains() and read() look names up in that index. The total of
 * inflated bytes runs on over all reads of one package, so reading a part twice counts it twice.
 * parsePart() joins such a stream to a SaxParser.
 */
#include "exchange/workbook/ZipPackage.h"

#include "exchange/workbook/SaxParser.h"
#include "exchange/workbook/WorkbookReadError.h"

#include <QIODevice>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {
// Index keys and looked-up names both pass through here, which is what makes them match. Letters
// outside ASCII keep their case.
QString asciiLower(QString name) {
    for (QChar& c : name)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z') c = QChar(c.unicode() + 32);
    return name;
}
}  // namespace

bool ZipPackage::hasSignature(const QByteArray& bytes) { return bytes.startsWith("PK\x03\x04"); }

// What libzip reads the package from when it lies in a device: the device's
// first `size` bytes, read where libzip seeks.
struct ZipPackage::DeviceSource {
    QIODevice& device;
    std::int64_t size;
    // The offset libzip has reached, kept apart from device.pos(), which other users of the device
    // may move.
    std::int64_t position = 0;
    zip_error_t error;

    DeviceSource(QIODevice& device, std::int64_t size) : device(device), size(size) {
        zip_error_init(&error);
    }
    ~DeviceSource() { zip_error_fini(&error); }
    DeviceSource(const DeviceSource&) = delete;
    DeviceSource& operator=(const DeviceSource&) = delete;

    static zip_int64_t command(void* state, void* data, zip_uint64_t length,
                               zip_source_cmd_t command) {
        return static_cast<DeviceSource*>(state)->run(data, length, command);
    }

    // The -1 tells libzip that the command failed; it then fetches the stored code with
    // ZIP_SOURCE_ERROR.
    zip_int64_t failed(int code) {
        zip_error_set(&error, code, 0);
        return -1;
    }

    zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
            case ZIP_SOURCE_OPEN:
            // Nothing to release: the device belongs to the caller and this object to the
            // package's device_.
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_READ: {
                // The unsigned length is capped to the signed range before it is compared with
                // what remains. With size 100 and position 90, a request for 64 bytes becomes 10;
                // at position 100 it becomes 0, the end of the data.
                const std::int64_t wanted =
                    std::min<std::int64_t>(static_cast<std::int64_t>(std::min<zip_uint64_t>(
                                               length, std::numeric_limits<std::int64_t>::max())),
                                           size - position);
                if (wanted <= 0) return 0;
                if (device.pos() != position && !device.seek(position)) return failed(ZIP_ER_SEEK);
                const qint64 got = device.read(static_cast<char*>(data), wanted);
                // The device ending before its stated size: the file changed.
                if (got <= 0) return failed(ZIP_ER_READ);
                // A short read is passed on as it is, and the position advances only by what
                // arrived.
                position += got;
                return got;
            }
            case ZIP_SOURCE_SEEK: {
                // Works out the target from the seek arguments in `data` and sets `error` itself
                // when it lies outside the source, hence the plain -1 below.
                const zip_int64_t to = zip_source_seek_compute_offset(
                    static_cast<zip_uint64_t>(position), static_cast<zip_uint64_t>(size), data,
                    length, &error);
                if (to < 0) return -1;
                position = to;
                return 0;
            }
            case ZIP_SOURCE_TELL:
                return position;
            case ZIP_SOURCE_STAT: {
                if (length < sizeof(zip_stat_t)) return failed(ZIP_ER_INVAL);
                auto* stat = static_cast<zip_stat_t*>(data);
                zip_stat_init(stat);
                stat->size = static_cast<zip_uint64_t>(size);
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error, data, length);
            case ZIP_SOURCE_SUPPORTS:
                // The list has variable length, and the -1 ends it.
                return zip_source_make_command_bitmap(
                    ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                    ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                    ZIP_SOURCE_SUPPORTS, -1);
            default:
                return failed(ZIP_ER_OPNOTSUPP);
        }
    }
};

ZipPackage::ZipPackage(const QByteArray& bytes, std::int64_t maxPartBytes,
                       std::int64_t maxTotalBytes)
    : maxPartBytes_(maxPartBytes), maxTotalBytes_(maxTotalBytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the bytes, which stay the caller's. A failed creation gives a
    // null source, which open() reports.
    open(zip_source_buffer_create(bytes.constData(), bytes.size(), 0, &error), &error);
}

ZipPackage::ZipPackage(QIODevice& device, std::int64_t size, std::int64_t maxPartBytes,
                       std::int64_t maxTotalBytes)
    : device_(std::make_unique<DeviceSource>(device, size)),
      maxPartBytes_(maxPartBytes),
      maxTotalBytes_(maxTotalBytes) {
    zip_error_t error;
    zip_error_init(&error);
    open(zip_source_function_create(&DeviceSource::command, device_.get(), &error), &error);
}

void ZipPackage::open(zip_source_t* source, zip_error_t* error) {
    if (source) {
        archive_ = zip_open_from_source(source, ZIP_RDONLY, error);
        // A successful open hands the source to the archive; after a failed one it is still ours
        // to free.
        if (!archive_) zip_source_free(source);
    }
    // Copied before zip_error_fini(), since the message can live inside the error object.
    const QString why = QString::fromUtf8(zip_error_strerror(error));
    zip_error_fini(error);
    if (!archive_) refuseWorkbook(QStringLiteral("not a ZIP package: %1").arg(why));
    const zip_int64_t entries = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(archive_, i, ZIP_FL_ENC_GUESS);
        // insert() replaces an equal key: with "A.xml" at index 2 and "a.xml" at index 5, both
        // names lead to 5.
        if (name) indexByName_.insert(asciiLower(QString::fromUtf8(name)), i);
    }
}

ZipPackage::~ZipPackage() {
    // This body runs before the members are destroyed, so libzip's last commands still find a live
    // DeviceSource.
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
    // Closes the entry on every way out, including exceptions from refuseWorkbook() or the sink.
    struct Closer {
        zip_file_t* file;
        ~Closer() { zip_fclose(file); }
    } closer{file};
    std::vector<char> buffer(64 * 1024);
    std::int64_t partRead = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
        // Damage can show up after earlier pieces have reached the sink, so the sink's results
        // count only once read() returns.
        if (got < 0) refuseWorkbook(QStringLiteral("part %1 is damaged").arg(partName));
        if (got == 0) break;
        partRead += got;
        totalRead_ += got;
        // Tested before the piece is handed on, so the sink gets no byte beyond a limit; a part of
        // exactly maxPartBytes_ passes.
        if (partRead > maxPartBytes_ || totalRead_ > maxTotalBytes_)
            refuseWorkbook(QStringLiteral("part %1 inflates too far").arg(partName));
        // The next turn overwrites the buffer, so the sink must use or copy the bytes during the
        // call.
        sink(buffer.data(), static_cast<std::size_t>(got));
    }
}

void parsePart(ZipPackage& package, const QString& partName, SaxParser& parser,
               const std::function<void()>& keepAlive) {
    package.read(partName, [&](const char* data, std::size_t length) {
        parser.feed(data, length);
        if (keepAlive) keepAlive();
    });
    // Reached only when the whole part was read; an exception from the package, the parser or
    // keepAlive skips it.
    parser.finish();
}
