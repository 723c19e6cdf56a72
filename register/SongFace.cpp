/*
 * Keeps the list of Song faces in order of preference and appends it to a caller's own choice.
 */
#include "register/SongFace.h"

namespace SongFace {

const QStringList& families() {
    static const QStringList faces = {QStringLiteral("宋体"), QStringLiteral("SimSun"),
                                      QStringLiteral("AR PL UMing CN"),
                                      QStringLiteral("Noto Serif CJK SC")};
    return faces;
}

// Case is ignored, so "simsun" keeps its first place and SimSun is not added again.
QStringList familiesAfter(const QStringList& first) {
    QStringList all = first;
    for (const QString& face : families())
        if (!all.contains(face, Qt::CaseInsensitive)) all << face;
    return all;
}

}  // namespace SongFace
