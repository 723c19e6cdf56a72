/*
 * Reads the first worksheet of an .xlsx package into a WorksheetBuilder by parsing its XML parts
 * one after another. The package's relationships lead to the workbook part, whose own
 * relationships lead to the sheet, the styles and the shared strings. SheetParser runs last,
 * because it turns cells straight into builder entries and needs the number shapes, the count of
 * shared strings and the date system gathered before it.
 */
#include "exchange/workbook/XlsxReader.h"

#include "exchange/workbook/CellText.h"
#include "exchange/workbook/SaxParser.h"
#include "exchange/workbook/SharedStringsReader.h"
#include "exchange/workbook/WorkbookReadError.h"
#include "exchange/workbook/WorksheetBuilder.h"
#include "exchange/workbook/XlsxText.h"
#include "exchange/workbook/ZipPackage.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

QString attributeText(const SaxParser::Attribute& a) {
    return QString::fromUtf8(a.value, static_cast<qsizetype>(a.length));
}

// With `namespaced` set, only an attribute that has a namespace URI matches. This finds a sheet's
// r:id whatever its prefix, and in transitional and strict files alike, whose URIs differ. Returns
// null when nothing matches.
const SaxParser::Attribute* findAttribute(const SaxParser::Attribute* attributes, int count,
                                          const char* name, bool namespaced = false) {
    for (int i = 0; i < count; ++i)
        if (is(attributes[i].localName, name) && (!namespaced || attributes[i].uri))
            return &attributes[i];
    return nullptr;
}

struct Relationship {
    QString type;
    QString target;  // resolved part name
};

// The part a relationship target names, seen from the part holding it.
QString resolvePartName(const QString& sourcePart, const QString& target) {
    QStringList segments;
    // A leading slash counts from the package root, other targets from the source part's folder:
    // "worksheets/sheet1.xml" seen from "xl/workbook.xml" gives "xl/worksheets/sheet1.xml". The
    // result has no leading slash. An empty source part splits into one empty segment, so
    // removeLast() has something to remove.
    if (!target.startsWith(QLatin1Char('/'))) {
        segments = sourcePart.split(QLatin1Char('/'));
        segments.removeLast();
    }
    for (const QString& segment : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String(".")) continue;
        if (segment == QLatin1String("..")) {
            // A ".." that would climb above the root is dropped.
            if (!segments.isEmpty()) segments.removeLast();
            continue;
        }
        segments << segment;
    }
    return segments.join(QLatin1Char('/'));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". Without a slash lastIndexOf returns -1, so
// the folder is empty and the whole name follows "_rels/".
QString relationshipsPartOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

// Keeps the relationships twice: by id, as sheets refer to them, and in file order, for those
// looked up by type, where the first match wins. When an id repeats, byId holds the later one and
// inOrder both.
class RelationshipsParser : public SaxParser {
public:
    explicit RelationshipsParser(QString sourcePart) : sourcePart_(std::move(sourcePart)) {}
    QHash<QString, Relationship> byId;
    std::vector<Relationship> inOrder;

protected:
    void startElement(const char* name, const Attribute* attributes, int count) override {
        if (!is(name, "Relationship")) return;
        const Attribute* id = findAttribute(attributes, count, "Id");
        const Attribute* type = findAttribute(attributes, count, "Type");
        const Attribute* target = findAttribute(attributes, count, "Target");
        const Attribute* mode = findAttribute(attributes, count, "TargetMode");
        if (!id || !type || !target) return;
        // An external target lies outside the package, so it must not be resolved to a part name.
        if (mode &&
            attributeText(*mode).compare(QLatin1String("External"), Qt::CaseInsensitive) == 0)
            return;
        Relationship relationship{attributeText(*type),
                                  resolvePartName(sourcePart_, attributeText(*target))};
        byId.insert(attributeText(*id), relationship);
        inOrder.push_back(relationship);
    }
    void endElement(const char*) override {}
    void characters(const char*, std::size_t) override {}

private:
    QString sourcePart_;
};

