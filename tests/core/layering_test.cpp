#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// core/ is the bottom layer: the windows, the exchange jobs, the upload and
// the settings dialog build on it, never the other way round.
class LayeringTest : public QObject {
    Q_OBJECT

private slots:
    void coreIncludesOnlyCore();
};

void LayeringTest::coreIncludesOnlyCore() {
    const QString core = QStringLiteral(PELVARIS_SOURCE_DIR "/core");
    const QRegularExpression projectInclude(QStringLiteral(R"(^\s*#\s*include\s+"([^"/]+)/[^"]*")"),
                                            QRegularExpression::MultilineOption);
    int files = 0;
    QDirIterator it(core, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile source(it.next());
        QVERIFY(source.open(QIODevice::ReadOnly));
        ++files;
        const QString text = QString::fromUtf8(source.readAll());
        for (const auto& include : projectInclude.globalMatch(text)) {
            QVERIFY2(include.captured(1) == QLatin1String("core"),
                     qPrintable(source.fileName() + ": " + include.captured(0).trimmed()));
        }
    }
    QVERIFY(files > 10);
}

QTEST_MAIN(LayeringTest)
#include "layering_test.moc"
