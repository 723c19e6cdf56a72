#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The upload package: a ZIP archive holding the upload document as its one
// entry "data.xml", compressed at the strongest level.
namespace UploadPackage {

// zone + "_" + the time as yyyyMMddHHmmss + ".dat"
QString FileName(const QString& zoneCode, const QDateTime& time);

// Writes the archive anew at packagePath (an archive already there loses its
// entries). Failure on any error; the document is left where it is.
// `keepAlive` is called now and then while the entry is compressed.
void Write(const QString& documentPath, const QString& packagePath,
           const std::function<void()>& keepAlive = {});

}  // namespace UploadPackage
