// The shared-strings reader over any bytes, read in one piece and in small
// pieces side by side: both must give the same strings or both refuse.
#include "exchange/workbook/SharedStringsReader.h"
#include "exchange/workbook/WorkbookReadError.h"
#include "exchange/workbook/WorksheetBuilder.h"
#include "exchange/workbook/ZipPackage.h"
#include "tests/fuzz/ZippedParts.h"

#include <QStringList>

#include <cstdlib>

namespace {

// Gives the strings in index order, or a single "(refused)" entry on a read error, so that both
// outcomes can be compared as lists.
QStringList stringsRead(const QByteArray& package, const XmlPieces::Sizes& sizes) {
    try {
        ZipPackage parts(package);
        WorksheetBuilder builder;
        readSharedStrings(parts, QStringLiteral("s.xml"), builder, {}, sizes);
        const std::uint32_t count = builder.stringCount();
        // The strings are reached through cells, so each gets one, 1000 to a row: string 2345 goes
        // to row 2, column 345, and the loop below finds it there.
        for (std::uint32_t i = 0; i < count; ++i) builder.addStringCell(i / 1000, i % 1000, i);
        const WorksheetCells sheet = builder.finish();
        QStringList strings;
        for (std::uint32_t i = 0; i < count; ++i)
            strings << sheet.text(int(i / 1000), int(i % 1000));
        return strings;
    } catch (const WorkbookReadError&) {
        return {QStringLiteral("(refused)")};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // The name must match the part that stringsRead asks for.
    const QByteArray package = zipped(
        {{"s.xml", QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))}});
    const QStringList whole = stringsRead(package, {std::size_t(1) << 40, 1});
    // The size runs from 1 to 37: an input of 100 bytes gives 1 + 26 = 27, which puts piece
    // borders in the middle of tags and characters.
    const QStringList pieces = stringsRead(package, {1 + size % 37, 2});
    if (whole != pieces) std::abort();
    return 0;
}
