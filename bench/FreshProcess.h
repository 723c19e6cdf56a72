#pragma once

// A measurement in a process of its own: the benchmark starts itself again
// with `--fresh-process` and its arguments, and the child prints its figures
// as "name value" lines. What earlier runs left behind in the allocator's
// arenas then counts toward neither the time nor the peak, as when an
// operator starts the program and runs the command once.
#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace bench {

inline constexpr const char* kFreshProcess = "--fresh-process";

inline bool isFreshProcess(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], kFreshProcess) == 0;
}

// The child's arguments after `--fresh-process`.
inline QStringList freshProcessArguments() { return QCoreApplication::arguments().mid(2); }

inline void printFigure(const char* name, double value) {
    std::printf("%s %.6f\n", name, value);
    std::fflush(stdout);
}

inline QHash<QString, double> figuresOfFreshProcess(const QStringList& arguments) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QString::fromLatin1(kFreshProcess)} + arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        qFatal("the measuring process failed: %s", qPrintable(arguments.join(QLatin1Char(' '))));
    QHash<QString, double> figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 2) figures.insert(QString::fromUtf8(fields[0]), fields[1].toDouble());
    }
    return figures;
}

}  // namespace bench
