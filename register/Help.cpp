/*
 * Builds a separate top-level window filled by one rich-text browser, which loads the manual from
 * the program's own Qt resources.
 */
#include "register/Help.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

TfrmHelp::TfrmHelp(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmHelp"));
    // Closing destroys the window, so a caller keeping a pointer to it must guard that pointer,
    // for example with QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("帮助"));
    txtManual = new QTextBrowser;
    txtManual->setObjectName(QStringLiteral("txtManual"));
    txtManual->setAccessibleName(QStringLiteral("使用说明"));
    txtManual->setOpenLinks(true);
    txtManual->setSource(QUrl(manualSource()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(txtManual);
    resize(640, 560);
}

QString TfrmHelp::manualSource() { return QStringLiteral("qrc:/assets/manual.html"); }
