/*
 * Looks for the confirming header line only after ruling out incomplete answers, error statuses
 * and redirects that changed the method.
 */
#include "reporting/UploadConfirmation.h"

bool ConfirmsUpload(const BureauClient::Response& response) {
    if (!response.completed || response.status >= 400 || response.method != "POST") return false;
    for (const QByteArray& line : response.headerLines) {
        const qsizetype colon = line.indexOf(':');
        // Without a colon, or with nothing before it, there is no header name to compare.
        if (colon <= 0) continue;
        if (line.left(colon).trimmed().compare("UploadStatus", Qt::CaseInsensitive) == 0 &&
            line.mid(colon + 1).trimmed() == "OK")
            return true;
    }
    return false;
}
