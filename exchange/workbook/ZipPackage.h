#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

struct zip;
struct zip_error;
struct zip_source;
class QIODevice;
class SaxParser;

// The parts of a ZIP package, held in memory or read from a file, named ASCII
// case-insensitively. A part is read as a stream of inflated pieces, counted
// as they come: the sizes the archive states are not trusted.
class ZipPackage {
public:
    static bool hasSignature(const QByteArray& bytes);

    // The most inflated bytes read from one part and from all parts. The
    // shared strings LibreOffice writes for 100,000 rows of licences (a run
    // of formatting per script change) inflate to about 375 MB; the sheet the
    // export writes for 1,048,575 records of a real register to 2.4 GB. What
    // is kept of them is bounded by the reading's memory (WorksheetBuilder).
    static constexpr std::int64_t kMaxPartBytes = 4LL << 30;
    static constexpr std::int64_t kMaxTotalBytes = 5LL << 30;

    // The bytes must outlive the package.
    explicit ZipPackage(const QByteArray& bytes, std::int64_t maxPartBytes = kMaxPartBytes,
                        std::int64_t maxTotalBytes = kMaxTotalBytes);
    // Reads the package from an open, seekable device (a file) as its parts
    // are read, the first `size` bytes of it; the device must outlive the
    // package. A failing read of the device is a damaged part.
    ZipPackage(QIODevice& device, std::int64_t size, std::int64_t maxPartBytes = kMaxPartBytes,
               std::int64_t maxTotalBytes = kMaxTotalBytes);
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    bool contains(const QString& partName) const;
    // Hands the part's bytes to the sink piece by piece; raises a
    // WorkbookReadError when the part is missing, damaged or too large.
    void read(const QString& partName, const std::function<void(const char*, std::size_t)>& sink);

private:
    struct DeviceSource;
    void open(zip_source* source, zip_error* error);

    std::unique_ptr<DeviceSource> device_;
    zip* archive_ = nullptr;
    QHash<QString, std::int64_t> indexByName_;  // lower-case ASCII name
    std::int64_t maxPartBytes_;
    std::int64_t maxTotalBytes_;
    std::int64_t totalRead_ = 0;
};

// Parses a part of the package, letting events run between its pieces.
void parsePart(ZipPackage& package, const QString& partName, SaxParser& parser,
               const std::function<void()>& keepAlive);
