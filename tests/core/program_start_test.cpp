/*
 * Calls OpenRegister on a folder with a register and on one without, and compares the returned
 * object and the message boxes recorded meanwhile. The recorder is created before the call, so
 * that boxes shown during it are caught.
 */
#include <QMessageBox>
#include <QTest>

#include "core/Dm.h"
#include "core/ProgramStart.h"
#include "core/SystemInfo.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TestFolder.h"

// The start-up steps below the windows, called as the program calls them.
class ProgramStartTest : public QObject {
    Q_OBJECT

private slots:
    void opensTheRegisterOfItsFolder();
    void missingRegisterEndsStartUp();
};

void ProgramStartTest::opensTheRegisterOfItsFolder() {
    TestFolder folder;
    folder.installDatabase();
    // Both flags belong to a shared instance. They are set to true first, so the false found below
    // can only come from opening the register.
    TSystemInfo::instance().IgnoreAll = TSystemInfo::instance().OverrideAll = true;
    MessageRecorder boxes;

    const std::unique_ptr<TfrmDm> dm = OpenRegister({folder.path()});
    QVERIFY(dm);
    QCOMPARE(TSystemInfo::instance().AppFolder(), folder.path());
    // A session starts without the answers "for all" of an earlier import.
    QVERIFY(!TSystemInfo::instance().IgnoreAll);
    QVERIFY(!TSystemInfo::instance().OverrideAll);
    QCOMPARE(boxes.texts(), QStringList());
}

void ProgramStartTest::missingRegisterEndsStartUp() {
    TestFolder folder;
    MessageRecorder boxes;
    // A null result tells the caller to stop; exactly one box, a critical one, explains why.
    QVERIFY(!OpenRegister({folder.path()}));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("未找到配置文件 data.mdb,系统将退出!")});
    QCOMPARE(boxes.boxes().first().icon, QMessageBox::Critical);
}

QTEST_MAIN(ProgramStartTest)
#include "program_start_test.moc"
