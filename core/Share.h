#pragma once

#include <QDateTime>
#include <QMessageBox>
#include <QString>

#include "core/Modal.h"
#include "core/Statement.h"

class QSqlQuery;

struct MessageFlags {
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Shared services: messages, statements, ids and time stamps, the daily log.
class TShare {
public:
    static TShare& instance();

    QMessageBox::StandardButton ShowMessageBox(const QString& text, const QString& caption,
                                               const MessageFlags& flags);
    void ShowError(const QString& text, const QString& caption);
    void ShowInfo(const QString& text, const QString& caption);
    void ShowWarning(const QString& text, const QString& caption);
    [[noreturn]] void ShowWarningAndAbort(const QString& text, const QString& caption);
    bool Confirm(const QString& text, const QString& caption, bool yesIsDefault = true);
    // The box for any failure that reaches a command.
    void ShowDefaultError(const QString& text);

    // Database failures reach the caller as DatabaseError.
    void OpenQuery(QSqlQuery& query, const Statement& statement, bool notifyIfEmpty = false);
    int QueryCount(QSqlQuery& query, const Statement& statement);
    // Returns the number of rows the statement changed.
    int ExecuteStatement(QSqlQuery& query, const Statement& statement);

    QString NewId() const;
    QString NowText() const;
    // A time as NowText writes it.
    QString TimeStampText(const QDateTime& time) const;
    QString StripSpaces(const QString& text) const;

    // Appends "[time] message" to today's file in log/; failures reach the caller.
    void WriteLog(const QString& message);
    bool IsFileInUse(const QString& path) const;

    // Shows a fresh dialog of the given class modally and returns how it closed.
    template <class DialogClass>
    int ShowSettingsDialog() {
        DialogClass dialog;
        return Modal::execDialog(dialog);
    }

private:
    TShare() = default;
};
