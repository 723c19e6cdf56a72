#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class TfrmDm;

// A temporary application folder. Machine-wide settings and the operator's
// configuration folder of the process are pointed into it as well, so nothing
// outside is read or written.
class TestFolder {
public:
    TestFolder();

    // The folder with a trailing separator, as the program writes it.
    QString path() const;
    QString file(const QString& name) const { return path() + name; }
    // Puts a copy of the delivered data.mdb into the folder.
    void installDatabase(const QString& name = QStringLiteral("data.mdb")) const;
    void writeFile(const QString& name, const QByteArray& bytes) const;
    QByteArray readFile(const QString& name) const;

private:
    QTemporaryDir dir_;
};

// A temporary folder with the delivered database opened as the program's
// own: services, settings and statements work as at run time.
class TestRegister {
public:
    TestRegister();
    ~TestRegister();

    const TestFolder& folder() const { return folder_; }
    TfrmDm& dm() const { return *dm_; }

private:
    TestFolder folder_;
    std::unique_ptr<TfrmDm> dm_;
};
