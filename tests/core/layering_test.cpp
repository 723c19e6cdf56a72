#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The folders are layers: core/ at the bottom; the exchange jobs, the upload
// and the settings dialog on it; the windows on top. A folder includes only
// from itself and the folders its rule names, never from one above it.
class LayeringTest : public QObject {
    Q_OBJECT

private slots:
    void includesStayInTheFolderRules_data();
    void includesStayInTheFolderRules();
};

namespace {

// The plain licence code that still sits among the windows in register/: the
// jobs may read licences through it, never reach a window.
const QStringList kPlainLicenceCode = {
    QStringLiteral("register/LicenseList.h"),       QStringLiteral("register/LicenseStatements.h"),
    QStringLiteral("register/StorehouseAddress.h"), QStringLiteral("register/ValidityDate.h"),
    QStringLiteral("register/LicenseEntry.h"),      QStringLiteral("register/LicenseExpiry.h"),
};

}  // namespace

void LayeringTest::includesStayInTheFolderRules_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("mayInclude");
    QTest::addColumn<QStringList>("alsoFiles");
    QTest::addColumn<int>("leastFiles");

    QTest::newRow("core") << "core" << QStringList{"core"} << QStringList{} << 11;
    QTest::newRow("exchange") << "exchange" << QStringList{"core", "exchange"} << kPlainLicenceCode
                              << 11;
    QTest::newRow("reporting") << "reporting" << QStringList{"core", "reporting"}
                               << kPlainLicenceCode << 11;
    QTest::newRow("settings") << "settings" << QStringList{"core", "settings"} << QStringList{}
                              << 2;
}

void LayeringTest::includesStayInTheFolderRules() {
    QFETCH(QString, folder);
    QFETCH(QStringList, mayInclude);
    QFETCH(QStringList, alsoFiles);
    QFETCH(int, leastFiles);

    const QRegularExpression projectInclude(
        QStringLiteral(R"re(^\s*#\s*include\s+"(([^"/]+)/[^"]*)")re"),
        QRegularExpression::MultilineOption);
    int files = 0;
    QDirIterator it(QStringLiteral(PELVARIS_SOURCE_DIR "/") + folder,
                    {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile source(it.next());
        QVERIFY(source.open(QIODevice::ReadOnly));
        ++files;
        const QString text = QString::fromUtf8(source.readAll());
        for (const auto& include : projectInclude.globalMatch(text)) {
            const bool allowed =
                mayInclude.contains(include.captured(2)) || alsoFiles.contains(include.captured(1));
            QVERIFY2(allowed, qPrintable(source.fileName() + ": " + include.captured(0).trimmed()));
        }
    }
    QVERIFY(files >= leastFiles);
}

QTEST_MAIN(LayeringTest)
#include "layering_test.moc"
