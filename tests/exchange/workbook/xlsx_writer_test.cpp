/*
 * Checks the writer from two sides: the text escape alone, and whole workbooks written to a
 * temporary folder and read back with readWithXlrd. The tests that read back close the writer and
 * let it go out of scope before the file is opened. The others cover a book that cannot be
 * finished and one that is dropped unclosed.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "exchange/workbook/WorkbookError.h"
#include "exchange/workbook/XlsxWriter.h"
#include "tests/support/WorkbookReaders.h"

class XlsxWriterTest : public QObject {
    Q_OBJECT
private slots:
    void escapeCodeLiterals_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "abc_x"
                               << "abc_x";
        QTest::newRow("literal") << "_x0041_"
                                 << "_x005F_x0041_";
        // Hex digits count in either case, and only the leading underscore is replaced, so the
        // digits keep their spelling.
        QTest::newRow("lower case") << "a_x00ff_b"
                                    << "a_x005F_x00ff_b";
        QTest::newRow("two") << "_x0041__x0042_"
                             << "_x005F_x0041__x005F_x0042_";
        QTest::newRow("not hex") << "_x00G1_"
                                 << "_x00G1_";
        QTest::newRow("too short") << "_x041_"
                                   << "_x041_";
        // Text that looks escaped is escaped once more, so that a reader gets back what was typed.
        // The function must therefore run only once on a text.
        QTest::newRow("already escaped") << "_x005F_"
                                         << "_x005F_x005F_";
        // Characters XML cannot hold, which libxlsxwriter passes on as they are.
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b"
                             << "a_x0000_b";
        QTest::newRow("non-characters")
            << QString(QChar(0xFFFE)) + QChar(0xFFFF) << "_xFFFE__xFFFF_";
        // The code made for the NUL must not itself be taken for a literal and escaped again.
        QTest::newRow("NUL before a literal") << QString(QChar(0)) + "_x0041_"
                                              << "_x0000__x005F_x0041_";
    }
    void escapeCodeLiterals() {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(XlsxWriter::escapeCodeLiterals(text), escaped);
    }

    void readBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath("book.xlsx");
        // Rows 0 to 3 must come back unchanged, with formula, number and date look-alikes, an
        // empty row and a cell of exactly 32767 characters. Row 4 reaches the limit only before
        // escaping, and row 5 holds characters that need codes.
        const QList<QStringList> rows = {
            {"企业名称", "", "_x0041_"},
            {"=1+1", "00123", "2007-03-30", "a\r\nb", "<&>\"'", "😀€"},
            {},
            {"", "tab\there", QString(32767, QChar(u'药'))},
            {"_x0041_" + QString(32760, QChar(u'a'))},
            {QString("前") + QChar(0) + "后", QString("a") + QChar(0xFFFE) + QChar(0xFFFF) + "b"},
        };
        {
            XlsxWriter writer(path, dir.path());
            for (const QStringList& row : rows) writer.addRow(row);
            writer.close();
        }
        const SheetRead read = readWithXlrd(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.sheetNames, QStringList{"Sheet1"});
        QVERIFY2(read.notText.isEmpty(), qPrintable(read.notText.join(' ')));
        // Equal sizes are checked first, since the lines below index read.rows directly.
        QCOMPARE(read.rows.size(), rows.size());
        for (int r = 0; r < 4; ++r) QCOMPARE(read.rows[r], rows[r]);
        // The escape counts towards the limit: the text gives way.
        QCOMPARE(read.rows[4].value(0), rows[4].value(0).left(32767 - 6));
        QCOMPARE(read.rows[5], rows[5]);
    }

    // Each sheet's rows from its own first row; a name the format refuses fails.
    void sheetsOneAfterAnother() {
        QTemporaryDir dir;
        const QString path = dir.filePath("book.xlsx");
        {
            XlsxWriter writer(path, dir.path(), QStringLiteral("按区县"));
            writer.addRow(QStringList{"区县", "许可证数"});
            writer.addRow(QStringList{"东城区", "2"});
            writer.addSheet(QStringLiteral("按经营方式"));
            // The count starts again with each sheet.
            QCOMPARE(writer.rowCount(), 0);
            writer.addRow(QStringList{"经营方式", "许可证数"});
            // The refused name must leave the writer usable: close() still succeeds and the book
            // keeps its two sheets.
            QVERIFY_THROWS_EXCEPTION(WorkbookError, writer.addSheet(QStringLiteral("a[1]")));
            writer.close();
        }
        const SheetRead first = readWithXlrd(path, 0);
        QVERIFY2(first.ok, qPrintable(first.error));
        QCOMPARE(first.sheetNames, (QStringList{"按区县", "按经营方式"}));
        QCOMPARE(first.rows, (QList<QStringList>{{"区县", "许可证数"}, {"东城区", "2"}}));
        QCOMPARE(readWithXlrd(path, 1).rows, (QList<QStringList>{{"经营方式", "许可证数"}}));
    }

    void missingFolder() {
        QTemporaryDir dir;
        // Neither the constructor nor addRow may throw here: the missing folder is reported by
        // close(). Being declared after dir, the writer is destroyed while the temporary folder
        // still exists.
        std::optional<XlsxWriter> writer;
        writer.emplace(dir.filePath("missing/book.xlsx"), dir.path());
        writer->addRow(QStringList{"a"});
        QVERIFY_THROWS_EXCEPTION(WorkbookError, writer->close());
    }

    void droppedWithoutClose() {
        QTemporaryDir dir;
        const QString path = dir.filePath("book.xlsx");
        {
            // Leaving the scope runs the destructor, which must not leave a file at the target
            // path.
            XlsxWriter writer(path, dir.path());
            writer.addRow(QStringList{"a"});
        }
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(XlsxWriterTest)
#include "xlsx_writer_test.moc"
