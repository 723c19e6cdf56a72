/*
 * Drives the main window's upload commands from the click or trigger to the refreshed list,
 * against an HTTP server started by the test itself. The tests fill the register through an
 * Office, open the window, start a command, and then compare the boxes shown, the progress log,
 * the list and the server's requests. Rows go in before open(), and prepared answers before the
 * trigger. The command returns only when the upload is over, so whatever must happen in the middle
 * of it is run by a timer set up beforehand. The clock, the upload target and the message handler
 * are process-wide, and Office sets and resets them.
 */
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QQueue>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/SystemInfo.h"
#include "register/ImportProgress.h"
#include "licence/LicenseList.h"
#include "register/LongJobGuard.h"
#include "register/Main.h"
#include "register/MainWindowJobs.h"
#include "register/WidgetModal.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"
#include "tests/support/TestHttpServer.h"

using Answer = TestHttpServer::Answer;
using Request = TestHttpServer::Request;

namespace {

// Built from the zone code and the frozen clock that Office sets: 11000000, then 2007-03-30
// 14:05:09 as 20070330140509. The clock's 123 milliseconds do not appear in it. Changing either
// value in Office changes the expected name.
const QString kPackageName = QStringLiteral("11000000_20070330140509.dat");

// The network check is a HEAD and gets a bare 200. Other requests also get the UploadStatus line,
// without which a 200 does not count as a successful upload.
Answer answer(const Request& request) {
    if (request.method == "HEAD") return TestHttpServer::reply(200, "OK");
    return TestHttpServer::reply(200, "OK", {"UploadStatus: OK"});
}

// The register of an office with its main window, uploading to a test server.
struct Office {
    // Members are destroyed in reverse order, so the main window goes first, then the server, and
    // the register they work on last.
    TestRegister reg;
    TestHttpServer server;
    std::unique_ptr<TfrmMain> main;
    // Every box, with the progress window's log as shown when it opened.
    QList<MessageBoxRequest> boxes;
    // Entry i belongs to boxes[i]. The handler appends to both on every call, with a placeholder
    // when there is no progress window, so the indexes stay in step.
    QList<QStringList> logs;
    // Used up from the front, one per box. Once it is empty a box gets its default button, or Ok
    // if it names none, so tests queue answers only where they differ from that.
    QQueue<QMessageBox::StandardButton> answers;

    explicit Office(TestHttpServer::Handler handler = answer) : server(std::move(handler)) {
        // Every Office sets these values again, so the zone code that one test empties is filled
        // in for the next.
        TSystemInfo& info = TSystemInfo::instance();
        info.SetIp(server.url(QStringLiteral("/check")));
        info.SetZoneCode(QStringLiteral("11000000"));
        info.SetMonitorOrgName(QStringLiteral("北京市食品药品监督管理局"));
        SetUploadTargetForTests(server.url(QStringLiteral("/data/uploadServlet?action=upload")));
        Clock::setNow(QDateTime(QDate(2007, 3, 30), QTime(14, 5, 9, 123)));
        // The handler captures this, so it must not outlive the Office; the destructor takes it
        // out again.
        Modal::setMessageHandler([this](const MessageBoxRequest& request) {
            boxes << request;
            const TfrmImportProgress* window = progressWindow();
            logs << (window ? window->LogLines() : QStringList{QStringLiteral("(no window)")});
            if (!answers.isEmpty()) return answers.dequeue();
            return request.defaultButton != QMessageBox::NoButton ? request.defaultButton
                                                                  : QMessageBox::Ok;
        });
    }
    // Runs before the members are destroyed, so no box can reach the handler while the window and
    // the server are being torn down.
    ~Office() {
        Modal::setMessageHandler({});
        SetUploadTargetForTests({});
        Clock::useSystemTime();
    }
    QSqlDatabase& db() const { return reg.dm().adoConn; }
    // Creates the window, so rows must already be in the database for its first list to show them.
    // Until this call main is null, and shownStates() and clickRow() may not be used. A window
    // that does not become active gives only a warning, not a failure.
    void open() {
        main = std::make_unique<TfrmMain>();
        main->show();
        QApplication::setActiveWindow(main.get());
        if (!QTest::qWaitForWindowActive(main.get())) qWarning("window not active");
    }
    // Searches the main window's children by type. Null means that there is no progress window,
    // which the tests also use to check that it is gone after a command.
    TfrmImportProgress* progressWindow() const {
        return main ? main->findChild<TfrmImportProgress*>() : nullptr;
    }
    QStringList texts() const {
        QStringList texts;
        for (const auto& box : boxes) texts << box.text;
        return texts;
    }
    // Reads the main window's own list instead of querying the database, so the result is right
    // only if the command has reopened the list after changing the records.
    QStringList shownStates() const {
        QStringList states;
        for (int row = 0; row < main->List().count(); ++row)
            states << main->List().value(row, LicenseList::StatusName);
        return states;
    }
    // Each comparison adds 0 or 1. The network check is a HEAD and is not counted, so a result
    // above 0 means that the upload itself has reached the server.
    int posts() const {
        int n = 0;
        for (const Request& request : server.requests()) n += request.method == "POST";
        return n;
    }
    // Clicks the middle of the row's first cell. visualRect() gives viewport coordinates, so the
    // click goes to the viewport and not to the grid, and the row must be scrolled into view. A
    // plain click replaces the selection; with Control it adds the row.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) const {
        auto* grid = control<QTableView>(*main, QStringLiteral("dbgMain"));
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
    }
};

