#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <sqlite3.h>

#include <functional>
#include <memory>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "register/DrugInfo.h"
#include "register/WidgetModal.h"
#include "tests/support/EditorTestHelpers.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/Operator.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestFolder.h"

// The editor's save while another copy of the program works on the same
// register, and on a disk or a lock that refuses the write.

namespace {

const QString kChangedMeanwhile = QStringLiteral("该记录已被其他用户修改或删除，未保存。");

QString changedMeanwhile(const QString& number, const QString& name) {
    return kChangedMeanwhile + QStringLiteral("许可证号：") + number +
           QStringLiteral("   企业名称：") + name;
}

QSqlDatabase& connection() { return TfrmDm::instance()->adoConn; }

// The register's licences as they stand, one line each, in rowid order.
QStringList storedRows() {
    QSqlQuery query(connection());
    query.exec(QStringLiteral("SELECT rowid, * FROM S_license ORDER BY rowid"));
    QStringList rows;
    while (query.next()) {
        QStringList values;
        for (int column = 0; column < query.record().count(); ++column)
            values << query.value(column).toString();
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

QString columnOf(const QString& id, const QString& column) {
    QSqlQuery query(connection());
    query.prepare(QStringLiteral("SELECT %1 FROM S_license WHERE ID = ?").arg(column));
    query.addBindValue(id);
    query.exec();
    return query.next() ? query.value(0).toString() : QStringLiteral("(gone)");
}

// A licence the editor can save unchanged: every box it requires is filled.
void storeLicence(const QString& id, const QString& number, const QString& name) {
    insertLicenseRow(connection(), 1,
                     {{QStringLiteral("ID"), id},
                      {QStringLiteral("LICENSE_NUM"), number},
                      {QStringLiteral("CORP_NAME"), name},
                      {QStringLiteral("WORKING_MODE"), QStringLiteral("零售")},
                      {QStringLiteral("STATUS"), 0},
                      {QStringLiteral("LAST_UPDATE_TIME"), QStringLiteral("2024-01-02 08:00:00")}});
}

const QString kPython = QStringLiteral("/usr/bin/python3");

// Another copy of the program runs the statements on the same data.mdb,
// waiting at most a second for the write lock: empty when they ran, else
// what went wrong.
QString anotherCopyRuns(const QStringList& statements) {
    QProcess python;
    python.start(kPython, QStringList{QStringLiteral("-c"),
                                      QStringLiteral("import sqlite3, sys\n"
                                                     "c = sqlite3.connect(sys.argv[1], timeout=1, "
                                                     "isolation_level=None)\n"
                                                     "for s in sys.argv[2:]: c.execute(s)\n"),
                                      TSystemInfo::instance().DatabasePath()} +
                              statements);
    if (!python.waitForFinished(30000)) return QStringLiteral("no answer");
    if (python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0) return QString();
    return QString::fromUtf8(python.readAllStandardError()).trimmed();
}

// Another copy of the program in the middle of its own save: it holds the
// write lock from the start; told to go on, it writes its statement and
// commits. Without being told it keeps the lock until it is destroyed.
class AnotherCopySaving {
public:
    explicit AnotherCopySaving(const QString& statement) {
        python_.start(kPython, {QStringLiteral("-c"),
                                QStringLiteral("import sqlite3, sys\n"
                                               "c = sqlite3.connect(sys.argv[1], "
                                               "isolation_level=None)\n"
                                               "c.execute('BEGIN IMMEDIATE')\n"
                                               "print('locked', flush=True)\n"
                                               "if sys.stdin.readline() == 'go\\n':\n"
                                               "    c.execute(sys.argv[2])\n"
                                               "    c.execute('COMMIT')\n"
                                               "    print('saved', flush=True)\n"
                                               "sys.stdin.read()\n"),
                                TSystemInfo::instance().DatabasePath(), statement});
        if (!waitFor("locked")) qWarning("the other copy did not take the lock");
    }
    ~AnotherCopySaving() {
        python_.closeWriteChannel();
        if (!python_.waitForFinished(10000)) python_.kill();
        python_.waitForFinished();
    }
    // Lets it write and commit; true once it has.
    bool goOn() {
        python_.write("go\n");
        return waitFor("saved");
    }

private:
    bool waitFor(const QByteArray& line) {
        while (!python_.canReadLine())
            if (!python_.waitForReadyRead(20000)) return false;
        return python_.readLine().trimmed() == line;
    }
    QProcess python_;
};

sqlite3* handleOf(QSqlDatabase& database) {
    const QVariant handle = database.driver()->handle();
    return *static_cast<sqlite3* const*>(handle.constData());
}

// The moment the editor's connection first meets a lock held by another
// copy, that copy is let finish its save; the editor then goes on.
class FinishTheOtherSaveWhenBlocked {
public:
    FinishTheOtherSaveWhenBlocked(QSqlDatabase& database, AnotherCopySaving& other)
        : handle_(handleOf(database)), other_(other) {
        sqlite3_busy_handler(handle_, &FinishTheOtherSaveWhenBlocked::onBusy, this);
    }
    ~FinishTheOtherSaveWhenBlocked() { sqlite3_busy_timeout(handle_, 5000); }
    bool metTheLock() const { return met_; }

private:
    static int onBusy(void* self, int tries) {
        auto* hook = static_cast<FinishTheOtherSaveWhenBlocked*>(self);
        if (!hook->met_) {
            hook->met_ = true;
            if (!hook->other_.goOn()) return 0;
        }
        sqlite3_sleep(1);
        return tries < 5000;
    }
    sqlite3* handle_;
    AnotherCopySaving& other_;
    bool met_ = false;
};

// Whether another copy can take the write lock at once (within its second).
bool writeLockIsFree() {
    return anotherCopyRuns({QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("COMMIT")}).isEmpty();
}

// Answers the boxes as the operator would: Yes to a question. The other copy
// may act while a box is open.
class OperatorAtTheBoxes {
public:
    OperatorAtTheBoxes() {
        Modal::setMessageHandler([this](const MessageBoxRequest& request) {
            shown << request;
            if (whileOpen) whileOpen(request);
            return request.buttons & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok;
        });
    }
    ~OperatorAtTheBoxes() { Modal::setMessageHandler({}); }
    QStringList texts() const {
        QStringList texts;
        for (const MessageBoxRequest& box : shown) texts << box.text;
        return texts;
    }

    QList<MessageBoxRequest> shown;
    std::function<void(const MessageBoxRequest&)> whileOpen;
};

// Opens the editor as the add (mode 0) or the modify command does, with this
// office's issuing authority set as the first-run check leaves it.
void open(TfrmDrugInfo& editor, int mode, const QString& id = QString()) {
    TSystemInfo::instance().SetMonitorOrgName(QStringLiteral("北京市药品监督管理局"));
    editor.EditMode = mode;
    editor.RecordId = id;
    editor.show();
    if (!QTest::qWaitForWindowExposed(&editor)) qWarning("the editor did not show");
}

QLineEdit* box(QWidget& editor, const char* name) {
    return control<QLineEdit>(editor, QString::fromLatin1(name));
}

void save(QWidget& editor) { click(control(editor, QStringLiteral("btnSave"))); }

// The register's own folder on a small disk of its own, which the test can fill.
class RegisterOnASmallDisk {
public:
    RegisterOnASmallDisk() {
        disk_ = folder_.file(QStringLiteral("disk"));
        mount_ = std::make_unique<SmallDisk>(disk_, 2);
        if (!mount_->mounted()) return;
        QFile::copy(QStringLiteral(PELVARIS_DELIVERED_DB), disk_ + QStringLiteral("/data.mdb"));
        TSystemInfo::instance().SetAppFolder(disk_ + QLatin1Char('/'));
        dm_ = std::make_unique<TfrmDm>();
        dm_->OpenConnection(TSystemInfo::instance().DatabasePath());
    }
    bool mounted() const { return mount_->mounted(); }
    // Takes every byte left on the disk.
    void fill() {
        QFile filler(disk_ + QStringLiteral("/filler"));
        filler.open(QIODevice::WriteOnly);
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        while (filler.write("x", 1) == 1 && filler.flush()) {
        }
    }
    void makeRoom() { QFile::remove(disk_ + QStringLiteral("/filler")); }

private:
    TestFolder folder_;
    QString disk_;
    std::unique_ptr<SmallDisk> mount_;
    std::unique_ptr<TfrmDm> dm_;
};

}  // namespace

class EditorSaveTest : public QObject {
    Q_OBJECT

private slots:
    void init() { Clock::setNow(QDateTime(QDate(2024, 2, 29), QTime(10, 0, 0))); }
    void cleanup() { Clock::useSystemTime(); }

    void recordChangedByAnotherCopy_data();
    void recordChangedByAnotherCopy();
    void overwriteMeetsAChangeMadeWhileAsking_data();
    void overwriteMeetsAChangeMadeWhileAsking();
    void twoCopiesSaveAtOnce_data();
    void twoCopiesSaveAtOnce();
    void refusedWriteSaysWhy_data();
    void refusedWriteSaysWhy();
};

void EditorSaveTest::recordChangedByAnotherCopy_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("refused");
    QTest::newRow("changed and time-stamped")
        << "UPDATE S_license SET PRINCIPAL = '别人', LAST_UPDATE_TIME = '2024-02-29 09:59:59' "
           "WHERE ID = 'R1'"
        << true;
    QTest::newRow("changed, time stamp left")
        << "UPDATE S_license SET WORKING_SCOPE = '别人写的经营范围' WHERE ID = 'R1'" << true;
    QTest::newRow("deleted") << "DELETE FROM S_license WHERE ID = 'R1'" << true;
    QTest::newRow("deleted, then stored again as it was")
        << "CREATE TABLE kept AS SELECT * FROM S_license WHERE ID = 'R1'; "
           "DELETE FROM S_license WHERE ID = 'R1'; "
           "INSERT INTO S_license SELECT * FROM kept"
        << true;
    // Nothing the operator sees has changed: the save makes it pending again.
    QTest::newRow("marked uploaded") << "UPDATE S_license SET STATUS = 1 WHERE ID = 'R1'" << false;
}

// The editor holds the record loaded while another copy changes or deletes it.
void EditorSaveTest::recordChangedByAnotherCopy() {
    QFETCH(QString, change);
    QFETCH(bool, refused);
    TestRegister store;
    OperatorAtTheBoxes boxes;
    storeLicence(QStringLiteral("R1"), QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"));
    storeLicence(QStringLiteral("R2"), QStringLiteral("京AA0100002"), QStringLiteral("仁和大药房"));
    TfrmDrugInfo editor;
    open(editor, 1, QStringLiteral("R1"));
    QCOMPARE(anotherCopyRuns(change.split(QStringLiteral("; "))), QString());
    const QStringList leftByTheOtherCopy = storedRows();
    // While the operator reads the warning, the other copy can save.
    bool lockFreeWhileWarned = false;
    boxes.whileOpen = [&](const MessageBoxRequest&) { lockFreeWhileWarned = writeLockIsFree(); };
    retype(box(editor, "PRINCIPAL"), QStringLiteral("周六"));
    retype(box(editor, "REG_ADDRESS"), QStringLiteral("北京市西城区2号"));
    save(editor);

    if (!refused) {
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(columnOf(QStringLiteral("R1"), QStringLiteral("PRINCIPAL")),
                 QStringLiteral("周六"));
        QCOMPARE(columnOf(QStringLiteral("R1"), QStringLiteral("STATUS")), QStringLiteral("0"));
        QVERIFY(!editor.isVisible());
        return;
    }
    QCOMPARE(boxes.texts(), QStringList{changedMeanwhile(QStringLiteral("京AA0100001"),
                                                         QStringLiteral("康泰医药"))});
    QCOMPARE(boxes.shown.at(0).caption, QStringLiteral("失败"));
    QCOMPARE(boxes.shown.at(0).icon, QMessageBox::Warning);
    QVERIFY(lockFreeWhileWarned);
    QCOMPARE(storedRows(), leftByTheOtherCopy);
    QVERIFY(!editor.DataChanged);
    QVERIFY(editor.isVisible());
    QVERIFY(control(editor, QStringLiteral("btnSave"))->isEnabled());
    QCOMPARE(box(editor, "PRINCIPAL")->text(), QStringLiteral("周六"));
    QCOMPARE(box(editor, "REG_ADDRESS")->text(), QStringLiteral("北京市西城区2号"));
    QCOMPARE(box(editor, "LICENSE_NUM")->text(), QStringLiteral("京AA0100001"));
}

void EditorSaveTest::overwriteMeetsAChangeMadeWhileAsking_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("changedRecord");
    const QString otherChanged = QStringLiteral(
        "UPDATE S_license SET PRINCIPAL = '别人', LAST_UPDATE_TIME = '2024-02-29 09:59:59' "
        "WHERE ID = 'OTHER'");
    QTest::newRow("new licence, the row asked about changed") << 0 << otherChanged << "OTHER";
    QTest::newRow("modified licence, the row asked about changed") << 1 << otherChanged << "OTHER";
    QTest::newRow("modified licence, the row asked about deleted")
        << 1 << "DELETE FROM S_license WHERE ID = 'OTHER'"
        << "OTHER";
    QTest::newRow("modified licence, itself changed")
        << 1 << "UPDATE S_license SET WORKING_SCOPE = '别人写的' WHERE ID = 'OWN'"
        << "OWN";
}

// The operator takes his time over the question whether to overwrite the row
// of the same company name; meanwhile another copy changes a row the
// overwrite would replace or remove.
void EditorSaveTest::overwriteMeetsAChangeMadeWhileAsking() {
    QFETCH(int, mode);
    QFETCH(QString, change);
    QFETCH(QString, changedRecord);
    TestRegister store;
    OperatorAtTheBoxes boxes;
    storeLicence(QStringLiteral("OWN"), QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"));
    storeLicence(QStringLiteral("OTHER"), QStringLiteral("京AA0100009"),
                 QStringLiteral("仁和大药房"));
    TfrmDrugInfo editor;
    if (mode == 0) {
        open(editor, 0);
        fillEntry(editor, QStringLiteral("京AA0100005"), QStringLiteral("仁和大药房"));
    } else {
        open(editor, 1, QStringLiteral("OWN"));
        retype(box(editor, "CORP_NAME"), QStringLiteral("仁和大药房"));
    }
    // No lock is held while the question is open: the other copy gets its write in.
    QString otherCopy = QStringLiteral("(not asked)");
    QStringList leftByTheOtherCopy;
    boxes.whileOpen = [&](const MessageBoxRequest& request) {
        if (request.icon != QMessageBox::Question) return;
        otherCopy = anotherCopyRuns({change});
        leftByTheOtherCopy = storedRows();
    };
    save(editor);

    QCOMPARE(otherCopy, QString());
    const bool other = changedRecord == QLatin1String("OTHER");
    QCOMPARE(
        boxes.texts(),
        (QStringList{
            QStringLiteral("企业名称已经存在！其许可证号为：京AA0100009\r\n覆盖它吗？"),
            changedMeanwhile(other ? QStringLiteral("京AA0100009") : QStringLiteral("京AA0100001"),
                             other ? QStringLiteral("仁和大药房") : QStringLiteral("康泰医药"))}));
    QCOMPARE(boxes.shown.at(1).caption, QStringLiteral("失败"));
    QCOMPARE(storedRows(), leftByTheOtherCopy);
    QVERIFY(!editor.DataChanged);
    QVERIFY(editor.isVisible());
    QCOMPARE(box(editor, "CORP_NAME")->text(), QStringLiteral("仁和大药房"));
}

void EditorSaveTest::twoCopiesSaveAtOnce_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("clash");
    QTest::newRow("new licence, same number") << 0 << "number";
    QTest::newRow("new licence, same company name") << 0 << "name";
    QTest::newRow("modified licence, same number") << 1 << "number";
    QTest::newRow("modified licence, same company name") << 1 << "name";
}

// Another copy is storing a licence of the same number or company name at the
// moment this one saves: this save sees it, as if the other had come first.
void EditorSaveTest::twoCopiesSaveAtOnce() {
    QFETCH(int, mode);
    QFETCH(QString, clash);
    TestRegister store;
    OperatorAtTheBoxes boxes;
    storeLicence(QStringLiteral("OWN"), QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"));
    const bool sameNumber = clash == QLatin1String("number");
    TfrmDrugInfo editor;
    if (mode == 0) {
        open(editor, 0);
        fillEntry(editor, QStringLiteral("京AA0100005"), QStringLiteral("仁和大药房"));
    } else {
        open(editor, 1, QStringLiteral("OWN"));
        retype(box(editor, "LICENSE_NUM"), QStringLiteral("京AA0100005"));
        retype(box(editor, "CORP_NAME"), QStringLiteral("仁和大药房"));
    }
    AnotherCopySaving other(
        sameNumber ? QStringLiteral("INSERT INTO S_license (ID, LICENSE_NUM, CORP_NAME, STATUS) "
                                    "VALUES ('THEIRS', '京AA0100005', '同济堂', 0)")
                   : QStringLiteral("INSERT INTO S_license (ID, LICENSE_NUM, CORP_NAME, STATUS) "
                                    "VALUES ('THEIRS', '京AA0100007', '仁和大药房', 0)"));
    FinishTheOtherSaveWhenBlocked meeting(connection(), other);
    bool lockFreeWhileShown = false;
    boxes.whileOpen = [&](const MessageBoxRequest&) { lockFreeWhileShown = writeLockIsFree(); };
    save(editor);
    QVERIFY(lockFreeWhileShown);
    QVERIFY(meeting.metTheLock());

    if (sameNumber) {
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("许可证号已经存在！")});
        QCOMPARE(licenseCount("LICENSE_NUM = '京AA0100005'"), 1);
        QCOMPARE(columnOf(QStringLiteral("THEIRS"), QStringLiteral("CORP_NAME")),
                 QStringLiteral("同济堂"));
        QCOMPARE(columnOf(QStringLiteral("OWN"), QStringLiteral("LICENSE_NUM")),
                 QStringLiteral("京AA0100001"));
        QVERIFY(editor.isVisible());
        return;
    }
    // Asked, and answered Yes: the other copy's row takes this entry.
    QCOMPARE(
        boxes.texts(),
        QStringList{QStringLiteral("企业名称已经存在！其许可证号为：京AA0100007\r\n覆盖它吗？")});
    QCOMPARE(licenseCount("CORP_NAME = '仁和大药房'"), 1);
    QCOMPARE(columnOf(QStringLiteral("THEIRS"), QStringLiteral("LICENSE_NUM")),
             QStringLiteral("京AA0100005"));
    QCOMPARE(licenseCount(), mode == 0 ? 2 : 1);
    QVERIFY(!editor.isVisible());
}

