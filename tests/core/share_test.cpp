/*
 * Tests the TShare singleton with the code it leans on: the dispatcher, the clock, the register
 * database and the strict GBK codec. Tests of messages create a MessageRecorder first and then
 * read back the boxes that were asked for. Tests of SQL open a TestRegister and run their
 * statements through its adoqryTmp query. Tests of the log point the application folder at a fresh
 * TestFolder before they write, and fix the clock where the file name or the time stamp matters.
 * The application folder and the clock outlive a test, and cleanup() resets just the clock, so a
 * new log test has to set its own folder.
 */
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTest>

#include "core/Clock.h"
#include "core/Dispatch.h"
#include "core/Dm.h"
#include "core/Failure.h"
#include "core/FileLock.h"
#include "core/Share.h"
#include "core/StrictGbk.h"
#include "core/SystemInfo.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TestFolder.h"

// Qt Test finds these slots by name: a slot ending in _data fills the table for the slot named
// like it without that ending. Rename the two together, or the test runs without its rows.
class ShareTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls a slot of this name after each test function, also after a failed one, so a
    // time fixed by a log test cannot leak into the next test.
    void cleanup() { Clock::useSystemTime(); }

    void messageStyles_data();
    void messageStyles();
    void dispatcherShowsFailuresAndSwallowsAborts();

    void newIdIsThirtyTwoUpperHexDigits();
    void stripSpaces_data();
    void stripSpaces();

    void statementsBindEmptyTextsAsEmpty();
    void brokenSurrogatesNeverSwallowTheNextCharacter_data();
    void brokenSurrogatesNeverSwallowTheNextCharacter();
    void openQueryNotifiesOnlyWhenAsked();
    void emptyStatementDoesNothing();

    void logEntriesAppendPerDayInGbk();
    void logFolderObstacleReachesCaller();
    void logEntryStaysOnOneLine_data();
    void logEntryStaysOnOneLine();

    void fileInUse();
};

// The style number picks the case in messageStyles(). Styles 2 and 3 expect the same box and
// differ by the exception that messageStyles() checks itself; styles 4 and 5 differ in the default
// button, Yes or No.
void ShareTest::messageStyles_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::newRow("error") << 0 << int(QMessageBox::Critical) << int(QMessageBox::Ok)
                           << int(QMessageBox::Ok);
    QTest::newRow("info") << 1 << int(QMessageBox::Information) << int(QMessageBox::Ok)
                          << int(QMessageBox::Ok);
    QTest::newRow("warning") << 2 << int(QMessageBox::Warning) << int(QMessageBox::Ok)
                             << int(QMessageBox::Ok);
    QTest::newRow("warning and abort")
        << 3 << int(QMessageBox::Warning) << int(QMessageBox::Ok) << int(QMessageBox::Ok);
    QTest::newRow("confirm") << 4 << int(QMessageBox::Question)
                             << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::Yes);
    QTest::newRow("confirm, no default")
        << 5 << int(QMessageBox::Question) << int(QMessageBox::Yes | QMessageBox::No)
        << int(QMessageBox::No);
}

void ShareTest::messageStyles() {
    QFETCH(int, style);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    MessageRecorder boxes;
    TShare& share = TShare::instance();
    const QString text = QStringLiteral("正文"), caption = QStringLiteral("标题");
    bool aborted = false;
    switch (style) {
        case 0:
            share.ShowError(text, caption);
            break;
        case 1:
            share.ShowInfo(text, caption);
            break;
        case 2:
            share.ShowWarning(text, caption);
            break;
        case 3:
            // The flag is set in the handler alone, so a call that merely shows the warning and
            // returns fails the row. SilentAbort has to be caught here because no Dispatch
            // surrounds this call.
            try {
                share.ShowWarningAndAbort(text, caption);
            } catch (const SilentAbort&) {
                aborted = true;
            }
            QVERIFY(aborted);
            break;
        // No answer is queued in the recorder for styles 4 and 5, and the expected result follows
        // the default button: true where it is Yes, false where it is No.
        case 4:
            QVERIFY(share.Confirm(text, caption, true));
            break;
        case 5:
            QVERIFY(!share.Confirm(text, caption, false));
            break;
    }
    // Exactly one box must have been asked for. The check also guards the call to first() below,
    // which needs a list that is not empty.
    QCOMPARE(boxes.boxes().size(), 1);
    const MessageBoxRequest& box = boxes.boxes().first();
    QCOMPARE(box.text, text);
    QCOMPARE(box.caption, caption);
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(int(box.buttons), buttons);
    QCOMPARE(int(box.defaultButton), defaultButton);
}

