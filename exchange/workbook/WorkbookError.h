#pragma once

#include <QString>

#include <stdexcept>

// A workbook could not be written: the device refused bytes, or the library
// behind a format reported an error.
class WorkbookError : public std::runtime_error {
public:
    explicit WorkbookError(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};
