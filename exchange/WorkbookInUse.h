#pragma once

#include <QString>

// Whether another program is writing the workbook, so that reading it now
// could take half of a save: a write lock on it held by another process
// (fcntl or flock), or an office suite's lock file beside it whose holder
// may still be running (LibreOffice's ".~lock.NAME#", Excel's "~$NAME").
// A file that others only read, or that cannot be written at all (mode
// 0444, a read-only medium), is not being written.
bool IsWorkbookBeingWritten(const QString& path);

// Whether a LibreOffice lock file's text ("name,user,host,date,profile;")
// names a holder that may be alive: one on another machine, which cannot be
// seen from here, or one on this machine while LibreOffice runs on it.
bool LibreOfficeLockLooksAlive(const QByteArray& lockText, const QString& thisHost,
                               bool libreOfficeRunsHere);
