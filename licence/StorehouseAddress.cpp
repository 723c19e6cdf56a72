/*
 * Converts between the one stored text and the list of box texts, in both directions.
 */
#include "licence/StorehouseAddress.h"

namespace {
const QString kSeparator = QStringLiteral("$$");
}

namespace StorehouseAddress {

QStringList split(const QString& stored) {
    QStringList boxes;
    QString rest = stored;
    // Cuts at most three times: "a$$b$$c$$d$$e" gives "a", "b", "c" and "d$$e". An empty text
    // gives one empty box.
    for (int box = 0; box < kBoxes - 1; ++box) {
        const auto at = rest.indexOf(kSeparator);
        if (at < 0) {
            boxes << rest;
            return boxes;
        }
        boxes << rest.left(at);
        rest = rest.mid(at + kSeparator.size());
    }
    boxes << rest;
    return boxes;
}

QString join(const QStringList& boxes) {
    QString joined;
    for (const QString& box : boxes) {
        // Gaps close up: "a", "" and "c" become "a$$c", which splits into two boxes.
        if (box.isEmpty()) continue;
        if (!joined.isEmpty()) joined += kSeparator;
        joined += box;
    }
    return joined;
}

}  // namespace StorehouseAddress
