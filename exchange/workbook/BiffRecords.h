/*
 * Names the numbers that tell the parts of a BIFF stream apart: the type that starts each record's
 * header, the version and substream kind inside a BOF, and the sheet kind inside a BOUNDSHEET. The
 * file format fixes these values, so they cannot be renumbered. BiffWriter keeps its own copies of
 * the ones it writes.
 */
#pragma once

#include <cstdint>

// Record types of the BIFF5 and BIFF8 workbook streams that the reader uses.
namespace BiffRecord {
// BIFF5 and BIFF8 share this type; the version in the record's data, kBiff5 or kBiff8, tells them
// apart.
inline constexpr std::uint16_t kBof = 0x0809;
inline constexpr std::uint16_t kBofBiff2 = 0x0009;
inline constexpr std::uint16_t kBofBiff3 = 0x0209;
inline constexpr std::uint16_t kBofBiff4 = 0x0409;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kFilePass = 0x002F;
inline constexpr std::uint16_t kCodePage = 0x0042;
inline constexpr std::uint16_t kDateMode = 0x0022;
inline constexpr std::uint16_t kFormat = 0x041E;
inline constexpr std::uint16_t kXf = 0x00E0;
inline constexpr std::uint16_t kBoundSheet = 0x0085;
inline constexpr std::uint16_t kSst = 0x00FC;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kWsBool = 0x0081;
inline constexpr std::uint16_t kNumber = 0x0203;
inline constexpr std::uint16_t kRk = 0x027E;
inline constexpr std::uint16_t kMulRk = 0x00BD;
inline constexpr std::uint16_t kLabelSst = 0x00FD;
inline constexpr std::uint16_t kLabel = 0x0204;
inline constexpr std::uint16_t kRString = 0x00D6;
inline constexpr std::uint16_t kBoolErr = 0x0205;
inline constexpr std::uint16_t kBlank = 0x0201;
inline constexpr std::uint16_t kMulBlank = 0x00BE;
inline constexpr std::uint16_t kFormula = 0x0006;
inline constexpr std::uint16_t kFormulaBiff3 = 0x0206;
inline constexpr std::uint16_t kFormulaBiff4 = 0x0406;
inline constexpr std::uint16_t kString = 0x0207;
// A SHRFMLA, ARRAY or TABLE record may stand between a FORMULA and the STRING that holds its text
// result.
inline constexpr std::uint16_t kShrFmla = 0x04BC;
inline constexpr std::uint16_t kArray = 0x0221;
inline constexpr std::uint16_t kTable = 0x0236;
inline constexpr std::uint16_t kMergedCells = 0x00E5;
inline constexpr std::uint16_t kDimensions = 0x0200;
inline constexpr std::uint16_t kRow = 0x0208;
}  // namespace BiffRecord

// BOF versions and substream kinds.
namespace BiffBof {
inline constexpr std::uint16_t kBiff5 = 0x0500;
inline constexpr std::uint16_t kBiff8 = 0x0600;
inline constexpr std::uint16_t kWorkbookGlobals = 0x0005;
inline constexpr std::uint16_t kWorksheet = 0x0010;
inline constexpr std::uint16_t kChart = 0x0020;
inline constexpr std::uint16_t kMacroSheet = 0x0040;
}  // namespace BiffBof

// Sheet kinds in BOUNDSHEET.
namespace BiffSheetKind {
inline constexpr std::uint8_t kWorksheetOrDialog = 0;
inline constexpr std::uint8_t kMacroSheet = 1;
inline constexpr std::uint8_t kChart = 2;
inline constexpr std::uint8_t kVbModule = 6;
}  // namespace BiffSheetKind

// WSBOOL: the sheet is a dialog sheet.
inline constexpr std::uint16_t kWsBoolDialog = 0x0010;