// Runs `step` on the user-interface thread, while the command waits, once
// `ready` holds.
void once(QObject* context, std::function<bool()> ready, std::function<void()> step) {
    // The timer belongs to the context, so if the condition never holds it goes away together with
    // the window.
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, ready, step] {
        if (!ready()) return;
        // Stopped before the step, because a step that runs an event loop could otherwise be
        // started a second time. The deletion is deferred because this code is running inside the
        // timer's own signal.
        timer->stop();
        timer->deleteLater();
        step();
    });
    timer->start(5);
}

}  // namespace

class UploadFromMainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void uploadMarksAndReopensTheList() {
        Office office;
        // Rows inserted without a STATUS are pending. The fourth starts as uploaded, so the
        // command has three records to send, the number that the log must show.
        for (int i = 1; i <= 3; ++i) insertLicenseRow(office.db(), i);
        insertLicenseRow(office.db(), 4, {{"STATUS", 1}});
        office.open();
        QCOMPARE(office.shownStates().count(QStringLiteral("待上传")), 3);
        QTest::mouseClick(control<QPushButton>(*office.main, QStringLiteral("btnSendToSFDA")),
                          Qt::LeftButton);

        const QString package = QDir::toNativeSeparators(office.reg.folder().file(kPackageName));
        QCOMPARE(office.texts(), QStringList({QStringLiteral("已生成上报文件") + package +
                                                  QStringLiteral("，是否立即上报？"),
                                              QStringLiteral("上传成功！")}));
        // Both boxes must belong to the progress window, not to the main window behind it.
        for (const auto& box : office.boxes)
            QCOMPARE(box.owner, QStringLiteral("frmImportProgress"));
        // The log as it stood when the second box, the success message, opened. It therefore holds
        // the whole run, from collecting the data through the network check to the finished
        // upload.
        QCOMPARE(
            office.logs[1],
            QStringList({QStringLiteral("正在整理数据，请稍候..."),
                         QStringLiteral("整理数据完成，共有3条记录在文件") + package +
                             QStringLiteral("中。"),
                         QStringLiteral("检查网络，请稍候..."), QStringLiteral("网络正常"),
                         QStringLiteral("整理数据完成，开始上传..."), QStringLiteral("开始上传"),
                         QStringLiteral("正在将数据上传到国家局，请稍候..."),
                         QStringLiteral("上传完成")}));
        QCOMPARE(office.shownStates(), QStringList(4, QStringLiteral("已上传")));
        QVERIFY(!office.progressWindow());
        QVERIFY(office.main->actSendToSFDA->isEnabled());
        QVERIFY(office.main->actImportExcel->isEnabled());
        // After uploading all pending records the package stays in the folder and only the
        // intermediate data.xml is removed. The upload of selected records, tested further down,
        // removes its package too.
        QVERIFY(QFile::exists(office.reg.folder().file(kPackageName)));
        QVERIFY(!QFile::exists(office.reg.folder().file(QStringLiteral("data.xml"))));
    }

    void declineThenMarkWithoutTraffic() {
        Office office;
        insertLicenseRow(office.db(), 1);
        office.open();
        // No to uploading now, then Yes to changing the upload mark. The record counts as uploaded
        // although the server has seen no request, not even the network check.
        office.answers << QMessageBox::No << QMessageBox::Yes;
        office.main->actSendToSFDA->trigger();
        QCOMPARE(office.texts().value(1), QStringLiteral("是否修改上传标记？"));
        QCOMPARE(office.boxes.size(), 2);
        QCOMPARE(office.boxes[1].owner, QStringLiteral("frmImportProgress"));
        QVERIFY(office.server.requests().isEmpty());
        QCOMPARE(office.shownStates(), QStringList({QStringLiteral("已上传")}));
    }

    // Escape answers No to the first plain question, Enter Yes to the second.
    void plainQuestionsAsTheOperatorAnswersThem() {
        Office office;
        // Takes out the handler that Office has just installed, so that the real message boxes
        // open and can be answered with keys.
        Modal::setMessageHandler({});
        insertLicenseRow(office.db(), 1);
        office.open();
        QList<QMessageBox::Icon> icons;
        QStringList captions;
        auto* timer = new QTimer(office.main.get());
        // Ticks inside the event loops of the modal boxes, while trigger() below has not returned.
        // It refers to local variables, so it is stopped as soon as the command ends.
        QObject::connect(timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A box can still be the active one at the next tick. Remembering its caption keeps it
            // from being answered twice, which works because the two questions have different
            // captions.
            if (!box || captions.contains(box->windowTitle())) return;
            icons << box->icon();
            captions << box->windowTitle();
            // The caption has already been added, so the size is 1 for the first box, which gets
            // Escape, and 2 for the second, which gets Enter.
            QTest::keyClick(box, captions.size() == 1 ? Qt::Key_Escape : Qt::Key_Return);
        });
        timer->start(10);
        office.main->actSendToSFDA->trigger();
        timer->stop();
        QCOMPARE(captions,
                 QStringList({QStringLiteral("文件生成提示"), QStringLiteral("更新数据")}));
        QCOMPARE(icons, QList<QMessageBox::Icon>({QMessageBox::NoIcon, QMessageBox::NoIcon}));
        QVERIFY(office.server.requests().isEmpty());
        QCOMPARE(office.shownStates(), QStringList({QStringLiteral("已上传")}));
    }

    void noPendingRecord() {
        Office office;
        insertLicenseRow(office.db(), 1, {{"STATUS", 1}});
        office.open();
        office.main->actSendToSFDA->trigger();
        QCOMPARE(office.texts(), QStringList({QStringLiteral("没有需要上传的记录！")}));
        // The owner is empty here, unlike the boxes of a running upload, which belong to the
        // progress window.
        QCOMPARE(office.boxes[0].owner, QString());
        QVERIFY(office.main->actSendToSFDA->isEnabled());
    }

    // Without a zone the main window's settings dialog is opened for it.
    void withoutZoneTheSettingsDialogOpens() {
        Office office;
        insertLicenseRow(office.db(), 1);
        office.open();
        // Emptied only after the window has opened, so that the command itself comes upon the
        // missing zone.
        TSystemInfo::instance().SetZoneCode(QString());
        // Must exist before the trigger, because the settings dialog opens and closes within that
        // call.
        const DialogDriver dialogs;
        office.main->actSendToSFDA->trigger();
        QCOMPARE(office.texts(), QStringList({QStringLiteral("必须先设置地区！")}));
        QCOMPARE(dialogs.opened(), QStringList({QStringLiteral("TfrmOption")}));
        // The command ends after the dialog and does not go on to upload, and its action is
        // available again.
        QVERIFY(office.server.requests().isEmpty());
        QVERIFY(office.main->actSendToSFDA->isEnabled());
    }

    void recordSavedDuringThePostStaysPending() {
        // Declared before the Office because the server's handler refers to it and must not
        // outlive it. It is atomic because the handler waits on it while the user-interface thread
        // sets it.
        std::atomic<bool> saved{false};
        Office office([&](const Request& request) {
            if (request.method == "POST")
                for (int i = 0; i < 500 && !saved; ++i) QThread::msleep(10);
            return answer(request);
        });
        insertLicenseRow(office.db(), 1, {{"LAST_UPDATE_TIME", "2007-03-30 10:00:01"}});
        insertLicenseRow(office.db(), 2, {{"LAST_UPDATE_TIME", "2007-03-30 10:00:00"}});
        office.open();
        once(
            office.main.get(), [&] { return office.posts() > 0; },
            [&] {
                QSqlQuery edit(office.db());
                // A failing QVERIFY leaves only this lambda. The flag then stays false, and the
                // check after the trigger ends the test. The new time is the second at which the
                // clock is frozen, so the edited row is not later than the upload's own time.
                QVERIFY(edit.exec(
                    QStringLiteral("UPDATE S_license SET CORP_NAME = '改过的', STATUS = 0, "
                                   "LAST_UPDATE_TIME = '2007-03-30 14:05:09' WHERE rowid = 2")));
                saved = true;
            });
        office.main->actSendToSFDA->trigger();
        QVERIFY(saved);
        QCOMPARE(office.texts().last(), QStringLiteral("上传成功！"));
        // The database gives row 1 as uploaded and the edited row 2 as pending. The list shows
        // them the other way round, because the edit moved row 2 from 10:00:00 to 14:05:09 and so
        // to the top.
        QCOMPARE(statusesInRowOrder(office.db()), QList<int>({1, 0}));
        QCOMPARE(office.main->List().value(0, LicenseList::CORP_NAME), QStringLiteral("改过的"));
        QCOMPARE(office.shownStates(),
                 QStringList({QStringLiteral("待上传"), QStringLiteral("已上传")}));
    }

    void abortButtonDuringThePost() {
        Office office([](const Request& request) {
            // The post gets no answer, so the command is still waiting when the button is pressed.
            return request.method == "POST" ? Answer{{}, true} : answer(request);
        });
        insertLicenseRow(office.db(), 1);
        office.open();
        once(
            office.main.get(), [&] { return office.posts() > 0; },
            [&] {
                QTest::mouseClick(
                    control<QPushButton>(*office.progressWindow(), QStringLiteral("BitBtn1")),
                    Qt::LeftButton);
            });
        office.main->actSendToSFDA->trigger();
        // An abort is reported like a failed upload, and the record stays pending so that it can
        // be sent again.
        QCOMPARE(office.texts().last(), QStringLiteral("上传失败，请稍后重试！"));
        QCOMPARE(office.logs.last().last(), QStringLiteral("上传数据出错"));
        QCOMPARE(office.shownStates(), QStringList({QStringLiteral("待上传")}));
        // Polled, because the server may notice the closed connection only after the command has
        // returned.
        QTRY_COMPARE(office.server.clientsGone(), 1);
        QVERIFY(!office.progressWindow());
    }

    void selectedUploadedThenPending() {
        Office office;
        // The falling times put rows 1, 2 and 3 at list positions 0, 1 and 2, which the clicks
        // below rely on.
        insertLicenseRow(office.db(), 1,
                         {{"STATUS", 1}, {"LAST_UPDATE_TIME", "2007-03-30 10:00:02"}});
        insertLicenseRow(office.db(), 2, {{"LAST_UPDATE_TIME", "2007-03-30 10:00:01"}});
        insertLicenseRow(office.db(), 3, {{"LAST_UPDATE_TIME", "2007-03-30 10:00:00"}});
        office.open();
        office.clickRow(0);
        office.clickRow(1, Qt::ControlModifier);
        QCOMPARE(office.main->SelectedRows(), QList<int>({0, 1}));
        // The action is hidden, so there is nothing to click and the test triggers it directly.
        QVERIFY(!office.main->actSendSelectedToSFDA->isVisible());
        office.main->actSendSelectedToSFDA->trigger();
        QCOMPARE(office.texts(), QStringList({QStringLiteral("传送选定的记录到国家局吗？"),
                                              QStringLiteral("上传成功！")}));
        QCOMPARE(office.boxes[0].owner, QStringLiteral("frmImportProgress"));
        // The first record was already uploaded and is sent again because it is selected. The
        // third was pending but not selected, and stays so.
        QCOMPARE(office.shownStates(),
                 QStringList({QStringLiteral("已上传"), QStringLiteral("已上传"),
                              QStringLiteral("待上传")}));
        // Request 0 is the network check, so the post is request 1. If it is missing, value()
        // gives an empty request and the next check fails without reading past the end.
        const Request post = office.server.requests().value(1);
        QVERIFY(post.body.contains(
            QDir::toNativeSeparators(office.reg.folder().file(kPackageName)).toLocal8Bit()));
        QVERIFY(!QFile::exists(office.reg.folder().file(kPackageName)));
        QVERIFY(!office.progressWindow());

        // The command can run again, also after another long job.
        { LongJobGuard otherJob(*office.main, office.main->actImportExcel); }
        // A plain click drops the earlier selection, so this run sends only the third record. Its
        // question and its success message bring the boxes from 2 to 4.
        office.clickRow(2);
        office.main->actSendSelectedToSFDA->trigger();
        QCOMPARE(office.texts().last(), QStringLiteral("上传成功！"));
        QCOMPARE(office.boxes.size(), 4);
        QCOMPARE(statusesInRowOrder(office.db()), QList<int>({1, 1, 1}));
    }
};

// Creates a QApplication, which the windows and the simulated input need.
QTEST_MAIN(UploadFromMainWindowTest)
#include "upload_from_main_window_test.moc"
