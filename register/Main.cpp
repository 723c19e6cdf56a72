#include "register/Main.h"

namespace {
TfrmMain* current = nullptr;
}

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    current = this;
}

TfrmMain::~TfrmMain() {
    if (current == this) current = nullptr;
}

TfrmMain* TfrmMain::instance() { return current; }

void TfrmMain::ReopenList() {}