// Compares only the end of the type, because transitional and strict files use different URIs that
// end in the same word.
bool hasType(const Relationship& relationship, const char* suffix) {
    return relationship.type.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

struct SheetReference {
    QString name;
    QString relationshipId;
};

class WorkbookParser : public SaxParser {
public:
    std::vector<SheetReference> sheets;
    bool dates1904 = false;

protected:
    void startElement(const char* name, const Attribute* attributes, int count) override {
        if (is(name, "sheet")) {
            const Attribute* sheetName = findAttribute(attributes, count, "name");
            const Attribute* id = findAttribute(attributes, count, "id", true);
            // The sheet is kept even without a name or id, in workbook order; whether it is a
            // worksheet is decided later from its relationship.
            sheets.push_back({sheetName ? attributeText(*sheetName) : QString(),
                              id ? attributeText(*id) : QString()});
        } else if (is(name, "workbookPr")) {
            if (const Attribute* value = findAttribute(attributes, count, "date1904")) {
                const QString text = attributeText(*value);
                dates1904 = text == QLatin1String("1") || text == QLatin1String("true");
            }
        }
    }
    void endElement(const char*) override {}
    void characters(const char*, std::size_t) override {}
};

// The whole text must be one integer in range: empty text, "12a", "+3" or an overflowing number
// gives the fallback.
int parseInt(const char* text, std::size_t length, int fallback) {
    int value = 0;
    const auto [end, error] = std::from_chars(text, text + length, value);
    return error == std::errc() && end == text + length ? value : fallback;
}

// Collects the number format id of each cell style and the format codes the workbook defines.
// resolve() joins the two once parsing is done, so it does not matter which section comes first.
// It appends to xfShapes, so it is to be called once.
class StylesParser : public SaxParser {
public:
    std::vector<NumberShape> xfShapes;

    void resolve() {
        for (int format : xfFormats_) {
            // A code given by the workbook goes before the built-in meaning of the same id.
            const auto code = codes_.constFind(format);
            xfShapes.push_back(code != codes_.constEnd() ? CellText::shapeOfFormatCode(*code)
                                                         : CellText::shapeOfBuiltInFormat(format));
        }
    }

protected:
    void startElement(const char* name, const Attribute* attributes, int count) override {
        // A cell's style index counts the xf elements of cellXfs alone; those of other sections,
        // such as cellStyleXfs, would shift it.
        if (is(name, "cellXfs")) {
            inCellXfs_ = true;
        } else if (is(name, "xf") && inCellXfs_) {
            const Attribute* format = findAttribute(attributes, count, "numFmtId");
            // An xf without a readable format id still takes its place, as format 0, so that later
            // indices stay right.
            xfFormats_.push_back(format ? parseInt(format->value, format->length, 0) : 0);
        } else if (is(name, "numFmts")) {
            inNumFmts_ = true;
        } else if (is(name, "numFmt") && inNumFmts_) {
            // Not those of <dxfs>: conditional formats reuse the workbook's ids.
            const Attribute* id = findAttribute(attributes, count, "numFmtId");
            const Attribute* code = findAttribute(attributes, count, "formatCode");
            if (id && code)
                codes_.insert(parseInt(id->value, id->length, -1), attributeText(*code));
        }
    }
    void endElement(const char* name) override {
        if (is(name, "cellXfs")) inCellXfs_ = false;
        if (is(name, "numFmts")) inNumFmts_ = false;
    }
    void characters(const char*, std::size_t) override {}

private:
    bool inCellXfs_ = false;
    bool inNumFmts_ = false;
    std::vector<int> xfFormats_;
    QHash<int, QString> codes_;
};

// A cell reference such as "AB12": zero-based column and row.
bool parseReference(const char* text, std::size_t length, std::uint32_t& row,
                    std::uint32_t& column) {
    // Letters are digits from 1 to 26 in base 26: in "AB12", A gives 1 and B gives 1 * 26 + 2 =
    // 28, hence column 27 and row 11. The outputs are written only on success, so a failed call
    // leaves them as they were.
    std::size_t i = 0;
    std::uint64_t col = 0;
    for (; i < length && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'));
         ++i) {
        // Clearing bit 0x20 turns a lower-case letter into its capital.
        col = col * 26 + static_cast<std::uint64_t>((text[i] & ~0x20) - 'A' + 1);
        // Checked at each letter, so that a long run of letters cannot overflow `col`; the row
        // below is held in the same way.
        if (col > WorksheetBuilder::kMaxColumns) return false;
    }
    // Both parts are required: "12" has no letters and "AB" no digits.
    if (i == 0 || i == length) return false;
    std::uint64_t r = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        r = r * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (r > WorksheetBuilder::kMaxRows) return false;
    }
    if (r == 0) return false;
    row = static_cast<std::uint32_t>(r - 1);
    column = static_cast<std::uint32_t>(col - 1);
    return true;
}

