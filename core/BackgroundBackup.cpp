/*
 * Runs the daily backup on a low-priority thread and the one before an import on the caller's.
 * Both turn a Failure into a warning instead of passing it on.
 */
#include "core/BackgroundBackup.h"

#include <QThread>

#include "core/DatabaseBackup.h"
#include "core/Dispatch.h"
#include "core/Failure.h"
#include "core/Share.h"

namespace {

const QString kFailed = QStringLiteral("失败");

void showFailure(const QString& text) {
    Dispatch([&text] { TShare::instance().ShowWarning(text, kFailed); });
}

}  // namespace

BackgroundBackup::BackgroundBackup(const QString& databasePath, const QDateTime& now) {
    thread_.reset(QThread::create([this, databasePath, now] {
        QString failed;
        try {
            DatabaseBackup::takeDailyIfDue(databasePath, now);
        } catch (const Failure& failure) {
            failed = failure.text();
        } catch (const std::exception& failure) {
            failed = QString::fromLocal8Bit(failure.what());
        }
        // The text is copied into the queued call because the thread's own variable is gone by the
        // time the call runs.
        if (!failed.isEmpty())
            QMetaObject::invokeMethod(
                this, [failed] { showFailure(failed); }, Qt::QueuedConnection);
    }));
    thread_->start(QThread::LowPriority);
}

// The thread uses this object, and a QThread must not be deleted while it runs, so the wait comes
// first.
BackgroundBackup::~BackgroundBackup() { waitForEnd(); }

void BackgroundBackup::waitForEnd() { thread_->wait(); }

void BackUpBeforeImport(const QString& databasePath, const QDateTime& now) {
    try {
        DatabaseBackup::take(databasePath, DatabaseBackup::Kind::BeforeImport, now);
    } catch (const Failure& failure) {
        showFailure(failure.text());
    }
}
