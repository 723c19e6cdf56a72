/*
 * Runs an upload from the register to the marking. Both commands check that the register may
 * change, take the upload lock, open the progress window, write data.xml, pack it and hand the
 * package to postAndMark, which posts it and marks the records only after the server confirms. The
 * full upload reads the pending records from the database and lets the operator decline to send;
 * the selected one works from the list's rows. A scope guard calls close() however a command ends,
 * so the lock, window and hold last exactly as long as the work.
 */
#include "reporting/Upload.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include "core/Clock.h"
#include "core/DatabaseReason.h"
#include "core/Failure.h"
#include "core/JobProgress.h"
#include "core/RegisterSchema.h"
#include "core/Share.h"
#include "core/SystemInfo.h"
#include "licence/LicenseList.h"
#include "reporting/Multipart.h"
#include "reporting/PendingRecords.h"
#include "reporting/UploadConfirmation.h"
#include "reporting/UploadPackage.h"
#include "reporting/VerifyCode.h"

namespace {

const QString kFailed = QStringLiteral("失败");
const QString kNotice = QStringLiteral("提示");
const QString kPreparing = QStringLiteral("正在整理数据，请稍候...");
const QString kChecking = QStringLiteral("检查网络，请稍候...");
const QString kUnreachable = QStringLiteral("无法连接到服务器！");
const QString kSending = QStringLiteral("正在将数据上传到国家局，请稍候...");
const QString kStartingUpload = QStringLiteral("整理数据完成，开始上传...");
const QString kNothingPending = QStringLiteral("没有需要上传的记录！");
const QString kSucceeded = QStringLiteral("上传成功！");
const QString kPostFailed = QStringLiteral("上传失败，请稍后重试！");
const QString kSentButPending = QStringLiteral(
    "国家局已收到这些记录，但无法将它们标记为已上传：它们仍为待上传，下次上传时将再次发送。");
const QString kAnotherUpload = QStringLiteral("另一个上传正在进行，请稍后再试！");

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// The two plain questions of the full upload: no icon, Yes the default.
bool askPlain(const QString& text, const QString& caption) {
    return TShare::instance().ShowMessageBox(
               text, caption, {BoxIcon::None, BoxButton::Yes | BoxButton::No, BoxButton::Yes}) ==
           BoxButton::Yes;
}

}  // namespace

BureauUpload::BureauUpload(UploadSetup setup) : setup_(std::move(setup)) {}

BureauUpload::~BureauUpload() = default;

// Valid only between openProgressWindow() and close(): the window is not tested here.
JobProgress& BureauUpload::progress() { return window_->progress(); }

// Call it before openProgressWindow(), which opens the way to writing data.xml; close() gives the
// lock back.
bool BureauUpload::takeUploadLock() {
    if (lock_.tryLock(TSystemInfo::instance().AppFolder())) return true;
    TShare::instance().ShowWarning(kAnotherUpload, kFailed);
    return false;
}

void BureauUpload::openProgressWindow() {
    setup_.enableCommand(false);
    if (setup_.holdStill) hold_ = setup_.holdStill();
    // The document has the same name in every run, so two uploads sharing this folder would
    // overwrite each other's data without the lock.
    xmlPath_ = TSystemInfo::instance().AppFolder() + QStringLiteral("data.xml");
    window_ = setup_.openWindow();
}

// Also runs when openProgressWindow() throws halfway, so the path may still be empty and the
// window null.
void BureauUpload::close() {
    hold_.reset();
    if (setup_.enableCommand) setup_.enableCommand(setup_.listHasRows());
    // PackDataFile has already deleted the document after a good run; this removes what a failed
    // or stopped one left behind.
    if (!xmlPath_.isEmpty()) QFile::remove(xmlPath_);
    window_.reset();
    // Only now may another upload write its own data.xml.
    lock_.release();
}

void BureauUpload::showHeadline(const QString& text) {
    progress().setHeadline(text);
    progress().appendLog(text);
}

void BureauUpload::showPreparing() {
    showHeadline(kPreparing);
    // Painted before the document is built: that takes a while.
    progress().flush();
}

// An empty refusal text means that the register may be changed; any other text is shown to the
// operator as the reason.
bool BureauUpload::refusedOnReadOnlyRegister() {
    const QString refusal = RegisterSchema::writeRefusal(setup_.database);
    if (refusal.isEmpty()) return false;
    TShare::instance().ShowWarning(refusal, kFailed);
    return true;
}

