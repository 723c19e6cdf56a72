/*
 * Creates the Qt application first, then returns Program's result as exit code.
 */
#include <QApplication>

#include "core/Program.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return Program().run();
}
