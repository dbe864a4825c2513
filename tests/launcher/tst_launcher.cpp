// Runs the launcher binary from Sedona homes built in a temporary folder,
// against a real JVM and a few broken stand-ins.

#include "launcher_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>

#include <unistd.h>

namespace {

// The LAUNCHER_ macros must be string literals defined at compile time, because QStringLiteral
// takes nothing else. This JDK serves both as JAVA_HOME of a normal run and as the target of the
// java link in the PATH rows.
const QString kJdk = QStringLiteral(LAUNCHER_JDK_HOME);
const QString kJavaDir = QStringLiteral(LAUNCHER_JAVA_DIR);
const QString kJsvm = QStringLiteral("sedona/vm/Jsvm");

// What one run of the launcher left behind, filled by run() and read by the tests.
struct Run
{
    // Stays -1000 if the program did not start, timed out or died by a signal. A normal exit on
    // Unix gives 0 to 255, so this value can never pass for an expected code.
    int exitCode = -1000;
    QStringList out; // standard output, one entry per line
    // Standard error, or the reason why run() gave up: "not started: ..." or "timed out".
    QString err;
};

// "68 e9 1f600": the code points of a text as the stand-in Jsvm prints them.
QString codePoints(const QString &text)
{
    // toUcs4() joins surrogate pairs, so U+1F600 gives the one entry "1f600" and not "d83d de00".
    // An empty text gives an empty string, which is what the empty argument in arguments_data() is
    // compared with.
    QStringList cps;
    for (char32_t cp : text.toUcs4())
        cps << QString::number(cp, 16);
    return cps.join(QLatin1Char(' '));
}

// Returns the rest of the first line that starts with the prefix. A line that is absent gives the
// marker text instead of an empty string, so a lost line and an empty value stay different and the
// failed comparison names the prefix.
QString valueOf(const QStringList &out, const QString &prefix)
{
    for (const QString &line : out) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return QStringLiteral("<missing %1>").arg(prefix);
}

// Keeps the whole lines in output order, so comparing the result with a list checks their number
// as well as their text.
QStringList linesStartingWith(const QStringList &out, const QString &prefix)
{
    QStringList lines;
    for (const QString &line : out) {
        if (line.startsWith(prefix))
            lines << line;
    }
    return lines;
}

// The single arg() call fills all three %1. Not for the home "/": it would give "//lib/...", so
// the root rows of homeFromExePath_data() spell out their class path.
QString expectedClassPath(const QString &home)
{
    return QStringLiteral("%1/lib/sedona.jar:%1/lib/sedonac.jar:%1/lib/sedonacert.jar").arg(home);
}

QString jvmOf(const QString &javaHome)
{
    return javaHome + QStringLiteral("/lib/server/libjvm.so");
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a test once for each
// row that the function of the same name with "_data" adds. The homes, links and fake JDKs of all
// tests lie in one temporary folder, which lives as long as the test object.
class LauncherTest : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests, so a relPath given to makeHome() must be new: QFile::copy() does not
    // overwrite, and a second home at the same place comes back as an empty string.
    QTemporaryDir m_tmp;
    // Counted up before use: the first home without a relPath is "home1".
    int m_homes = 0;

    // A Sedona home below the temporary folder with the launcher in "bin".
    // variant: "ok", "throws" or "nomain" picks the sedona.jar; "nolib" makes
    // no lib folder, "libfile" a file named lib, "badjar" a sedona.jar that is
    // no archive. Returns the canonical home path.
    QString makeHome(const QString &variant, const QString &relPath = QString())
    {
        const QString rel = relPath.isEmpty() ? QStringLiteral("home%1").arg(++m_homes) : relPath;
        const QString home = m_tmp.filePath(rel);
        // Failure to make the folder or to copy the launcher is reported as an empty path, which
        // the caller has to check.
        if (!QDir().mkpath(home + QStringLiteral("/bin")))
            return QString();
        const QString bin = home + QStringLiteral("/bin/launcher");
        // A copy and not a link: the launcher takes its home from the target of a link, as
        // classPathAndHome() shows, and would look for lib beside the built binary.
        if (!QFile::copy(QStringLiteral(LAUNCHER_BIN), bin))
            return QString();
        // Set here so that starting the copy does not depend on the mode of the built binary.
        QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const QString lib = home + QStringLiteral("/lib");
        if (variant == QLatin1String("libfile")) {
            // With a plain file at this place no path below lib can exist, though lib itself does.
            writeFile(lib, "not a folder");
        } else if (variant == QLatin1String("badjar")) {
            QDir().mkpath(lib);
            writeFile(lib + QStringLiteral("/sedona.jar"), "not an archive");
        } else if (variant != QLatin1String("nolib")) {
            QDir().mkpath(lib);
            // Here the variant is the name of a folder below kJavaDir: "throws" takes
            // throws/sedona.jar. The other two jars are the same for these variants, so a
            // difference in behaviour comes from sedona.jar.
            QFile::copy(kJavaDir + QStringLiteral("/%1/sedona.jar").arg(variant), lib + QStringLiteral("/sedona.jar"));
            QFile::copy(kJavaDir + QStringLiteral("/empty/sedonac.jar"), lib + QStringLiteral("/sedonac.jar"));
            QFile::copy(kJavaDir + QStringLiteral("/empty/sedonacert.jar"), lib + QStringLiteral("/sedonacert.jar"));
        }
        // The launcher reports its home with links resolved. If the temporary folder itself lies
        // behind a link, an unresolved path would not match the printed one.
        return QFileInfo(home).canonicalFilePath();
    }

    // True only if the file opened and took the full data; a partial write counts as failure. The
    // file is closed when f goes out of scope.
    static bool writeFile(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }

    // The environment of a normal run: the test JDK as JAVA_HOME, a UTF-8
    // locale, no trace switch and no options that the JVM would pick up.
    static QProcessEnvironment baseEnv()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The trace variable has to be removed, not blanked: set to an empty value it still
        // switches the trace on, see environmentSwitch().
        for (const char *name : {"sedona_launcher_debug", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("JAVA_HOME"), kJdk);
        // LC_ALL wins over LANG and the other LC_ variables, so the locale of the machine does not
        // decide how names like "Zürich" are decoded.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // The launcher hosts the JVM, whose threads and signals the leak
        // checker's end-of-run scan cannot cope with; the launcher's own
        // code is checked by the other sanitizers all the same.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        // Options are separated by colons, and a later one overrides an earlier one. "symbolize=1"
        // becomes "symbolize=1:detect_leaks=0", and a detect_leaks=1 from outside loses.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
        return env;
    }

    // Blocks until the program ends or a time limit passes. Failures of the run itself do not stop
    // the test here; they come back in the result, where the exit code check catches them.
    static Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env = baseEnv())
    {
        Run r;
        QProcess p;
        p.setProgram(program);
        p.setArguments(args);
        p.setProcessEnvironment(env);
        p.start();
        if (!p.waitForStarted(10000)) {
            r.err = QStringLiteral("not started: ") + p.errorString();
            return r;
        }
        if (!p.waitForFinished(60000)) {
            p.kill();
            // Waits for the killed process to be gone; destroying a QProcess that still runs makes
            // Qt complain and kill it again.
            p.waitForFinished(5000);
            r.err = QStringLiteral("timed out");
            return r;
        }
        // After a death by signal the exit code says nothing about the program's own result, so
        // the -1000 is kept.
        if (p.exitStatus() == QProcess::NormalExit)
            r.exitCode = p.exitCode();
        // "a\nb\n" splits into "a", "b" and an empty entry. Dropping that entry makes the last
        // element the last printed line, which failures() relies on, and turns empty output into
        // an empty list.
        r.out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
        if (!r.out.isEmpty() && r.out.constLast().isEmpty())
            r.out.removeLast();
        r.err += QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    static QString launcherOf(const QString &home) { return home + QStringLiteral("/bin/launcher"); }

private slots:
    void initTestCase()
    {
        // If a check fails here, Qt Test skips the test functions, so a wrong setup shows as one
        // clear failure and not as dozens of odd ones.
        QVERIFY(m_tmp.isValid());
        QVERIFY2(QFileInfo::exists(jvmOf(kJdk)), qPrintable(jvmOf(kJdk)));
        QVERIFY(QFileInfo::exists(kJavaDir + QStringLiteral("/ok/sedona.jar")));
    }

    // These are plain strings given to the functions of launcher_util.h; nothing has to exist at
    // these paths. The home is the path with its last two parts cut off.
    void homeFromExePath_data()
    {
        QTest::addColumn<QString>("exePath");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("classPathOption");
        QTest::newRow("usual") << "/opt/sedona/bin/launcher" << "/opt/sedona"
                               << "-Djava.class.path=/opt/sedona/lib/sedona.jar:/opt/sedona/lib/sedonac.jar:"
                                  "/opt/sedona/lib/sedonacert.jar";
        // The home "/" already ends in a slash, so the class path must start with "/lib" and not
        // with "//lib".
        QTest::newRow("home is root") << "/bin/launcher" << "/"
                                      << "-Djava.class.path=/lib/sedona.jar:/lib/sedonac.jar:/lib/sedonacert.jar";
        // There is just one part to cut off here; the home stays at the root.
        QTest::newRow("launcher in root") << "/launcher" << "/"
                                          << "-Djava.class.path=/lib/sedona.jar:/lib/sedonac.jar:/lib/sedonacert.jar";
        // A backslash is an ordinary character in a Linux file name. After C++ escaping the path
        // is /a\b/bin\x/launcher, and "bin\x" goes as one folder.
        QTest::newRow("backslash is no separator")
            << "/a\\b/bin\\x/launcher" << "/a\\b"
            << "-Djava.class.path=/a\\b/lib/sedona.jar:/a\\b/lib/sedonac.jar:/a\\b/lib/sedonacert.jar";
    }

    void homeFromExePath()
    {
        QFETCH(QString, exePath);
        QFETCH(QString, home);
        QFETCH(QString, classPathOption);
        // The computed home, not the expected one, goes on into both option builders, so the three
        // functions are checked as a chain.
        const std::string got = launcher::sedonaHomeFromExePath(exePath.toStdString());
        QCOMPARE(QString::fromStdString(got), home);
        QCOMPARE(QString::fromStdString(launcher::classPathOption(got)), classPathOption);
        QCOMPARE(QString::fromStdString(launcher::sedonaHomeOption(got)), QStringLiteral("-Dsedona.home=") + home);
    }

    // Arguments reach Java as UTF-16; bytes that are no UTF-8 become U+FFFD
    // (QProcess cannot pass such bytes, hence checked here).
    void argumentDecoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("codePoints");
        QTest::newRow("ascii and blank") << QByteArray("a b") << "61 20 62";
        QTest::newRow("two and three bytes") << QByteArray("\xC3\xA9\xE2\x82\xAC") << "e9 20ac";
        QTest::newRow("outside the BMP") << QByteArray("\xF0\x9F\x98\x80!") << "1f600 21";
        // The escape \xFF ends before the z because z is no hexadecimal digit. A letter from a to
        // f there would be taken into the escape.
        QTest::newRow("stray byte") << QByteArray("a\xFFz") << "61 fffd 7a";
        // Each bad byte gives its own U+FFFD, not one for the whole sequence: E2 82 gives two, the
        // three surrogate bytes below give three and the four bytes above U+10FFFF give four.
        QTest::newRow("truncated at end") << QByteArray("a\xE2\x82") << "61 fffd fffd";
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << "fffd fffd";
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << "fffd fffd fffd";
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << "fffd fffd fffd fffd";
    }

