// The real Zel program, started from a temporary application folder: the
// effects of start-up and shutdown on its files, the single-instance guard,
// and a run on an X server.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Runs the built Zel executable as a child process in a throwaway folder and judges it by its exit
// code, its output and the files it leaves there. Each test fills a folder through makeAppFolder,
// takes the child's variables from environment, whose exit delay lets the program end by itself,
// and then reads the settings and the log back. The tests share no state, so they can run in any
// order.
class TestZelProgram : public QObject
{
    Q_OBJECT
private slots:
    void startupEffectsOnItsFolder();
    void singleInstance();
    void showsWindowOnXServer();

private:
    // A fresh application folder holding (a hard link to) the program.
    bool makeAppFolder(QTemporaryDir& dir);
    QProcessEnvironment environment(int exitAfterMs) const;
};

bool TestZelProgram::makeAppFolder(QTemporaryDir& dir)
{
    if (!dir.isValid())
        return false;
    const QString source = QStringLiteral(ZEL_APP_DIR "/Zel");
    const QString target = dir.filePath(QStringLiteral("Zel"));
    // A hard link costs no copying and, unlike a symbolic link, has no target that could lead the
    // program back to the build folder. It fails across file systems, and then the copy below
    // takes over.
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    return QFile::copy(source, target);
}

QProcessEnvironment TestZelProgram::environment(int exitAfterMs) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZEL_EXIT_AFTER_MS"), QString::number(exitAfterMs));
    // Replaces an inherited value, so no display is needed; showsWindowOnXServer puts xcb in its
    // place.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// A positive age sets the modification time in the past, a negative one in the future, and 0
// leaves the time of writing.
static void writeFile(const QString& path, const QByteArray& data, qint64 ageSecs = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
    // The bytes must reach the file before its time is set: a later write, at closing, would bring
    // the time back to now.
    file.flush();
    if (ageSecs != 0)
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs), QFileDevice::FileModificationTime));
}

