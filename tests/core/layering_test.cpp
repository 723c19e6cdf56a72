#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The folders are layers: core/ at the bottom, licence/ on it; the exchange
// jobs, the upload, the settings dialog and the windows build on them, never
// the other way round.
class LayeringTest : public QObject {
    Q_OBJECT

private slots:
    void includesOnlyLayersBelow_data();
    void includesOnlyLayersBelow();
};

void LayeringTest::includesOnlyLayersBelow_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("mayInclude");
    QTest::addColumn<int>("leastFiles");
    QTest::newRow("core") << "core" << QStringList{"core"} << 10;
    QTest::newRow("licence") << "licence" << QStringList{"core", "licence"} << 10;
}

void LayeringTest::includesOnlyLayersBelow() {
    QFETCH(QString, folder);
    QFETCH(QStringList, mayInclude);
    QFETCH(int, leastFiles);
    const QString root = QStringLiteral(PELVARIS_SOURCE_DIR "/") + folder;
    const QRegularExpression projectInclude(QStringLiteral(R"(^\s*#\s*include\s+"([^"/]+)/[^"]*")"),
                                            QRegularExpression::MultilineOption);
    int files = 0;
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile source(it.next());
        QVERIFY(source.open(QIODevice::ReadOnly));
        ++files;
        const QString text = QString::fromUtf8(source.readAll());
        for (const auto& include : projectInclude.globalMatch(text)) {
            QVERIFY2(mayInclude.contains(include.captured(1)),
                     qPrintable(source.fileName() + ": " + include.captured(0).trimmed()));
        }
    }
    QVERIFY(files > leastFiles);
}

QTEST_MAIN(LayeringTest)
#include "layering_test.moc"
