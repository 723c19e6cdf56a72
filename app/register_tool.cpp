// pelvaris-register: the administrator's tool for a register on a server.
#include "core/RegisterTool.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return RegisterTool::run(application.arguments().mid(1), out, err);
}