// Sends three exceptions through Dispatch, none of which may come out of it. The abort adds
// nothing to the warning already shown, while the database error and the plain runtime_error add
// one box each: 1 box after the first call, 3 after the last.
void ShareTest::dispatcherShowsFailuresAndSwallowsAborts() {
    MessageRecorder boxes;
    bool cleanedUp = false;
    Dispatch([&] {
        // The destructor sets the flag through a reference while the stack unwinds, which shows
        // that the abort leaves the handler as an exception and that local objects are still
        // cleaned up.
        struct CleanUp {
            bool& flag;
            ~CleanUp() { flag = true; }
        } cleanUp{cleanedUp};
        TShare::instance().ShowWarningAndAbort(QStringLiteral("拒绝"), QStringLiteral("失败"));
    });
    QVERIFY(cleanedUp);
    QCOMPARE(boxes.boxes().size(), 1);  // the refusal only

    Dispatch([] { throw DatabaseError(QStringLiteral("disk I/O error")); });
    Dispatch([] { throw std::runtime_error("out of range"); });
    QCOMPARE(boxes.boxes().size(), 3);
    // Box 0 is the refusal from the first call, so 1 and 2 are the two failures. Both carry the
    // program's caption and a single OK button, and their text is the text of the exception.
    for (int i : {1, 2}) {
        QCOMPARE(boxes.boxes()[i].caption, QStringLiteral("Pelvaris"));
        QCOMPARE(boxes.boxes()[i].icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes()[i].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    QCOMPARE(boxes.boxes()[1].text, QStringLiteral("disk I/O error"));
    QCOMPARE(boxes.boxes()[2].text, QStringLiteral("out of range"));
}

void ShareTest::newIdIsThirtyTwoUpperHexDigits() {
    // The text must be 32 characters from 0-9 and A-F. Lower-case digits, hyphens or braces, as
    // other forms of a unique id have them, fail the match.
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{32}$"));
    const QString first = TShare::instance().NewId();
    QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
    QVERIFY(first != TShare::instance().NewId());
}

// Just the ASCII space is removed. In the last row the one before "d" goes, while the ideographic
// space U+3000, the tab and the line break stay.
void ShareTest::stripSpaces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");
    QTest::newRow("licence number") << QStringLiteral("京 AA 123") << QStringLiteral("京AA123");
    // The expected value is a null QString. QString compares null and empty as equal, so the row
    // accepts either.
    QTest::newRow("only spaces") << QStringLiteral("   ") << QString();
    QTest::newRow("full-width space and tab stay")
        << QStringLiteral("a\u3000b\tc\r\n d") << QStringLiteral("a\u3000b\tc\r\nd");
}

void ShareTest::stripSpaces() {
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    QCOMPARE(TShare::instance().StripSpaces(text), stripped);
}

// Binds one null and one empty QString. In SQL a comparison with NULL is not true, so if either
// had been stored as NULL, the count of rows where both columns equal '' would be 0 instead of 1.
void ShareTest::statementsBindEmptyTextsAsEmpty() {
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
    TShare::instance().ExecuteStatement(
        query,
        {QStringLiteral("INSERT INTO S_license (ID, CORP_NAME, REG_ADDRESS) VALUES (?, ?, ?)"),
         {QStringLiteral("A"), QString(), QStringLiteral("")}});
    QCOMPARE(TShare::instance().QueryCount(
                 query, "SELECT count(*) FROM S_license WHERE CORP_NAME = '' AND REG_ADDRESS = ''"),
             1);
    // Equality ignores ASCII letter case, as the register always compared.
    QCOMPARE(TShare::instance().QueryCount(
                 query, {QStringLiteral("SELECT count(*) FROM S_license WHERE ID = ?"), {"a"}}),
             1);
}

void ShareTest::brokenSurrogatesNeverSwallowTheNextCharacter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    // Builds a text from single UTF-16 units, because a string literal cannot spell a lone
    // surrogate. The size counts units, so a valid pair counts as two.
    const auto units = [](std::initializer_list<char16_t> codes) {
        return QString(reinterpret_cast<const QChar*>(codes.begin()), qsizetype(codes.size()));
    };
    // Each unpaired surrogate turns into one U+FFFD and the character after it survives: x, D800,
    // y is stored as x, FFFD, y.
    QTest::newRow("high then text") << units({'x', 0xD800, 'y'}) << units({'x', 0xFFFD, 'y'});
    QTest::newRow("low alone") << units({'x', 0xDC00, 'y'}) << units({'x', 0xFFFD, 'y'});
    QTest::newRow("high at end") << units({'x', 0xD800}) << units({'x', 0xFFFD});
    // D842 DFB7 is the valid pair for U+20BB7 and must come back unchanged. The same kind of units
    // in the wrong order, as in the next row, are two separate errors and give two U+FFFD.
    QTest::newRow("pair kept") << units({0xD842, 0xDFB7, 'y'}) << units({0xD842, 0xDFB7, 'y'});
    QTest::newRow("reversed pair") << units({0xDC00, 0xD800, 'y'}) << units({0xFFFD, 0xFFFD, 'y'});
}

