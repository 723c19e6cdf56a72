#pragma once

#include <QByteArray>
#include <QString>

// Names of the entries of a data package. The packages come from Windows
// machines: names are GBK unless they are marked or valid as UTF-8, and a
// backslash separates folders.
namespace ZipEntryName {

// The name as text: UTF-8 when the entry carries the UTF-8 flag or the bytes
// are valid UTF-8, otherwise GBK.
QString decode(const QByteArray& raw, bool utf8Flag);

// The name with every backslash turned into a slash.
QString withSlashes(const QString& name);

// True when the name (already with slashes) could place a file outside the
// work folder: empty, absolute ("/x", "C:x", "//server"), or holding a ".."
// component.
bool isUnsafe(const QString& name);

}  // namespace ZipEntryName
