/*
 * Checks the name and the content of the package that carries the upload document. The archives
 * are read back with Python's zipfile, so that a mistake shared by writer and reader cannot hide.
 * The tests cover a fresh package, one that replaces an older archive, and failures, which must
 * name the package and leave no file behind.
 */
#include <QProcess>
#include <QTest>

#include "core/Failure.h"
#include "reporting/UploadPackage.h"
#include "tests/support/TestFolder.h"

namespace {

// What an independent reader (Python's zipfile) finds in the archive: one
// line per entry, "name method size", then the first entry's content.
QByteArray readWithPython(const QString& archive) {
    QProcess python;
    // The flush matters: print() goes through a text layer, while the content is written straight
    // to the byte stream below it and would otherwise come out ahead of the entry lines.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "for i in z.infolist():\n"
                                 "    print(i.filename, i.compress_type, i.file_size)\n"
                                 "sys.stdout.flush()\n"
                                 "sys.stdout.buffer.write(z.read(z.infolist()[0]))\n"),
                  archive});
    python.waitForFinished();
    return python.readAllStandardOutput();
}

}  // namespace

class UploadPackageTest : public QObject {
    Q_OBJECT

private slots:
    void fileName_data() {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("name");
        QTest::newRow("zone") << QStringLiteral("11000000")
                              << QStringLiteral("11000000_20070330140509.dat");
        // Without a zone the name simply starts with the underscore.
        QTest::newRow("no zone") << QString() << QStringLiteral("_20070330140509.dat");
    }
    void fileName() {
        QFETCH(QString, zone);
        QFETCH(QString, name);
        // The time goes into the name down to the second; the 700 milliseconds are dropped.
        QCOMPARE(UploadPackage::FileName(zone, QDateTime(QDate(2007, 3, 30), QTime(14, 5, 9, 700))),
                 name);
    }

    void oneDeflatedEntry() {
        TestFolder folder;
        QByteArray document = "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<data ZoneCode=\"1\">";
        for (int i = 0; i < 2000; ++i)
            document += "<corp><ID>A_" + QByteArray::number(i) + "</ID></corp>";
        document += "</data>";
        folder.writeFile(QStringLiteral("data.xml"), document);
        const QString package = folder.file(QStringLiteral("11000000_20070330140509.dat"));
        UploadPackage::Write(folder.file(QStringLiteral("data.xml")), package);
        // Write() leaves its source alone, so removing data.xml is up to the caller.
        QVERIFY(QFile::exists(folder.file(QStringLiteral("data.xml"))));
        // Method 8 is deflate. The single entry line also shows that no folder path got into the
        // entry name.
        QCOMPARE(readWithPython(package),
                 "data.xml 8 " + QByteArray::number(document.size()) + "\n" + document);
        QVERIFY(QFileInfo(package).size() < document.size() / 5);
    }

    void anOldPackageOfTheSameNameLosesItsEntries() {
        TestFolder folder;
        const QString package = folder.file(QStringLiteral("11000000_20070330140509.dat"));
        folder.writeFile(QStringLiteral("old.txt"), "old");
        folder.writeFile(QStringLiteral("data.xml"), "old document");
        // With -j zip stores bare file names, so the old archive has a data.xml entry of the same
        // name as the new one.
        QProcess::execute(
            QStringLiteral("/usr/bin/zip"),
            {QStringLiteral("-q"), QStringLiteral("-j"), package,
             folder.file(QStringLiteral("old.txt")), folder.file(QStringLiteral("data.xml"))});
        // Confirms that the old archive was really made; otherwise the test would prove nothing.
        QVERIFY(readWithPython(package).contains("old.txt"));
        folder.writeFile(QStringLiteral("data.xml"), "new");
        UploadPackage::Write(folder.file(QStringLiteral("data.xml")), package);
        // One line means that old.txt is gone. The size 3 is that of "new", and even so short a
        // document is deflated.
        QCOMPARE(readWithPython(package), QByteArray("data.xml 8 3\nnew"));
    }

    void failures_data() {
        QTest::addColumn<QString>("documentName");
        QTest::addColumn<QString>("packageName");
        // The rows fail in turn at the source, at the missing target folder, and at a target name
        // already taken by a folder.
        QTest::newRow("no document") << QStringLiteral("none.xml") << QStringLiteral("p.dat");
        QTest::newRow("no folder") << QStringLiteral("data.xml") << QStringLiteral("gone/p.dat");
        QTest::newRow("a folder in the way")
            << QStringLiteral("data.xml") << QStringLiteral("folder");
    }
    void failures() {
        QFETCH(QString, documentName);
        QFETCH(QString, packageName);
        TestFolder folder;
        folder.writeFile(QStringLiteral("data.xml"), "<data/>");
        QDir(folder.path()).mkdir(QStringLiteral("folder"));
        const QString package = folder.file(packageName);
        try {
            UploadPackage::Write(folder.file(documentName), package);
            QFAIL("no failure");
        } catch (const Failure& failure) {
            // The message names the package even when it is the document that is missing.
            QVERIFY2(failure.text().contains(QDir::toNativeSeparators(package)),
                     qPrintable(failure.text()));
        }
        // Asks for a file and not for mere existence, because in the last row a folder rightly
        // stands under that name.
        QVERIFY(!QFileInfo(package).isFile());
    }
};

QTEST_GUILESS_MAIN(UploadPackageTest)
#include "upload_package_test.moc"
