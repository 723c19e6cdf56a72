#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

// A small file system of its own (a tmpfs) mounted on a folder while it
// lives, for a test that fills a disk. Mounting needs root: where it is
// refused, mounted() says so and the test skips.
class SmallDisk {
public:
    SmallDisk(const QString& folder, int megabytes) : folder_(folder) {
        QDir().mkpath(folder);
        mounted_ =
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=%1m").arg(megabytes),
                               QStringLiteral("pelvaris-test"), folder}) == 0;
    }
    ~SmallDisk() {
        if (mounted_) QProcess::execute(QStringLiteral("umount"), {folder_});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }

private:
    QString folder_;
    bool mounted_ = false;
};
