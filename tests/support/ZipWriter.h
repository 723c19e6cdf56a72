#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Writes a ZIP archive with libzip, for packages made while a test runs.
struct ZipWriterEntry {
    QString name;  // stored as UTF-8
    QByteArray data;
};
void WriteZip(const QString& path, const QList<ZipWriterEntry>& entries);