// A missing file reads as empty text, so singleInstance can poll the log before it exists.
static QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestZelProgram::startupEffectsOnItsFolder()
{
    QTemporaryDir dir(QStringLiteral(ZEL_BINARY_DIR "/zel-program-XXXXXX"));
    QVERIFY(makeAppFolder(dir));
    const QDir app(dir.path());
    const qint64 day = 24 * 3600;
    // The seed of the first run (it also marks an old crash dump as offered).
    writeFile(app.filePath(QStringLiteral("data/default_config/Common/Zel Tools.ini")),
              "[General]\nseeded=yes\nlatestCrashDumpFileName=old.dmp\n");
    writeFile(app.filePath(QStringLiteral("logs/log.txt")), "previous run\n");
    // An unreadable style sheet leaves the program usable.
    QVERIFY(app.mkpath(QStringLiteral("stylesheets/default.css")));
    // The ages lie on both sides of a seven-day limit: 601200 s (6 days 23 hours) stays, 604860 s
    // (7 days and a minute) goes.
    writeFile(app.filePath(QStringLiteral("logs/six-days.txt")), "x", 6 * day + 23 * 3600);
    writeFile(app.filePath(QStringLiteral("logs/seven-days.txt")), "x", 7 * day + 60);
    // A time one day ahead is not taken as fresh: this file has to go too.
    writeFile(app.filePath(QStringLiteral("logs/future.txt")), "x", -day);
    writeFile(app.filePath(QStringLiteral("logs/crash_reports/old.dmp")), "x", 8 * day);
    // Files in temp have a limit of one day: 86460 s goes, 3600 s stays. The two-day-old file in
    // temp/sub stays as well, because the clean-up does not enter subfolders.
    writeFile(app.filePath(QStringLiteral("temp/day-old.tmp")), "x", day + 60);
    writeFile(app.filePath(QStringLiteral("temp/fresh.tmp")), "x", 3600);
    writeFile(app.filePath(QStringLiteral("temp/sub/day-old.tmp")), "x", 2 * day);

    QProcess zel;
    // As root, the program itself has the web engine start without the
    // sandbox that would refuse it (and end the program).
    QProcessEnvironment env = environment(800);
    // An inherited value would hide whether the program makes this arrangement itself.
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    zel.setProcessEnvironment(env);
    // Started from elsewhere, the program must find its files by its own location, not by the
    // working directory.
    zel.setWorkingDirectory(QDir::tempPath());
    zel.start(app.filePath(QStringLiteral("Zel")), {});
    QVERIFY(zel.waitForFinished(60000));
    // Checked first, because an exit code means nothing after a crash.
    QCOMPARE(zel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(zel.exitCode(), 0);

    const QString ini = readText(app.filePath(QStringLiteral("Varn/Zel Tools.ini")));
    QVERIFY(ini.contains(QStringLiteral("seeded=yes")));
    QVERIFY(ini.contains(QStringLiteral("geometry=")));
    QVERIFY(ini.contains(QStringLiteral("Recent\\hosts\\1\\host=127.0.0.1")));

    // Only rotated logs begin with the 2 of their year; log.txt and the seeded files do not match.
    const QStringList rotated = QDir(app.filePath(QStringLiteral("logs")))
                                    .entryList(QStringList{QStringLiteral("2*.txt")}, QDir::Files);
    QCOMPARE(rotated.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}_\\d{3}\\.txt$")).match(rotated.first()).hasMatch());
    // The first 15 characters are the date and time: 20250131-142530_123.txt gives
    // 20250131-142530.
    const QDateTime stamp = QDateTime::fromString(rotated.first().left(15), QStringLiteral("yyyyMMdd-hhmmss"));
    // The parsed digits count as local time, so they are rebuilt as UTC, the zone of the file
    // name. Otherwise the difference would include the machine's UTC offset.
    QVERIFY(qAbs(QDateTime(stamp.date(), stamp.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc())) < 120);
    QCOMPARE(readText(app.filePath(QStringLiteral("logs/") + rotated.first())), QStringLiteral("previous run\n"));

    const QString log = readText(app.filePath(QStringLiteral("logs/log.txt")));
    for (const char* line : {"Logger is ready", "Zel Tools (version: 3.2.71 (DEVELOPMENT), build timestamp: ",
                             "current locales is: ", "settings loaded!", "settings saved!"})
        QVERIFY2(log.contains(QLatin1String(line)), line);
    // Compared both ways: the line must be there for root and absent for other users. The child
    // runs as the same user as the test.
    QCOMPARE(log.contains(QLatin1String("running as root: the web engine starts without its sandbox")), ::geteuid() == 0);

    QVERIFY(QFile::exists(app.filePath(QStringLiteral("logs/six-days.txt"))));
    QVERIFY(!QFile::exists(app.filePath(QStringLiteral("logs/seven-days.txt"))));
    QVERIFY(!QFile::exists(app.filePath(QStringLiteral("logs/future.txt"))));
    QVERIFY(!QFile::exists(app.filePath(QStringLiteral("logs/crash_reports/old.dmp"))));
    QVERIFY(!QFile::exists(app.filePath(QStringLiteral("temp/day-old.tmp"))));
    QVERIFY(QFile::exists(app.filePath(QStringLiteral("temp/fresh.tmp"))));
    QVERIFY(QFile::exists(app.filePath(QStringLiteral("temp/sub/day-old.tmp"))));
    QVERIFY(QFileInfo(app.filePath(QStringLiteral("stylesheets"))).isDir());
}

void TestZelProgram::singleInstance()
{
    QTemporaryDir dir(QStringLiteral(ZEL_BINARY_DIR "/zel-program-XXXXXX"));
    QVERIFY(makeAppFolder(dir));
    const QString program = QDir(dir.path()).filePath(QStringLiteral("Zel"));
    const QString log = QDir(dir.path()).filePath(QStringLiteral("logs/log.txt"));

    QProcess first;
    // Long enough for this instance to outlive the second one's whole run.
    first.setProcessEnvironment(environment(60000));
    first.start(program, {});
    QVERIFY(first.waitForStarted());
    // A started process may not have got far yet; this log line shows that the second instance
    // will meet a working one.
    QTRY_VERIFY_WITH_TIMEOUT(readText(log).contains(QStringLiteral("settings loaded!")), 60000);

    QProcess second;
    second.setProcessEnvironment(environment(500));
    second.start(program, {});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardOutput().isEmpty());

    // A killed instance does not block the next start.
    first.kill();
    // Without this wait the third instance could still meet the dying first one.
    QVERIFY(first.waitForFinished(10000));
    QProcess third;
    third.setProcessEnvironment(environment(300));
    third.start(program, {});
    QVERIFY(third.waitForFinished(60000));
    QCOMPARE(third.exitCode(), 0);
}

void TestZelProgram::showsWindowOnXServer()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty())
        QSKIP("xvfb-run is not installed");
    QTemporaryDir dir(QStringLiteral(ZEL_BINARY_DIR "/zel-program-XXXXXX"));
    QVERIFY(makeAppFolder(dir));
    QProcess zel;
    QProcessEnvironment env = environment(1500);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Without OpenGL: Mesa's software driver, loaded for the window and
    // unloaded before the process ends, leaves allocations that the leak
    // checker can no longer name, and fails the run on machines that have it.
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    zel.setProcessEnvironment(env);
    // With -a, xvfb-run picks a free display number. It passes on the exit code of its command, so
    // the code checked below is Zel's.
    zel.start(xvfb, {QStringLiteral("-a"), QDir(dir.path()).filePath(QStringLiteral("Zel"))});
    QVERIFY(zel.waitForFinished(90000));
    QCOMPARE(zel.exitCode(), 0);
    const QString log = readText(QDir(dir.path()).filePath(QStringLiteral("logs/log.txt")));
    // The window was shown (its geometry comes from a real window system) and
    // closed through its close event.
    QVERIFY(log.contains(QStringLiteral("settings saved!")));
    const QString ini = readText(QDir(dir.path()).filePath(QStringLiteral("Varn/Zel Tools.ini")));
    QVERIFY(ini.contains(QStringLiteral("geometry=")));
}

// The windows belong to the child process; the test itself needs only a core application.
QTEST_GUILESS_MAIN(TestZelProgram)
#include "tst_zel_program.moc"
