#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class QThread;

// The day's backup of the register, taken on a thread of its own so that
// nothing waits for it. A failure is shown as a warning on the thread that
// started it, once its message loop runs; it stops nothing.
class BackgroundBackup : public QObject {
    Q_OBJECT
public:
    BackgroundBackup(const QString& databasePath, const QDateTime& now);
    // Waits for the backup to end.
    ~BackgroundBackup() override;

    void waitForEnd();

private:
    std::unique_ptr<QThread> thread_;
};

// The backup before an import, taken at once; a failure is shown as a
// warning and the import goes on.
void BackUpBeforeImport(const QString& databasePath, const QDateTime& now);