void ShareTest::brokenSurrogatesNeverSwallowTheNextCharacter() {
    QFETCH(QString, text);
    QFETCH(QString, stored);
    TestRegister store;
    QSqlQuery& query = store.dm().adoqryTmp;
    TShare::instance().ExecuteStatement(
        query, {QStringLiteral("INSERT INTO S_license (ID, CORP_NAME) VALUES ('A', ?)"), {text}});
    // Reads the value back with a plain query and not through TShare, so the comparison sees what
    // the table really holds.
    QVERIFY(query.exec(QStringLiteral("SELECT CORP_NAME FROM S_license")) && query.next());
    QCOMPARE(query.value(0).toString(), stored);
}

void ShareTest::openQueryNotifiesOnlyWhenAsked() {
    TestRegister store;
    MessageRecorder boxes;
    QSqlQuery& query = store.dm().adoqryTmp;
    // S_license has no rows in a new register, so both calls find nothing; the third argument
    // alone decides whether the operator is told.
    TShare::instance().OpenQuery(query, "SELECT * FROM S_license", false);
    QVERIFY(boxes.boxes().isEmpty());
    TShare::instance().OpenQuery(query, "SELECT * FROM S_license", true);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("未发现合适条件数据！")});
    QCOMPARE(boxes.boxes().first().caption, QStringLiteral("提示"));
    // S_zone does have rows, so the count stays at the one box from before although notification
    // is asked for.
    TShare::instance().OpenQuery(query, "SELECT * FROM S_zone", true);
    QCOMPARE(boxes.boxes().size(), 1);
    QVERIFY(query.next());  // still at the first row after the check
    QCOMPARE(query.value(0).toString(), QStringLiteral("11000000"));
}

void ShareTest::emptyStatementDoesNothing() {
    TestRegister store;
    // No statement means 0 and no exception. The failing DELETE below shows that real errors are
    // thrown, so this 0 cannot be a swallowed failure.
    QCOMPARE(TShare::instance().ExecuteStatement(store.dm().adoqryTmp, QString()), 0);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, TShare::instance().ExecuteStatement(
                                                store.dm().adoqryTmp, "DELETE FROM nowhere"));
}

void ShareTest::logEntriesAppendPerDayInGbk() {
    TestFolder folder;
    TSystemInfo::instance().SetAppFolder(folder.path());
    Clock::setNow(QDateTime(QDate(2007, 3, 30), QTime(14, 5, 9)));
    TShare& share = TShare::instance();
    share.WriteLog(QStringLiteral("第一条"));
    // Moves the fixed clock on by one second, from 14:05:09 to 14:05:10, which is the stamp
    // expected on the second entry.
    Clock::advance(1);
    share.WriteLog(QStringLiteral("insert 😀 failed"));
    // One second past midnight of the next day: the entry must go to a new file named after that
    // date, not to the file already in use.
    Clock::setNow(QDateTime(QDate(2007, 3, 31), QTime(0, 0, 1)));
    share.WriteLog(QStringLiteral("next day"));

    QStringDecoder gbk("GBK");
    const QString first = gbk.decode(folder.readFile(QStringLiteral("log/20070330.log")));
    // The emoji is two UTF-16 units but one character, so it is replaced by a single question
    // mark.
    QCOMPARE(first, QStringLiteral("[2007-03-30 14:05:09] 第一条\r\n"
                                   "[2007-03-30 14:05:10] insert ? failed\r\n"));
    QCOMPARE(folder.readFile(QStringLiteral("log/20070331.log")),
             QByteArray("[2007-03-31 00:00:01] next day\r\n"));
}

