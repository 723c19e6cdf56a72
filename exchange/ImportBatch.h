#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringEncoder>
#include <QVariantList>

#include <optional>
#include <vector>

#include "exchange/ClashFilter.h"
#include "licence/LicenseWriter.h"

class ChangeBatch;
class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;
struct THickeyInfo;

// The writes of one import run, batched: the clash count, the insert and the
// override are prepared once; records go into one transaction, begun at the
// clash test, that is committed a second after it began or after 10,000
// records, and whenever the run waits for the operator, stops or unwinds.
// Every write is recorded in the licence history by the run's open batch of
// changes. A record whose statement fails leaves nothing behind: an override
// of several rows, and any write while S_license has a trigger of its own,
// runs under a savepoint of its own (a statement writing one row of a table
// without such triggers cannot stop half way; the history's triggers stop
// only by aborting the whole statement).
class ImportBatch {
public:
    ImportBatch(QSqlDatabase& database, const ChangeBatch& changes);
    ~ImportBatch();  // commits what is pending
    ImportBatch(const ImportBatch&) = delete;
    ImportBatch& operator=(const ImportBatch&) = delete;

    // Whether a row holds the licence number or the company name;
    // DatabaseError when the table cannot be read.
    bool clashes(const QString& licenseNum, const QString& corpName);

    // A new row, or every row holding the record's licence number or company
    // name overwritten; STATUS 0, LAST_UPDATE_TIME `updateTime`. False when
    // the statement failed (the record left no trace; `error` says why).
    // DatabaseError when SQLite took back the whole batch.
    bool insert(const THickeyInfo& record, const QString& updateTime, QString* error);
    bool override(const THickeyInfo& record, const QString& updateTime, QString* error);

    // The statements as run, for the daily log, and the values they bind.
    static QString insertSql();
    static QString overrideSql();
    static QVariantList insertValues(const THickeyInfo& record, const QString& updateTime);
    static QVariantList overrideValues(const THickeyInfo& record, const QString& updateTime);

    // The records written since the last commit.
    struct Uncommitted {
        int inserted = 0;
        int overridden = 0;
    };
    // Takes back every record not committed (SQLite may have taken them back
    // itself already) and says what they were.
    Uncommitted rollBack();

    // Commits the records written so far; DatabaseError when it cannot.
    void commit();
    // Commits, and gives the connection its own page cache back.
    void finish();

private:
    using Write = LicenseWriter::Batch::Write;
    // A rowid, when given, is bound after the record's columns.
    bool write(Write kind, const THickeyInfo& record, const QString& updateTime, bool savepoint,
               QString* error, std::optional<qint64> rowid = std::nullopt);
    void begin();
    void finalize();
    void restoreSettings();
    void bindText(sqlite3_stmt* statement, int index, const QString& text);
    void exec(const char* sql);
    void step(sqlite3_stmt* statement);
    [[noreturn]] void fail(const QString& what);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* clash_ = nullptr;
    std::optional<LicenseWriter::Batch> writes_;
    sqlite3_stmt* savepoint_ = nullptr;
    sqlite3_stmt* release_ = nullptr;
    sqlite3_stmt* rollbackTo_ = nullptr;
    bool open_ = false;
    bool triggers_ = false;     // S_license has a trigger besides the history's (seen at begin)
    qint64 clashingRows_ = -1;  // rows the last clash test found; -1 unknown
    qint64 clashingRow_ = 0;    // the rowid of one of them
    QByteArray clashingLicenseNum_, clashingCorpName_;  // as that row holds them
    ClashFilter filter_;
    QStringEncoder utf8_{QStringEncoder::Utf8};
    std::vector<QByteArray> boundText_;  // the bound texts, by parameter index
    // The connection's own settings, given back when the run ends.
    qint64 ownCacheSize_ = 0;
    bool settingsRaised_ = false;
    int records_ = 0;
    Uncommitted uncommitted_;
    QElapsedTimer sinceBegin_;
};
