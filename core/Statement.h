#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

// A complete statement: constant text with "?" placeholders and the values
// bound to them, in order.
struct Statement {
    QString sql;
    QVariantList values;

    Statement(const char* text) : sql(QString::fromUtf8(text)) {}
    Statement(QString text, QVariantList bound = {})
        : sql(std::move(text)), values(std::move(bound)) {}
};