void BureauUpload::SendToSFDA() {
    TShare& share = TShare::instance();
    TSystemInfo& info = TSystemInfo::instance();
    // What is sent is marked afterwards: a register that may not change sends nothing.
    if (refusedOnReadOnlyRegister()) return;
    const QString zoneCode = info.GetZoneCode();
    if (zoneCode.isEmpty()) {
        share.ShowWarning(QStringLiteral("必须先设置地区！"), kFailed);
        if (setup_.askZone) setup_.askZone();
        return;
    }
    // Runs the query and reads the first row now, so an empty register ends the command before the
    // lock is taken or a window opens.
    PendingRecords pending(setup_.database);
    if (!pending.any()) {
        share.ShowInfo(kNothingPending, kNotice);
        return;
    }
    if (!takeUploadLock()) return;

    // Set before the window is opened, so that a throw from openProgressWindow() or anything later
    // still releases the lock taken above.
    const auto closing = qScopeGuard([this] { close(); });
    openProgressWindow();
    progress().setCounterVisible(false);
    progress().setBarVisible(false);
    window_->showNow();
    showPreparing();

    // Exactly these records are marked afterwards, if still as they were.
    std::vector<UploadedRecord> written;
    SaveUploadDocument(
        xmlPath_, zoneCode, UploadDocument::Fields::All, [&](UploadDocument& document) {
            // The returned list holds each record's rowid, update time and digest as read here;
            // the marking later works from it and not from a new query.
            written = pending.writeInto(document, [this] { progress().keepAlive(); });
        });

    const QString package = PackDataFile(xmlPath_);
    progress().appendLog(QStringLiteral("整理数据完成，共有") + QString::number(written.size()) +
                         QStringLiteral("条记录在文件") + native(package) + QStringLiteral("中。"));
    // Three outcomes: Yes sends and marks; No, then Yes marks without sending, for a package
    // delivered some other way; No twice leaves the records pending. The package file stays in the
    // folder in each case.
    if (askPlain(
            QStringLiteral("已生成上报文件") + native(package) + QStringLiteral("，是否立即上报？"),
            QStringLiteral("文件生成提示"))) {
        // Relies on ShowWarningAndAbort not returning: if it did, the package would be posted
        // although the server gave no good answer.
        if (!CheckNetwork()) {
            progress().flush();
            share.ShowWarningAndAbort(kUnreachable, kFailed);
        }
        postAndMark(package, written);
    } else if (askPlain(QStringLiteral("是否修改上传标记？"), QStringLiteral("更新数据"))) {
        MarkUploaded(setup_.database, written);
        setup_.reopenList();
    }
}

// Copies what it needs from the list first, so later steps no longer depend on the rows or the
// selection. The records and their marking data are built in the same pass and stay in step.
void BureauUpload::SendSelectedToSFDA(const LicenseList& list, const QList<int>& selectedRows) {
    if (selectedRows.isEmpty()) return;
    TShare& share = TShare::instance();
    if (refusedOnReadOnlyRegister()) return;

    // The selection as it is now decides the count, the document and the marking.
    std::vector<UploadDocument::Record> records;
    std::vector<UploadedRecord> written;
    for (const int row : selectedRows) {
        // Rows that are not pending drop out: of three selected rows with STATUS 0, 1 and 0, two
        // are sent.
        if (list.view(row, LicenseList::STATUS) != u"0") continue;
        UploadDocument::Record record;
        for (int field = 0; field < UploadDocument::FieldCount; ++field)
            record[size_t(field)] = list.value(row, UploadDocument::columnOf(field));
        // A missing update time is kept as a null QVariant, so the marking can tell it from an
        // empty text. The digest must be taken before the record is moved away below. It covers
        // all fields, LOGOUT_DATE included, although the document written from these records
        // leaves that one out.
        written.push_back({list.recordRowId(list.recordOf(row)),
                           list.isNull(row, LicenseList::LAST_UPDATE_TIME)
                               ? QVariant()
                               : QVariant(list.value(row, LicenseList::LAST_UPDATE_TIME)),
                           DigestOf(record)});
        records.push_back(std::move(record));
    }
    if (!takeUploadLock()) return;

    const auto closing = qScopeGuard([this] { close(); });
    openProgressWindow();
    // Reached when rows were selected but none of them is pending; returning here still goes
    // through close().
    if (records.empty()) {
        share.ShowInfo(kNothingPending, kNotice);
        return;
    }
    if (!share.Confirm(QStringLiteral("传送选定的记录到国家局吗？"), QStringLiteral("确认")))
        return;
    progress().setCounterVisible(false);
    progress().setBarVisible(false);
    window_->showNow();
    // Unlike the full upload, this one tries the server before building anything, so an
    // unreachable server costs no packing and leaves no package.
    if (!CheckNetwork()) {
        progress().flush();
        share.ShowWarningAndAbort(kUnreachable, kFailed);
    }
    showPreparing();
    // Not checked here: an empty zone code gives an empty attribute.
    const QString zoneCode = TSystemInfo::instance().GetZoneCode();
    SaveUploadDocument(xmlPath_, zoneCode, UploadDocument::Fields::WithoutLogoutDate,
                       [&](UploadDocument& document) {
                           for (const auto& record : records) {
                               document.writeCorp(record);
                               progress().keepAlive();
                           }
                       });
    const QString package = PackDataFile(xmlPath_);
    // Guards run in reverse order, so the package is deleted before close() releases the lock.
    // Unlike in the full upload, it is kept neither after success nor after failure.
    const auto removePackage = qScopeGuard([&] { QFile::remove(package); });
    postAndMark(package, written);
}

