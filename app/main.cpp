#include <QApplication>

#include "core/Program.h"
#include "register/Startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return Program({}, Startup::CreateWindows).run();
}