// Digits with an optional fraction ("12", "0.000", "01.000000000002393").
bool parseDecimal(std::string_view text, double& value) {
    // from_chars would also take a minus sign, "inf" or "nan"; asking for a digit first rules them
    // out. The fixed format stops at an exponent, so "1e5" fails the check that all text was used.
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return error == std::errc() && end == text.data() + text.size();
}

// A time of day, "hh:mm" or "hh:mm:ss" with any fraction of a second, as
// the fraction of a day.
bool dayFractionOfTime(std::string_view text, double& fraction) {
    // "12:30" fills two parts and leaves the seconds at 0: (43200 + 1800) / 86400 = 0.5208. An ISO
    // date fails at its first part, which is no plain decimal, and so is left to the caller's
    // other readings.
    double parts[3] = {0, 0, 0};
    int count = 0;
    while (count < 3) {
        const std::size_t colon = text.find(':');
        const std::string_view part = text.substr(0, colon);
        // Only the seconds may have a fraction.
        if (count < 2 && part.find('.') != std::string_view::npos) return false;
        if (!parseDecimal(part, parts[count++])) return false;
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
        // A colon after the third part means that a fourth follows.
        if (count == 3) return false;
    }
    if (count < 2 || parts[0] >= 24 || parts[1] >= 60 || parts[2] >= 60) return false;
    fraction = (parts[0] * 3600 + parts[1] * 60 + parts[2]) / 86400;
    return true;
}

// An ISO 8601 duration of days, hours, minutes and seconds ("PT0H11M0.000S",
// "P1DT2H"), in days.
bool daysOfDuration(std::string_view text, double& days) {
    // The shortest duration has three characters, as "P1D". On failure `days` may hold a partial
    // sum, so it counts only when true is returned. "P1DT2H" gives 1 + 2 / 24 = 1.0833.
    if (text.size() < 3 || text.front() != 'P') return false;
    text.remove_prefix(1);
    constexpr double kDaysPer[] = {1, 1.0 / 24, 1.0 / 1440, 1.0 / 86400};
    constexpr char kUnits[] = {'D', 'H', 'M', 'S'};
    days = 0;
    int next = 0;  // the next unit allowed
    bool inTime = false, any = false;
    while (!text.empty()) {
        if (text.front() == 'T') {
            if (inTime) return false;
            inTime = true;
            // After T the search starts at hours, so an M there is found as minutes.
            next = 1;
            text.remove_prefix(1);
            continue;
        }
        std::size_t end = 0;
        while (end < text.size() && (text[end] == '.' || (text[end] >= '0' && text[end] <= '9')))
            ++end;
        if (end == text.size()) return false;
        double amount = 0;
        if (!parseDecimal(text.substr(0, end), amount)) return false;
        // Searching from `next` on keeps the units in order and single: in "PT5M2H" the H comes
        // after minutes, is not found, and the text is refused.
        int unit = next;
        while (unit < 4 && kUnits[unit] != text[end]) ++unit;
        // Days belong before the T and the other units after it. This also refuses "P1M", a month,
        // which has no fixed number of days.
        if (unit == 4 || (unit == 0) == inTime) return false;
        days += amount * kDaysPer[unit];
        next = unit + 1;
        any = true;
        text.remove_prefix(end + 1);
    }
    return any;
}

