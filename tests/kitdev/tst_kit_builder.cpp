// The kit builder against a stand-in compiler script in a temporary data
// folder: the compiler's real output, kit files, error lines, failures.

#include "reference_platform.h"
#include "kit_builder.h"
#include "kitdev_test_support.h"
#include "sedona_compiler.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QtTest>

// Runs KitBuilder against small shell scripts that take the compiler's place, and checks what its
// signals and queries report. A test writes a script with dataFolder() and a kit with kitFolder(),
// attaches its signal spies before it calls build(), waits for buildDone through waitDone() and
// then compares. As read here, argument 1 of buildOutput is a line of text, buildKitDone carries
// the source folder, the success flag and a message, and buildDone carries the success of the
// whole run. The scripts and kit folders lie in one temporary folder that the tests share, so a
// name used twice means the same folder.
class TestKitBuilder : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so folders made by one test are still there for the next.
    // Tests keep apart by using their own folder names.
    QTemporaryDir m_dir;

    // A data folder whose compiler runs the given shell script body.
    QString dataFolder(const QString& name, const QString& body)
    {
        // A second call with the same name overwrites the script in place. Tests use this to
        // change what the compiler does between two builds of one kit. An empty string comes back
        // if the script can't be opened.
        const QString data = m_dir.filePath(name);
        QDir().mkpath(data + QStringLiteral("/bin"));
        // sedonaCompilerPath() picks the file name, so the script lies exactly where the builder's
        // command line points.
        QFile script(sedonaCompilerPath(QDir(data).filePath(QStringLiteral("bin"))));
        if (!script.open(QIODevice::WriteOnly))
            return QString();
        // The #! line must be the first bytes of the file, or the system does not know which shell
        // to start. Without an exit in the body the script ends with the code of its last command,
        // so "echo ran" ends with 0.
        script.write("#!/bin/sh\n" + body.toUtf8() + "\n");
        // Closing flushes the text and ends the write access; Linux refuses to run a file that is
        // still open for writing.
        script.close();
        // A newly written file has no execute permission, and the process would fail to start
        // without it. compilerThatCannotStart() takes the permission away again for that very
        // case.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return data;
    }
    QString kitFolder(const QString& name, bool withXml = true)
    {
        // The kit's name in kit.xml is the folder name with "Kit" added, so folder "ok" holds the
        // kit "okKit". A test can thus tell whether a text took its name from the file or from the
        // folder.
        const QString src = m_dir.filePath(name);
        QDir().mkpath(src);
        if (withXml) {
            QFile xml(src + QStringLiteral("/kit.xml"));
            if (xml.open(QIODevice::WriteOnly))
                xml.write("<sedonaKit name=\"" + name.toUtf8() + "Kit\"><source dir=\".\"/></sedonaKit>");
        }
        return src;
    }
    // The lines of a recorded compiler run, without the command and exit lines.
    QString fixtureOutput(const QString& file)
    {
        // Gives the path of a cleaned copy in the temporary folder, which a script can print with
        // cat, or an empty string if the recording can't be opened.
        QFile f(QStringLiteral(ZEL_FIXTURES_DIR "/sedona-reference/compiler-output/") + file);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        QStringList lines;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            // These lines belong to the recording and would reach the builder as compiler output.
            // The exit code comes from the script that prints the copy.
            if (line.startsWith(QLatin1String("$ ")) || line.startsWith(QLatin1String("[exit")))
                continue;
            lines << line;
        }
        const QString copy = m_dir.filePath(file);
        QFile out(copy);
        // The text is trimmed and one line end is put back, so that what the script echoes after
        // it starts on a line of its own.
        if (out.open(QIODevice::WriteOnly))
            out.write(lines.join(QLatin1Char('\n')).trimmed().toUtf8() + "\n");
        return copy;
    }
    static bool waitDone(QSignalSpy& done)
    {
        // The count is looked at first because buildDone may have come already, as it does inside
        // build() for an empty list. wait() answers to a further signal and would then use up its
        // ten seconds.
        return done.count() > 0 || done.wait(10000);
    }

