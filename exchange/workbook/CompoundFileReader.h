#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Reads the streams of a compound document held in memory (sector sizes 512
// and 4096, the DIFAT chain, the mini stream). Chains that loop or point
// outside the file are refused with a WorkbookReadError.
class CompoundFileReader {
public:
    static bool hasSignature(const QByteArray& bytes);

    // Parses header, allocation tables and directory.
    explicit CompoundFileReader(const QByteArray& bytes);

    // The named stream directly below the root (names compare case-
    // insensitively), or nothing when there is none.
    std::optional<QByteArray> stream(const QString& name) const;
    // The first of the named streams found, made in place of the document's
    // bytes when its sectors come in file order (a large workbook is then
    // held once, not twice), else copied out of them. When none is there,
    // the names at the root go to rootNames.
    static std::optional<QByteArray> takeStream(QByteArray document, const QStringList& names,
                                                QStringList* rootNames = nullptr);
    // The names of the streams and storages directly below the root.
    QStringList rootEntryNames() const;

private:
    struct Entry {
        QString name;
        std::uint8_t type;
        std::uint32_t left, right, child;
        std::uint32_t start;
        std::uint64_t size;
    };

    std::uint32_t u32(qint64 offset) const;
    qint64 sectorOffset(std::uint32_t sector) const;
    std::vector<std::uint32_t> chain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                     std::uint64_t wanted) const;
    const Entry* find(const QString& name) const;
    // The sectors of a regular stream, each checked to lie in the file.
    std::vector<std::uint32_t> regularSectors(std::uint32_t start, std::uint64_t size) const;
    QByteArray readRegular(std::uint32_t start, std::uint64_t size) const;
    QByteArray readMini(std::uint32_t start, std::uint64_t size) const;
    void loadMiniStream() const;
    void readAllocationTable();
    void readDirectory();
    std::vector<std::uint32_t> rootChildren() const;

    const QByteArray& bytes_;
    int sectorSize_ = 512;
    std::uint32_t miniStreamCutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<Entry> entries_;
    mutable bool miniStreamLoaded_ = false;
    mutable std::vector<std::uint32_t> miniFat_;
    mutable QByteArray miniStream_;
};
