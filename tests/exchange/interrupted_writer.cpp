// A second copy of the program that writes licences to the register named on
// its command line, for a test to kill while it writes:
//   interrupted_writer REGISTER import COUNT   imports COUNT new licences
//   interrupted_writer REGISTER delete-all     deletes every licence
// It says "merged N" after every thousandth record and "done" at the end.
#include <QApplication>
#include <QFileInfo>

#include <cstdio>

#include "core/Dm.h"
#include "core/Failure.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "exchange/ImportRecord.h"
#include "exchange/Merge.h"
#include "licence/ChangeHistory.h"
#include "licence/LicenseWriter.h"
#include "tests/support/ProgressRecorder.h"

namespace {

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void importNew(TfrmDm& dm, int count) {
    const ChangeBatch changes(dm.adoConn, ChangeBatch::Kind::Import,
                              QStringLiteral("interrupted.xls"));
    ProgressRecorder progress;
    ImportMerge merge(dm.adoConn, changes, progress, {}, [](const THickeyInfo&) { return 2; });
    ImportCounters counters;
    for (int i = 1; i <= count; ++i) {
        ImportRecord.clear();
        ImportRecord.Id = TShare::instance().NewId();
        ImportRecord.CORP_NAME = QStringLiteral("第%1药店").arg(i);
        ImportRecord.LICENSE_NUM = QStringLiteral("津AA%1").arg(i, 7, 10, QLatin1Char('0'));
        ImportRecord.REG_ADDRESS = QStringLiteral("天津市和平区南京路%1号").arg(i);
        ImportRecord.WORKING_SCOPE = QStringLiteral("中成药、化学药制剂、抗生素、生化药品");
        merge.MergeImportedRecord(counters);
        if (i % 1000 == 0) say(QByteArray("merged ").append(QByteArray::number(i)).constData());
    }
    merge.Commit();
}

void deleteAll(TfrmDm& dm) {
    const ChangeBatch changes(dm.adoConn, ChangeBatch::Kind::Delete, ChangeBatch::listSource());
    LicenseWriter(dm.adoqryTmp, changes).removeAll();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) return 2;
    const QString path = arguments.at(1);
    TSystemInfo::instance().SetAppFolder(QFileInfo(path).absolutePath() + QLatin1Char('/'));
    try {
        TfrmDm dm;
        dm.OpenConnection(path);
        if (arguments.at(2) == QLatin1String("import"))
            importNew(dm, arguments.value(3).toInt());
        else
            deleteAll(dm);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.text().toLocal8Bit().constData());
        return 1;
    }
    say("done");
    return 0;
}