double serialOfIsoDate(const QString& text, bool dates1904, bool& ok) {
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Text that does not read as a date and time may be a date alone, taken as midnight.
    if (!moment.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (date.isValid()) moment = QDateTime(date, QTime(0, 0));
    }
    ok = moment.isValid();
    if (!ok) return 0;
    const QDate date = moment.date();
    qint64 days;
    // The 1900 system counts a 29 February 1900 that never was. Up to 28 February, serial 59, days
    // count from 31 December 1899; from 1 March, serial 61, they count from a day earlier to make
    // up for it. In the 1904 system 1 January 1904 is 0.
    if (dates1904)
        days = QDate(1904, 1, 1).daysTo(date);
    else if (date < QDate(1900, 3, 1))
        days = QDate(1899, 12, 31).daysTo(date);
    else
        days = QDate(1899, 12, 30).daysTo(date);
    // The time is added as a fraction of a day: noon on 1 March 1900 gives 61.5.
    return static_cast<double>(days) + moment.time().msecsSinceStartOfDay() / 86400000.0;
}

// Follows the sheet's XML as a state machine. startCell() settles position, type and style and
// clears the buffers, characters() fills them, and endCell() converts the text and hands it to the
// builder. The builder and the shapes are held by reference and must outlive the parser.
class SheetParser : public SaxParser {
public:
    SheetParser(WorksheetBuilder& builder, const std::vector<NumberShape>& xfShapes,
                std::uint32_t sharedStrings, bool dates1904)
        : builder_(builder),
          xfShapes_(xfShapes),
          sharedStrings_(sharedStrings),
          dates1904_(dates1904) {}

protected:
    void startElement(const char* name, const Attribute* attributes, int count) override {
        if (is(name, "c")) {
            startCell(attributes, count);
        } else if (is(name, "v")) {
            // A v or is outside a cell is ignored, since the flag copies inCell_.
            inValue_ = inCell_;
            value_.clear();
        } else if (is(name, "is")) {
            inInline_ = inCell_;
            inlineText_.clear();
            // Remembered past the end of the element, so that endCell() can tell that inline text
            // was given.
            hasInline_ = inCell_;
        } else if (is(name, "t")) {
            // Text inside rPh is a phonetic reading of the string, not part of it. The t elements
            // of several rich text runs add up in inlineText_.
            inInlineText_ = inInline_ && phonetic_ == 0;
        } else if (is(name, "rPh")) {
            ++phonetic_;
        } else if (is(name, "row")) {
            const Attribute* r = findAttribute(attributes, count, "r");
            if (r) {
                // Unreadable text becomes 0 and is refused with the numbers below 1.
                const int number = parseInt(r->value, r->length, 0);
                if (number < 1 || static_cast<std::uint32_t>(number) > WorksheetBuilder::kMaxRows)
                    return fail("a row number out of range");
                row_ = static_cast<std::uint32_t>(number - 1);
            } else {
                // A row without a number follows the one before it; the first is row 0.
                row_ = rowSeen_ ? row_ + 1 : 0;
            }
            rowSeen_ = true;
            column_ = 0;
            columnSeen_ = false;
        }
    }

    void endElement(const char* name) override {
        if (is(name, "c")) {
            endCell();
        } else if (is(name, "v")) {
            inValue_ = false;
        } else if (is(name, "is")) {
            inInline_ = false;
        } else if (is(name, "t")) {
            inInlineText_ = false;
        } else if (is(name, "rPh")) {
            --phonetic_;
        }
    }

    void characters(const char* text, std::size_t length) override {
        // Appends, because the text of one element may arrive in several pieces.
        if (inValue_)
            value_.append(text, length);
        else if (inInlineText_)
            appendUtf8(inlineText_, text, length);
    }

private:
    enum class Type { Number, Shared, String, Inline, Boolean, Error, Date };