// ASCII line breaks, form feeds and vertical tabs are written as a backslash and a letter, so
// "a\rb\n" takes six characters in the file. Characters without a strict GBK form become "?"
// instead, one for each character.
void ShareTest::logEntryStaysOnOneLine_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");
    QTest::newRow("statement over two lines") << "INSERT INTO S_license\nVALUES (?)"
                                              << "INSERT INTO S_license\\nVALUES (?)";
    QTest::newRow("CR LF inside") << "经营范围：中成药\r\n中药饮片"
                                  << "经营范围：中成药\\r\\n中药饮片";
    QTest::newRow("bare CR and a closing line break") << "a\rb\n"
                                                      << "a\\rb\\n";
    QTest::newRow("form feed and vertical tab") << "a\fb\vc"
                                                << "a\\fb\\vc";
    QTest::newRow("Unicode line breaks")
        << QString::fromUtf16(u"a\u2028b\u2029c\u0085d") << "a?b?c?d";
    QTest::newRow("outside strict GBK")
        << QString::fromUtf16(u"\u20AC \uE000 \u00B7 😀") << QString::fromUtf16(u"? ? \u00B7 ?");
}

void ShareTest::logEntryStaysOnOneLine() {
    QFETCH(QString, message);
    QFETCH(QString, written);
    TestFolder folder;
    TSystemInfo::instance().SetAppFolder(folder.path());
    Clock::setNow(QDateTime(QDate(2007, 3, 30), QTime(14, 5, 9)));
    TShare::instance().WriteLog(message);
    // A second entry shows where the first one ended: had a break inside the message got through,
    // or the closing one been lost, the expected text would not match.
    TShare::instance().WriteLog(QStringLiteral("next"));
    const QByteArray bytes = folder.readFile(QStringLiteral("log/20070330.log"));
    QCOMPARE(StrictGbk::decode(bytes),
             "[2007-03-30 14:05:09] " + written + "\r\n[2007-03-30 14:05:09] next\r\n");
    // Every line ends with CR LF, and no CR or LF stands anywhere else.
    QCOMPARE(bytes.count('\r'), 2);
    QCOMPARE(bytes.count('\n'), 2);
}

// Covers both places where the path can be blocked: a file standing where the folder must go, and
// a folder standing where the day's file must go. Both must reach the caller as a Failure.
void ShareTest::logFolderObstacleReachesCaller() {
    TestFolder folder;
    TSystemInfo::instance().SetAppFolder(folder.path());
    folder.writeFile(QStringLiteral("log"), "a file where the log folder must go");
    QVERIFY_THROWS_EXCEPTION(Failure, TShare::instance().WriteLog(QStringLiteral("x")));

    TestFolder second;
    TSystemInfo::instance().SetAppFolder(second.path());
    // The clock is fixed here because the folder made below blocks the file of this one date. The
    // first half needs no date, as its obstacle blocks the log folder itself.
    Clock::setNow(QDateTime(QDate(2007, 3, 30), QTime(1, 0)));
    QVERIFY(QDir().mkpath(
        second.file(QStringLiteral("log/20070330.log"))));  // a folder named like the file
    QVERIFY_THROWS_EXCEPTION(Failure, TShare::instance().WriteLog(QStringLiteral("x")));
}

void ShareTest::fileInUse() {
    TestFolder folder;
    TShare& share = TShare::instance();
    const QString path = folder.file(QStringLiteral("data.mdb"));
    // A path without a file counts as not in use, and so does the installed database while nobody
    // holds it.
    QVERIFY(!share.IsFileInUse(path));
    folder.installDatabase();
    QVERIFY(!share.IsFileInUse(path));

    // Another process holding it exclusively.
    QProcess holder;
    // With -F, flock runs sleep in its own process instead of a child. Killing the holder
    // therefore ends the lock too; otherwise the child would keep it for the rest of the 30
    // seconds.
    holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), QStringLiteral("-F"), path,
                                           QStringLiteral("sleep"), QStringLiteral("30")});
    QVERIFY(holder.waitForStarted());
    // waitForStarted() tells that the process runs, not that it has the lock yet, so the check is
    // repeated until it succeeds or times out.
    QTRY_VERIFY(share.IsFileInUse(path));
    holder.kill();
    holder.waitForFinished();
    QVERIFY(!share.IsFileInUse(path));

    // A running program's shared hold on its own database.
    FileLock running;
    // A shared hold is enough to count as in use, even though this same process has it.
    QVERIFY(running.lockShared(path, nullptr));
    QVERIFY(share.IsFileInUse(path));
}

QTEST_MAIN(ShareTest)
#include "share_test.moc"
