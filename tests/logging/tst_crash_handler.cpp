/*
 * Checks from outside what a crash leaves behind, because the crash ends the process it happens
 * in. The tests start a child program with a way to end and a fresh report folder, then look at
 * how it ended and which .dmp files are there. The second-init test also calls the handler in this
 * process, without crashing.
 */
#include "crash_handler.h"

#include <QProcess>
#include <QtTest>

class TestCrashHandler : public QObject
{
    Q_OBJECT
private slots:
    void crashLeavesOneReport_data();
    void crashLeavesOneReport();
    void secondInitKeepsFirstFolder();
    void normalExitLeavesNoReport();
};

static QStringList reports(const QString& folder)
{
    return QDir(folder).entryList({"*.dmp"}, QDir::Files);
}

// Returns how the child ended. On Unix the code handed out after a crash is the signal number. A
// child killed after 30 seconds counts as CrashExit too, so callers also look at the reports.
static QProcess::ExitStatus runChild(const QStringList& args, int* signalOrCode = nullptr)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A sanitizer build gives its threads alternate stacks of its own: the
    // child goes without, as a program without the sanitizer does.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Put last so that it overrides the same option from outside.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("use_sigaltstack=0"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(ZEL_CRASH_CHILD), args);
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
    }
    if (signalOrCode)
        *signalOrCode = child.exitCode();
    return child.exitStatus();
}

void TestCrashHandler::crashLeavesOneReport_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("signalText");
    QTest::newRow("segmentation fault") << "segv" << "signal: 11 (SIGSEGV)";
    QTest::newRow("abort") << "abort" << "signal: 6 (SIGABRT)";
    // An exception that nothing catches ends in std::terminate(), which calls abort(); hence the
    // same signal as in the row above.
    QTest::newRow("unhandled exception") << "throw" << "signal: 6 (SIGABRT)";
    // With the stack used up, a signal handler can run only on an alternate stack. Such a stack
    // belongs to one thread, so the next row checks a thread other than the main one.
    QTest::newRow("stack overflow") << "overflow" << "signal: 11 (SIGSEGV)";
    QTest::newRow("stack overflow on another thread") << "thread-overflow" << "signal: 11 (SIGSEGV)";
}

void TestCrashHandler::crashLeavesOneReport()
{
    QFETCH(QString, how);
    QFETCH(QString, signalText);
    QTemporaryDir dir;
    int code = 0;
    QCOMPARE(runChild({how, dir.path()}, &code), QProcess::CrashExit);
    const QStringList files = reports(dir.path());
    QCOMPARE(files.size(), 1);
    QVERIFY(QRegularExpression("^[0-9a-f-]{36}\\.dmp$").match(files.first()).hasMatch());
    QFile report(dir.filePath(files.first()));
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(report.readAll());
    QVERIFY2(text.contains(signalText), qPrintable(text));
    QVERIFY(text.contains("address: 0x"));
    QVERIFY(text.contains("backtrace:\n"));
    QVERIFY(text.count('\n') > 5);
}

void TestCrashHandler::secondInitKeepsFirstFolder()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QCOMPARE(runChild({"segv", first.path(), second.path()}), QProcess::CrashExit);
    QCOMPARE(reports(first.path()).size(), 1);
    QCOMPARE(reports(second.path()).size(), 0);

    // The same rule within one process, where the folder in use can be asked for directly.
    CrashHandler::instance()->initCrashHandler(first.path());
    CrashHandler::instance()->initCrashHandler(second.path());
    QVERIFY(CrashHandler::instance()->isInstalled());
    QCOMPARE(CrashHandler::instance()->dumpFolder(), QDir(first.path()).absolutePath());
}

void TestCrashHandler::normalExitLeavesNoReport()
{
    QTemporaryDir dir;
    int code = -1;
    QCOMPARE(runChild({"exit", dir.path()}, &code), QProcess::NormalExit);
    QCOMPARE(code, 0);
    QCOMPARE(reports(dir.path()).size(), 0);
}

QTEST_GUILESS_MAIN(TestCrashHandler)
#include "tst_crash_handler.moc"
