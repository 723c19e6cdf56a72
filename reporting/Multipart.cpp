/*
 * Builds the upload body in a single buffer: three text parts, then the file part with the package
 * bytes unchanged, all divided by a boundary made from the time.
 */
#include "reporting/Multipart.h"

#include "core/StrictGbk.h"

namespace {

void appendTextPart(QByteArray& body, const QByteArray& boundary, const char* name,
                    const QByteArray& content) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"";
    body += name;
    body += "\"\r\n\r\n";
    body += content;
    body += "\r\n";
}

}  // namespace

// 5 March 2024, 14:07:09.123 gives --------030524140709123; each delimiter line in the body puts
// two more dashes in front.
QByteArray MultipartBoundary(const QDateTime& time) {
    return "--------" + time.toString(QStringLiteral("MMddyyHHmmsszzz")).toLatin1();
}

MultipartBody BuildUploadBody(const QString& nativePath, const QString& verifyCode,
                              const QByteArray& packageBytes, const QDateTime& time) {
    MultipartBody result;
    result.boundary = MultipartBoundary(time);
    const QByteArray path = StrictGbk::encodeWithQuestionMarks(nativePath);
    QByteArray& body = result.bytes;
    // The path goes out twice, as DataFile and as the filename, hence twice its size; 1024 leaves
    // room for the fixed text.
    body.reserve(packageBytes.size() + 1024 + 2 * path.size());
    appendTextPart(body, result.boundary, "DataFile", path);
    appendTextPart(body, result.boundary, "VerifyCode", verifyCode.toLatin1());
    appendTextPart(body, result.boundary, "upload", {});
    body += "--" + result.boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"upload\"; filename=\"" + path + "\"\r\n";
    body += "Content-Type: file\r\n\r\n";
    body += packageBytes;
    body += "\r\n\r\n--" + result.boundary + "--\r\n";
    return result;
}
