#pragma once

#include <QDateTime>
#include <QString>

#include "core/Modal.h"
#include "core/Statement.h"

class QSqlQuery;

struct MessageFlags {
    BoxIcon icon = BoxIcon::Information;
    BoxButtons buttons = BoxButton::Ok;
    BoxButton defaultButton = BoxButton::None;
};

// Shared services: messages, statements, ids and time stamps, the daily log.
class TShare {
public:
    static TShare& instance();

    BoxButton ShowMessageBox(const QString& text, const QString& caption,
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

    // Shows a fresh settings dialog modally and returns how it closed.
    int ShowSettingsDialog();

private:
    TShare() = default;
};