private slots:
    // A failure here makes Qt Test skip the remaining tests, which could not write their scripts.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void successRecordsKitFileAndOutput()
    {
        ZEL_REQUIRE_REFERENCE();
        const QString out = fixtureOutput(QStringLiteral("out-sax2sab.txt"));
        // The added WriteKit line has blanks at both ends and its path in brackets; kitFile() must
        // give just the text between the brackets.
        const QString data = dataFolder(QStringLiteral("okData"),
                                        QStringLiteral("cat '%1'\necho '  WriteKit [/tmp/kits/okKit/okKit-12345678-1.0.0.kit]  '\nexit 0").arg(out));
        const QString src = kitFolder(QStringLiteral("ok"));
        KitBuilder builder;
        QSignalSpy output(&builder, &KitBuilder::buildOutput);
        QSignalSpy kitDone(&builder, &KitBuilder::buildKitDone);
        QSignalSpy done(&builder, &KitBuilder::buildDone);
        // The list holds pairs of source folder and data folder. The spies exist by now because
        // some signals can be sent before build() returns.
        builder.build({{src, data}});
        QVERIFY(waitDone(done));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), true);
        QCOMPARE(kitDone.count(), 1);
        QCOMPARE(kitDone.at(0).at(1).toBool(), true);
        QCOMPARE(builder.kitFile(src), QStringLiteral("/tmp/kits/okKit/okKit-12345678-1.0.0.kit"));
        QStringList lines;
        for (const QList<QVariant>& args : output)
            lines << args.at(1).toString();
        // The first three lines come from the builder, not from the script: the kit's name, the
        // command with the path of kit.xml, and a rule of 45 hyphens. Their order is fixed, while
        // the success line is looked for anywhere, as its place depends on the recording.
        QCOMPARE(lines.at(0), QStringLiteral("Start build kit okKit ..."));
        QCOMPARE(lines.at(1), QStringLiteral("  CMD: %1 %2/kit.xml").arg(sedonaCompilerPath(QDir(data).filePath(QStringLiteral("bin"))), src));
        QCOMPARE(lines.at(2), QString(45, QLatin1Char('-')));
        QVERIFY(lines.contains(QStringLiteral("*** Success! ***")));
        QVERIFY(!builder.isBuilding());

        // Built again without a WriteKit line: the old path is gone.
        dataFolder(QStringLiteral("okData"), QStringLiteral("echo '*** Success! ***'"));
        // Without this the first run's signal would satisfy waitDone() at once, and kitFile()
        // would be read before the second build had ended.
        done.clear();
        builder.build({{src, data}});
        QVERIFY(waitDone(done));
        QCOMPARE(builder.kitFile(src), QString());
    }

    void errorLinesAndNonZeroExit()
    {
        ZEL_REQUIRE_REFERENCE();
        const QString src = kitFolder(QStringLiteral("bad"));
        const QString source = src + QStringLiteral("/Foo.sedona");
        const QString out = fixtureOutput(QStringLiteral("out-failures.txt"));
        // Both kits use this data folder, so both get the same four-part script: a proper error
        // line, one with "x" for a line number, the recorded failures, and exit code 1.
        const QString data = dataFolder(
            QStringLiteral("badData"),
            QStringLiteral("echo '%1:12:5: Expected ;'\necho '%1:x:5: not a number'\ncat '%2'\nexit 1").arg(source, out));
        const QString other = kitFolder(QStringLiteral("other"));
        KitBuilder builder;
        QSignalSpy output(&builder, &KitBuilder::buildOutput);
        QSignalSpy kitStarted(&builder, &KitBuilder::buildKitStarted);
        QSignalSpy kitDone(&builder, &KitBuilder::buildKitDone);
        QSignalSpy done(&builder, &KitBuilder::buildDone);
        builder.build({{src, data}, {other, data}});
        QVERIFY(waitDone(done));
        // A compiler that reports errors ends with a non-zero code: the kit
        // failed; the next kit is built all the same, and the run ends with
        // the list of the kits that failed, each with its first error.
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QCOMPARE(kitDone.count(), 2);
        QCOMPARE(kitDone.at(0).at(1).toBool(), false);
        QCOMPARE(kitDone.at(0).at(2).toString(), QStringLiteral("sedonac exit code: 1"));
        QCOMPARE(kitDone.at(1).at(0).toString(), other);
        QCOMPARE(kitStarted.count(), 2);
        QStringList lines;
        for (const QList<QVariant>& args : output)
            lines << args.at(1).toString();
        // With two failed kits the output ends in three lines, the head and one line per kit in
        // build order. Both name Foo.sedona, since the shared script prints that path whichever
        // kit is built.
        QCOMPARE(lines.mid(lines.size() - 3),
                 (QStringList{QStringLiteral("!!! 2 of 2 kits failed to build:"),
                              QStringLiteral("!!!   badKit: %1:12:5: Expected ;").arg(source),
                              QStringLiteral("!!!   otherKit: %1:12:5: Expected ;").arg(source)}));

        const QList<BuildError> errors = builder.buildErrors(src, source);
        // The script printed two lines for this file, but the one with "x" in place of the line
        // number does not count as an error.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).line, 11u);
        QCOMPARE(errors.at(0).column, 5u);
        QCOMPARE(errors.at(0).message, QStringLiteral("Expected ;"));
        // The file path is matched with its letter case, so the upper-case form finds nothing.
        QVERIFY(builder.buildErrors(src, source.toUpper()).isEmpty());
        // The compiler's relative error line resolves against the current folder.
        const QList<BuildError> relative = builder.buildErrors(src, QDir::current().absoluteFilePath(QStringLiteral("badxml.sax")));
        QCOMPARE(relative.size(), 1);
        QCOMPARE(relative.at(0).line, 7u);
        QCOMPARE(relative.at(0).column, 6u);

        // Building the kit again drops its errors when it starts.
        dataFolder(QStringLiteral("badData"), QStringLiteral("sleep 0.2\nexit 0"));
        done.clear();
        builder.build({{src, data}});
        QVERIFY(builder.buildErrors(src, source).isEmpty());
        QVERIFY(waitDone(done));
    }

    void checksStopTheRun_data()
    {
        // The first column names the part that is broken. In the message %1 stands for the source
        // folder and %2 for the data folder; an empty message means that the text comes from
        // missingSedonaCompilerText().
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("message");
        QTest::newRow("source") << "source" << "kit source path(%1) is invalid";
        QTest::newRow("data") << "data" << "sedona data folder(%2) is invalid";
        // The one sentence every road that needs the compiler says.
        QTest::newRow("compiler") << "compiler" << "";
        QTest::newRow("kit.xml") << "xml" << "kit.xml file is missing under %1";
    }
    void checksStopTheRun()
    {
        QFETCH(QString, which);
        QFETCH(QString, message);
        // The row's name is part of the folder name, so a kit.xml written for another row can't
        // turn up in the row that needs it missing.
        QString src = kitFolder(QStringLiteral("chk_") + which, which != QLatin1String("xml"));
        QString data = dataFolder(QStringLiteral("chkData"), QStringLiteral("echo ran"));
        if (which == QLatin1String("source"))
            src += QStringLiteral("/missing");
        if (which == QLatin1String("data"))
            data += QStringLiteral("/missing");
        // The folder itself exists here, so the check of the data folder passes and the missing
        // compiler is what stops the kit.
        if (which == QLatin1String("compiler")) {
            data = m_dir.filePath(QStringLiteral("noCompiler"));
            QDir().mkpath(data);
        }
        const QString second = kitFolder(QStringLiteral("second"));
        KitBuilder builder;
        QSignalSpy output(&builder, &KitBuilder::buildOutput);
        QSignalSpy kitDone(&builder, &KitBuilder::buildKitDone);
        QSignalSpy done(&builder, &KitBuilder::buildDone);
        // dataFolder() is called again for the second kit, which gives it a valid folder even in
        // the rows where the first kit's data path was changed.
        builder.build({{src, data}, {second, dataFolder(QStringLiteral("chkData"), QStringLiteral("echo ran"))}});
        QVERIFY(waitDone(done));
        QCOMPARE(done.at(0).at(0).toBool(), false);
        // The second kit is built all the same.
        QCOMPARE(kitDone.count(), 2);
        QCOMPARE(kitDone.at(1).at(1).toBool(), true);
        // replace() is used because arg() fills the lowest marker it finds: in the data row, which
        // has no %1, arg(src) would put the source folder in the place of %2.
        const QString text = message.isEmpty() ? missingSedonaCompilerText(QDir(data))
                                               : QString(message).replace(QLatin1String("%1"), src).replace(QLatin1String("%2"), data);
        QVERIFY(!message.isEmpty() || text.contains(QDir(data).absolutePath()));
        QCOMPARE(kitDone.at(0).at(2).toString(), text);
        // The failure is told in the build output, and once more in the
        // list of failed kits at the end.
        QCOMPARE(output.at(0).at(1).toString(), QStringLiteral("!!! Building failed: ") + text);
        // One kit failed, so the run ends with the head of the list and a single line. That line
        // is checked from its colon on, not for the name before it.
        QCOMPARE(output.at(output.count() - 2).at(1).toString(), QStringLiteral("!!! 1 of 2 kits failed to build:"));
        QVERIFY2(output.last().at(1).toString().endsWith(QStringLiteral(": ") + text), qPrintable(output.last().at(1).toString()));
        // The lines of the closing list start with "!!! 1 of" or "!!!" and blanks, so they are not
        // counted here.
        int failures = 0;
        for (const QList<QVariant>& args : output)
            failures += args.at(1).toString().startsWith(QLatin1String("!!! Building failed")) ? 1 : 0;
        QCOMPARE(failures, 1);
    }

    // A failed compile ends with one failure line in the output: the
    // compiler's own, or the exit code when the compiler printed none.
    void oneFailureLine_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("lastLine");
        QTest::newRow("compiler's failure line")
            << "echo 'x.sedona:1:1: Expected ;'\necho '*** FAILED with 1 error(s) ***'\nexit 1" << "*** FAILED with 1 error(s) ***";
        QTest::newRow("no failure line") << "echo 'Exception in thread main'\nexit 3" << "!!! Building failed, sedonac exit code: 3";
        // Exit code 0 does not make a build good: the compiler's own failure line is enough to
        // fail the kit.
        QTest::newRow("failure line, exit code 0")
            << "echo '*** FAILED with 2 error(s) ***'\nexit 0" << "*** FAILED with 2 error(s) ***";
        // The shell's printf turns the escaped t into a tab, which gives the usual form of a Java
        // stack frame below the exception's name.
        QTest::newRow("stack trace, exit code 0")
            << "echo 'java.lang.NullPointerException'\nprintf '\\tat sedonac.Main.main(Main.java:42)\\n'\nexit 0"
            << "!!! Building failed, sedonac stopped with a Java exception";
        QTest::newRow("uncaught exception, exit code 0")
            << "echo 'Exception in thread \"main\" java.lang.OutOfMemoryError'\nexit 0"
            << "!!! Building failed, sedonac stopped with a Java exception";
    }
    void oneFailureLine()
    {
        QFETCH(QString, script);
        QFETCH(QString, lastLine);
        const QString data = dataFolder(QStringLiteral("lineData"), script);
        KitBuilder builder;
        QSignalSpy output(&builder, &KitBuilder::buildOutput);
        QSignalSpy done(&builder, &KitBuilder::buildDone);
        builder.build({{kitFolder(QStringLiteral("line")), data}});
        QVERIFY(waitDone(done));
        QCOMPARE(done.at(0).at(0).toBool(), false);
        // With a single kit the failure line is the last one; the list of failed kits does not
        // follow it as it does in the runs of two kits.
        QCOMPARE(output.last().at(1).toString(), lastLine);
        int failures = 0;
        for (const QList<QVariant>& args : output)
            failures += args.at(1).toString().startsWith(QLatin1String("!!! Building failed")) ? 1 : 0;
        // When the compiler has printed its own "*** FAILED" line the builder must add none, so
        // the expected count is 0; otherwise it is exactly 1.
        QCOMPARE(failures, lastLine.startsWith(QLatin1String("!!!")) ? 1 : 0);
    }

    void emptyAndBusyRuns()
    {
        KitBuilder builder;
        QSignalSpy started(&builder, &KitBuilder::buildStarted);
        QSignalSpy done(&builder, &KitBuilder::buildDone);
        // Nothing is waited for: with an empty list both signals come before build() returns, and
        // the run counts as a success.
        builder.build({});
        QCOMPARE(started.count(), 1);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toBool(), true);

        const QString data = dataFolder(QStringLiteral("slowData"), QStringLiteral("sleep 0.3\necho '*** Success! ***'"));
        const QString a = kitFolder(QStringLiteral("a"));
        const QString b = kitFolder(QStringLiteral("b"));
        QSignalSpy kitStarted(&builder, &KitBuilder::buildKitStarted);
        done.clear();
        builder.build({{a, data}, {b, data}});
        // The first kit is still in its pause, so this call must be dropped. Two starts are
        // counted in all, the empty run and the run of a and b, and no start is seen for c.
        builder.build({{kitFolder(QStringLiteral("c")), data}});
        QCOMPARE(started.count(), 2);
        while (done.isEmpty())
            QVERIFY(done.wait(10000));
        QCOMPARE(done.at(0).at(0).toBool(), true);
        QCOMPARE(kitStarted.count(), 2);
        QCOMPARE(kitStarted.at(1).at(0).toString(), b);
    }

    // The window closed during a build: the compiler is stopped, not left to
    // Qt's warning and wait.
    void builderGoneWhileBuilding()
    {
        // The script makes this file as its first act, which proves that the process runs before
        // the builder is destroyed.
        const QString started = m_dir.filePath(QStringLiteral("started"));
        const QString data = dataFolder(QStringLiteral("longData"), QStringLiteral("touch '%1'\nsleep 30").arg(started));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QProcess: Destroyed while process")));
        QElapsedTimer timer;
        {
            // The inner block ends the builder's life at a known point, and the timer starts just
            // before it. The script would sleep for 30 seconds, so less than 5 shows that its end
            // was not waited for.
            KitBuilder builder;
            builder.build({{kitFolder(QStringLiteral("long")), data}});
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
            timer.start();
        }
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    void crashIsReportedOnce()
    {
        // In the script $$ is the shell's own process number, so the shell dies by a signal
        // instead of ending with an exit code.
        const QString data = dataFolder(QStringLiteral("crashData"), QStringLiteral("echo start\nkill -SEGV $$"));
        const QString src = kitFolder(QStringLiteral("crash"));
        KitBuilder builder;
        QSignalSpy output(&builder, &KitBuilder::buildOutput);
        QSignalSpy kitDone(&builder, &KitBuilder::buildKitDone);
        QSignalSpy done(&builder, &KitBuilder::buildDone);
        builder.build({{src, data}});
        QVERIFY(waitDone(done));
        // QProcess tells of a crash with errorOccurred and again with finished. The pause gives a
        // second report time to arrive before the signals are counted.
        QTest::qWait(200);
        QCOMPARE(kitDone.count(), 1);
        QCOMPARE(kitDone.at(0).at(1).toBool(), false);
        QCOMPARE(done.count(), 1);
        int failures = 0;
        for (const QList<QVariant>& args : output)
            failures += args.at(1).toString().startsWith(QLatin1String("!!! Building failed")) ? 1 : 0;
        QCOMPARE(failures, 1);
    }

    void compilerThatCannotStart()
    {
        const QString data = dataFolder(QStringLiteral("noExecData"), QStringLiteral("echo x"));
        // The file stays in place and just can't be run, so the search for the compiler succeeds
        // and the start of the process fails.
        QFile(sedonaCompilerPath(QDir(data).filePath(QStringLiteral("bin")))).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const QString src = kitFolder(QStringLiteral("noexec"));
        KitBuilder builder;
        QSignalSpy output(&builder, &KitBuilder::buildOutput);
        QSignalSpy done(&builder, &KitBuilder::buildDone);
        builder.build({{src, data}});
        QVERIFY(waitDone(done));
        QCOMPARE(done.at(0).at(0).toBool(), false);
        QVERIFY(output.last().at(1).toString().startsWith(QLatin1String("!!! Building failed, error code: 0")));
    }

    void lineSplitAcrossReads()
    {
        const QString src = kitFolder(QStringLiteral("split"));
        // printf adds no line end, so the output arrives in three pieces, cut once inside the
        // kit's path and once inside the error line. Put together they read "WriteKit
        // [/k/split.kit]" and "A.sedona:3:1: oops".
        const QString data = dataFolder(
            QStringLiteral("splitData"),
            QStringLiteral("printf '  WriteKit [/k/sp'\nsleep 0.3\nprintf 'lit.kit]\\n%1/A.sedona:'\nsleep 0.3\nprintf '3:1: oops\\n'")
                .arg(src));
        KitBuilder builder;
        QSignalSpy output(&builder, &KitBuilder::buildOutput);
        QSignalSpy done(&builder, &KitBuilder::buildDone);
        builder.build({{src, data}});
        QVERIFY(waitDone(done));
        QCOMPARE(builder.kitFile(src), QStringLiteral("/k/split.kit"));
        QCOMPARE(builder.buildErrors(src, src + QStringLiteral("/A.sedona")).size(), 1);
        // Three head lines and two lines from the script make five. A piece passed on before its
        // line was complete would raise the count.
        QCOMPARE(output.count(), 5);
    }
};

// The test class is defined in this source file, so the output of moc has to be included after it.
QTEST_MAIN(TestKitBuilder)
#include "tst_kit_builder.moc"