    void argumentDecoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, codePoints);
        const std::u16string text = launcher::utf8ToUtf16(bytes.toStdString());
        // The :: is needed since QFETCH has declared a local variable codePoints that hides the
        // function. The size is passed so that the text is not measured by looking for a zero.
        QCOMPARE(::codePoints(QString::fromUtf16(text.data(), qsizetype(text.size()))), codePoints);
    }

    void classPathAndHome_data()
    {
        QTest::addColumn<QString>("relPath");
        QTest::addColumn<bool>("viaLink");
        QTest::newRow("plain") << "sedona" << false;
        // Characters outside the BMP are left out: the JVM's own class path
        // handling cannot open such paths.
        QTest::newRow("blanks and non-ASCII") << QStringLiteral("my sedona/Zürich ü 日本") << false;
        QString longRel;
        // Adds 41 characters a round, in folder names of 40 that stay below the usual limit of 255
        // for one name. With a temporary path of 25 characters it stops after five rounds at 205;
        // without the leading slash, which mid(1) removes, the home path has 25 + 1 + 204 = 230.
        while (m_tmp.path().size() + 1 + longRel.size() < 200)
            longRel += QStringLiteral("/") + QString(40, QLatin1Char('s'));
        QTest::newRow("home over 200 characters") << longRel.mid(1) << false;
        QTest::newRow("started through a link") << "linked" << true;
    }

    void classPathAndHome()
    {
        QFETCH(QString, relPath);
        QFETCH(bool, viaLink);
        const QString home = makeHome(QStringLiteral("ok"), relPath);
        QVERIFY(!home.isEmpty());
        QString program = launcherOf(home);
        if (viaLink) {
            // The link lies outside the home in a folder without a lib, so a launcher that went by
            // the path it was started with would find no jars.
            program = m_tmp.filePath(QStringLiteral("elsewhere/launcher-link"));
            QVERIFY(QDir().mkpath(QFileInfo(program).path()));
            QVERIFY(QFile::link(launcherOf(home), program));
        }

        const Run r = run(program, {QStringLiteral("x")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + r.err));
        QCOMPARE(valueOf(r.out, QStringLiteral("jsvm: java.class.path=")), expectedClassPath(home));
        QCOMPARE(valueOf(r.out, QStringLiteral("jsvm: sedona.home=")), home);
        QVERIFY2(linesStartingWith(r.out, QStringLiteral("--")).isEmpty(), "no trace without the switch");
        QVERIFY(linesStartingWith(r.out, QStringLiteral("ERROR: ")).isEmpty());
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        // The arguments that must reach Java, in order: those in "args" without the exact switch
        // "--v" and without those that begin with "--D".
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<bool>("trace");
        QTest::newRow("none") << QStringList() << QStringList() << false;
        // Six go in and four are kept. "--verbose" begins with "--v" but stays, because the switch
        // has to match as a whole.
        QTest::newRow("switch, property and near misses")
            << QStringList{"--v", "--Dfoo=1", "--", "-v", "--verbose", "x"}
            << QStringList{"--", "-v", "--verbose", "x"} << true;
        // Unlike the switch, "--D" is matched as a prefix: alone, with a name, or with a blank in
        // its value.
        QTest::newRow("every --D form is dropped")
            << QStringList{"--D", "--Dx", "--Dfoo=1 bar", "y"} << QStringList{"y"} << false;
        QTest::newRow("kept look-alikes")
            << QStringList{"-Dfoo=1", "--d", "-D", "--vv", "--V", "v", "-"}
            << QStringList{"-Dfoo=1", "--d", "-D", "--vv", "--V", "v", "-"} << false;
        QTest::newRow("switch anywhere, twice")
            << QStringList{"a", "--v", "b", "--v"} << QStringList{"a", "b"} << true;
        // The empty argument must arrive as an argument of its own. It is printed as "arg[5]="
        // with nothing behind it, which valueOf() tells from a missing line.
        QTest::newRow("blanks, non-ASCII and empty")
            << QStringList{"a b", " lead", "Zürich", "日本", QStringLiteral("\U0001F600"), ""}
            << QStringList{"a b", " lead", "Zürich", "日本", QStringLiteral("\U0001F600"), ""} << false;
    }

    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, kept);
        QFETCH(bool, trace);
        // Static, so the rows share one home; the runs only read it.
        static QString home = makeHome(QStringLiteral("ok"));
        const Run r = run(launcherOf(home), args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + r.err));
        // The loop below looks at the expected arguments alone, so this count is what catches an
        // extra one.
        QCOMPARE(valueOf(r.out, QStringLiteral("jsvm: argc=")), QString::number(kept.size()));
        for (int i = 0; i < kept.size(); ++i)
            QCOMPARE(valueOf(r.out, QStringLiteral("jsvm: arg[%1]=").arg(i)), codePoints(kept.at(i)));
        // A dropped "--D" argument never becomes a system property.
        QCOMPARE(valueOf(r.out, QStringLiteral("jsvm: foo=")), QStringLiteral("null"));
        QCOMPARE(!linesStartingWith(r.out, QStringLiteral("-- ")).isEmpty(), trace);
        // The searched text ends at the bracket: for the line "--   sedonaArgs (2)" the rest is
        // "2)".
        if (trace)
            QCOMPARE(valueOf(r.out, QStringLiteral("--   sedonaArgs (")), QStringLiteral("%1)").arg(kept.size()));
    }

    void environmentSwitch_data()
    {
        // Separate from the value because an unset variable and an empty one must behave
        // differently: being set counts, and even "0" switches the trace on.
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("value");
        QTest::newRow("unset") << false << QString();
        QTest::newRow("empty") << true << QString();
        QTest::newRow("zero") << true << "0";
        QTest::newRow("text") << true << "yes";
    }

    void environmentSwitch()
    {
        QFETCH(bool, set);
        QFETCH(QString, value);
        static QString home = makeHome(QStringLiteral("ok"));
        QProcessEnvironment env = baseEnv();
        if (set)
            env.insert(QStringLiteral("sedona_launcher_debug"), value);
        const Run r = run(launcherOf(home), {}, env);
        QCOMPARE(r.exitCode, 0);
        // value(0) gives an empty string if there was no output, so the comparison fails and
        // nothing is read past the end. The version line has to be the very first one.
        QCOMPARE(r.out.value(0) == QLatin1String("-- launcher version 16-Jun-09"), set);
        QCOMPARE(!linesStartingWith(r.out, QStringLiteral("--")).isEmpty(), set);
    }

    void traceLines()
    {
        const QString home = makeHome(QStringLiteral("ok"));
        const QString program = launcherOf(home);
        const QString jvm = jvmOf(kJdk);
        const Run r = run(program, {"a b", "--v", "--Dx=1", "Zürich"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + r.err));
        // The args lines show the command line as given, with the program at 0, and sedonaArgs
        // shows what is left: of four arguments "--v" and "--Dx=1" go and two stay. The last entry
        // is printed by Java, so the order holds only if the launcher's trace has reached the pipe
        // before Java writes.
        const QStringList expected{
            "-- launcher version 16-Jun-09",
            "--   args[0] = \"" + program + "\"",
            "--   args[1] = \"a b\"",
            "--   args[2] = \"--v\"",
            "--   args[3] = \"--Dx=1\"",
            "--   args[4] = \"Zürich\"",
            "-- init",
            "--   sedonaHome = " + home,
            "-- parseArgs",
            "--   sedonaArgs (2)",
            "--     [0] a b",
            "--     [1] Zürich",
            "-- findJvmPath",
            "--   JAVA_HOME: " + jvm,
            "-- initOptions",
            "--   options:",
            "--     -Djava.class.path=" + expectedClassPath(home),
            "--     -Dsedona.home=" + home,
            "-- loadJava",
            "--   load " + jvm + "...",
            "--   query procedure...",
            "--   create java vm...",
            "-- runJavaMain...",
            "--   find class sedona/vm/Jsvm...",
            "--   find method sedona/vm/Jsvm.main(String[])...",
            "--   c args to java args...",
            "jsvm: argc=2",
        };
        // Compares the leading lines; what Java prints after its argument count is left to the
        // other tests. A shorter output gives a shorter list and fails.
        QCOMPARE(r.out.mid(0, expected.size()), expected);
    }

    // Where the JVM library comes from: JAVA_HOME, then java on PATH with its
    // links resolved, then the system default.
    void javaRuntimeLookup_data()
    {
        QTest::addColumn<QString>("javaHome"); // "-": unset
        QTest::addColumn<bool>("javaOnPath");
        QTest::addColumn<QString>("library"); // empty: none found
        // Exists but has no lib/server/libjvm.so, so the lookup must test for the library and not
        // just for the folder.
        const QString noJvm = m_tmp.filePath(QStringLiteral("jdk-without-jvm"));
        QDir().mkpath(noJvm + QStringLiteral("/bin"));
        QTest::newRow("JAVA_HOME first") << kJdk << false << jvmOf(kJdk);
        QTest::newRow("java on PATH through a link") << "-" << true << jvmOf(kJdk);
        QTest::newRow("empty JAVA_HOME counts as unset") << "" << true << jvmOf(kJdk);
        QTest::newRow("JAVA_HOME without a JVM falls back") << noJvm << true << jvmOf(kJdk);
        QTest::newRow("nothing found") << noJvm << false << QString();
    }

    void javaRuntimeLookup()
    {
        QFETCH(QString, javaHome);
        QFETCH(bool, javaOnPath);
        QFETCH(QString, library);
        // The last place searched is a fixed path that no variable can move. On a machine that has
        // a JVM there, the row without any runtime cannot be set up.
        if (library.isEmpty() && QFileInfo::exists(QStringLiteral("/usr/lib/jvm/default-java/lib/server/libjvm.so")))
            QSKIP("this machine has a default Java runtime");
        static QString home = makeHome(QStringLiteral("ok"));

        // A PATH folder whose only "java" is a link into the JDK.
        const QString pathDir = m_tmp.filePath(javaOnPath ? QStringLiteral("path-java") : QStringLiteral("path-empty"));
        QDir().mkpath(pathDir);
        if (javaOnPath && !QFileInfo::exists(pathDir + QStringLiteral("/java")))
            QVERIFY(QFile::link(kJdk + QStringLiteral("/bin/java"), pathDir + QStringLiteral("/java")));

        QProcessEnvironment env = baseEnv();
        // Replaces the whole PATH, so a java installed on the machine is not found. The launcher
        // itself is started by its full path and does not need it.
        env.insert(QStringLiteral("PATH"), pathDir);
        // Unset and empty are rows of their own, which is why "-" and not an empty string asks for
        // removal.
        if (javaHome == QLatin1String("-"))
            env.remove(QStringLiteral("JAVA_HOME"));
        else
            env.insert(QStringLiteral("JAVA_HOME"), javaHome);

        // The trace is needed here: its load line is what tells which library was chosen.
        const Run r = run(launcherOf(home), {QStringLiteral("--v")}, env);
        if (library.isEmpty()) {
            // The system keeps the low eight bits of an exit code, so -1 arrives as 255.
            QCOMPARE(r.exitCode, 255);
            QCOMPARE(r.out.value(r.out.size() - 1),
                     QStringLiteral("ERROR: Cannot find Java runtime: no lib/server/libjvm.so under JAVA_HOME, "
                                    "java on PATH or /usr/lib/jvm/default-java"));
        } else {
            QVERIFY2(r.exitCode == 0, qPrintable(r.out.join('\n') + r.err));
            QVERIFY2(r.out.contains("--   load " + library + "..."), qPrintable(r.out.join('\n')));
            QCOMPARE(valueOf(r.out, QStringLiteral("jsvm: sedona.home=")), home);
        }
    }

    // Each failure: one error line, the last line of the output (later steps
    // do not run), exit code -1.
    void failures_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("javaHome");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("outputBefore");

        const QString garbage = m_tmp.filePath(QStringLiteral("garbage-jdk"));
        QDir().mkpath(garbage + QStringLiteral("/lib/server"));
        // The file exists at the expected place, so the lookup accepts it and the failure comes
        // from loading it: 4096 equal bytes hold no ELF header.
        writeFile(jvmOf(garbage), QByteArray(4096, '\x7f'));
        const QString nosym = kJavaDir + QStringLiteral("/fakejvm/nosym");
        const QString fail = kJavaDir + QStringLiteral("/fakejvm/fail");

        QTest::newRow("garbage JVM library") << "ok" << garbage << "Cannot load library: " + jvmOf(garbage) << "";
        QTest::newRow("library without JNI_CreateJavaVM")
            << "ok" << nosym << "Cannot find JNI_CreateJavaVM in " + jvmOf(nosym) << "";
        QTest::newRow("VM creation fails") << "ok" << fail << "Cannot launch Java VM" << "";
        QTest::newRow("home without lib") << "nolib" << kJdk << "Cannot find Java main sedona/vm/Jsvm" << "";
        QTest::newRow("lib is a file") << "libfile" << kJdk << "Cannot find Java main sedona/vm/Jsvm" << "";
        // "unreadable" is no variant of makeHome(). failures() builds an "ok" home for it and then
        // takes the permissions of lib away.
        QTest::newRow("unreadable lib") << "unreadable" << kJdk << "Cannot find Java main sedona/vm/Jsvm" << "";
        QTest::newRow("broken sedona.jar") << "badjar" << kJdk << "Cannot find Java main sedona/vm/Jsvm" << "";
        QTest::newRow("no static main") << "nomain" << kJdk << "Cannot find sedona/vm/Jsvm.main(String[])" << "";
        // The line printed before the exception proves that main was entered. An empty text in
        // this column means that nothing is checked.
        QTest::newRow("Java main throws")
            << "throws" << kJdk << "Java main sedona/vm/Jsvm ended with an exception" << "jsvm: starting";
    }

    void failures()
    {
        QFETCH(QString, variant);
        QFETCH(QString, javaHome);
        QFETCH(QString, error);
        QFETCH(QString, outputBefore);
        if (variant == QLatin1String("unreadable") && ::geteuid() == 0)
            QSKIP("permissions do not bind root");
        const bool unreadable = variant == QLatin1String("unreadable");
        const QString home = makeHome(unreadable ? QStringLiteral("ok") : variant);
        QVERIFY(!home.isEmpty());
        const QString lib = home + QStringLiteral("/lib");
        // An empty set of permissions is mode 000. It has to come after makeHome(), which still
        // copies the jars into lib.
        if (unreadable)
            QVERIFY(QFile::setPermissions(lib, QFileDevice::Permissions()));
        // The QVERIFY and QCOMPARE macros return from the function on failure. The guard restores
        // lib on that way out too; otherwise the temporary folder could not be emptied at the end.
        const auto restore = qScopeGuard([&] {
            if (unreadable)
                QFile::setPermissions(lib, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        QProcessEnvironment env = baseEnv();
        env.insert(QStringLiteral("JAVA_HOME"), javaHome);

        // The trace must not change the outcome: with and without it the error line, its place at
        // the end and the exit code are the same.
        for (bool trace : {false, true}) {
            const Run r = run(launcherOf(home), trace ? QStringList{"--v", "arg"} : QStringList{"arg"}, env);
            QVERIFY2(r.exitCode == 255, qPrintable(r.out.join('\n') + r.err));
            // Comparing whole lists demands exactly one error line, so a later step that also
            // reported an error would fail the test.
            QCOMPARE(linesStartingWith(r.out, QStringLiteral("ERROR: ")), QStringList{"ERROR: " + error});
            QCOMPARE(r.out.value(r.out.size() - 1), "ERROR: " + error);
            if (!outputBefore.isEmpty())
                QVERIFY(r.out.contains(outputBefore));
            if (!trace)
                QVERIFY(linesStartingWith(r.out, QStringLiteral("--")).isEmpty());
            // Java's own exception text goes to standard error, apart from the launcher's error
            // line on standard output.
            if (variant == QLatin1String("throws"))
                QVERIFY2(r.err.contains(QStringLiteral("jsvm failed on purpose")), qPrintable(r.err));
        }
    }
};

QTEST_GUILESS_MAIN(LauncherTest)
#include "tst_launcher.moc"
