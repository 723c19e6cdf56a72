#pragma once

#include <QPushButton>

#include <algorithm>

// A button of a small window's button row: never the default, wide enough
// for its caption.
inline QPushButton* windowButton(const char* name, const QString& caption) {
    auto* button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    button->setMinimumWidth(std::max(80, button->sizeHint().width() + 12));
    return button;
}
