#pragma once

#include <QString>
#include <QVariantList>

// A bound statement written out with its values as SQL literals, for the
// daily log only: texts quoted with quotes doubled, CR and LF inside a text
// as '||char(13)||' and '||char(10)||' so the entry stays one runnable line.
QString StatementWithValues(const QString& sql, const QVariantList& values);

// One value as an SQL literal, as above.
QString SqlLiteral(const QVariant& value);
