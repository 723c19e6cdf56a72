#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTest>

// The folders are layers: core/ at the bottom, the licence records on it; the
// exchange jobs, the upload and the settings dialog on those; the windows on top. A folder includes
// only from itself and the folders its rule names, never from one above it, and only the Qt modules
// its layer may use: below the windows, none knows one.
class LayeringTest : public QObject {
    Q_OBJECT

private slots:
    void folderIncludesOnlyWhatItBuildsOn_data();
    void folderIncludesOnlyWhatItBuildsOn();
};

namespace {

// The Qt module that provides a header such as QMessageBox (empty: none).
QString qtModuleOf(const QString& header) {
    const QDir headers(QLibraryInfo::path(QLibraryInfo::HeadersPath));
    for (const QString& module : headers.entryList({QStringLiteral("Qt*")}, QDir::Dirs)) {
        if (QFile::exists(headers.filePath(module + QLatin1Char('/') + header))) return module;
    }
    return {};
}

const QStringList kPlainModules = {QStringLiteral("QtCore"), QStringLiteral("QtSql")};
const QStringList kWindowModules = {QStringLiteral("QtCore"), QStringLiteral("QtSql"),
                                    QStringLiteral("QtGui"), QStringLiteral("QtWidgets")};

}  // namespace

void LayeringTest::folderIncludesOnlyWhatItBuildsOn_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("projectFolders");
    QTest::addColumn<QStringList>("qtModules");
    QTest::addColumn<int>("leastFiles");

    QTest::newRow("core") << "core" << QStringList{"core"} << kPlainModules << 11;
    QTest::newRow("licence") << "licence" << QStringList{"core", "licence"} << kPlainModules << 8;
    QTest::newRow("exchange") << "exchange" << QStringList{"core", "licence", "exchange"}
                              << kPlainModules << 11;
    QTest::newRow("reporting") << "reporting" << QStringList{"core", "licence", "reporting"}
                               << kPlainModules << 11;
    QTest::newRow("settings") << "settings" << QStringList{"core", "settings"} << kWindowModules
                              << 2;
}

void LayeringTest::folderIncludesOnlyWhatItBuildsOn() {
    QFETCH(QString, folder);
    QFETCH(QStringList, projectFolders);
    QFETCH(QStringList, qtModules);
    QFETCH(int, leastFiles);
    QVERIFY(QDir(QLibraryInfo::path(QLibraryInfo::HeadersPath)).exists(QStringLiteral("QtCore")));

    const QRegularExpression projectInclude(
        QStringLiteral(R"re(^\s*#\s*include\s+"(([^"/]+)/[^"]*)")re"),
        QRegularExpression::MultilineOption);
    const QRegularExpression qtInclude(QStringLiteral(R"(^\s*#\s*include\s+<(Q[^>/]*)>)"),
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
            QVERIFY2(projectFolders.contains(include.captured(2)),
                     qPrintable(source.fileName() + ": " + include.captured(0).trimmed()));
        }
        for (const auto& include : qtInclude.globalMatch(text)) {
            const QString module = qtModuleOf(include.captured(1));
            QVERIFY2(
                qtModules.contains(module),
                qPrintable(source.fileName() + ": " + include.captured(0).trimmed() + " (" +
                           (module.isEmpty() ? QStringLiteral("no Qt module") : module) + ")"));
        }
    }
    QVERIFY(files >= leastFiles);
}

QTEST_MAIN(LayeringTest)
#include "layering_test.moc"
