/*
 * Drives the main window's print command the way an operator would and checks what comes out: the
 * report handed to the preview, the page turning, and PDF files read back as text. Each test
 * builds a MainWindow over a filled register, queues the answers for the dialogs that will open,
 * and only then triggers the command. A driver works inside the open dialog; what it copies into
 * the test's locals is compared after the trigger has returned. The clock is fixed around every
 * test, so the printed date is known.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/SystemInfo.h"
#include "licence/LicenseList.h"
#include "register/LicenseListModel.h"
#include "register/ListPageView.h"
#include "register/ListPreview.h"
#include "register/ListReport.h"
#include "register/Main.h"
#include "tests/support/LicenseRows.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Operator.h"
#include "tests/support/TestFolder.h"

// The list printed from the main window: what goes into the report, its
// preview, and the PDF and printer output read back by poppler's tools.
namespace {

constexpr int kLicences = 2 * ListReport::RowsPerPage + 5;  // three pages
const QString kAuthority = QStringLiteral("北京市东城区药品监督管理局");

// Returns the standard output of a finished tool as text. A tool that can't be started ends the
// whole test program, since no PDF check could mean anything without it.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        qFatal("%s is missing: tools/setup.sh installs poppler-utils", qPrintable(program));
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of one page, without white space (some CJK faces map their glyphs
// to Kangxi radicals, which NFKC folds back).
QString pageText(const QString& pdf, int page) {
    // Poppler counts pages from 1, while ListPreview::currentPage() counts from 0. Giving the same
    // number as first and last page limits the output to that page, and the final "-" sends it to
    // standard output.
    const QString number = QString::number(page);
    return run(QStringLiteral("pdftotext"), {"-f", number, "-l", number, pdf, "-"})
        .normalized(QString::NormalizationForm_KC)
        .remove(QRegularExpression(QStringLiteral("\\s")));
}

int pagesOf(const QString& pdf) {
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+([0-9]+)"))
                           .match(run(QStringLiteral("pdfinfo"), {pdf}));
    // Output without a page count, as for a file that isn't a PDF, gives 0 and so fails the
    // comparison with the expected number.
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Pads to four digits, so 9 gives 企业0009. The padding makes text order equal number order and lets
// the prefix 企业000 pick out exactly the numbers 1 to 9.
QString corpName(int number) { return QStringLiteral("企业%1").arg(number, 4, 10, QChar(u'0')); }

QAction* action(QDialog& preview, const char* name) {
    return control<QAction>(preview, QString::fromLatin1(name));
}

struct MainWindow {
    TestRegister reg;
    MessageRecorder boxes;
    DialogDriver dialogs;
    FileChooser files;
    std::unique_ptr<TfrmMain> main;

    MainWindow() {
        TSystemInfo& info = TSystemInfo::instance();
        info.SetIp(info.DefaultUploadUrl());
        info.SetZoneCode(QStringLiteral("11010100"));
        info.SetMonitorOrgName(kAuthority);
        QSqlDatabase& db = TfrmDm::opened().adoConn;
        db.transaction();
        for (int n = 1; n <= kLicences; ++n)
            insertLicenseRow(db, n, {{QStringLiteral("CORP_NAME"), corpName(n)}});
        db.commit();
        // The window is made only after the commit, so whatever it loads finds all the rows and
        // the authority's name in place.
        main = std::make_unique<TfrmMain>();
        main->show();
    }
    QTableView* grid() const { return control<QTableView>(*main, "dbgMain"); }
    // Runs the command with the driver in place of the operator at the preview.
    void printList(DialogDriver::Driver driver) {
        // The driver has to be queued before the trigger, because the dialog opens and is answered
        // while trigger() is still running.
        dialogs.then(std::move(driver));
        main->actPrintList->trigger();
    }
};

}  // namespace

class ListPrintingTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function, and cleanup() after it, even when a check has failed; the
    // fixed date is the one savedPdfHoldsEveryPage looks for.
    void init() { Clock::setNow(QDateTime(QDate(2026, 12, 21), QTime(9, 0))); }
    void cleanup() { Clock::useSystemTime(); }
    void reportIsTheListAsShown();
    void previewShowsOnePageAtATime();
    void savedPdfHoldsEveryPage();
    void abortedPdfLeavesNoFile();
    void printerWritesEveryPage();
};

void ListPrintingTest::reportIsTheListAsShown() {
    MainWindow w;
    // Leaves 企业0001 to 企业0009, hence the 9 licences and the single page expected below. The
    // descending sort then puts number 9 in the first row.
    retype(control<QLineEdit>(*w.main, "edtCORP_NAME"), QStringLiteral("企业000"));
    w.main->actFind->trigger();
    w.main->dbgMainTitleBtnClick(0);  // ascending
    w.main->dbgMainTitleBtnClick(0);  // descending
    // Moving visual section 2 to the front gives the order 2, 0, 1, 3, 4, and so on; hiding column
    // 4 then leaves 2, 0, 1, 3, 5, 6, 7, 8. In that order widths.at(1) belongs to the untouched
    // column 0 and widths.at(2) to column 1, set to 150.
    w.grid()->horizontalHeader()->moveSection(2, 0);
    w.grid()->setColumnHidden(4, true);
    w.grid()->setColumnWidth(1, 150);
    QString title, conditions, firstRow;
    int pages = 0;
    QList<int> columns, widths;
    w.printList([&](QDialog& dialog) {
        // The cast to a reference throws if another kind of dialog has opened, so the driver can't
        // go on with the wrong one.
        const ListReport& report = dynamic_cast<ListPreview&>(dialog).report();
        title = report.title();
        conditions = report.conditions();
        pages = report.pageCount();
        for (const ListReport::Column& c : report.columns()) columns << c.column, widths << c.width;
        firstRow = w.main->List().value(0, LicenseList::CORP_NAME);
        return int(QDialog::Rejected);
    });
    QCOMPARE(w.dialogs.opened(), QStringList{"ListPreview"});
    QVERIFY(w.boxes.boxes().isEmpty());
    QCOMPARE(title, kAuthority + QStringLiteral("药品经营许可证列表"));
    QCOMPARE(conditions, QStringLiteral("查询条件：企业名称包含“企业000”　　共 9 条"));
    QCOMPARE(pages, 1);
    QCOMPARE(firstRow, corpName(9));
    QCOMPARE(columns, (QList<int>{2, 0, 1, 3, 5, 6, 7, 8}));
    QCOMPARE(widths.at(1), LicenseListModel::designWidth(0));
    QCOMPARE(widths.at(2), 150);
}

void ListPrintingTest::previewShowsOnePageAtATime() {
    MainWindow w;
    QList<int> shown, boxed;
    QString pagesLabel;
    QImage page;
    double zoom = 0;
    w.printList([&](QDialog& dialog) {
        auto& preview = dynamic_cast<ListPreview&>(dialog);
        auto* pageBox = control<QSpinBox>(preview, "edtPage");
        pagesLabel = control<QLabel>(preview, "lblPages")->text();
        // Records the view's page, counted from 0, beside the page box, counted from 1, so the two
        // lists must differ by one at every step.
        const auto note = [&] { shown << preview.currentPage(), boxed << pageBox->value(); };
        note();
        action(preview, "actNextPage")->trigger();
        note();
        action(preview, "actLastPage")->trigger();
        // Already on the last of three pages, so this must change nothing: the third entries are 2
        // and 3.
        action(preview, "actNextPage")->trigger();
        note();
        pageBox->setValue(1);
        note();
        // The whole page in view: the wheel turns to the next page and back.
        action(preview, "actFitPage")->trigger();
        const auto wheel = [&](int steps) {
            const QPointF at = preview.view()->viewport()->rect().center();
            // The pixel delta stays empty and the angle delta carries the movement; 120 is one
            // notch of an ordinary wheel, and a negative value turns it towards the user.
            QWheelEvent event(at, preview.view()->viewport()->mapToGlobal(at), {}, {0, steps},
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(preview.view()->viewport(), &event);
        };
        wheel(-120);
        note();
        wheel(120);
        note();
        action(preview, "actFitWidth")->trigger();
        page = preview.view()->pageImage();
        zoom = preview.view()->zoom();
        return int(QDialog::Rejected);
    });
    QCOMPARE(w.dialogs.opened(), QStringList{"ListPreview"});
    QCOMPARE(pagesLabel, QStringLiteral(" / 共 3 页 "));
    QCOMPARE(shown, (QList<int>{0, 1, 2, 0, 1, 0}));
    QCOMPARE(boxed, (QList<int>{1, 2, 3, 1, 2, 1}));
    // The page as painted: a white sheet at the zoom in force, with ink on it.
    QCOMPARE(qRound(page.deviceIndependentSize().width()), qRound(297 * zoom));
    // A point this close to the corner lies in the page margin, where nothing is printed.
    QCOMPARE(page.pixelColor(2, 2), QColor(Qt::white));
    bool ink = false;
    // Samples every second pixel in both directions. Testing ink in both loop conditions ends the
    // whole search at the first dark pixel.
    for (int y = 0; y < page.height() && !ink; y += 2)
        for (int x = 0; x < page.width() && !ink; x += 2) ink = qGray(page.pixel(x, y)) < 128;
    QVERIFY(ink);
}

void ListPrintingTest::savedPdfHoldsEveryPage() {
    MainWindow w;
    const QString pdf = w.reg.folder().file(QStringLiteral("列表.pdf"));
    // The answer must be waiting before the command runs, since the file chooser opens from within
    // the preview's driver.
    w.files.answerNext(pdf);
    w.printList([](QDialog& dialog) {
        action(dialog, "actSaveAsPdf")->trigger();
        return int(QDialog::Rejected);
    });
    QVERIFY2(w.boxes.boxes().isEmpty(), qPrintable(w.boxes.texts().join('\n')));
    QCOMPARE(w.files.requests().size(), 1);
    QCOMPARE(w.files.requests().first().caption, QStringLiteral("另存为 PDF"));
    QCOMPARE(pagesOf(pdf), 3);
    const QString first = pageText(pdf, 1), second = pageText(pdf, 2);
    QVERIFY2(first.contains(kAuthority + QStringLiteral("药品经营许可证列表")), qPrintable(first));
    // NFKC folds the full-width colon too.
    QVERIFY2(first.contains(QStringLiteral("打印日期:2026-12-21")), qPrintable(first));
    QVERIFY(first.contains(corpName(1)));
    // The column titles are repeated on later pages, so they are looked for on page 2. Each one
    // also serves as the message if it is absent.
    for (const char* title : {"企业名称", "许可证号", "注册地址", "GSP有效期止"})
        QVERIFY2(second.contains(QString::fromUtf8(title)), title);
    // Page 1 takes rows 1 to RowsPerPage, so the next number is the first on page 2.
    QVERIFY(second.contains(corpName(ListReport::RowsPerPage + 1)));
    QVERIFY(!second.contains(corpName(1) + QStringLiteral("LICENSE")));
    // The footer is printed with spaces around its numbers; pageText has removed them.
    QVERIFY2(second.contains(QStringLiteral("第2页/共3页")), qPrintable(second));
}

void ListPrintingTest::abortedPdfLeavesNoFile() {
    MainWindow w;
    const QString pdf = w.reg.folder().file(QStringLiteral("中止.pdf"));
    w.files.answerNext(pdf);
    w.printList([](QDialog& dialog) {
        // The operator presses the progress window's abort as soon as it shows.
        QTimer::singleShot(0, &dialog, [&dialog] {
            click(
                control<QPushButton>(*dialog.findChild<QWidget*>("frmImportProgress"), "BitBtn1"));
        });
        // The zero timer is set before this call because trigger() returns only when saving has
        // ended. The click therefore happens while events are processed during the export.
        action(dialog, "actSaveAsPdf")->trigger();
        return int(QDialog::Rejected);
    });
    QVERIFY(w.boxes.boxes().isEmpty());
    QVERIFY(!QFile::exists(pdf));
    // The second star also matches names that continue after .pdf, so a partly written temporary
    // file next to the target would be found too.
    QCOMPARE(QDir(w.reg.folder().path()).entryList({"*.pdf*"}, QDir::Files), QStringList());
}

void ListPrintingTest::printerWritesEveryPage() {
    MainWindow w;
    const QString pdf = w.reg.folder().file(QStringLiteral("printed.pdf"));
    QPageLayout offered;
    // Both drivers are queued in the order their dialogs open. The print dialog appears while the
    // preview's driver is still running, so printList(), which triggers straight after queueing
    // one driver, doesn't fit here.
    w.dialogs.then([](QDialog& dialog) {
        action(dialog, "actPrint")->trigger();
        return int(QDialog::Rejected);
    });
    w.dialogs.then([&](QDialog& dialog) {
        QPrinter* printer = dynamic_cast<QPrintDialog&>(dialog).printer();
        offered = printer->pageLayout();
        // The offered layout is copied before anything is changed. Naming a .pdf output file makes
        // QPrinter write PDF there, so the test needs no real printer.
        printer->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
    w.main->actPrintList->trigger();
    QCOMPARE(w.dialogs.opened(), (QStringList{"ListPreview", "QPrintDialog"}));
    QCOMPARE(offered.orientation(), QPageLayout::Landscape);
    QCOMPARE(offered.pageSize().id(), QPageSize::A4);
    QVERIFY(w.boxes.boxes().isEmpty());
    QCOMPARE(pagesOf(pdf), 3);
    QVERIFY(pageText(pdf, 3).contains(QStringLiteral("第3页/共3页")));
}

// A Q_OBJECT class defined in a source file needs its generated meta-object code included after
// the class, or the program won't link.
QTEST_MAIN(ListPrintingTest)
#include "list_printing_test.moc"
