/*
 * Converts the business scope between the editor's LF lines and the stored CR LF lines, reduces a
 * typed licence number to its stored form, and finds a stored working mode's place in the fixed
 * list.
 */
#include "licence/LicenseEntry.h"

#include "core/Blanks.h"
#include "core/SystemInfo.h"

namespace LicenseText {

QString scopeForBox(const QString& stored) {
    QString box = stored;
    box.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return box;
}

QString scopeForStore(const QString& box) {
    QString stored = box;
    // Going through LF first keeps an existing CR LF from becoming CR CR LF below.
    stored.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    stored.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return stored;
}

QString licenseNumForStore(const QString& typed) {
    return TSystemInfo::instance().ToHalfWidth(RemoveControlCharacters(typed));
}

}  // namespace LicenseText

namespace WorkingMode {

const QStringList& stored() {
    static const QStringList modes = {QStringLiteral("批发"), QStringLiteral("批发(非法人)"),
                                      QStringLiteral("零售"), QStringLiteral("零售连锁")};
    return modes;
}

int indexOf(const QString& storedValue) { return stored().indexOf(TrimBlanks(storedValue)); }

}  // namespace WorkingMode