void EditorSaveTest::refusedWriteSaysWhy_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("reason");
    const QString adding = QStringLiteral("添加失败，请稍后重试！");
    const QString changing = QStringLiteral("修改失败，请稍后重试！");
    const QString full = QStringLiteral("磁盘空间不足");
    QTest::newRow("full disk, new licence") << "full" << 0 << false << adding << full;
    QTest::newRow("full disk, modified licence") << "full" << 1 << false << changing << full;
    QTest::newRow("full disk, overwrite") << "full" << 0 << true << changing << full;
    QTest::newRow("full disk, overwrite while modifying")
        << "full" << 1 << true << changing << full;
    QTest::newRow("another copy keeps the lock, new licence")
        << "locked" << 0 << false << adding << QStringLiteral("数据库被其他程序锁定");
}

// The box names the save's failure first, then why, in words, then the
// database's own text; nothing is stored and the entry stays.
void EditorSaveTest::refusedWriteSaysWhy() {
    QFETCH(QString, obstacle);
    QFETCH(int, mode);
    QFETCH(bool, overwrite);
    QFETCH(QString, headline);
    QFETCH(QString, reason);
    RegisterOnASmallDisk store;
    if (!store.mounted()) QSKIP("a disk of its own needs the rights of root");
    OperatorAtTheBoxes boxes;
    storeLicence(QStringLiteral("OWN"), QStringLiteral("京AA0100001"), QStringLiteral("康泰医药"));
    storeLicence(QStringLiteral("OTHER"), QStringLiteral("京AA0100009"),
                 QStringLiteral("仁和大药房"));
    const QString name = overwrite ? QStringLiteral("仁和大药房") : QStringLiteral("同仁堂");
    TfrmDrugInfo editor;
    if (mode == 0) {
        open(editor, 0);
        fillEntry(editor, QStringLiteral("京AA0100005"), name);
    } else {
        open(editor, 1, QStringLiteral("OWN"));
        retype(box(editor, "CORP_NAME"), name);
    }
    const QStringList before = storedRows();
    std::unique_ptr<AnotherCopySaving> lockHolder;
    if (obstacle == QLatin1String("full"))
        store.fill();
    else
        lockHolder = std::make_unique<AnotherCopySaving>(QString());
    save(editor);
    lockHolder.reset();
    store.makeRoom();

    const QStringList lines = boxes.texts().value(overwrite ? 1 : 0).split(QLatin1Char('\n'));
    QCOMPARE(boxes.texts().size(), overwrite ? 2 : 1);
    QCOMPARE(lines.value(0), headline);
    QCOMPARE(lines.value(1), reason);
    QVERIFY2(lines.value(2).contains(obstacle == QLatin1String("full")
                                         ? QStringLiteral("disk is full")
                                         : QStringLiteral("database is locked")),
             qPrintable(lines.join(QLatin1String(" / "))));
    QCOMPARE(boxes.shown.last().caption, QStringLiteral("失败"));
    QCOMPARE(storedRows(), before);
    QVERIFY(!editor.DataChanged);
    QVERIFY(editor.isVisible());
    QCOMPARE(box(editor, "CORP_NAME")->text(), name);
}

QTEST_MAIN(EditorSaveTest)
#include "editor_save_test.moc"
