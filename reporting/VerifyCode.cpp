/*
 * Derives a package's verification code from its length alone; the content is not read.
 */
#include "reporting/VerifyCode.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "core/Failure.h"

#ifndef PELVARIS_VERIFY_CODE_ADDEND
#define PELVARIS_VERIFY_CODE_ADDEND 0
#endif

namespace VerifyCode {

qint64 Addend() { return qint64(PELVARIS_VERIFY_CODE_ADDEND); }

QString ForSize(qint64 size, qint64 addend) {
    // The sum is hashed as text, not as a binary number: size 1000 with addend 24 hashes the four
    // characters "1024".
    const QByteArray digits = QByteArray::number(size + addend);
    return QString::fromLatin1(QCryptographicHash::hash(digits, QCryptographicHash::Md5).toHex());
}

}  // namespace VerifyCode

qint64 FileSizeOf(const QString& path) {
    const QFileInfo file(path);
    // A directory is refused as well as a missing path.
    if (!file.isFile())
        throw Failure(QStringLiteral("找不到文件 %1").arg(QDir::toNativeSeparators(path)));
    return file.size();
}

QString MakeVerifyCode(const QString& packagePath) {
    return VerifyCode::ForSize(FileSizeOf(packagePath), VerifyCode::Addend());
}
