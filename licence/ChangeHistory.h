#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;
struct sqlite3;

// One operator action's changes of S_license, recorded in S_license_history
// by the connection itself: triggers of the connection write a history row
// for every row the action inserts, updates or deletes, in the statement
// that changes it, so a change and its history are one. While no batch is
// open on a connection that has recorded one, a change of S_license fails.
// A batch is open from construction to destruction; batches on one
// connection nest, the innermost recording.
class ChangeBatch {
public:
    enum class Kind {
        Editor,          // 新增, 修改
        EditorOverride,  // 覆盖
        Delete,          // 删除
        Import,          // 导入新增, 导入覆盖
        UploadMarking,   // 上传标记, STATUS only
        Undo,            // 恢复 (a row brought back), 撤销
    };

    // DatabaseError when the recording cannot be set up on the connection.
    ChangeBatch(QSqlDatabase& database, Kind kind, const QString& source, qint64 undoes = 0);
    ChangeBatch(sqlite3* db, Kind kind, const QString& source, qint64 undoes = 0);
    ~ChangeBatch();
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

    qint64 id() const { return id_; }
    Kind kind() const { return kind_; }
    // DatabaseError unless this batch records the changes made through `db`.
    void requireOpenOn(sqlite3* db) const;

    // The operator as recorded: the system user name and the host name.
    static QString operatorName();
    // The connection's temporary triggers that record the history.
    static QStringList triggerNames();
    // The sources of the program's own batches.
    static QString editorSource();
    static QString listSource();
    static QString uploadSource();

private:
    sqlite3* db_;
    Kind kind_;
    qint64 id_;
};
