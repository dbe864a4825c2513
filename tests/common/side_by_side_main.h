#pragma once

// A test program whose rows each run against a real peer of the program's
// own (the fixture's VM on a port of its own, in a folder of its own) spends
// most of its time waiting for that peer: started without arguments, it
// runs its rows in several copies of itself side by side, each copy with
// its own peer, and prints each copy's output whole once it ended. The rows
// are dealt out in the order the program lists them; every row runs once.
// Started with arguments (rows named, an output option), or with
// ZEL_TEST_COPIES=1, it runs as any test program does.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>

namespace SideBySide {

// Ends the started process when the one that started it ends, however it
// ends (a copy left behind would keep its VM running).
inline void endWithParent(QProcess& process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// How many copies run: the program's own number, or ZEL_TEST_COPIES.
inline int copies(int programCopies)
{
    bool ok = false;
    const int set = qEnvironmentVariableIntValue("ZEL_TEST_COPIES", &ok);
    return ok && set > 0 ? set : programCopies;
}

// Runs the program's rows in `programCopies` copies side by side and gives
// the exit code, or -1 when the program is to run its rows itself.
inline int run(int argc, char* argv[], int programCopies)
{
    const int n = copies(programCopies);
    if (argc > 1 || n <= 1 || qEnvironmentVariableIsSet("ZEL_TEST_COPY"))
        return -1;
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    // The rows, as "function" or "function:row".
    QProcess list;
    env.insert(QStringLiteral("ZEL_TEST_COPY"), QStringLiteral("list"));
    list.setProcessEnvironment(env);
    list.start(self, {QStringLiteral("-datatags")});
    if (!list.waitForFinished(120000) || list.exitStatus() != QProcess::NormalExit || list.exitCode() != 0) {
        std::fprintf(stderr, "the program's rows could not be listed: %s\n%s\n", qPrintable(list.errorString()),
                     list.readAllStandardError().constData());
        return 1;
    }
    QStringList rows;
    for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
        // "<class> <function>" or "<class> <function> <row>".
        const QString text = QString::fromUtf8(line);
        const int first = text.indexOf(QLatin1Char(' '));
        if (first < 0)
            continue;
        const int second = text.indexOf(QLatin1Char(' '), first + 1);
        const QString function = text.mid(first + 1, second < 0 ? -1 : second - first - 1);
        if (function == QLatin1String("initTestCase") || function == QLatin1String("cleanupTestCase"))
            continue;
        rows << (second < 0 ? function : function + QLatin1Char(':') + text.mid(second + 1));
    }
    if (rows.isEmpty()) {
        std::fprintf(stderr, "the program lists no rows\n");
        return 1;
    }

    // Qt Test's watchdog ends a copy whose function runs past its time-out
    // (five minutes by default); when its thread is not scheduled between
    // two functions (a loaded machine), it keeps the deadline of the earlier
    // one and ends a copy five minutes after that, whatever ran since. The
    // copies leave hung programs to the test's own time-out instead.
    if (!env.contains(QStringLiteral("QTEST_FUNCTION_TIMEOUT")))
        env.insert(QStringLiteral("QTEST_FUNCTION_TIMEOUT"), QStringLiteral("3600000"));
    std::vector<QStringList> parts(size_t(qMin(n, int(rows.size()))));
    for (int i = 0; i < rows.size(); ++i)
        parts[size_t(i) % parts.size()] << rows.at(i);
    std::vector<std::unique_ptr<QProcess>> running;
    for (size_t i = 0; i < parts.size(); ++i) {
        auto process = std::make_unique<QProcess>();
        env.insert(QStringLiteral("ZEL_TEST_COPY"), QString::number(i + 1));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        endWithParent(*process);
        process->start(self, parts[i]);
        running.push_back(std::move(process));
    }
    // The outputs are read as they come, so that no copy ever waits on a
    // full pipe; the program's own time-out stops a hung one.
    std::vector<QByteArray> outputs(running.size());
    for (bool busy = true; busy;) {
        busy = false;
        for (size_t i = 0; i < running.size(); ++i) {
            if (running[i]->state() != QProcess::NotRunning) {
                running[i]->waitForFinished(100);
                busy = true;
            }
            outputs[i] += running[i]->readAll();
        }
    }
    int code = 0;
    for (size_t i = 0; i < running.size(); ++i) {
        const QProcess& process = *running[i];
        std::printf("=== copy %d of %d (%d rows) ===\n%s\n", int(i + 1), int(running.size()), int(parts[i].size()),
                    outputs[i].constData());
        if (process.exitStatus() != QProcess::NormalExit) {
            std::printf("FAIL!  : copy %d of %d ended by a signal (%s)\n", int(i + 1), int(running.size()),
                        qPrintable(process.errorString()));
            code = 1;
        } else if (process.exitCode() != 0) {
            code = 1;
        }
    }
    std::printf("=== %d rows in %d copies: %s ===\n", int(rows.size()), int(running.size()),
                code == 0 ? "all passed" : "some failed");
    return code;
}

} // namespace SideBySide

// QTEST_MAIN of a QApplication test whose rows run side by side.
#define ZEL_SIDE_BY_SIDE_TEST_MAIN(TestObject, programCopies)                                                        \
    int main(int argc, char* argv[])                                                                                 \
    {                                                                                                                \
        if (const int code = SideBySide::run(argc, argv, programCopies); code >= 0)                                  \
            return code;                                                                                             \
        QApplication app(argc, argv);                                                                                \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                     \
        TestObject tc;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                   \
        return QTest::qExec(&tc, argc, argv);                                                                        \
    }
