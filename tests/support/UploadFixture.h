#pragma once

#include <QAction>
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

#include "reporting/Upload.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/TestFolder.h"
#include "tests/support/TestHttpServer.h"

// A progress recorder that can also be stopped as the abort button would
// stop the window: when `abortWhen` turns true. `onKeepAlive` runs whenever
// the job keeps its window alive within a long step.
class AbortableRecorder : public ProgressRecorder {
public:
    std::function<bool()> abortWhen;
    std::function<void()> onKeepAlive;
    bool aborted() const override {
        return ProgressRecorder::aborted() || (abortWhen && abortWhen());
    }
    void keepAlive() override {
        ProgressRecorder::keepAlive();
        if (onKeepAlive) onKeepAlive();
    }
};

// An upload against a register in a temporary folder and a test server on
// 127.0.0.1: the zone 11000000, "Ip" the server's /check, the POST to the
// server's upload address. The progress goes to a recorder.
class UploadFixture {
public:
    explicit UploadFixture(TestHttpServer::Handler handler);
    ~UploadFixture();

    BureauUpload upload();
    QSqlDatabase& database() const;
    const TestFolder& folder() const { return test_.folder(); }

    TestHttpServer server;
    BureauClient client;
    QAction command;
    MessageRecorder messages;
    AbortableRecorder recorder;
    bool listHasRows = true;
    int windowsOpened = 0;
    int windowsAlive = 0;
    bool shown = false;
    int reopened = 0;

private:
    TestRegister test_;
};

// The file part of a recorded multipart body.
QByteArray filePartOf(const QByteArray& body);
// data.xml inside a ZIP archive, read by Python's zipfile; every entry
// name is listed first, one per line.
QByteArray entriesAndDocument(const QByteArray& archive);