    void startCell(const Attribute* attributes, int count) {
        inCell_ = true;
        hasInline_ = false;
        value_.clear();
        inlineText_.clear();
        type_ = Type::Number;
        xf_ = 0;
        // Without a reference of its own a cell stands right of the one before: after "C5" comes
        // column 3, which is D. The first cell of a row starts at column 0.
        std::uint32_t row = row_, column = columnSeen_ ? column_ + 1 : 0;
        for (int i = 0; i < count; ++i) {
            const Attribute& a = attributes[i];
            if (is(a.localName, "r")) {
                if (!parseReference(a.value, a.length, row, column))
                    return fail("a cell reference out of range");
            } else if (is(a.localName, "s")) {
                xf_ = parseInt(a.value, a.length, 0);
            } else if (is(a.localName, "t")) {
                const std::string_view t(a.value, a.length);
                type_ = t == "s"           ? Type::Shared
                        : t == "str"       ? Type::String
                        : t == "inlineStr" ? Type::Inline
                        : t == "b"         ? Type::Boolean
                        : t == "e"         ? Type::Error
                        : t == "d"         ? Type::Date
                                           : Type::Number;
            }
        }
        // The row from a reference is kept apart from row_, so it does not move later cells that
        // have none.
        cellRow_ = row;
        column_ = column;
        columnSeen_ = true;
    }

    NumberShape shape() const {
        // A style index the styles part does not define shows the number plain.
        return xf_ >= 0 && static_cast<std::size_t>(xf_) < xfShapes_.size() ? xfShapes_[xf_]
                                                                            : NumberShape::Plain;
    }

    void endCell() {
        inCell_ = false;
        // Stays true for a cell that adds nothing, which is not an error.
        bool added = true;
        const std::uint32_t row = cellRow_, column = column_;
        switch (type_) {
            case Type::Shared: {
                if (value_.empty()) break;
                std::uint32_t index = 0;
                const auto [end, error] =
                    std::from_chars(value_.data(), value_.data() + value_.size(), index);
                // The limit is the count taken before the first cell, not the pool's present size:
                // texts of cells are pooled behind the shared strings, and an index must not reach
                // them.
                if (error != std::errc() || end != value_.data() + value_.size() ||
                    index >= sharedStrings_)
                    return fail("a shared string index out of range");
                added = builder_.addStringCell(row, column, index);
                break;
            }
            case Type::String:
            case Type::Inline: {
                // One buffer serves all text cells, so its memory is reused.
                std::u16string& text = scratch_;
                text.clear();
                // A cell of type "str" normally has its text in v; inline text stands in when v is
                // empty.
                if (type_ == Type::Inline || (hasInline_ && value_.empty()))
                    text = inlineText_;
                else
                    appendUtf8(text, value_.data(), value_.size());
                decodeXmlEscapes(text);
                added = builder_.addStringCell(row, column,
                                               builder_.addCellString(text.data(), text.size()));
                break;
            }
            case Type::Boolean:
                // An empty value adds no cell; a text other than "1" or "true" counts as false.
                if (!value_.empty())
                    added = builder_.addBooleanCell(row, column, value_ == "1" || value_ == "true");
                break;
            case Type::Error:
                added = builder_.addErrorCell(row, column);
                break;
            case Type::Date: {
                // A time or a duration without a date is a time of day, as
                // a time format shows a serial number.
                double serial = 0;
                NumberShape s = NumberShape::Time;
                // Tried in turn: time of day, duration, then date. Each refuses the others' form,
                // and serialOfIsoDate() overwrites whatever a failed duration left in `serial`.
                if (!dayFractionOfTime(value_, serial) && !daysOfDuration(value_, serial)) {
                    bool ok = false;
                    serial = serialOfIsoDate(QString::fromUtf8(value_), dates1904_, ok);
                    // An unreadable date leaves the position without a cell and does not fail the
                    // sheet.
                    if (!ok) break;
                    s = NumberShape::DateTime;
                }
                // The cell's own number format decides how it is shown; the shape guessed from the
                // text is used only when the format is plain.
                added = builder_.addNumberCell(row, column, serial,
                                               shape() == NumberShape::Plain ? s : shape());
                break;
            }
            case Type::Number: {
                // Cells without a type attribute come here too, so one that has only a style is
                // stored as blank.
                if (value_.empty()) {
                    added = builder_.addBlankCell(row, column);
                    break;
                }
                double number = 0;
                // from_chars takes neither leading spaces nor a plus sign, so they are skipped: "
                // +5" reads as 5. Anything left after the number, even a space, is refused.
                const char* begin = value_.data();
                const char* stop = begin + value_.size();
                while (begin < stop && (*begin == ' ' || *begin == '+')) ++begin;
                const auto [end, error] = std::from_chars(begin, stop, number);
                if (error != std::errc() || end != stop) return fail("a number that is none");
                added = builder_.addNumberCell(row, column, number, shape());
                break;
            }
        }
        if (!added) fail("a cell out of range");
    }

