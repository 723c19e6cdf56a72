#pragma once

#include <QStringList>

class QTextStream;

// The administrator's command line for a register on a PostgreSQL server
// (pelvaris-register): what each command did goes to `out`, a refusal or a
// failure to `err`. The exit code: 0 done, 1 failed, 2 not understood.
namespace RegisterTool {

int run(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace RegisterTool
