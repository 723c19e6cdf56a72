/*
 * Asks for a path through Modal::chooseFile and completes its suffix, leaving an empty path empty
 * so that callers can tell a cancel.
 */
#include "register/SaveTarget.h"

#include <QFileInfo>

#include "core/Modal.h"
#include "core/SystemInfo.h"

namespace SaveTarget {

QString choosePdf() {
    FileDialogRequest request;
    request.save = true;
    request.caption = QStringLiteral("另存为 PDF");
    request.folder = TSystemInfo::instance().AppFolder();
    request.filter = QStringLiteral("PDF 文件 (*.pdf)");
    request.suffixFromFilter = true;
    QString path = Modal::chooseFile(request);
    // Any suffix counts here: "card" becomes "card.pdf", while "card.txt" stays as typed.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".pdf");
    return path;
}

QString chooseXlsx(const QString& caption) {
    FileDialogRequest request;
    request.save = true;
    request.caption = caption;
    request.filter = QStringLiteral("Excel 工作簿 (*.xlsx)");
    request.suffixFromFilter = true;
    QString path = Modal::chooseFile(request);
    // Only .xlsx itself counts: "list.v2" becomes "list.v2.xlsx", and "LIST.XLSX" stays.
    if (!path.isEmpty() && !path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");
    return path;
}

}  // namespace SaveTarget
