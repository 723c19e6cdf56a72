#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

#include <limits>

// Licences and GSP certificates whose term has ended or ends soon, as the
// licence list marks them. Nothing stored, sorted or searched depends on it.
namespace LicenseExpiry {

// An end date this many days away, or fewer, ends soon.
inline constexpr int kSoonDays = 90;

enum class Mark { None, Soon, Passed };

struct RowMark {
    Mark mark = Mark::None;  // the stronger of the two dates' marks
    QString note;            // one line per marked date, the licence first
};

// The mark of a licence row on `today`. An end date is the last valid day:
// before today it has passed, today up to kSoonDays days ahead it ends soon.
// Dates are read as printing reads them (ValidityDate::read); unreadable
// dates and cancelled licences (IS_LOGOUT 1) are not marked.
RowMark markOf(QStringView licenseEndDate, QStringView gspEndDate, QStringView isLogout,
               const QDate& today);
// The same mark without the note, for counting and filtering many rows.
Mark strongerMark(QStringView licenseEndDate, QStringView gspEndDate, QStringView isLogout,
                  const QDate& today);

// A licence's two end dates as the marks read them, as Julian days; kNoEnd
// for an unreadable date, and for both dates of a cancelled licence.
inline constexpr qint64 kNoEnd = std::numeric_limits<qint64>::min();
struct Ends {
    qint64 licence = kNoEnd;
    qint64 gsp = kNoEnd;
};
Ends endsOf(QStringView licenseEndDate, QStringView gspEndDate, QStringView isLogout);
Mark strongerMark(const Ends& ends, const QDate& today);

// The list's choice of licences by their mark: all, passed, ending soon, or either.
enum class Choice { All, Passed, Soon, PassedOrSoon };
inline constexpr int kChoiceCount = 4;

bool isChosen(Choice choice, Mark mark);

// How many licences carry each mark, each counted once by its stronger mark.
struct Counts {
    int passed = 0;
    int soon = 0;
};

// The choice's item as the list offers it: "已过期 (12)" and so on.
// The choice in words: "已过期"; and as the box offers it, with its count: "已过期 (12)".
QString choiceName(Choice choice);
QString choiceCaption(Choice choice, const Counts& counts);

}  // namespace LicenseExpiry
