/*
 * Offers the rest of the program one shared object for message boxes, running statements, making
 * ids and time stamps, and logging. The Show functions and Confirm() lead to ShowMessageBox(),
 * which hands over to Modal. OpenQuery() and ExecuteStatement() share prepareAndRun(), which
 * cleans the texts, binds them and turns a database error into DatabaseError. The caller supplies
 * the QSqlQuery and may use it again for the next statement. WriteLog() takes its folder from
 * TSystemInfo, which in turn runs its own statements through this class.
 */
#include "core/Share.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

#include <array>

#include "core/Clock.h"
#include "core/Failure.h"
#include "core/FileLock.h"
#include "core/StorableText.h"
#include "core/StrictGbk.h"
#include "core/SystemInfo.h"

namespace {

// Fixed width from the year down to the second, so sorting these texts also sorts the times.
const QString kTimeStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// QtSql binds a null QString as NULL; the register stores empty texts as empty.
QVariant storable(const QVariant& value) {
    // Only texts are altered; an invalid QVariant passes unchanged and is still bound as NULL,
    // which is how a caller stores a real NULL.
    if (value.typeId() != QMetaType::QString) return value;
    const QString text = value.toString();
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(storableText(text));
}

void prepareAndRun(QSqlQuery& query, const Statement& statement) {
    // Releases the previous result, as callers use one query for several statements in turn.
    query.finish();
    if (!query.prepare(statement.sql)) throw DatabaseError(query.lastError());
    // Values are bound by position, so their order must be that of the "?" marks.
    for (const QVariant& value : statement.values) query.addBindValue(storable(value));
    if (!query.exec()) throw DatabaseError(query.lastError());
}

// A log entry is one line: the message's own line breaks are written as the
// two characters of their C escape: backslash and r, n, f or v.
QString onOneLine(QString message) {
    message.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    message.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    message.replace(QLatin1Char('\f'), QLatin1String("\\f"));
    message.replace(QLatin1Char('\v'), QLatin1String("\\v"));
    return message;
}

}  // namespace

TShare& TShare::instance() {
    static TShare share;
    return share;
}

BoxButton TShare::ShowMessageBox(const QString& text, const QString& caption,
                                 const MessageFlags& flags) {
    return Modal::showMessage({text, caption, flags.icon, flags.buttons, flags.defaultButton});
}

void TShare::ShowError(const QString& text, const QString& caption) {
    ShowMessageBox(text, caption, {BoxIcon::Critical, BoxButton::Ok, BoxButton::Ok});
}

void TShare::ShowInfo(const QString& text, const QString& caption) {
    ShowMessageBox(text, caption, {BoxIcon::Information, BoxButton::Ok, BoxButton::Ok});
}

void TShare::ShowWarning(const QString& text, const QString& caption) {
    ShowMessageBox(text, caption, {BoxIcon::Warning, BoxButton::Ok, BoxButton::Ok});
}

void TShare::ShowWarningAndAbort(const QString& text, const QString& caption) {
    ShowWarning(text, caption);
    // Thrown once the box has been closed, so code after a call to this function never runs.
    throw SilentAbort();
}

bool TShare::Confirm(const QString& text, const QString& caption, bool yesIsDefault) {
    const auto answer = ShowMessageBox(text, caption,
                                       {BoxIcon::Question, BoxButton::Yes | BoxButton::No,
                                        yesIsDefault ? BoxButton::Yes : BoxButton::No});
    // Any other way of closing the box counts as No.
    return answer == BoxButton::Yes;
}

void TShare::ShowDefaultError(const QString& text) { ShowError(text, QStringLiteral("Pelvaris")); }

int TShare::ShowSettingsDialog() { return Modal::showSettingsDialog(); }

void TShare::OpenQuery(QSqlQuery& query, const Statement& statement, bool notifyIfEmpty) {
    prepareAndRun(query, statement);
    if (notifyIfEmpty) {
        // Moving to the first row is how emptiness is found out. The position is then put back
        // before that row, so the caller's first next() still delivers it; without the seek a loop
        // would start at the second row.
        const bool empty = !query.first();
        query.seek(QSql::BeforeFirstRow);
        if (empty) ShowInfo(QStringLiteral("未发现合适条件数据！"), QStringLiteral("提示"));
    }
}

int TShare::QueryCount(QSqlQuery& query, const Statement& statement) {
    OpenQuery(query, statement);
    // No row and a NULL both count as 0.
    const int count = query.next() ? query.value(0).toInt() : 0;
    query.finish();
    return count;
}

int TShare::ExecuteStatement(QSqlQuery& query, const Statement& statement) {
    // A blank statement is a successful no-op that changes 0 rows; it is not prepared at all.
    if (statement.sql.trimmed().isEmpty()) return 0;
    prepareAndRun(query, statement);
    // Read before finish(), because an inactive query no longer knows its count.
    const int changed = query.numRowsAffected();
    query.finish();
    return changed;
}

QString TShare::NewId() const {
    // A random (version 4) GUID from the securely seeded generator of the
    // process: no system call per id, as an import takes one per record.
    std::array<quint32, 4> words;
    QRandomGenerator::global()->fillRange(words.data(), qsizetype(words.size()));
    auto* bytes = reinterpret_cast<unsigned char*>(words.data());
    // Byte 6 carries the version in its upper half and byte 8 the variant in its top two bits:
    // 0xA7 becomes 0x47 and 0xC5 becomes 0x85. The 13th digit of an id is therefore 4 and the 17th
    // is 8, 9, A or B.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    static const char16_t digits[] = u"0123456789ABCDEF";
    // The characters start out uninitialised, so the loop must fill all 32: 16 bytes at two digits
    // each, in upper case and without hyphens.
    QString id(32, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(id.data());
    for (int i = 0; i < 16; ++i) {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0x0F];
    }
    return id;
}

QString TShare::NowText() const { return TimeStampText(Clock::now()); }

QString TShare::TimeStampText(const QDateTime& time) const {
    return time.toString(kTimeStampFormat);
}

QString TShare::StripSpaces(const QString& text) const {
    QString stripped = text;
    // Removes only U+0020; tabs and the ideographic space U+3000 stay.
    stripped.remove(QLatin1Char(' '));
    return stripped;
}

void TShare::WriteLog(const QString& message) {
    // AppFolder() ends in a slash, so the name can follow directly. mkpath() also succeeds when
    // the folder already exists.
    const QString folder = TSystemInfo::instance().AppFolder() + QStringLiteral("log");
    if (!QDir().mkpath(folder))
        throw Failure(
            QStringLiteral("无法创建日志文件夹 %1").arg(QDir::toNativeSeparators(folder)));
    QFile file(folder + QLatin1Char('/') + Clock::today().toString(QStringLiteral("yyyyMMdd")) +
               QStringLiteral(".log"));
    // Opened without the Text flag, so the line end added below reaches the file unchanged on any
    // platform.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw Failure(QStringLiteral("无法写入日志文件 %1：%2")
                          .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    // Only the message goes through onOneLine(); escaping the whole line would also turn its
    // closing line break into visible characters.
    const QString line = QLatin1Char('[') + NowText() + QStringLiteral("] ") + onOneLine(message) +
                         QStringLiteral("\r\n");
    // The log is written in GBK. A character without a GBK form becomes "?" and does not make the
    // entry fail.
    const QByteArray bytes = StrictGbk::encodeWithQuestionMarks(line);
    if (file.write(bytes) != bytes.size())
        throw Failure(QStringLiteral("无法写入日志文件 %1：%2")
                          .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
}

bool TShare::IsFileInUse(const QString& path) const { return FileLock::isInUse(path); }
