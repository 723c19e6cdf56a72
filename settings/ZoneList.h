#pragma once

#include <QString>

#include "core/Statement.h"

// The three levels of S_zone rows the settings dialog offers, and its list
// items: the zone's name, "|" and its eight-digit code run together.
class ZoneList {
public:
    // Every province (digits 3-8 "000000"), ordered by code.
    static Statement Provinces();
    // The cities of a province, given its two-digit prefix.
    static Statement Cities(const QString& provincePrefix);
    // The counties or districts of a city, given its four-digit prefix.
    static Statement Counties(const QString& cityPrefix);

    static QString ItemText(const QString& name, const QString& code);
    // The text before the first "|".
    static QString NameOf(const QString& item);
    // The eight characters after the first "|".
    static QString CodeOf(const QString& item);
    // The first n characters of the item's code.
    static QString PrefixOf(const QString& item, int n);
};
