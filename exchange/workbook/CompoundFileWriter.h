#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

class QIODevice;

// Writes a compound document (version 3, 512-byte sectors) holding one
// stream below the root. The stream is given as pieces that are written one
// after another; it is padded with zero bytes to the mini-stream cut-off, so
// it always lives in regular sectors and the document needs no mini stream.
// Beyond 109 FAT sectors the FAT is reached through DIFAT sectors.
namespace CompoundFileWriter {

inline constexpr int kSectorSize = 512;

struct Layout {
    std::uint32_t streamSize = 0;  // after the padding
    std::uint32_t streamSectors = 0;
    std::uint32_t directorySector = 0;
    std::uint32_t fatSectors = 0;
    std::uint32_t difatSectors = 0;
    std::uint32_t totalSectors() const { return streamSectors + 1 + fatSectors + difatSectors; }
    qint64 fileSize() const { return qint64(kSectorSize) * (1 + totalSectors()); }
};

// Where everything goes for a stream of that many bytes (before padding).
Layout layoutFor(qint64 streamBytes);

// Throws WorkbookError when the device takes fewer bytes than given or the
// stream is too large for the format.
void write(QIODevice& device, const QString& streamName, const QList<QByteArray>& pieces);

}  // namespace CompoundFileWriter
