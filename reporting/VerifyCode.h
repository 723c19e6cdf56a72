#pragma once

#include <QString>
#include <QtGlobal>

// The verification code sent with a package: the MD5 digest, as 32 lower-case
// hexadecimal digits, of the decimal digits of the package's size plus a
// number agreed with the bureau's server.
namespace VerifyCode {

// The agreed number, a build setting.
qint64 Addend();
QString ForSize(qint64 size, qint64 addend);

}  // namespace VerifyCode

// The file's length in bytes; Failure when it cannot be read.
qint64 FileSizeOf(const QString& path);
// The code of the package at that path, with the agreed number.
QString MakeVerifyCode(const QString& packagePath);
