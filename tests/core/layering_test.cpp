#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTest>

// Each folder builds only on the folders below it and on the Qt modules its
// layer may use: core/ is the bottom layer, which the windows, the exchange
// jobs, the upload and the settings dialog build on, and it knows no window.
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

}  // namespace

void LayeringTest::folderIncludesOnlyWhatItBuildsOn_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("projectFolders");
    QTest::addColumn<QStringList>("qtModules");

    QTest::newRow("core") << QStringLiteral("core") << QStringList{QStringLiteral("core")}
                          << QStringList{QStringLiteral("QtCore"), QStringLiteral("QtSql")};
}

void LayeringTest::folderIncludesOnlyWhatItBuildsOn() {
    QFETCH(QString, folder);
    QFETCH(QStringList, projectFolders);
    QFETCH(QStringList, qtModules);
    QVERIFY(QDir(QLibraryInfo::path(QLibraryInfo::HeadersPath)).exists(QStringLiteral("QtCore")));

    const QRegularExpression projectInclude(QStringLiteral(R"(^\s*#\s*include\s+"([^"/]+)/[^"]*")"),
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
            QVERIFY2(projectFolders.contains(include.captured(1)),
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
    QVERIFY(files > 10);
}

QTEST_MAIN(LayeringTest)
#include "layering_test.moc"
