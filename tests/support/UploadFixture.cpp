/*
 * Connects a BureauUpload to a local server, a recorder and counters in place of the real window
 * and list. The constructor sets process-wide state (zone, check address and clock), and upload()
 * fills a setup whose callbacks write to the fixture's public members, so the fixture must outlive
 * the uploads and windows made from it. Two free functions take apart the body and the archive
 * that were sent.
 */
#include "tests/support/UploadFixture.h"

#include <QProcess>
#include <QTemporaryFile>

#include "core/Clock.h"
#include "core/Dm.h"
#include "core/Share.h"
#include "core/SystemInfo.h"

namespace {

class RecordedWindow : public UploadWindow {
public:
    explicit RecordedWindow(UploadFixture& fixture) : fixture_(fixture) {
        // windowsOpened only grows, while windowsAlive falls again in the destructor, so the two
        // tell a closed window from one never opened.
        ++fixture_.windowsOpened;
        ++fixture_.windowsAlive;
    }
    ~RecordedWindow() override { --fixture_.windowsAlive; }
    JobProgress& progress() override { return fixture_.recorder; }
    void showNow() override { fixture_.shown = true; }

private:
    UploadFixture& fixture_;
};

}  // namespace

UploadFixture::UploadFixture(TestHttpServer::Handler handler) : server(std::move(handler)) {
    TSystemInfo& info = TSystemInfo::instance();
    info.SetZoneCode(QStringLiteral("11000000"));
    info.SetIp(server.url(QStringLiteral("/check")));
    Clock::setNow(QDateTime(QDate(2007, 3, 30), QTime(14, 5, 9, 123)));
}

UploadFixture::~UploadFixture() { Clock::useSystemTime(); }

QSqlDatabase& UploadFixture::database() const { return test_.dm().adoConn; }

BureauUpload UploadFixture::upload() {
    UploadSetup setup;
    setup.database = database();
    setup.client = &client;
    setup.postUrl = server.url(QStringLiteral("/data/uploadServlet?action=upload"));
    setup.enableCommand = [this](bool on) { command.setEnabled(on); };
    setup.openWindow = [this] { return std::make_unique<RecordedWindow>(*this); };
    setup.reopenList = [this] { ++reopened; };
    setup.listHasRows = [this] { return listHasRows; };
    setup.askZone = [] { TShare::instance().ShowSettingsDialog(); };
    return BureauUpload(std::move(setup));
}

QByteArray filePartOf(const QByteArray& body) {
    const qsizetype start = body.indexOf("Content-Type: file\r\n\r\n");
    if (start < 0) return {};
    // 22 is the marker's length: 18 characters and two line ends. The closing boundary is sought
    // from the back because the file's own bytes may contain the same sequence.
    const qsizetype from = start + 22;
    const qsizetype end = body.lastIndexOf("\r\n\r\n--");
    return body.mid(from, end - from);
}

QByteArray entriesAndDocument(const QByteArray& archive) {
    QTemporaryFile file;
    file.open();
    file.write(archive);
    file.flush();
    QProcess python;
    // Names go through Python's text layer and data.xml through the raw buffer beneath it; the
    // flush between them keeps the names first.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "for n in z.namelist(): print(n)\n"
                                 "sys.stdout.flush()\n"
                                 "sys.stdout.buffer.write(z.read('data.xml'))\n"),
                  file.fileName()});
    python.waitForFinished();
    return python.readAllStandardOutput();
}