    WorksheetBuilder& builder_;
    const std::vector<NumberShape>& xfShapes_;
    std::uint32_t sharedStrings_;
    bool dates1904_;

    // row_ and column_ are the place last reached, from which rows and cells without a reference
    // count on.
    std::uint32_t row_ = 0, column_ = 0, cellRow_ = 0;
    bool rowSeen_ = false, columnSeen_ = false;
    bool inCell_ = false, inValue_ = false, inInline_ = false, inInlineText_ = false;
    bool hasInline_ = false;
    // Depth of open rPh elements; text counts only at 0.
    int phonetic_ = 0;
    Type type_ = Type::Number;
    int xf_ = 0;
    std::string value_;
    std::u16string inlineText_;
    std::u16string scratch_;
};

}  // namespace

QString readXlsxFirstWorksheet(const QByteArray& bytes, WorksheetBuilder& builder,
                               const KeepAlive& keepAlive) {
    ZipPackage package(bytes);
    return readXlsxFirstWorksheet(package, builder, keepAlive);
}

QString readXlsxFirstWorksheet(ZipPackage& package, WorksheetBuilder& builder,
                               const KeepAlive& keepAlive) {
    // The package's own relationships belong to no part, so their targets resolve from the root.
    RelationshipsParser packageRelationships{QString()};
    parsePart(package, QStringLiteral("_rels/.rels"), packageRelationships, keepAlive);
    QString workbookPart;
    for (const Relationship& relationship : packageRelationships.inOrder)
        if (hasType(relationship, "/officeDocument")) {
            workbookPart = relationship.target;
            break;
        }
    if (workbookPart.isEmpty()) refuseWorkbook(QStringLiteral("the package holds no workbook"));

    WorkbookParser workbook;
    parsePart(package, workbookPart, workbook, keepAlive);
    RelationshipsParser workbookRelationships(workbookPart);
    const QString relationshipsPart = relationshipsPartOf(workbookPart);
    // Without this part no sheet id can be resolved, and the search below ends in NoWorksheet.
    if (package.contains(relationshipsPart))
        parsePart(package, relationshipsPart, workbookRelationships, keepAlive);

    // Points into workbook.sheets, which must not change until the name is returned.
    const SheetReference* first = nullptr;
    QString sheetPart;
    for (const SheetReference& sheet : workbook.sheets) {
        const auto found = workbookRelationships.byId.constFind(sheet.relationshipId);
        // Sheets of another type, such as chart sheets, are passed over, so the first worksheet
        // need not be the first sheet.
        if (found != workbookRelationships.byId.constEnd() && hasType(*found, "/worksheet")) {
            first = &sheet;
            sheetPart = found->target;
            break;
        }
    }
    if (!first)
        throw WorkbookReadError{WorkbookReadError::NoWorksheet, QStringLiteral("no worksheet")};

    StylesParser styles;
    for (const Relationship& relationship : workbookRelationships.inOrder) {
        if (hasType(relationship, "/styles") && package.contains(relationship.target)) {
            parsePart(package, relationship.target, styles, keepAlive);
            break;
        }
    }
    // Has to come before SheetParser reads the shapes. Without a styles part the list stays empty
    // and numbers are plain.
    styles.resolve();
    // The shared strings go into the pool before any cell text, so that a cell's index is also its
    // index in the pool, and before stringCount() is taken as the limit.
    for (const Relationship& relationship : workbookRelationships.inOrder) {
        if (hasType(relationship, "/sharedStrings") && package.contains(relationship.target)) {
            readSharedStrings(package, relationship.target, builder, keepAlive);
            break;
        }
    }
    // The date system is needed twice: by the builder's sheet to show serial numbers, and by the
    // parser to turn ISO dates into them.
    builder.setDates1904(workbook.dates1904);
    SheetParser sheet(builder, styles.xfShapes, builder.stringCount(), workbook.dates1904);
    parsePart(package, sheetPart, sheet, keepAlive);
    return first->name;
}