// Nothing is marked unless PostDataFile returns true, so after a refusal the records stay pending
// and go out again with the next upload. A Failure from reading the package passes through to the
// caller.
void BureauUpload::postAndMark(const QString& package, const std::vector<UploadedRecord>& written) {
    TShare& share = TShare::instance();
    progress().appendLog(kStartingUpload);
    if (PostDataFile(package)) {
        try {
            MarkUploadedWhenFree(setup_.database, written, progress());
        } catch (const DatabaseError& error) {
            // The server has the data by now, so the operator is told that only the marking
            // failed, with the database's reason, and not that the upload did.
            share.ShowWarning(DatabaseReason::message(kSentButPending, error.text()), kFailed);
            return;
        }
        share.ShowInfo(kSucceeded, kNotice);
        setup_.reopenList();
    } else {
        share.ShowWarning(kPostFailed, kFailed);
    }
}

// A name with a slash or backslash is thrown as a Failure inside the try, so it ends in the same
// warning as a package that cannot be written. The document is deleted only once the package is
// complete.
QString BureauUpload::PackDataFile(const QString& xmlPath) {
    const QString name =
        UploadPackage::FileName(TSystemInfo::instance().GetZoneCode(), Clock::now());
    const QString package = TSystemInfo::instance().AppFolder() + name;
    try {
        // The zone code is stored data: it names a file, never another folder.
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
            throw Failure(name);
        UploadPackage::Write(xmlPath, package, [this] { progress().keepAlive(); });
    } catch (const Failure&) {
        TShare::instance().ShowWarningAndAbort(
            QStringLiteral("生成上报文件失败！\r\n") + native(package), kFailed);
    }
    QFile::remove(xmlPath);
    return package;
}

bool BureauUpload::CheckNetwork() {
    showHeadline(kChecking);
    const auto response = setup_.client->Head(TSystemInfo::instance().GetIp(), events());
    // No answer at all and an HTTP error both count as unreachable and are logged.
    if (!response.completed || response.status >= 400) {
        progress().appendLog(kUnreachable);
        return false;
    }
    // The reason phrase counts too: "HTTP/1.1 200 OK" passes, while "HTTP/1.1 204 No Content"
    // gives false without a log line.
    if (!response.statusLine.contains("200 OK")) return false;
    progress().appendLog(QStringLiteral("网络正常"));
    return true;
}

// Reads the whole package into memory and copies it into the body, so both are held at once during
// the post.
bool BureauUpload::PostDataFile(const QString& packagePath) {
    progress().setHeadline(QStringLiteral("正在上传，请稍候..."));
    progress().setBarVisible(true);
    QFile file(packagePath);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(
            QStringLiteral("无法读取上报文件 %1：%2").arg(native(packagePath), file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading breaks off; without this check a cut package
    // would be sent.
    if (file.error() != QFileDevice::NoError)
        throw Failure(
            QStringLiteral("无法读取上报文件 %1：%2").arg(native(packagePath), file.errorString()));
    file.close();
    const MultipartBody body =
        BuildUploadBody(native(packagePath), MakeVerifyCode(packagePath), bytes, Clock::now());
    const auto response =
        setup_.client->Post(setup_.postUrl, body.contentType(), body.bytes, events());
    if (ConfirmsUpload(response)) {
        progress().appendLog(QStringLiteral("上传完成"));
        return true;
    }
    progress().appendLog(QStringLiteral("上传数据出错"));
    return false;
}

// The handlers capture this and are handed over for a single request, during which the upload
// waits in Head or Post.
BureauClient::Events BureauUpload::events() {
    BureauClient::Events handlers;
    handlers.workBegin = [this](BureauClient::WorkMode mode, qint64 expected) {
        IdHTTP1WorkBegin(mode, expected);
    };
    handlers.work = [this](BureauClient::WorkMode mode, qint64 count) { IdHTTP1Work(mode, count); };
    handlers.aborted = [this] { return window_ && progress().aborted(); };
    return handlers;
}

void BureauUpload::IdHTTP1WorkBegin(BureauClient::WorkMode mode, qint64 expected) {
    if (!window_) return;
    if (mode == BureauClient::WorkMode::Write) progress().appendLog(QStringLiteral("开始上传"));
    // Called for each direction, so the bar measures first the bytes sent and then, on a new
    // scale, those of the answer.
    progress().setMaximum(expected);
}

void BureauUpload::IdHTTP1Work(BureauClient::WorkMode mode, qint64 count) {
    if (!window_) return;
    progress().unitBoundary();
    progress().setPosition(count);
    // This event comes many times in one transfer; looking in the log first keeps the line from
    // being added more than once.
    if (mode == BureauClient::WorkMode::Write && !progress().logContains(kSending))
        progress().appendLog(kSending);
}
