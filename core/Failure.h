#pragma once

#include <QSqlError>
#include <QString>

#include <stdexcept>

// A failure that ends the running command and is shown in the default error
// box with its own text.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// A failure reported by the database layer, carrying that layer's own text.
class DatabaseError : public Failure {
public:
    explicit DatabaseError(const QString& text) : Failure(text) {}
    explicit DatabaseError(const QSqlError& error) : Failure(error.text()) {}
};

// Raised after a refusal has been shown: unwinds the command silently.
class SilentAbort {};
