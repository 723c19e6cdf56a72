#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The multipart/form-data body of an upload, built byte for byte: the fields
// DataFile (the package path), VerifyCode, an empty upload field and the
// package itself as the file part "upload".
struct MultipartBody {
    QByteArray boundary;
    QByteArray bytes;

    QByteArray contentType() const { return "multipart/form-data; boundary=" + boundary; }
};

// "--------" followed by the time as MMddyyHHmmsszzz.
QByteArray MultipartBoundary(const QDateTime& time);

// nativePath is the package path as the operator's system writes it; it goes
// out in GBK ("?" for a character without a GBK form).
MultipartBody BuildUploadBody(const QString& nativePath, const QString& verifyCode,
                              const QByteArray& packageBytes, const QDateTime& time);
