/*
 * Knows where the program keeps its data and reads and writes the named settings in S_config. The
 * data folder comes from SetAppFolder(), the build or the program's own place, in that order.
 * Settings go through the single shared WorkQuery, which must be set before GetConfig() or
 * SetConfig() is called, and TShare runs the statements on it. Since both functions use the same
 * query, each finishes it before going on.
 */
#include "core/SystemInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>

#include "core/Failure.h"
#include "core/Share.h"

#ifndef PELVARIS_DATA_DIR
#define PELVARIS_DATA_DIR ""
#endif

// tools/package.sh builds the Debian package with this data folder.
#define PELVARIS_PACKAGE_DATA_DIR "/var/lib/pelvaris"

#ifndef PELVARIS_UPLOAD_HOST
#define PELVARIS_UPLOAD_HOST "upload.invalid"
#endif

namespace {

// Ordered so that, when a name occurs more than once, reading and writing both pick the row with
// the lowest rowid.
const char* const kSettingByName =
    "SELECT rowid, CNAME, CVALUE FROM S_config WHERE CNAME = ? ORDER BY rowid";

}  // namespace

TSystemInfo& TSystemInfo::instance() {
    static TSystemInfo info;
    return info;
}

QString TSystemInfo::AppFolder() const {
    QString folder = appFolder_.isEmpty() ? InstalledDataFolder() : appFolder_;
    if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath();
    // Callers append names directly, so the result must end in exactly this separator whichever
    // source it came from.
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

QString TSystemInfo::InstalledDataFolder() { return QStringLiteral(PELVARIS_DATA_DIR); }

// Ignores SetAppFolder() and the program's own folder, unlike AppFolder(): without a folder fixed
// at build time it gives the package's folder.
QString TSystemInfo::PackageDataFolder() {
    QString folder = InstalledDataFolder();
    if (folder.isEmpty()) folder = QStringLiteral(PELVARIS_PACKAGE_DATA_DIR);
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

void TSystemInfo::SetAppFolder(const QString& folder) {
    appFolder_ = QDir::fromNativeSeparators(folder);
}

QSqlQuery& TSystemInfo::workQuery() {
    // Guards the dereference below, so a setting asked for too early ends in a DatabaseError.
    if (!WorkQuery) throw DatabaseError(QStringLiteral("数据库尚未打开"));
    return *WorkQuery;
}

QString TSystemInfo::GetConfig(const QString& name) {
    QSqlQuery& query = workQuery();
    TShare::instance().OpenQuery(query, {QString::fromUtf8(kSettingByName), {name}});
    // A missing setting gives a null QString, so isEmpty() does not tell it from one stored as
    // empty.
    const QString value = query.next() ? query.value(2).toString() : QString();
    query.finish();
    return value;
}

void TSystemInfo::SetConfig(const QString& name, const QString& value) {
    QSqlQuery& query = workQuery();
    TShare& share = TShare::instance();
    share.OpenQuery(query, {QString::fromUtf8(kSettingByName), {name}});
    const bool found = query.next();
    // Copied out before finish(), after which the row can no longer be read, while the UPDATE on
    // the same query still needs its id.
    const QVariant rowId = found ? query.value(0) : QVariant();
    query.finish();
    if (found)
        share.ExecuteStatement(
            query,
            {QStringLiteral("UPDATE S_config SET CVALUE = ? WHERE rowid = ?"), {value, rowId}});
    else
        share.ExecuteStatement(
            query,
            {QStringLiteral("INSERT INTO S_config (CNAME, CVALUE) VALUES (?, ?)"), {name, value}});
}

QString TSystemInfo::DefaultUploadUrl() const {
    return QStringLiteral("http://") + QStringLiteral(PELVARIS_UPLOAD_HOST) +
           QStringLiteral("/data/uploadServlet?action=upload");
}

QString TSystemInfo::ToHalfWidth(const QString& text) const {
    // The two strings are matched by position and must stay equally long, or at() would run past
    // the end. "（Ａ １）" becomes "(A1)": the bracket at index 10 maps to "(", the letter at 12 to
    // "A", and the space is dropped. Characters not listed, such as "Ｅ", are kept as they are.
    static const QString fullWidth = QStringLiteral("１２３４５６７８９０（）ＡＢＣＤ");
    static const QString halfWidth = QStringLiteral("1234567890()ABCD");
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char(' ') || c == QChar(0x3000)) continue;
        const auto at = fullWidth.indexOf(c);
        result += at >= 0 ? halfWidth.at(at) : c;
    }
    return result;
}
