/*
 * Ties the window's long-job state to a scope, exceptions included.
 */
#include "register/LongJobGuard.h"

#include <QAction>

#include "register/Main.h"

LongJobGuard::LongJobGuard(TfrmMain& main, QAction* command) : main_(main) {
    main_.beginLongJob(command);
}

LongJobGuard::~LongJobGuard() { main_.endLongJob(); }
