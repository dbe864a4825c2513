// The kit-management flows: the compiler runner with a stand-in compiler,
// the "-ver" detection and its cache, kits.xml, the size limits, the
// conversion flow, and the backup, restore, upload and provisioning request
// sequences against the simulated controller.

#include "close_request.h"
#include "reference_platform.h"
#include "kit_test_support.h"
#include "sedona_vm_support.h"

#include "controller_files.h"
#include "icomponent.h"
#include "kit.h"
#include "slot.h"
#include "schema.h"

#include <QRegularExpression>
#include <QCloseEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace KitTest;

// Runs the kit-management flows from the outside: a case prepares files, a scripted compiler and
// often a simulated controller, starts a flow, waits for a message box or status message, then
// compares texts, files and the recorded requests. QtTest calls init() before and cleanup() after
// each data row, and a function ending in _data supplies the rows of the test with the same name.
// Flows see their surroundings through m_context and ask through the hooks of m_ui. A test that
// puts local objects into m_context has to take them out again before they go out of scope.
class TestKitFlows : public QObject
{
    Q_OBJECT

private:
    // Released last in cleanup(), after the objects that may still refer to its folder.
    // restoreRefusals() expects the device's working folder below this folder, under "files".
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<StandInCompiler> m_compiler;
    // Holds plain pointers and owns neither the proxy, the kits nor the Sax models put into it.
    // They are locals of the running test, which is why tests end by setting them back to nullptr.
    std::unique_ptr<TestContext> m_context;
    // Its constructor installs the process-wide hooks for message boxes and file choosers and its
    // destructor clears them. Tests that replace the message hook with their own lambda rely on
    // that destructor to take the lambda out again.
    std::unique_ptr<UiAnswers> m_ui;
    // The folder of the user's side: inputs, chosen backup folders and results. init() replaces it
    // for each row, so no file of one row is seen by the next; cleanup() leaves it alone.
    std::unique_ptr<QTemporaryDir> m_work;
    // Lives as long as the test object, so its 20 ms timer rejects a modal reporter dialog in
    // whichever test it opens; otherwise such a dialog would hold the test in its own event loop.
    // The timer can start in the constructor because QTEST_MAIN makes the application before the
    // test object.
    ErrorDialogCloser m_errorCloser;

    // Runs a conversion and waits until the flow has ended.
    QString convert(const QString& input, bool* converted)
    {
        // The flow exists just for this call, so both possible ends are awaited here: the
        // fileConverted signal for success and one more recorded message for failure. The compiler
        // is found through the context's bin folder, which init() has set.
        SabSaxConvertFlow flow(input, m_context.get());
        QSignalSpy spy(&flow, &SabSaxConvertFlow::fileConverted);
        // Counting from the present size lets a test call convert() repeatedly without clearing
        // the messages. In conversionFailures() the call with an empty path starts with one
        // message recorded and so waits for a second instead of ending at once.
        const int messages = int(m_ui->messages.size());
        flow.run();
        // The result of the wait is not looked at: after 60 seconds without either end the spy is
        // still empty, converted becomes false, and the caller's check of the messages fails.
        waitUntil([&] { return !spy.isEmpty() || m_ui->messages.size() > messages; }, 60000);
        // Lets events queued by the end of the flow run while the flow is still alive, before its
        // destructor and before the spy is read.
        QCoreApplication::processEvents();
        *converted = !spy.isEmpty();
        // The first argument of the first signal is the path of the converted file; a failed
        // conversion gives an empty string.
        return spy.isEmpty() ? QString() : spy.first().first().toString();
    }

    // Builds a path in the row's work folder; nothing is created and the file need not exist.
    QString work(const QString& name) const { return m_work->filePath(name); }

    // Runs Apply with the context's kits on the sample application; it must
    // stop with one message of the title before anything is built or sent.
    // The message's text, empty after a failed check.
    QString refusedApply(Controller& controller, const QString& title)
    {
        // The caller must have put the proxy and the checked kits into the context. The Sax is
        // owned here and only lent to the context, so it has to outlive the flow created further
        // down, which it does by being declared first.
        std::unique_ptr<Sax> sax(Sax::fromFile(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax")));
        m_context->saxModel = sax.get();
        // Runs on both ways out, and clears the proxy as well as the model. Tests that go through
        // refusedApply() therefore need no clean-up of the context at their end.
        const auto reset = qScopeGuard([this] {
            m_context->saxModel = nullptr;
            m_context->proxy = nullptr;
        });
        // Drops what was recorded since the connection, so that a non-empty describe() below can
        // only come from Apply.
        controller.requests.clear();
        SaveKitTreeFlow flow(m_context.get());
        flow.run();
        // The refusal comes once the user's rights are read from the
        // controller; then a moment in which nothing more may happen.
        waitUntil([&] { return !m_ui->messages.isEmpty(); }, 30000);
        // A flow that wrongly goes on would need the event loop to send its requests; these 200 ms
        // give it the chance to be caught by the checks that follow.
        QTest::qWait(200);
        // Four signs that Apply stopped in time: exactly the expected message and no other, no
        // request recorded at the controller, no progress dialog created, and no folder made for
        // the build.
        if (m_ui->titles() != QStringList{title} || !controller.describe().isEmpty() || flow.progressDialog()
            || !flow.provisionDir().isEmpty()) {
            // The caller sees just an empty text and fails at its first check of the wording, so
            // the titles and requests that explain the failure are printed here.
            qWarning() << "Apply went on:" << m_ui->titles() << controller.describe();
            return QString();
        }
        // There is exactly one message at this point, as the comparison of the titles has shown.
        return m_ui->messages.first().text;
    }

    // Answers the flow's question with Yes and from then on has the
    // controller take the options (a stall of the transfers that follow).
    void stallAtQuestion(Controller& controller, const SoxServer::Options& options)
    {
        // Takes the place of the hook that UiAnswers installed, so answerYes has no effect any
        // more, while the messages still land in m_ui->messages. The options are copied into the
        // lambda because the caller's variable may be gone when the question comes; the controller
        // is held by reference and must outlive the flow.
        KitManagementUi::setMessageHook([this, &controller, options](QMessageBox::Icon icon, const QString& title,
                                                                    const QString& text,
                                                                    QMessageBox::StandardButtons buttons) {
            // Recorded before it is answered, so the test can wait for the question and take it
            // out of the list before it waits for the outcome.
            m_ui->messages.append({icon, title, text});
            // A box without a Yes button is a report, not the question. It is answered with Ok and
            // leaves the controller's options as they are.
            if (!(buttons & QMessageBox::Yes))
                return int(QMessageBox::Ok);
            // The moment matters: a restore or an Apply reads the device's kits image before it
            // asks, and that read has to succeed. Set any earlier, a stall would stop the flow
            // before its question.
            controller.server->setOptions(options);
            return int(QMessageBox::Yes);
        });
    }

private slots:
    // QtTest runs the functions under "private slots" as tests, with init() and cleanup() as
    // reserved names; the helpers above are ordinary private functions and are not run by
    // themselves.
    void init()
    {
        m_app = std::make_unique<TestAppDir>();
        m_compiler = std::make_unique<StandInCompiler>();
        m_context = std::make_unique<TestContext>();
        // Points the flows at the scripted compiler's folder. Tests that want another compiler
        // replace this value afterwards, as compilerOptionsCache() and applyCompileFails() do.
        m_context->bin = m_compiler->binDir();
        m_ui = std::make_unique<UiAnswers>();
        m_work = std::make_unique<QTemporaryDir>();
        // The answer to "-ver" is kept beyond a single flow, so without this a row could be judged
        // by the compiler answer of an earlier one.
        KitManagementFlow::clearCompilerOptionsCache();
        // Puts back the 30 seconds after tests that shorten the time-out, such as
        // uploadLateRenameReply() with 0 or lostDevice() with 1500. Being done here and not at the
        // end of those tests, it also holds when one of them returns early on a failed check.
        KitManagementFlow::setReplyTimeout(30000);
    }
    // The reverse of the dependencies: the hooks go first, then the context with its host widget,
    // then the compiler's folder that the context names, then the application folder.
    void cleanup()
    {
        m_ui.reset();
        m_context.reset();
        m_compiler.reset();
        m_app.reset();
    }

    // The "-ver" output: the first counting "sedonac.options" line decides.
    void parseOptions_data()
    {
        // The two flags are separate results: "found" says that a usable options line was there at
        // all, "supports" that the word 4ByteBix was in it. A line with other words gives found
        // without support.
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("supports");
        QTest::addColumn<bool>("found");
        QTest::newRow("real compiler without options") << compilerOutput(QStringLiteral("out-ver.txt")) << false << false;
        // Carriage returns, a double blank after the equals sign and words on both sides must not
        // hide the option: the value is "fast 4ByteBix more" and the middle word counts.
        QTest::newRow("blanks and other words") << "sedona.version = 1.2\r\nsedonac.options =  fast 4ByteBix more\r\n"
                                                << true << true;
        // The line with "none" already answers the question, so the second line, which does name
        // the option, is not used.
        QTest::newRow("first line decides") << "sedonac.options=none\nsedonac.options=4ByteBix\n" << false << true;
        // The first line has nothing before its equals sign and the second nothing after it, so
        // neither counts; the third is the first usable one and gives true for both flags.
        QTest::newRow("= first or last is skipped") << "=4ByteBix\nsedonac.options=\nsedonac.options=4ByteBix\n"
                                                    << true << true;
        // The key matches, so the line is found, but the word in small letters is not the option.
        QTest::newRow("case-sensitive") << "sedonac.options=4bytebix\n" << false << true;
        // Here the capital S makes the key itself different, so not even "found" may be set.
        QTest::newRow("key must match") << "Sedonac.options=4ByteBix\n" << false << false;
    }
    void parseOptions()
    {
        QFETCH(QString, output);
        QFETCH(bool, supports);
        QFETCH(bool, found);
        // Starts as the opposite of the expected value, so a parser that forgets to write the flag
        // fails the comparison below instead of passing by luck.
        bool wasFound = !found;
        QCOMPARE(KitManagementFlow::parseSedonacOptions(output, &wasFound), supports);
        QCOMPARE(wasFound, found);
    }

    // The conversion flow judges the compiler by its output and the file it
    // expects; the exit code does not count.
    void conversion_data()
    {
        // "writes" is the file the scripted compiler is to create, "expected" the file the flow is
        // to report; an empty "expected" stands for a refused conversion. The two differ where the
        // output exists and yet must not be accepted.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("writes");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");
        const QString ok = compilerOutput(QStringLiteral("out-sab2sax.txt"));
        // The fixture holds several recorded runs; index 1 picks the second one, as
        // compilerOutput() counts from 0.
        const QString failed = compilerOutput(QStringLiteral("out-failures.txt"), 1);
        QTest::newRow("sab to sax") << "plant.sab" << "plant.sax" << ok << 0 << "plant.sax";
        QTest::newRow("sax to sab") << "plant.sax" << "plant.sab" << compilerOutput(QStringLiteral("out-sax2sab.txt")) << 0
                                    << "plant.sab";
        // Exit code 3 together with good output and a written file still counts as converted,
        // which pins down that the exit code alone does not decide.
        QTest::newRow("non-zero exit without failure text") << "plant.sab" << "plant.sax" << ok << 3 << "plant.sax";
        // The output file is there before the run and the recorded output reports an error. The
        // row must fail even though a file of the expected name can be found afterwards.
        QTest::newRow("failure text wins over an existing file") << "plant.sax" << "plant.sab" << failed << 1 << "";
        // Text that resembles the failure summary but is not in capitals must not be taken for it,
        // so the written file is accepted.
        QTest::newRow("failure text in lower case is no failure") << "plant.sab" << "plant.sax"
                                                                 << "*** failed here\n" << 0 << "plant.sax";
        QTest::newRow("missing output") << "plant.sab" << "" << ok << 0 << "";
        // The opposite of the exit code 3 row: the code is 0 and the file was written, but a stack
        // trace in the output makes the conversion fail.
        QTest::newRow("stack trace, exit code 0")
            << "plant.sab" << "plant.sax"
            << "java.lang.NullPointerException\n\tat sedonac.Main.main(Main.java:42)\n" << 0 << "";
        // For plant.rev.sab two output names are possible. This row has the compiler write
        // plant.sax, the name up to the first dot; the next one has it write plant.rev.sax, and
        // either must be found.
        QTest::newRow("base name stops at the first dot") << "plant.rev.sab" << "plant.sax" << ok << 0 << "plant.sax";
        QTest::newRow("whole base name accepted too") << "plant.rev.sab" << "plant.rev.sax" << ok << 0 << "plant.rev.sax";
        // The input's suffix is recognised whatever its case, and the output still has its suffix
        // in small letters.
        QTest::newRow("capital suffix") << "plant.SAB" << "plant.sax" << ok << 0 << "plant.sax";
        QTest::newRow("checksum error") << "bad.sab" << "" << compilerOutput(QStringLiteral("out-badchecksum.txt")) << 1
                                        << "";
    }
    void conversion()
    {
        ZEL_REQUIRE_REFERENCE();
        QFETCH(QString, input);
        QFETCH(QString, writes);
        QFETCH(QString, output);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        // The content is of no interest, because the scripted compiler does not read it; the file
        // just has to exist, or the flow would stop before running the compiler.
        QVERIFY(writeBytes(work(input), "input"));
        if (QTest::currentDataTag() == QLatin1String("failure text wins over an existing file"))
            QVERIFY(writeBytes(work(writes), "old"));
        // The script prints this text before it runs the body written below, so the flow sees the
        // recorded output whatever the body does.
        m_compiler->setOutput(output);
        QString body;
        // The row with the existing file gets no writing command: its file must stay as it was, so
        // that the message can call it a file from an earlier run.
        if (!writes.isEmpty() && QTest::currentDataTag() != QLatin1String("failure text wins over an existing file"))
            body += QStringLiteral("printf converted > '%1'\n").arg(work(writes));
        // Placed last so that the script's exit code is the one of the row and not that of the
        // printf before it.
        body += QStringLiteral("exit %1").arg(exitCode);
        m_compiler->write(body);

        bool converted = false;
        const QString result = convert(work(input), &converted);
        // The rows have no column of their own for success; an empty expected name means that no
        // signal may come.
        QCOMPARE(converted, !expected.isEmpty());
        if (converted) {
            QCOMPARE(result, work(expected));
            QVERIFY(m_ui->messages.isEmpty());
        } else {
            // Just one box may report the failure, whatever the reason was.
            QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Sab/Sax Conversion Error")});
            // The compiler's own error lines without its steps, stack trace
            // or summary, and what was written.
            const QString tag = QString::fromLatin1(QTest::currentDataTag());
            // The reason is the part of the compiler output that tells the user something. For the
            // stack trace row that is the exception's name without its "at" lines; where the
            // output holds no error line, the message has to say that no reason was given.
            const QString reason = tag == QLatin1String("failure text wins over an existing file")
                ? QStringLiteral("badxml.sax:8:6: Expecting end of element 'comp'[7]")
                : tag == QLatin1String("stack trace, exit code 0") ? QStringLiteral("java.lang.NullPointerException")
                : tag == QLatin1String("checksum error")
                ? QStringLiteral("<work>/badchecksum.sab: Cannot load app file\nsedona.Schema$MissingKitManifestException: "
                                 "Missing kit manifest(s): sys-deadbeef.")
                : QStringLiteral("it gave no reason");
            // Three endings, depending on the output file: an older file that was left alone, a
            // file the failed run did write and that must not be relied on, or no file at all.
            const QString written = tag == QLatin1String("failure text wins over an existing file")
                ? QStringLiteral("Nothing was written: %1 is from an earlier run and was not changed.").arg(work(writes))
                : tag == QLatin1String("stack trace, exit code 0")
                ? QStringLiteral("%1 was written by the failed run; it is not a sound conversion.").arg(work(writes))
                : QStringLiteral("Nothing was written.");
            // Input path, reason and ending are put together into the complete message and
            // compared as a whole, so any additional compiler text that slips through is noticed
            // too.
            QCOMPARE(m_ui->messages.first().text, QStringLiteral("The Sedona compiler cannot convert %1:\n\n%2\n\n%3")
                                                      .arg(QFileInfo(work(input)).absoluteFilePath(), reason, written));
        }
        // Exactly one argument, the absolute path.
        QCOMPARE(m_compiler->calls(), QStringList{QFileInfo(work(input)).absoluteFilePath()});
    }

    // An output file left from an earlier run never passes for this run's:
    // a compiler that writes nothing fails, one that rewrites it succeeds.
    void staleOutput_data()
    {
        // The body is shell text run by the scripted compiler, and oldOutput the file that lies in
        // the folder beforehand, under one of the two names a conversion accepts.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("oldOutput");
        QTest::addColumn<bool>("converted");
        // What a start script does when Java is not installed: a line on the error output and exit
        // code 127, without touching the file.
        QTest::newRow("not run, old output") << "echo 'java: not found' >&2; exit 127" << "plant.sax" << false;
        QTest::newRow("not run, old whole-name output") << "exit 1" << "plant.rev.sax" << false;
        // The shell expansion cuts ".sab" off the first argument and adds ".sax", so an input
        // plant.sab in the work folder is written to plant.sax beside it.
        QTest::newRow("rewritten") << "printf converted > \"${1%.sab}.sax\"" << "plant.sax" << true;
    }
    void staleOutput()
    {
        QFETCH(QString, body);
        QFETCH(QString, oldOutput);
        QFETCH(bool, converted);
        // The input has to fit the old output: plant.rev.sax can only be mistaken for the result
        // of plant.rev.sab, and plant.sax here belongs to plant.sab.
        const QString input = work(oldOutput.startsWith(QLatin1String("plant.rev")) ? QStringLiteral("plant.rev.sab")
                                                                                     : QStringLiteral("plant.sab"));
        QVERIFY(writeBytes(input, "input"));
        QVERIFY(writeBytes(work(oldOutput), "old"));
        QFile old(work(oldOutput));
        // Setting a file time needs an open file. ReadWrite is used because opening with WriteOnly
        // alone would empty the file, and its content "old" is compared later.
        QVERIFY(old.open(QIODevice::ReadWrite));
        // A whole day back makes the old file clearly older than the run, so that a rewritten file
        // has a different time even where the file system keeps times coarsely.
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        old.close();
        m_compiler->write(body);
        bool wasConverted = !converted;
        const QString result = convert(input, &wasConverted);
        QCOMPARE(wasConverted, converted);
        if (converted) {
            QCOMPARE(result, work(QStringLiteral("plant.sax")));
            // The signal alone is not enough: the content shows that the reported file is the one
            // this run wrote.
            QCOMPARE(readBytes(result), QByteArray("converted"));
        } else {
            QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Sab/Sax Conversion Error")});
            // A failed run must neither delete nor change the file of the earlier run.
            QCOMPARE(readBytes(work(oldOutput)), QByteArray("old"));
        }
    }

    // A crash, a compiler that cannot start and a missing input end the
    // conversion without a hang; a relative input never reads as an option.
    void conversionFailures()
    {
        QVERIFY(writeBytes(work(QStringLiteral("plant.sab")), "input"));
        // In the shell, $$ is the script's own process number, so the compiler process itself ends
        // by the signal, as in a real crash, and not some child of it.
        m_compiler->write(QStringLiteral("kill -SEGV $$"));
        bool converted = true;
        convert(work(QStringLiteral("plant.sab")), &converted);
        QVERIFY(!converted);
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 3000));
        QCOMPARE(m_ui->messages.first().title, QStringLiteral("Sab/Sax Conversion Error"));

        m_ui->messages.clear();
        // With false, write() leaves out the execute permission: the file is there but cannot be
        // started. That is a different failure from a crash, and its message has to name the
        // program.
        m_compiler->write(QStringLiteral("exit 0"), false);
        convert(work(QStringLiteral("plant.sab")), &converted);
        QVERIFY(!converted);
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Sab/Sax Conversion Error")});
        QVERIFY(m_ui->messages.first().text.contains(m_compiler->program()));

        m_ui->messages.clear();
        m_compiler->write(QStringLiteral("exit 0"));
        // The call log stays when write() replaces the script. At this point it holds one line,
        // from the crashed run, which logged its argument before the signal; the script without
        // execute permission never ran.
        const int calls = int(m_compiler->calls().size());
        // A missing file or none: said, and the compiler is not run.
        convert(work(QStringLiteral("none.sab")), &converted);
        convert(QString(), &converted);
        // The messages were cleared above, so the two are one for the file that does not exist and
        // one for the empty path, in that order.
        QCOMPARE(m_ui->messages.size(), 2);
        QCOMPARE(m_ui->messages.at(0).text,
                 QStringLiteral("The file %1 does not exist. Nothing was converted.").arg(work(QStringLiteral("none.sab"))));
        QCOMPARE(m_ui->messages.at(1).text,
                 QStringLiteral("No file to convert: choose a .sab or .sax file first. Nothing was converted."));
        // An unchanged number of log lines shows that the compiler was not started for either of
        // the two.
        QCOMPARE(m_compiler->calls().size(), calls);
        m_ui->messages.clear();

        // "-ver" as a file name in the current folder.
        const QString current = QDir::currentPath();
        // The relative name has to lead to an existing file, otherwise the flow would stop at the
        // check tested just above and the compiler would not be called.
        QDir::setCurrent(m_work->path());
        QVERIFY(writeBytes(work(QStringLiteral("-ver")), "x"));
        convert(QStringLiteral("-ver"), &converted);
        // Put back before the check, because a failing QCOMPARE returns at once and would leave
        // the later tests in this row's temporary folder.
        QDir::setCurrent(current);
        // The compiler must receive the absolute path. Handed over as it was given, the text would
        // be its version option and not a file.
        QCOMPARE(m_compiler->calls().last(), work(QStringLiteral("-ver")));
    }

    // kits.xml is byte-exact; the checksum keeps its leading zeros.
    void kitsXml()
    {
        // The checksum 0xabc has just three hexadecimal digits and must appear in the file as
        // 0x00000abc, eight digits wide; the one of math fills all eight by itself.
        KitPart sys(QStringLiteral("sys"), 0xabcu, QStringLiteral("2.0.1"));
        KitPart math(QStringLiteral("math"), 0x9fe95ce1u, QStringLiteral("1.2.28"));
        const QByteArray expected = "<sedonaCode\n"
                                    "  name=\"zel_provision\"\n"
                                    "  endian=\"little\"\n"
                                    "  armDouble=\"false\"\n"
                                    "  blockSize=\"4\"\n"
                                    "  blockIndexSize=\"4\"\n"
                                    "  refSize=\"4\"\n"
                                    "  main=\"sys::Sys.main\"\n"
                                    "  debug=\"false\"\n"
                                    "  test=\"false\"\n"
                                    ">\n"
                                    "  <depend on=\"sys 2.0.1=,0x00000abc\"/>\n"
                                    "  <depend on=\"math 1.2.28=,0x9fe95ce1\"/>\n"
                                    "</sedonaCode>\n";
        // The second argument is the block index size. The kits appear in the order of the list,
        // sys before math.
        QCOMPARE(SaveKitTreeFlow::kitsXml({&sys, &math}, 4), expected);
        // A block index size of 0 means that the attribute is left out altogether, not written as
        // "0"; the rest of the file stays the same to the byte.
        QByteArray withoutBix = expected;
        withoutBix.replace("  blockIndexSize=\"4\"\n", "");
        QCOMPARE(SaveKitTreeFlow::kitsXml({&sys, &math}, 0), withoutBix);

        // Names and versions that would change the compiler input are refused.
        KitPart evil(QStringLiteral("a\"/><x"), 1, QStringLiteral("1.0"));
        QString error;
        // The quote and bracket in this kit name would end the attribute and open a new element.
        // The whole file is refused, even though sys beside it is fine, and the error text says
        // why.
        QVERIFY(SaveKitTreeFlow::kitsXml({&sys, &evil}, 2, &error).isEmpty());
        QVERIFY(!error.isEmpty());

        // Only the version of the sys kit counts, wherever it stands in the list: math is 1.2.28
        // here and sys 2.0.1, and the answer is yes.
        QVERIFY(SaveKitTreeFlow::needs4ByteBix({&math, &sys}));
        KitPart old(QStringLiteral("sys"), 1, QStringLiteral("1.2.28"));
        KitPart three(QStringLiteral("sys"), 1, QStringLiteral("3"));
        // The counterpart: with sys 1.2.28 the answer is no. The version "3" below shows that a
        // version of a single number is compared as well.
        QVERIFY(!SaveKitTreeFlow::needs4ByteBix({&old, &math}));
        QVERIFY(SaveKitTreeFlow::needs4ByteBix({&three}));
    }

    // Provisioning without a connection: the bix decision, "-ver" with its
    // cache, the size limits and the compiler failures. The flow stops at the
    // first upload, which needs the connection.
    void provisionSteps_data()
    {
        // A row fixes the inputs (version of the sys kit, the device's block index size, compiler
        // answers, image size) and the outcome. "calls" is the exact order of compiler runs, so it
        // also tells at which step the flow stopped.
        QTest::addColumn<QString>("sysVersion");
        QTest::addColumn<int>("deviceBix");
        QTest::addColumn<QString>("verOutput");
        QTest::addColumn<int>("scodeSize");
        QTest::addColumn<QString>("kitsOutput");
        // The box that ends the flow, not the Install Kits question, which comes in each row and
        // is taken out before the comparison.
        QTest::addColumn<QString>("title");      // message box shown, empty for none
        QTest::addColumn<QStringList>("calls");  // compiler calls by file name
        QTest::addColumn<int>("bix");

        const QString yes = QStringLiteral("sedona.version = 1.2.29\nsedonac.options = 4ByteBix\n");
        const QString no = compilerOutput(QStringLiteral("out-ver.txt"));
        const QStringList all = {QStringLiteral("-ver"), QStringLiteral("kits.xml"), QStringLiteral("app.sax")};
        const QStringList noVer = {QStringLiteral("kits.xml"), QStringLiteral("app.sax")};
        // With sys 1.2.28 the block index size is 2 without asking the compiler, hence no "-ver"
        // call. 255996 bytes is the largest image accepted with it.
        QTest::newRow("old sys: bix 2, no -ver") << "1.2.28" << 2 << yes << 255996 << "" << "" << noVer << 2;
        // One byte more stops the flow after kits.xml, before app.sax is compiled. The device
        // could do 4, yet the size stays 2, because the old sys kit decides.
        QTest::newRow("bix 2 limit plus one") << "1.2.28" << 4 << yes << 255997 << "" << "Warning"
                                              << QStringList{QStringLiteral("kits.xml")} << 2;
        // With size 4 the limit is 1048576 bytes, which is 1024 times 1024. This row reaches all
        // three compiler runs; the next has one byte more and ends with the warning.
        QTest::newRow("sys 2.0 with support") << "2.0" << 4 << yes << 1048576 << "" << "" << all << 4;
        QTest::newRow("bix 4 limit plus one") << "2.0.1" << 4 << yes << 1048577 << "" << "Warning"
                                              << QStringList{QStringLiteral("-ver"), QStringLiteral("kits.xml")} << 4;
        // The reported size is 0 here because the flow ends before a size has been chosen; the
        // kits are not compiled.
        QTest::newRow("compiler without support") << "2.0" << 4 << no << 100 << "" << "Compatibility Issue"
                                                  << QStringList{QStringLiteral("-ver")} << 0;
        // The compiler offers the option but the device works with 2, so the same box comes with
        // the other reason in its text.
        QTest::newRow("device without support") << "2.0" << 2 << yes << 100 << "" << "Compatibility Issue"
                                                << QStringList{QStringLiteral("-ver")} << 0;
        // Output without any options line that reports an error is not read as "not supported":
        // the detection itself is reported as failed.
        QTest::newRow("-ver fails") << "2.0" << 4 << "Internal compiler error\n" << 100 << ""
                                    << "Sedona Compiler Detect Error" << QStringList{QStringLiteral("-ver")} << 0;
        QTest::newRow("kits.scode fails") << "1.2.28" << 2 << yes << 100 << "*** FAILED with 1 error(s)\n"
                                          << "kits.scode Building Error" << QStringList{QStringLiteral("kits.xml")} << 2;
        QTest::newRow("internal error") << "1.2.28" << 2 << yes << 100 << "Internal compiler error\n"
                                        << "kits.scode Building Error" << QStringList{QStringLiteral("kits.xml")} << 2;
        // A size of -1 makes the script write no image at all. The run prints no error, so only
        // the file that is not there can reveal the failure.
        QTest::newRow("no kits.scode written") << "1.2.28" << 2 << yes << -1 << "" << "kits.scode Building Error"
                                               << QStringList{QStringLiteral("kits.xml")} << 2;
    }
    void provisionSteps()
    {
        QFETCH(QString, sysVersion);
        QFETCH(int, deviceBix);
        QFETCH(QString, verOutput);
        QFETCH(int, scodeSize);
        QFETCH(QString, kitsOutput);
        QFETCH(QString, title);
        QFETCH(QStringList, calls);
        QFETCH(int, bix);

        // The answers go into files that the script prints with cat, so the quotes and line ends
        // in them need no escaping for the shell.
        writeBytes(m_compiler->binDir().absoluteFilePath(QStringLiteral("ver.txt")), verOutput.toUtf8());
        writeBytes(m_compiler->binDir().absoluteFilePath(QStringLiteral("kits.txt")), kitsOutput.toUtf8());
        const QString bin = m_compiler->binDir().absolutePath();
        // The script picks its behaviour by its first argument. A pattern such as *kits.xml is
        // needed because the flow passes full paths, while "-ver" comes as it is.
        m_compiler->write(QStringLiteral("case \"$1\" in\n"
                                         "-ver) cat '%1/ver.txt'; exit 1;;\n"
                                         "*kits.xml) cat '%1/kits.txt'; %2;;\n"
                                         "*app.sax) printf sab > \"$(dirname \"$1\")/app.sab\";;\n"
                                         "esac")
                              .arg(bin, scodeSize < 0 ? QStringLiteral("true") : writeScodeShell(scodeSize)));
        // The two rows that have to get past "-ver" use a script whose "-ver" branch ends with the
        // exit code of cat, 0, instead of 1. It does not print kits.txt, which is empty in both
        // rows.
        if (QByteArray(QTest::currentDataTag()) == "sys 2.0 with support"
            || QByteArray(QTest::currentDataTag()) == "bix 4 limit plus one")
            m_compiler->write(QStringLiteral("case \"$1\" in\n"
                                             "-ver) cat '%1/ver.txt';;\n"
                                             "*kits.xml) %2;;\n"
                                             "*app.sax) printf sab > \"$(dirname \"$1\")/app.sab\";;\n"
                                             "esac")
                                  .arg(bin, writeScodeShell(scodeSize)));

        // The version is the row's input; together with the answer to "-ver" and the device's size
        // it determines what the flow does.
        KitPart sys(QStringLiteral("sys"), 0xd3984c51u, sysVersion);
        KitPart math(QStringLiteral("math"), 0xc22b255cu, QStringLiteral("1.0.4"));
        m_context->kitList = {&sys, &math};
        // The other kits the application's components use.
        std::vector<std::unique_ptr<KitPart>> used;
        for (const char* name : {"sox", "platSimvex", "func", "logic", "types", "ondrixZel"}) {
            // The parts are held through unique_ptr so that their addresses stay the same when the
            // vector grows, as the context keeps plain pointers to them. The checksums run 0x1000,
            // 0x1001 and so on, one per kit.
            used.push_back(std::make_unique<KitPart>(QString::fromLatin1(name), 0x1000u + quint32(used.size()), QStringLiteral("1.0.0")));
            m_context->kitList << used.back().get();
        }
        // A data folder with a kit file for each of them.
        QTemporaryDir dataFolder;
        // A copy is used because kit files are added to it below; the sample data folder itself
        // must stay untouched.
        QVERIFY(copySampleDataFolder(dataFolder.path()));
        for (const KitPart* part : qAsConst(m_context->kitList))
            QVERIFY(writeBytes(dataFolder.filePath(QStringLiteral("kits/%1/%2").arg(part->name(), part->kitFileName())), "kit"));
        // Reports the row's block index size as the device's own, which allows sizes to be tested
        // that the simulated controller would not have.
        BixData data(dataFolder.path(), deviceBix);
        OfflineProxy proxy(&data);
        m_context->proxy = &proxy;
        std::unique_ptr<Sax> sax(Sax::fromFile(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax")));
        QVERIFY(sax);
        m_context->saxModel = sax.get();

        // Declared after the data, the proxy and the Sax, so it is destroyed before them; the flow
        // works with all three through the context.
        SaveKitTreeFlow flow(m_context.get());
        QList<int> progress;
        connect(&flow, &KitManagementFlow::progressChanged, this, [&progress](int v) { progress << v; });
        flow.run();
        // The question is already recorded when run() returns, as no device has to be read first.
        // Taking it out leaves only the box that ended the flow for the comparison of the titles.
        QCOMPARE(m_ui->messages.takeFirst().title, QStringLiteral("Install Kits"));
        // The flow has ended when its progress dialog is closed.
        QVERIFY(waitUntil([&] { return !flow.progressDialog() || !flow.progressDialog()->isVisible(); }, 8000));
        // A message shown just after the dialog closed would still be recorded in this time and
        // break the comparison of the titles.
        QTest::qWait(50);

        // The build folder has a new name in each run, so the paths are cut down to their file
        // names; "-ver" is not a path and stays as it is.
        QStringList names;
        for (const QString& c : m_compiler->calls())
            names << (c == QLatin1String("-ver") ? c : QFileInfo(c).fileName());
        QCOMPARE(names, calls);
        QCOMPARE(m_ui->titles(), title.isEmpty() ? QStringList() : QStringList{title});
        QCOMPARE(flow.blockIndexSize(), bix);
        // The first step is reported in every row, even in those that already stop at "-ver".
        QVERIFY(!progress.isEmpty() && progress.first() == 100);
        if (title == QLatin1String("Compatibility Issue")) {
            const QString text = m_ui->messages.first().text;
            // Exactly one side is blamed. The row where the device has 4 is the one with the unfit
            // compiler; with a device size of 2 the virtual machine is named instead.
            QCOMPARE(text.contains(QLatin1String("Sedona Compiler NOT support")), deviceBix == 4);
            QCOMPARE(text.contains(QLatin1String("Sedona VM NOT support")), deviceBix != 4);
            QVERIFY(text.endsWith(QLatin1String("Please contact Ondrix support team if you have any question.")));
        }
        // The limit in the text has to belong to the size that was used: 1MB for 4 and 250kb for
        // 2.
        if (title == QLatin1String("Warning"))
            QVERIFY(m_ui->messages.first().text.startsWith(
                QStringLiteral("You have too many kits installed, kits installed exceeded the max size for kit.scode %1.")
                    .arg(bix == 4 ? QStringLiteral("1MB") : QStringLiteral("250kb"))));
        // Checks that the size the flow decided on really reached the compiler's input. Rows that
        // stopped at "-ver" have no kits.xml to look at.
        if (calls.contains(QLatin1String("kits.xml"))) {
            const QByteArray xml = readBytes(QDir(flow.provisionDir()).absoluteFilePath(QStringLiteral("kits.xml")));
            QVERIFY(xml.contains(QStringLiteral("blockIndexSize=\"%1\"").arg(bix).toUtf8()));
        }
        if (calls.contains(QLatin1String("app.sax"))) {
            // Both images are staged; the upload needs a connection that is not there.
            QVERIFY(QFileInfo::exists(QDir(flow.provisionDir()).absoluteFilePath(QStringLiteral("stage/kits.scode"))));
            QVERIFY(QFileInfo::exists(QDir(flow.provisionDir()).absoluteFilePath(QStringLiteral("stage/app.sab"))));
            // Just the first four values are compared: the four steps of 100 up to the finished
            // build. What follows belongs to the upload, which cannot go through here.
            QCOMPARE(progress.mid(0, 4), (QList<int>{100, 200, 300, 400}));
        }
        // The proxy is a local of this function, so the context must not keep its address for
        // cleanup().
        m_context->proxy = nullptr;
    }

    // "-ver" runs once per compiler path while it answers cleanly; a failed
    // run is asked again. Each flow stages its files in its own folder.
    void compilerOptionsCache()
    {
        KitPart sys(QStringLiteral("sys"), 1, QStringLiteral("2.0"));
        m_context->kitList = {&sys};
        QTemporaryDir dataFolder;
        QVERIFY(copySampleDataFolder(dataFolder.path()));
        QVERIFY(writeBytes(dataFolder.filePath(QStringLiteral("kits/sys/") + sys.kitFileName()), "kit"));
        // Device size 4 and sys 2.0 together force the flow to ask the compiler; with an older sys
        // kit "-ver" would not be called and there would be nothing to cache.
        BixData data(dataFolder.path(), 4);
        OfflineProxy proxy(&data);
        m_context->proxy = &proxy;
        // Starts a fresh flow and waits until its progress dialog is closed. The flow is handed
        // back through the parameter and stays alive, because its build folder is examined later.
        const auto runFlow = [this](std::unique_ptr<SaveKitTreeFlow>& flow) {
            flow = std::make_unique<SaveKitTreeFlow>(m_context.get());
            flow->run();
            return waitUntil([&] { return !flow->progressDialog() || !flow->progressDialog()->isVisible(); }, 5000);
        };
        // For "-ver" the script prints the option and ends with 0. For kits.xml the test in
        // brackets fails, so it prints nothing, writes nothing and ends with 1, and the flow stops
        // there.
        m_compiler->write(QStringLiteral("[ \"$1\" = -ver ] && echo 'sedonac.options=4ByteBix'"));
        std::unique_ptr<SaveKitTreeFlow> first, second;
        QVERIFY(runFlow(first));
        QVERIFY(runFlow(second));
        // Only the "-ver" lines are counted, since both flows also call the compiler for kits.xml.
        QCOMPARE(m_compiler->calls().count(QStringLiteral("-ver")), 1);
        // Both flows are still alive here, so the folders differ because each has its own and not
        // because one was removed in between.
        QVERIFY(first->provisionDir() != second->provisionDir());
        QVERIFY(QFileInfo::exists(first->provisionDir()));

        // Another data folder: its compiler is asked once.
        StandInCompiler other;
        // Answers everything with an error, "-ver" included, so the detection fails and neither
        // flow gets as far as kits.xml.
        other.write(QStringLiteral("echo 'no java'; exit 1"));
        // A new folder means a new compiler path, for which the answer remembered from the first
        // compiler must not be used.
        m_context->bin = other.binDir();
        std::unique_ptr<SaveKitTreeFlow> third, fourth;
        QVERIFY(runFlow(third));
        QVERIFY(runFlow(fourth));
        // The failed run was not remembered.
        QCOMPARE(other.calls(), (QStringList{QStringLiteral("-ver"), QStringLiteral("-ver")}));
        // The path has to be read before the reset, as it comes from the flow; the folder must
        // then disappear together with the flow.
        const QString firstDir = first->provisionDir();
        first.reset();
        QVERIFY(!QFileInfo::exists(firstDir));
        m_context->proxy = nullptr;
    }

    // The kits.scode head: both magics, the version byte against the device's
    // block index size, and files too short to hold it.
    void scodeHeader_data()
    {
        // "bix" is the block index size of the device, against which the version byte after the
        // four magic bytes is judged.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("bix");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("big-endian magic") << scodeImage(100, 1, false) << 2 << true;
        QTest::newRow("little-endian magic") << scodeImage(100, 1, true) << 2 << true;
        // The same image is refused with size 2 and accepted with size 4, as the next row shows,
        // so the refusal depends on the device and not on the file alone.
        QTest::newRow("version 2 on bix 2") << scodeImage(100, 2) << 2 << false;
        QTest::newRow("version 2 on bix 4") << scodeImage(100, 2) << 4 << true;
        // The byte 0x80 has to be read as 128. Taken as a signed char it would be -128, smaller
        // than any limit, and the image would pass.
        QTest::newRow("version 0x80 is large") << scodeImage(100, 0x80) << 2 << false;
        // Only the fourth byte is off, 08 where the magic has 07; the version byte behind it would
        // be acceptable.
        QTest::newRow("bad magic") << QByteArray::fromHex("5ED0BA0801") << 4 << false;
        // scodeImage() cuts its image to 4 bytes, so the magic is right but there is no version
        // byte to read.
        QTest::newRow("magic without version byte") << scodeImage(4) << 4 << false;
        QTest::newRow("empty") << QByteArray() << 4 << false;
    }
    void scodeHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, bix);
        QFETCH(bool, accepted);
        BixData data(appDataFolder(), bix);
        OfflineProxy proxy(&data);
        m_context->proxy = &proxy;
        QVERIFY(writeBytes(work(QStringLiteral("kits.scode")), bytes));
        // The flow is not run; it just needs the context, since the check asks the proxy's data
        // for the block index size.
        RestoreFlow flow(m_context.get());
        QCOMPARE(flow.validateScodeCompatibility(work(QStringLiteral("kits.scode"))), accepted);
        // A file that does not exist is refused in each row, whatever the device supports.
        QVERIFY(!flow.validateScodeCompatibility(work(QStringLiteral("none.scode"))));
        m_context->proxy = nullptr;
    }

    // The restore refuses incomplete or incompatible backups before sending
    // anything; the chosen folder is remembered all the same.
    void restoreRefusals()
    {
        BixData data(appDataFolder(), 2);
        OfflineProxy proxy(&data);
        m_context->proxy = &proxy;
        // The answer of the folder chooser. It stays set, so the flows below all pick the same
        // folder, which is completed step by step between them.
        m_ui->filePath = m_work->path();
        RestoreFlow missingSab(m_context.get());
        missingSab.run();
        QVERIFY(writeBytes(work(QStringLiteral("app.sab")), emptySab()));
        RestoreFlow missingScode(m_context.get());
        missingScode.run();
        // Now both files are there, but the image carries version 2 while the device data report
        // size 2, so the third flow gets further than the others and stops at the compatibility
        // check.
        QVERIFY(writeBytes(work(QStringLiteral("kits.scode")), scodeImage(50, 2)));
        RestoreFlow incompatible(m_context.get());
        incompatible.run();
        // The messages were not cleared in between, so the order of the three titles also shows
        // that each flow reported exactly once.
        QCOMPARE(m_ui->titles(), (QStringList{QStringLiteral("Device Restore Aborted"),
                                              QStringLiteral("Device Restore Aborted"),
                                              QStringLiteral("Incompatible kits.scode")}));
        const QString folder = QDir::toNativeSeparators(QDir(m_work->path()).absolutePath());
        QCOMPARE(m_ui->messages.at(0).text, QStringLiteral("app.sab file is missing in %1!").arg(folder));
        QCOMPARE(m_ui->messages.at(1).text, QStringLiteral("kits.scode file is missing in %1!").arg(folder));
        QVERIFY(!incompatible.progressDialog());
        // The folder was remembered although no restore took place: remembering depends on the
        // choice, not on the outcome.
        QCOMPARE(QSettings().value(QStringLiteral("Devices/lastRestoreFolder")).toString(), m_work->path());

        // The next flow proposes that folder; a folder gone since falls back
        // to the device's working folder, whose label cannot leave "files".
        RestoreFlow again(m_context.get());
        again.run();
        QCOMPARE(m_ui->fileRequests.last().second, m_work->path());
        QSettings().setValue(QStringLiteral("Devices/lastRestoreFolder"), work(QStringLiteral("gone")));
        RestoreFlow fallback(m_context.get());
        // An empty path is how the file hook reports a cancelled chooser. The start folder that
        // was proposed is recorded all the same, and that is what is checked.
        m_ui->filePath.clear();
        fallback.run();
        QCOMPARE(m_ui->fileRequests.last().second, m_app->filePath(QStringLiteral("files/Project/Device")));
        // Each ".." in the label turns into "_.", so the path stays below "files" instead of
        // climbing out of it; the harmless part "x" is kept.
        QCOMPARE(KitManagementFlow::deviceWorkingFolder(QStringLiteral("../../x/..")),
                 m_app->filePath(QStringLiteral("files/_./_./x/_.")));
        m_context->proxy = nullptr;
    }

    // Backup against the simulated controller: three gets, the files moved
    // into place together, the session file optional.
    void backup_data()
    {
        QTest::addColumn<bool>("withSession");
        QTest::newRow("with session data") << true;
        QTest::newRow("without session data") << false;
    }
    void backup()
    {
        QFETCH(bool, withSession);
        // The images the simulated controller keeps of its application.
        Controller controller;
        // Has to be there before start(), which does not return until the tool has asked the
        // controller for this very file.
        if (withSession)
            QVERIFY(writeBytes(controller.filePath(QStringLiteral("zel_session.xml")), "<session/>"));
        QVERIFY(controller.start());
        // The constructor of Controller copied just app.sax; app.sab and kits.scode are in its
        // folder once the simulated controller has started.
        const QByteArray sab = readBytes(controller.filePath(QStringLiteral("app.sab")));
        const QByteArray scode = readBytes(controller.filePath(QStringLiteral("kits.scode")));
        QVERIFY(sab.startsWith("sapp") && scode.size() > 24);
        m_context->proxy = controller.proxy.get();
        // An older backup in the folder is replaced as a whole.
        QVERIFY(writeBytes(work(QStringLiteral("zel_session.xml")), "old"));
        // Setting up the connection has its own requests, and the comparison further down expects
        // the three of the backup and nothing else.
        controller.requests.clear();

        m_ui->filePath = m_work->path();
        // Captures from the information level on, since one of the counted lines is the report of
        // the flow's duration.
        DaspTest::LogCapture log(Logging::InfoLevel);
        BackupFlow flow(m_context.get());
        QList<int> progress;
        connect(&flow, &KitManagementFlow::progressChanged, this, [&progress](int v) { progress << v; });
        flow.run();
        // Waits for success or for any message, so a failing backup ends the wait at once and
        // shows up in the comparison below instead of as a time-out.
        QVERIFY(waitUntil([&] { return !m_context->statusMessages.isEmpty() || !m_ui->messages.isEmpty(); }, 10000));
        QCOMPARE(m_context->statusMessages, QStringList{QStringLiteral("Backup completed.")});
        QCOMPARE(m_context->statusTimeouts, QList<int>{3000});
        // The end is told in a box that says where the backup went.
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Backup Completed")});
        QCOMPARE(m_ui->messages.first().icon, QMessageBox::Information);
        QVERIFY2(m_ui->messages.first().text.contains(QDir::toNativeSeparators(m_work->path())),
                 qPrintable(m_ui->messages.first().text));
        // The list of files in the message must match what was written; the session file may be
        // named only if the device had one.
        QVERIFY(m_ui->messages.first().text.endsWith(withSession ? QStringLiteral("app.sab, kits.scode, zel_session.xml")
                                                                 : QStringLiteral("app.sab, kits.scode")));
        // One step of 100 for each of the three requests. The row without session data counts the
        // third step too, because the file is asked for before it is known to be absent.
        QCOMPARE(progress, (QList<int>{100, 200, 300}));
        QCOMPARE(controller.describe(), (QStringList{QStringLiteral("get app.sab"), QStringLiteral("get kits.scode"),
                                                     QStringLiteral("get zel_session.xml")}));
        QCOMPARE(readBytes(work(QStringLiteral("app.sab"))), sab);
        QCOMPARE(readBytes(work(QStringLiteral("kits.scode"))), scode);
        // In the row without session data the old zel_session.xml has to go. Left in place, it
        // would combine the session of an earlier backup with the application of this one.
        QCOMPARE(QFileInfo::exists(work(QStringLiteral("zel_session.xml"))), withSession);
        // The exact count also shows that no temporary file of the transfer stayed in the folder.
        QCOMPARE(QDir(m_work->path()).entryList(QDir::Files).size(), withSession ? 3 : 2);
        QCOMPARE(log.count(QStringLiteral("Session backup is terminated")), withSession ? 0 : 1);
        QCOMPARE(log.count(QStringLiteral("[PERF] finish BackupFlow in")), 1);
        // The setting may hold a path relative to the application folder, so it is turned back
        // into a full path before the comparison.
        QCOMPARE(fromAppRelativePath(QSettings().value(QStringLiteral("Devices/lastBackupFolder"))), m_work->path());
        m_context->proxy = nullptr;
    }

    // A backup while the device has changes it has not saved yet asks
    // first: saved on the device and then backed up, backed up as saved
    // with the report saying the changes are not in it, or nothing done.
    // Without changes nothing is asked.
    void backupWithUnsavedChanges_data()
    {
        // "unsaved" is what the context tells the flow, "answer" the button the hook returns for
        // the question. With nothing unsaved the answer is not used.
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<int>("answer");
        // Files staged on the device (by another program) since it was
        // opened: the save's read finds them and holds the save back.
        QTest::addColumn<bool>("staged");
        QTest::newRow("no unsaved changes") << false << int(QMessageBox::NoButton) << false;
        QTest::newRow("unsaved: save, then back up") << true << int(QMessageBox::Save) << false;
        QTest::newRow("unsaved: save, then back up, files staged") << true << int(QMessageBox::Save) << true;
        QTest::newRow("unsaved: back up what is saved") << true << int(QMessageBox::Ignore) << false;
        QTest::newRow("unsaved: cancel") << true << int(QMessageBox::Cancel) << false;
        // Closing the box without a choice returns NoButton and must act like Cancel, not like one
        // of the two ways of making the backup.
        QTest::newRow("unsaved: box closed") << true << int(QMessageBox::NoButton) << false;
    }
    void backupWithUnsavedChanges()
    {
        QFETCH(bool, unsaved);
        QFETCH(int, answer);
        QFETCH(bool, staged);
        Controller controller;
        QVERIFY(controller.start());
        m_context->proxy = controller.proxy.get();
        const QByteArray saved = readBytes(controller.filePath(QStringLiteral("app.sab")));
        QVERIFY(saved.contains("setpt"));
        // A rename the device takes and has not saved.
        ISedonaData* data = controller.proxy->getData();
        // The proxy can rename a component only once it knows it, so the tree is read first and
        // component 12 awaited.
        data->appComponent()->loadDescendantData(Tree);
        QVERIFY(waitUntil([&] { return data->component(12) != nullptr; }, 10000));
        controller.proxy->onNameChanged(12, QVariant(QStringLiteral("setq")));
        // Waits at the controller's end, so the rename has really arrived there before the saved
        // file is compared.
        QVERIFY(waitUntil([&] { return controller.server->app()->component(12)->name == QLatin1String("setq"); }, 10000));
        // The precondition of the whole test: the running application has the new name while
        // app.sab on the device still holds the old state.
        QCOMPARE(readBytes(controller.filePath(QStringLiteral("app.sab"))), saved);
        // The flow goes by the context, not by the device. In the first row the rename has taken
        // place as well, but the context reports nothing unsaved and so no question may come.
        m_context->unsaved = unsaved;
        // The staging reader is set for the whole process, so it has to be removed on each way out
        // of this test, the early returns and failed checks included. The flag limits that to the
        // row that installed it.
        struct ReaderGone
        {
            bool installed;
            ~ReaderGone()
            {
                if (installed)
                    SedonaProxy::setStagingReader({});
            }
        } readerGone{staged};
        if (staged) {
            // Every save reads the staging first, as in the program.
            StagingRecovery::readBeforeSaves();
            // Copies under the ".stage" names look to the tool like an upload that another program
            // has prepared and not finished.
            for (const QString& name : {QStringLiteral("app.sab"), QStringLiteral("kits.scode")})
                QVERIFY(QFile::copy(controller.filePath(name), controller.filePath(name + QStringLiteral(".stage"))));
        }
        controller.requests.clear();

        m_ui->filePath = m_work->path();
        QList<UiAnswers::Message> asked;
        // The hook of UiAnswers knows Yes, No and Ok only; this question offers Save, Ignore and
        // Cancel. It captures locals of this function and stays installed until cleanup() clears
        // the hooks.
        KitManagementUi::setMessageHook([&](QMessageBox::Icon icon, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons) {
            // Boxes with nothing but Ok are reports and go to the usual list. Questions are kept
            // apart in "asked", so each kind can be counted for itself.
            if (buttons == QMessageBox::Ok) {
                m_ui->messages.append({icon, title, text});
                return int(QMessageBox::Ok);
            }
            asked.append({icon, title, text});
            // The row's answer is given only for exactly this set of buttons. Any other question
            // is answered with No and would be noticed through the count of "asked".
            return buttons == (QMessageBox::Save | QMessageBox::Ignore | QMessageBox::Cancel) ? answer
                                                                                              : int(QMessageBox::No);
        });
        BackupFlow flow(m_context.get());
        flow.run();
        const QString label = QStringLiteral("Sim (%1)").arg(controller.proxy->toString());
        if (unsaved) {
            // No wait is needed: the question is put while run() is still executing.
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked.first().title, QStringLiteral("Backup"));
            QCOMPARE(asked.first().text,
                     QStringLiteral("%1 has changes that it has not saved yet; a backup holds its application as the "
                                    "device last saved it.\n\nSave the changes on the device first, then back up?")
                         .arg(label));
        } else {
            QVERIFY(asked.isEmpty());
        }
        // The two rows where the user does not choose a way to go on. Not even the folder chooser
        // may open then.
        if (unsaved && answer != QMessageBox::Save && answer != QMessageBox::Ignore) {
            // Nothing chosen, nothing asked for, nothing written.
            QTest::qWait(200);
            QVERIFY(m_ui->fileRequests.isEmpty());
            QVERIFY(m_ui->messages.isEmpty());
            QCOMPARE(controller.describe(), QStringList());
            QCOMPARE(QDir(m_work->path()).entryList(QDir::Files), QStringList());
            m_context->proxy = nullptr;
            return;
        }
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        // Saving was chosen, but staged files were found, so neither the save nor the backup may
        // happen.
        if (staged) {
            // Not saved, not backed up: the report says why and where.
            QVERIFY2(waitUntil([&] { return m_ui->titles().contains(QStringLiteral("Backup Not Made")); }, 10000),
                     qPrintable(m_ui->titles().join(QLatin1Char('|'))));
            // Looked up by its title because it need not be the first box in the list.
            const QString report = m_ui->messages.at(m_ui->titles().indexOf(QStringLiteral("Backup Not Made"))).text;
            QVERIFY2(report.startsWith(
                         QStringLiteral("The application was not saved on device %1").arg(controller.proxy->deviceLabel()))
                         && report.endsWith(QStringLiteral("So no backup was written; nothing was changed in %1.")
                                                .arg(QDir::toNativeSeparators(m_work->path()))),
                     qPrintable(report));
            // The save must have been held back before it was sent, not refused by the device.
            QVERIFY(!controller.describe().contains(QStringLiteral("invoke save")));
            QCOMPARE(QDir(m_work->path()).entryList(QDir::Files), QStringList());
            QCOMPARE(readBytes(controller.filePath(QStringLiteral("app.sab"))), saved);
            m_context->proxy = nullptr;
            return;
        }
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Backup Completed")});
        QStringList expected{QStringLiteral("get app.sab"), QStringLiteral("get kits.scode"),
                             QStringLiteral("get zel_session.xml")};
        // The save comes before the first file is fetched; the other way round the backup would
        // hold the state from before the save.
        if (answer == QMessageBox::Save)
            expected.prepend(QStringLiteral("invoke save"));
        QCOMPARE(controller.describe(), expected);
        const QByteArray backedUp = readBytes(work(QStringLiteral("app.sab")));
        QCOMPARE(backedUp, readBytes(controller.filePath(QStringLiteral("app.sab"))));
        // The new name is in the backup only after Save. With Ignore, and in the row without a
        // question, the file is the one from before the rename.
        QCOMPARE(backedUp.contains("setq"), answer == QMessageBox::Save);
        const QString leftOut = QStringLiteral("\n\nThe changes that %1 had not saved are not in it: it holds the "
                                               "application as the device last saved it.")
                                    .arg(label);
        // Only someone who chose to go on without saving is told that changes are left out; in the
        // other rows this sentence would be wrong.
        QCOMPARE(m_ui->messages.first().text.endsWith(leftOut), answer == QMessageBox::Ignore);
        m_context->proxy = nullptr;
    }

    // Download: the proposed name carries the minute, the chosen file gets
    // the controller's app.sab and its folder is remembered.
    void download()
    {
        Controller controller;
        QVERIFY(controller.start());
        const QByteArray sab = readBytes(controller.filePath(QStringLiteral("app.sab")));
        QVERIFY(sab.startsWith("sapp"));
        m_context->proxy = controller.proxy.get();
        // A name with two dots, to show that the chosen path is used as it is and not cut at the
        // first dot.
        m_ui->filePath = work(QStringLiteral("plant.v1.sab"));
        DownloadAppFlow flow(m_context.get());
        flow.run();
        QVERIFY(waitUntil([&] { return !m_context->statusMessages.isEmpty() || !m_ui->messages.isEmpty(); }, 10000));
        QCOMPARE(m_context->statusMessages, QStringList{QStringLiteral("App is downloaded.")});
        QCOMPARE(readBytes(work(QStringLiteral("plant.v1.sab"))), sab);
        QCOMPARE(controller.describe(), QStringList{QStringLiteral("get app.sab")});
        // Checks the start of the proposed name only, because the rest depends on the time of the
        // run.
        QVERIFY(QFileInfo(m_ui->fileRequests.first().second).fileName().startsWith(QLatin1String("app_")));
        QCOMPARE(fromAppRelativePath(QSettings().value(QStringLiteral("Devices/lastDownloadAppFolder"))), m_work->path());

        // Cancelling the chooser changes nothing.
        m_ui->filePath.clear();
        // A value that no flow would store by itself, so that any write to the setting by the
        // cancelled download is noticed.
        QSettings().setValue(QStringLiteral("Devices/lastDownloadAppFolder"), QStringLiteral("/nowhere"));
        DownloadAppFlow cancelled(m_context.get());
        cancelled.run();
        QVERIFY(!cancelled.progressDialog());
        QCOMPARE(QSettings().value(QStringLiteral("Devices/lastDownloadAppFolder")).toString(), QStringLiteral("/nowhere"));
        m_context->proxy = nullptr;
    }

    // A backup without a kits image on the controller stops with "transfer
    // incomplete" and leaves the older backup alone.
    void backupIncomplete()
    {
        Controller controller;
        QVERIFY(controller.start());
        // Removed after start(), so the device runs normally and just this one transfer fails.
        // app.sab, which is asked for first, still arrives.
        QVERIFY(QFile::remove(controller.filePath(QStringLiteral("kits.scode"))));
        m_context->proxy = controller.proxy.get();
        QVERIFY(writeBytes(work(QStringLiteral("app.sab")), "old sab"));
        QVERIFY(writeBytes(work(QStringLiteral("kits.scode")), "old scode"));
        m_ui->filePath = m_work->path();
        BackupFlow flow(m_context.get());
        flow.run();
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("transfer incomplete")});
        QCOMPARE(m_ui->messages.first().text,
                 QStringLiteral("Sim (%1) did not send kits.scode completely, so the backup was not written.\n\n"
                                "Nothing was changed on the device or in %2.")
                     .arg(controller.proxy->toString(), QDir::toNativeSeparators(m_work->path())));
        // app.sab was received completely and yet the old one is kept: the files are replaced
        // together or not at all.
        QCOMPARE(readBytes(work(QStringLiteral("app.sab"))), QByteArray("old sab"));
        // Two files, the old ones; nothing that had already been received may lie beside them.
        QCOMPARE(QDir(m_work->path()).entryList(QDir::Files).size(), 2);
        QVERIFY(m_context->statusMessages.isEmpty());
        m_context->proxy = nullptr;
    }

    // Backup, download and restore of the simulated controller's own
    // images: each file arrives byte for byte, and after the restore's
    // restart the controller runs the application of the backup.
    void backupDownloadRestoreRoundTrip()
    {
        Controller controller;
        QVERIFY(controller.start());
        m_context->proxy = controller.proxy.get();
        // Kept in memory as the reference for all three flows, because the files on the controller
        // are rewritten in the course of the test.
        const QByteArray sab = readBytes(controller.filePath(QStringLiteral("app.sab")));
        const QByteArray scode = readBytes(controller.filePath(QStringLiteral("kits.scode")));
        m_ui->filePath = m_work->path();
        BackupFlow backup(m_context.get());
        backup.run();
        QVERIFY(waitUntil([&] { return !m_context->statusMessages.isEmpty() || !m_ui->messages.isEmpty(); }, 10000));
        QCOMPARE(m_context->statusMessages, QStringList{QStringLiteral("Backup completed.")});
        QCOMPARE(readBytes(work(QStringLiteral("app.sab"))), sab);
        QCOMPARE(readBytes(work(QStringLiteral("kits.scode"))), scode);

        // Both lists are emptied before the next flow, as the waits below end as soon as one of
        // them has an entry.
        m_context->statusMessages.clear();
        m_ui->messages.clear();
        m_ui->filePath = work(QStringLiteral("download.sab"));
        DownloadAppFlow download(m_context.get());
        download.run();
        QVERIFY(waitUntil([&] { return !m_context->statusMessages.isEmpty() || !m_ui->messages.isEmpty(); }, 10000));
        QCOMPARE(m_context->statusMessages, QStringList{QStringLiteral("App is downloaded.")});
        QCOMPARE(readBytes(work(QStringLiteral("download.sab"))), sab);
        // The download went into the folder of the backup; it is removed so that the restore finds
        // just the files the backup wrote.
        QVERIFY(QFile::remove(work(QStringLiteral("download.sab"))));

        // The application changes after the backup and is saved.
        SimvexApp* app = controller.server->app();
        // A copy of the name from the time of the backup; the restore has to bring it back.
        const QString name = app->component(10)->name;
        // renameComponent() returns an error text, so empty means that the rename succeeded.
        QVERIFY(app->renameComponent(10, QStringLiteral("changed")).isEmpty());
        QString error;
        // Saving makes the changed name the device's stored state, so getting the former name back
        // later can only be the work of the restore.
        QVERIFY2(app->save(controller.filePath(QStringLiteral("app.sax")), &error), qPrintable(error));
        m_context->statusMessages.clear();
        m_ui->messages.clear();
        m_ui->filePath = m_work->path();
        RestoreFlow restore(m_context.get());
        restore.run();
        // More than one message, because the question itself is the first; a second one would be
        // an error report and ends the wait early.
        QVERIFY(waitUntil([&] { return !m_context->statusMessages.isEmpty() || m_ui->messages.size() > 1; }, 60000));
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Restore Device")});
        QCOMPARE(m_context->statusMessages, QStringList{QStringLiteral("The backup was sent; the device restarts its application.")});
        // The application is asked for again through the server instead of using the pointer from
        // before the restart, which may no longer be valid.
        QVERIFY(waitUntil([&] { return controller.server->app()->component(10)->name == name; }, 10000));
        QCOMPARE(readBytes(controller.filePath(QStringLiteral("app.sab"))), sab);
        QCOMPARE(readBytes(controller.filePath(QStringLiteral("kits.scode"))), scode);
        // Compares the application that is running with the backup, not just the file on the
        // controller's disk.
        QCOMPARE(controller.server->app()->encodeSab(), sab);
        m_context->proxy = nullptr;
    }

    // After a restart the application the device runs is compared with the
    // one sent: the simulated controller's own app.sab matches its loaded
    // application; each kind of change to what was sent is told.
    void runningApplicationComparedWithTheSent_data()
    {
        // "change" names the alteration made to the decoded copy of what was sent; the device
        // itself is never altered in this test.
        QTest::addColumn<QString>("change");
        // What the comparison starts with; %1 the changed component's id,
        // %2 its name, %3 its type, %4 the path and name of its changed slot.
        QTest::addColumn<QString>("told");
        // Without an alteration the comparison must return an empty text, which shows that the
        // differences in the other rows come from the alteration alone.
        QTest::newRow("same") << "" << "";
        QTest::newRow("other type") << "type" << "components have other types: %1 \"%2\" is %3 (sent: func::Ramp)";
        QTest::newRow("other parent") << "parent" << "components are elsewhere in the tree: %1 \"%2\" is not under 0 ";
        QTest::newRow("other value") << "value" << "configuration values differ: %4 ";
        QTest::newRow("link not sent") << "dropLink" << "it has links that were not sent: ";
        QTest::newRow("link sent, not there") << "addLink" << "it lacks the links ";
        QTest::newRow("component sent, not there") << "addComponent" << "it lacks the components 999 \"ghost\"";
        QTest::newRow("component there, not sent") << "dropComponent" << "it has components that were not sent (ids %1)";
        QTest::newRow("refused file") << "refusal" << "a controller cannot load the application sent: it is damaged";
    }
    void runningApplicationComparedWithTheSent()
    {
        QFETCH(QString, change);
        QFETCH(QString, told);
        Controller controller;
        QVERIFY(controller.start());
        ISedonaData* data = controller.proxy->getData();
        IComponent* app = data->appComponent();
        // The tree comes first, since the links and properties requested afterwards belong to
        // components that are known only from it.
        app->loadDescendantData(Tree);
        QVERIFY(waitUntil([&] { return app->isDescendantDataLoaded(Tree); }, 10000));
        app->loadDescendantData(Links);
        app->loadDescendantData(Props);
        QVERIFY(waitUntil([&] { return app->isDescendantDataLoaded(Config) && app->isDescendantDataLoaded(Links); }, 10000));
        ControllerFiles::SabApplication sent;
        // The controller's own application is encoded and decoded again, so "sent" starts out
        // equal to what is running. An empty result of checkSab() means that the file is
        // acceptable.
        QCOMPARE(ControllerFiles::checkSab(controller.server->app()->encodeSab(), {}, QString(), data, &sent), QString());
        QVERIFY(sent.components.size() > 3 && !sent.links.isEmpty());

        // A component below a folder with a 4-byte config value no link writes.
        quint16 id = 0;
        int slotId = -1;
        // Stops at the first fitting component: the condition on id ends the outer loop, the break
        // below the inner one.
        for (auto it = sent.components.cbegin(); it != sent.components.cend() && !id; ++it) {
            // Leaves out the application itself and the components directly below it. For those,
            // the later change of the parent to 0 would change nothing.
            if (it.key() == 0 || it->parent == 0 || it->parent == 0xffff)
                continue;
            for (auto value = it->config.cbegin(); value != it->config.cend(); ++value) {
                // The lowest 8 bits of a link key are the target's slot and the 16 bits above them
                // the target's component. A link into slot 3 of component 12 ends in 0x000c03:
                // shifted by 8 it gives 12, cut to 8 bits it gives 3.
                const bool linked = std::any_of(sent.links.cbegin(), sent.links.cend(), [&](quint64 key) {
                    return quint16(key >> 8) == it.key() && quint8(key) == value.key();
                });
                // Four bytes are needed because the "value" row flips a bit in the byte with index
                // 3. A linked slot would be unsuitable, as its value can change while the
                // application runs.
                if (!linked && value.value().size() == 4) {
                    id = it.key();
                    slotId = value.key();
                    break;
                }
            }
        }
        QVERIFY(id > 0);
        IComponent* running = data->component(id);
        QVERIFY(running && running->slot(quint8(slotId)));
        // Name and type are copied before the alteration, because the expected text speaks of the
        // running component and "sent" is about to differ from it.
        const QString name = sent.components[id].name;
        const QString type = sent.components[id].type;
        const QString slotText = QStringLiteral("%1.%2").arg(running->relativePath(), running->slot(quint8(slotId))->name());
        // Alters one aspect of "sent" per row; the empty change matches none of the branches. The
        // value row flips the lowest bit of one byte, the smallest difference that has to be
        // noticed.
        if (change == QLatin1String("type"))
            sent.components[id].type = QStringLiteral("func::Ramp");
        else if (change == QLatin1String("parent"))
            sent.components[id].parent = 0;
        else if (change == QLatin1String("value"))
            sent.components[id].config[slotId][3] = char(sent.components[id].config[slotId][3] ^ 1);
        else if (change == QLatin1String("dropLink"))
            sent.links.erase(sent.links.begin());
        else if (change == QLatin1String("addLink"))
            sent.links.insert(ControllerFiles::SabApplication::linkKey(id, quint8(slotId), 0, 0));
        else if (change == QLatin1String("addComponent"))
            sent.components.insert(999, {QStringLiteral("ghost"), type, 0, {}});
        else if (change == QLatin1String("dropComponent"))
            sent.components.remove(id);
        else if (change == QLatin1String("refusal"))
            sent.refusal = QStringLiteral("it is damaged");
        const QString difference = ControllerFiles::runningApplicationDiffers(sent, data);
        // Replaced by number and not with arg(), which fills the lowest marker present first: in a
        // text that has only %4, it would put the first argument there, the id, instead of the
        // slot.
        told.replace(QLatin1String("%1"), QString::number(id))
            .replace(QLatin1String("%2"), name)
            .replace(QLatin1String("%3"), type)
            .replace(QLatin1String("%4"), slotText);
        // For the real differences just the beginning is compared, since the rest of the text
        // lists details that depend on the sample application.
        if (told.isEmpty())
            QCOMPARE(difference, QString());
        else
            QVERIFY2(difference.startsWith(told), qPrintable(difference + QLatin1String(" | ") + told));
    }

    // A backup or download into a folder that takes no file names the
    // folder and the system's reason, not the device; nothing is left in the
    // folder and the earlier backup stays. Read-only and full folders are
    // small file systems of their own where the machine lets the test mount
    // one.
    void localFolderTakesNothing_data()
    {
        // "folder" says what is wrong with the target folder and "reason" is the part of the
        // message that must explain it; %1 in it stands for the path of the file that is in the
        // way.
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("backup, a file where the folder belongs") << "backup" << "file" << "%1 is a file, not a folder";
        QTest::newRow("backup, read-only folder") << "backup" << "read-only" << "Read-only file system";
        QTest::newRow("backup, folder full after app.sab") << "backup" << "full" << "No space left on device";
        // Room for app.sab, not for kits.scode beside it: the file the
        // transfer could not write, not the device, is named.
        QTest::newRow("backup, folder full when kits.scode comes") << "backup" << "full at kits.scode" << "No space left on device";
        QTest::newRow("download, a file where the folder belongs") << "download" << "file" << "%1 is a file, not a folder";
        QTest::newRow("download, read-only folder") << "download" << "read-only" << "Read-only file system";
    }
    void localFolderTakesNothing()
    {
        QFETCH(QString, flow);
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        QString target = work(QStringLiteral("target"));
        // Declared before the controller and the flow, so it is destroyed after both. A file still
        // open in the folder would keep the file system from being unmounted.
        std::unique_ptr<SmallFileSystem> mounted;
        if (folder == QLatin1String("file")) {
            QVERIFY(writeBytes(target, "a file"));
            // Filled in before the target is extended, because the reason names the plain file
            // itself and not the folder that was to be created below it.
            reason = reason.arg(QDir::toNativeSeparators(target));
            target += QStringLiteral("/backup");
        } else {
            QDir().mkpath(target);
            mounted = std::make_unique<SmallFileSystem>(target, folder == QLatin1String("read-only"));
            // Mounting needs rights that a test machine may not give; the row is then skipped and
            // not counted as failed.
            if (!mounted->error.isEmpty())
                QSKIP(qPrintable(QStringLiteral("no small file system here: ") + mounted->error));
        }
        // Two pages free: one for app.sab, kits.scode needs both.
        const bool fullLater = folder == QLatin1String("full at kits.scode");
        // The file system has 8192 bytes, two pages of 4096, and its filler holds one of them.
        // Emptying the filler frees both: app.sab with 3000 bytes takes one, and kits.scode with
        // 5000 needs two, so the second transfer runs out of space.
        if (fullLater)
            QVERIFY(QFile::resize(QDir(target).filePath(QStringLiteral(".filler")), 0));
        // Taken before the flow runs. The filler does not appear in it, as its name begins with a
        // dot and hidden files are not listed.
        const QStringList before = QDir(target).entryList(QDir::Files);
        Controller controller;
        QVERIFY(controller.start());
        // Written after start(), so the controller runs its usual application and merely sends
        // these bytes. 10000 bytes do not fit into the one free page, so in the "full" row already
        // the first file fails.
        QVERIFY(writeBytes(controller.filePath(QStringLiteral("app.sab")), QByteArray(fullLater ? 3000 : 10000, 'a')));
        QVERIFY(writeBytes(controller.filePath(QStringLiteral("kits.scode")), scodeImage(5000)));
        m_context->proxy = controller.proxy.get();
        std::unique_ptr<KitManagementFlow> run;
        // A backup is given a folder, a download a file in that folder; the message has to name
        // the folder in both cases.
        if (flow == QLatin1String("backup")) {
            m_ui->filePath = target;
            run = std::make_unique<BackupFlow>(m_context.get());
        } else {
            m_ui->filePath = target + QStringLiteral("/plant.sab");
            run = std::make_unique<DownloadAppFlow>(m_context.get());
        }
        run->run();
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        QCOMPARE(m_ui->titles(), QStringList{flow == QLatin1String("backup") ? QStringLiteral("Backup Failed")
                                                                              : QStringLiteral("Download Failed")});
        const QString text = m_ui->messages.first().text;
        // The sentence has to contain the local folder and the reason together, so that the user
        // does not look for the fault at the device.
        QVERIFY2(text.contains(QStringLiteral(" cannot be written to %1: %2.").arg(QDir::toNativeSeparators(target), reason)),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Sim (%1)").arg(controller.proxy->toString())), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("Nothing was changed on the device or in the folder.")), qPrintable(text));
        QVERIFY(m_context->statusMessages.isEmpty());
        // Nothing may be left behind, neither a partly written file nor a trial file.
        QCOMPARE(QDir(target).entryList(QDir::Files), before);
        // The folder that took nothing was found before the device was
        // asked for anything, unless it filled up on the way.
        if (!folder.startsWith(QLatin1String("full")))
            QCOMPARE(controller.describe(), QStringList());
        m_context->proxy = nullptr;
    }

    // A backup or download into a folder with an older backup whose files
    // cannot all be replaced: a folder in place of a file, an immutable file,
    // a full file system. The older files stay byte for byte, nothing of
    // ours is left beside them, and the message says why and that nothing
    // was changed.
    void olderBackupKept_data()
    {
        // The blocker is one word for the kind of obstacle and, after a blank, the file it
        // concerns; "full" concerns the whole folder and has no file.
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("reason");
        QTest::newRow("backup, kits.scode is a folder") << "backup" << "folder kits.scode" << "kits.scode cannot be replaced: it is a folder";
        QTest::newRow("backup, zel_session.xml is a folder") << "backup" << "folder zel_session.xml" << "zel_session.xml cannot be replaced: it is a folder";
        QTest::newRow("backup, kits.scode immutable") << "backup" << "immutable kits.scode" << "kits.scode cannot be replaced: Operation not permitted";
        QTest::newRow("backup, zel_session.xml immutable") << "backup" << "immutable zel_session.xml" << "zel_session.xml cannot be replaced: Operation not permitted";
        QTest::newRow("backup, full file system") << "backup" << "full" << "No space left on device";
        QTest::newRow("download, the file is a folder") << "download" << "folder plant.sab" << "plant.sab cannot be written: it is a folder";
        // For an immutable file the download gives another reason than the backup does, and both
        // texts are pinned down here.
        QTest::newRow("download, the file immutable") << "download" << "immutable plant.sab" << "plant.sab cannot be written: Existing file";
        QTest::newRow("download, full file system") << "download" << "full" << "plant.sab cannot be written: No space left on device";
    }
    void olderBackupKept()
    {
        QFETCH(QString, flow);
        QFETCH(QString, blocker);
        QFETCH(QString, reason);
        const QString target = work(QStringLiteral("target"));
        QDir().mkpath(target);
        std::unique_ptr<SmallFileSystem> mounted;
        if (blocker == QLatin1String("full")) {
            mounted = std::make_unique<SmallFileSystem>(target, false);
            if (!mounted->error.isEmpty())
                QSKIP(qPrintable(QStringLiteral("no small file system here: ") + mounted->error));
        }
        // The older backup (or download).
        QMap<QString, QByteArray> older;
        if (flow == QLatin1String("backup")) {
            older.insert(QStringLiteral("app.sab"), "old sab");
            older.insert(QStringLiteral("kits.scode"), "old scode");
        } else {
            older.insert(QStringLiteral("plant.sab"), "old plant");
        }
        if (mounted) {
            // Room for the older files (a page each) and one page more: a
            // trial file fits, the device's files do not.
            const QString filler = QDir(target).filePath(QStringLiteral(".filler"));
            // Gives back one page of 4096 bytes for each older file. The lower bound of 0 is
            // needed, since a filler of one page and two older files would otherwise give 4096 -
            // 8192.
            QVERIFY(QFile::resize(filler, qMax<qint64>(0, QFileInfo(filler).size() - older.size() * 4096)));
        }
        // Everything after the first blank: "folder kits.scode" gives "kits.scode", and "full"
        // gives an empty name, which equals none of the files.
        const QString what = blocker.section(QLatin1Char(' '), 1);
        for (auto it = older.cbegin(); it != older.cend(); ++it) {
            // The file whose place a folder is to take is not written, because the folder could
            // not be created under its name.
            if (it.key() != what || !blocker.startsWith(QLatin1String("folder")))
                QVERIFY(writeBytes(QDir(target).filePath(it.key()), it.value()));
        }
        if (blocker.startsWith(QLatin1String("folder"))) {
            // The folder gets another one inside it, so it is not empty and cannot simply be
            // removed or replaced.
            QVERIFY(QDir(target).mkpath(what + QStringLiteral("/inside")));
        } else if (blocker.startsWith(QLatin1String("immutable"))) {
            // The session file is not among the files created above. It is added to the map as
            // well, so that the comparison at the end covers it.
            if (!older.contains(what)) {
                older.insert(what, "old session");
                QVERIFY(writeBytes(QDir(target).filePath(what), older.value(what)));
            }
            // Setting the immutable flag needs both the rights and a file system that knows it;
            // without either the row is skipped.
            if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), QDir(target).filePath(what)}) != 0)
                QSKIP("chattr +i does not work here");
        }
        // Takes the flag off on each way out from here on, failed checks included. Otherwise the
        // file could not be deleted and the temporary folder would stay on the machine.
        const auto thaw = qScopeGuard([&] {
            if (blocker.startsWith(QLatin1String("immutable")))
                QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), QDir(target).filePath(what)});
        });
        // Taken after the obstacle is in place and with folders included, so it is the exact state
        // that the failed flow must leave behind.
        const QStringList entriesBefore = QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        // The device holds a session file only where the older one is in the way.
        Controller controller;
        // A session file that the device does not have would not be written, and the immutable one
        // in the folder would then not be reached by way of replacing it.
        if (what == QLatin1String("zel_session.xml") && blocker.startsWith(QLatin1String("immutable")))
            QVERIFY(writeBytes(controller.filePath(QStringLiteral("zel_session.xml")), "<session/>"));
        QVERIFY(controller.start());
        QVERIFY(writeBytes(controller.filePath(QStringLiteral("app.sab")), QByteArray(10000, 'a')));
        QVERIFY(writeBytes(controller.filePath(QStringLiteral("kits.scode")), scodeImage(5000)));
        m_context->proxy = controller.proxy.get();
        std::unique_ptr<KitManagementFlow> run;
        if (flow == QLatin1String("backup")) {
            m_ui->filePath = target;
            run = std::make_unique<BackupFlow>(m_context.get());
        } else {
            m_ui->filePath = QDir(target).filePath(QStringLiteral("plant.sab"));
            run = std::make_unique<DownloadAppFlow>(m_context.get());
        }
        run->run();
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        QCOMPARE(m_ui->titles(), QStringList{flow == QLatin1String("backup") ? QStringLiteral("Backup Failed")
                                                                              : QStringLiteral("Download Failed")});
        const QString text = m_ui->messages.first().text;
        QVERIFY2(text.contains(QStringLiteral(" cannot be written to %1: ").arg(QDir::toNativeSeparators(target))),
                 qPrintable(text));
        // Which file is blocked, and by what, has to be in the message; the title alone is the
        // same for all rows of a flow.
        QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("Nothing was changed on the device or in the folder.")), qPrintable(text));
        QVERIFY(m_context->statusMessages.isEmpty());
        // The folder is as it was.
        QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entriesBefore);
        // Compares the contents and not just the names, as a replaced file would keep its name.
        // The entry that is a folder has no content to read.
        for (auto it = older.cbegin(); it != older.cend(); ++it) {
            if (it.key() != what || !blocker.startsWith(QLatin1String("folder")))
                QCOMPARE(readBytes(QDir(target).filePath(it.key())), it.value());
        }
        // Time for a second box to appear; one failure may be reported only once.
        QTest::qWait(100);
        QCOMPARE(m_ui->messages.size(), 1);
        m_context->proxy = nullptr;
    }

    // Restore against the simulated controller: uploads to ".writing", the
    // renames in order, then the restart; progress up to 2400. A refused
    // rename stops the chain without a restart.
    void restore_data()
    {
        // "refused" is the source name of a rename that the controller is to turn down; empty
        // means that all go through.
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<QString>("refused");
        QTest::newRow("with session") << true << "";
        QTest::newRow("without session") << false << "";
        QTest::newRow("refused rename") << true << "app.sab.writing";
    }
    void restore()
    {
        QFETCH(bool, withSession);
        QFETCH(QString, refused);
        Controller controller;
        SoxServer::Options options;
        if (!refused.isEmpty())
            options.refusedRenames << refused;
        QVERIFY(controller.start(options));
        m_context->proxy = controller.proxy.get();
        // The image is far larger than the application, so that its upload reports progress while
        // it is under way.
        const QByteArray scode = scodeImage(20000);
        const QByteArray sab = emptySab();
        QVERIFY(writeBytes(work(QStringLiteral("kits.scode")), scode));
        QVERIFY(writeBytes(work(QStringLiteral("app.sab")), sab));
        if (withSession)
            QVERIFY(writeBytes(work(QStringLiteral("zel_session.xml")), "<session/>"));
        controller.requests.clear();

        m_ui->filePath = m_work->path();
        RestoreFlow flow(m_context.get());
        QList<int> progress;
        connect(&flow, &KitManagementFlow::progressChanged, this, [&progress](int v) { progress << v; });
        // The list begins with reading the device's kits image, which the flow does before it
        // asks. The uploads all go to ".writing" names, so the files the device loads stay
        // untouched until the renames.
        QStringList expected = {QStringLiteral("get kits.scode"), QStringLiteral("put kits.scode.writing"),
                                QStringLiteral("put app.sab.writing")};
        if (withSession)
            expected << QStringLiteral("put zel_session.xml.writing");
        // The test image holds other kits than the device's, and the empty
        // application runs with any: it waits in app.sab.bak until the kits
        // are staged.
        expected << QStringLiteral("rename app.sab.writing app.sab.bak");
        // The kits are staged between the two renames of the application. If the first rename is
        // refused, none of these two may be sent, which is why they are added only here.
        if (refused.isEmpty())
            expected << QStringLiteral("rename kits.scode.writing kits.scode.stage")
                     << QStringLiteral("rename app.sab.bak app.sab.stage");
        // From here on "all" is what a successful run adds: the session file goes directly to its
        // final name, and the restart comes last.
        QStringList all = expected;
        if (withSession)
            all << QStringLiteral("rename zel_session.xml.writing zel_session.xml");
        all << QStringLiteral("invoke restart");

        flow.run();
        // Asked first, once the device's kits image was read, naming the
        // device, the backup and what is replaced.
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Restore Device")});
        // Taken out of the list, so that any message found afterwards is an error report.
        const QString question = m_ui->messages.takeFirst().text;
        QVERIFY2(question.contains(controller.proxy->toString()) && question.contains(QDir::toNativeSeparators(m_work->path()))
                     && question.contains(QStringLiteral("app.sab")) && question.contains(QStringLiteral("kits.scode"))
                     && question.contains(QStringLiteral("zel_session.xml")) == withSession,
                 qPrintable(question));
        // Until the flow has reported its end and the controller has seen
        // every request the flow's outcome implies (or an error shows).
        QVERIFY(waitUntil(
            [&] {
                if (!m_ui->messages.isEmpty())
                    return true;
                // The status message alone is not enough: the last request may still be on its way
                // to the controller when the flow reports its end.
                return !m_context->statusMessages.isEmpty() && controller.describe().size() >= all.size();
            },
            60000));

        // The refused rename is the last request in the list: no further rename, no restart and no
        // success message may follow it.
        if (!refused.isEmpty()) {
            QCOMPARE(controller.describe(), expected);
            QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Rename Failed")});
            QVERIFY(m_context->statusMessages.isEmpty());
            QCOMPARE(m_context->restarting, 0);
            QVERIFY(!flow.progressDialog()->isVisible());
            m_context->proxy = nullptr;
            return;
        }
        QVERIFY2(m_ui->messages.isEmpty(), qPrintable(m_ui->titles().join(QLatin1Char('\n'))));
        QCOMPARE(controller.describe(), all);
        QCOMPARE(m_context->statusMessages, QStringList{QStringLiteral("The backup was sent; the device restarts its application.")});
        QCOMPARE(m_context->restarting, 1);
        // The first value depends on how the transfer is cut into pieces, so only its range is
        // checked; from 1800 on the values are exact.
        QCOMPARE(progress.first() >= 0 && progress.first() <= 1800, true);
        // The transfer may report the same value several times in a row; std::unique drops such
        // neighbours so that the sequence can be compared.
        progress.erase(std::unique(progress.begin(), progress.end()), progress.end());
        // The renames share the 200 between 2000 and 2200. With session data there are four, 50
        // each: 2050, 2100, 2150, 2200. Without it there are three, 66.67 each and cut to whole
        // numbers: 2066, 2133, 2200.
        QCOMPARE(progress.mid(progress.indexOf(1800)),
                 (withSession ? QList<int>{1800, 1900, 2000, 2050, 2100, 2150, 2200, 2300, 2400}
                              : QList<int>{1800, 1900, 2000, 2066, 2133, 2200, 2300, 2400}));
        // The controller's restart put the staged images in place.
        QCOMPARE(readBytes(controller.filePath(QStringLiteral("kits.scode"))), scode);
        QCOMPARE(readBytes(controller.filePath(QStringLiteral("app.sab"))), sab);
        // The session file arrives under its final name by its own rename, without a staged step.
        QCOMPARE(QFileInfo::exists(controller.filePath(QStringLiteral("zel_session.xml"))), withSession);
        m_context->proxy = nullptr;
    }

    // Upload: the staged copy is extracted by the compiler, compared with the
    // device's schema and then uploaded, renamed and restarted; a different
    // kit list hands the model to the host instead.
    void upload_data()
    {
        QTest::addColumn<bool>("compatible");
        QTest::newRow("same kits") << true;
        QTest::newRow("other kits") << false;
    }
    void upload()
    {
        QFETCH(bool, compatible);
        Controller controller;
        QVERIFY(controller.start());
        m_context->proxy = controller.proxy.get();
        // The compiler writes the kits with their checksums.
        QByteArray sax = readBytes(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
        // The sample names its kits without checksums. They are added from the device's own kits,
        // so that in the compatible row the extracted application matches the device.
        for (const KitPart& kit : controller.proxy->getData()->kits()) {
            sax.replace(QStringLiteral("<kit name='%1'/>").arg(kit.name()).toUtf8(),
                        QStringLiteral("<kit name='%1' checksum='%2'/>").arg(kit.name(), kit.checksumText()).toUtf8());
        }
        if (!compatible) {
            // Cuts out the whole line of the types kit, from its indentation to the line end
            // inclusive, hence the + 1 in the length. The kit list then no longer equals the
            // device's.
            const int at = sax.indexOf("  <kit name='types'");
            sax.remove(at, sax.indexOf('\n', at) - at + 1);
        }
        QVERIFY(writeBytes(work(QStringLiteral("extract.sax")), sax));
        // The script does not read the application; it puts the prepared text beside the file it
        // is given, under the same name with ".sax".
        m_compiler->write(QStringLiteral("cp '%1' \"${1%.sab}.sax\"").arg(work(QStringLiteral("extract.sax"))));
        // The many dots must not matter, since the flow works on a copy with a fixed name, which
        // is checked below.
        const QString chosen = work(QStringLiteral("my.plant.v2.sab"));
        QVERIFY(writeBytes(chosen, emptySab()));
        controller.requests.clear();

        m_ui->filePath = chosen;
        // The lowest level is captured, so that text which would be logged only in the most
        // detailed setting is found as well.
        DaspTest::LogCapture log(Logging::TraceLevel);
        UploadAppFlow flow(m_context.get());
        int emitted = 0;
        bool alive = false;
        // The model is used inside the handler, as nothing here shows that it lives on after the
        // signal. Asking it for a schema proves that it is complete and not merely a pointer.
        connect(&flow, &UploadAppFlow::incompatibleAppFileUpload, this, [&](Sax* model) {
            ++emitted;
            alive = model && model->schema(controller.proxy->getData());
        });
        flow.run();
        // Three possible ends: uploaded, handed over as incompatible, or an error box. Waiting for
        // any of them lets the checks below tell which one it was.
        QVERIFY(waitUntil([&] { return !m_context->statusMessages.isEmpty() || emitted || !m_ui->messages.isEmpty(); },
                          10000));
        QTest::qWait(100);
        QCOMPARE(QFileInfo(flow.stagedPath()).fileName(), QStringLiteral("new_app.sab"));
        // The user's file is only read; the extraction works beside the staged copy and not beside
        // the chosen one.
        QCOMPARE(readBytes(chosen), emptySab());
        QVERIFY(m_ui->messages.isEmpty());
        // The application's content (its users' credentials among it) stays out of the log.
        QCOMPARE(log.count(QStringLiteral("<sedonaApp")), 0);
        QCOMPARE(log.count(QStringLiteral("x1nq8J5GOJVPY6zgzhtTtA9izLc=")), 0);
        if (compatible) {
            QCOMPARE(emitted, 0);
            // The flow reports success without waiting for the controller to have seen the
            // restart, so that request is awaited separately.
            QVERIFY(waitUntil([&] { return controller.describe().contains(QStringLiteral("invoke restart")); }, 5000));
            // Only the application is sent, so it goes straight from ".writing" to ".stage", and
            // no kits image appears among the requests.
            QCOMPARE(controller.describe(), (QStringList{QStringLiteral("put app.sab.writing"),
                                                         QStringLiteral("rename app.sab.writing app.sab.stage"),
                                                         QStringLiteral("invoke restart")}));
            QCOMPARE(m_context->statusMessages, QStringList{QStringLiteral("App is uploaded.")});
            QCOMPARE(m_context->restarting, 1);
            QCOMPARE(readBytes(controller.filePath(QStringLiteral("app.sab"))), emptySab());
        } else {
            QCOMPARE(emitted, 1);
            QVERIFY(alive);
            // With other kits the decision is left to the host; until then the device receives
            // nothing at all.
            QVERIFY(controller.describe().isEmpty());
            QCOMPARE(m_context->restarting, 0);
        }
        m_context->proxy = nullptr;
    }

    // A rename reply that comes after the time-out never restarts the
    // application of an upload already reported as failed.
    void uploadLateRenameReply()
    {
        Controller controller;
        QVERIFY(controller.start());
        m_context->proxy = controller.proxy.get();
        // The kits match the device's, so the upload gets past the comparison and reaches the
        // rename whose answer is to come late.
        QVERIFY(writeBytes(work(QStringLiteral("extract.sax")), sampleSaxWithChecksums(controller.proxy->getData()->kits())));
        m_compiler->write(QStringLiteral("cp '%1' \"${1%.sab}.sax\"").arg(work(QStringLiteral("extract.sax"))));
        m_ui->filePath = work(QStringLiteral("plant.sab"));
        QVERIFY(writeBytes(m_ui->filePath, emptySab()));
        controller.requests.clear();
        // The time-out fires before any answer can arrive.
        KitManagementFlow::setReplyTimeout(0);
        UploadAppFlow flow(m_context.get());
        flow.run();
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Upload App")});
        QCOMPARE(m_ui->messages.first().text,
                 QStringLiteral("Sim (%1) did not answer the rename of app.sab.writing to app.sab.stage. It runs its "
                                "former application until it restarts. Nothing is staged on it, or, if it carried it "
                                "out: app.sab.stage (the new application). At its next start it runs its former "
                                "application, or the new application if it carried it out. When the device answers "
                                "again, the program reads what is staged on it and takes it back or completes it.")
                     .arg(controller.proxy->toString()));
        // The controller renames and answers; the answer changes nothing.
        QVERIFY(waitUntil([&] { return controller.describe().contains(QStringLiteral("rename app.sab.writing app.sab.stage")); },
                          5000));
        // Time for the late answer to reach the flow, which has already given up.
        QTest::qWait(300);
        QVERIFY(!controller.describe().contains(QStringLiteral("invoke restart")));
        QCOMPARE(m_context->restarting, 0);
        QVERIFY(m_context->statusMessages.isEmpty());
        // The late answer must not add a second box or turn the failure into a success.
        QCOMPARE(m_ui->messages.size(), 1);
        m_context->proxy = nullptr;
    }

    // Cancel while the controller has a rename request in hand: the message
    // does not claim that nothing changed, as the controller may carry the
    // rename out; later answers go on to nothing.
    void cancelDuringRename_data()
    {
        // "words" is the complete message. The upload's text names the device by its address, for
        // which %1 is filled in; the text of the restore speaks of "the device" only.
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("words");
        QTest::newRow("upload") << "upload"
            << "Cancelled before Sim (%1) answered the rename of app.sab.writing to app.sab.stage. It runs its former "
               "application until it restarts. Nothing is staged on it, or, if it carried it out: app.sab.stage (the "
               "new application). At its next start it runs its former application, or the new application if it "
               "carried it out. When the device answers again, the program reads what is staged on it and takes it "
               "back or completes it.";
        // The test image holds other kits than the device's, and the empty
        // application runs with any: it waits in app.sab.bak.
        QTest::newRow("restore") << "restore"
            << "Cancelled; the application was not restarted.\n\nThe device runs its former application and kits "
               "until it restarts. Nothing is staged on it, or, if it carried it out: app.sab.bak (the new "
               "application, which the device loads when it cannot run app.sab). At its next start it runs its "
               "former application with its former kits. When the device answers again, the program reads what is "
               "staged on it and takes back a half pair or completes it. app.sab.writing (sent whole) may be renamed "
               "to app.sab.bak by now: the device did not answer the rename. Left on the device under a name it does "
               "not load (the next upload replaces it): kits.scode.writing (sent whole).";
    }
    void cancelDuringRename()
    {
        QFETCH(QString, flow);
        QFETCH(QString, words);
        Controller controller;
        QVERIFY(controller.start());
        m_context->proxy = controller.proxy.get();
        // Both flows find their files in the same folder: the restore uses app.sab and kits.scode,
        // the upload just app.sab and the text for the scripted compiler.
        QVERIFY(writeBytes(work(QStringLiteral("kits.scode")), scodeImage(2000)));
        QVERIFY(writeBytes(work(QStringLiteral("app.sab")), emptySab()));
        QVERIFY(writeBytes(work(QStringLiteral("extract.sax")), sampleSaxWithChecksums(controller.proxy->getData()->kits())));
        m_compiler->write(QStringLiteral("cp '%1' \"${1%.sab}.sax\"").arg(work(QStringLiteral("extract.sax"))));
        controller.requests.clear();
        std::unique_ptr<KitManagementFlow> run;
        if (flow == QLatin1String("upload")) {
            m_ui->filePath = work(QStringLiteral("app.sab"));
            run = std::make_unique<UploadAppFlow>(m_context.get());
        } else {
            m_ui->filePath = m_work->path();
            run = std::make_unique<RestoreFlow>(m_context.get());
        }
        // The user cancels as the controller takes the first rename, before
        // it answers.
        bool clicked = false;
        // Connected after the Controller's own handler for the same signal, and Qt calls handlers
        // in the order of their connection. The request is therefore already recorded when this
        // one looks for a rename in describe().
        connect(controller.server.get(), &SoxServer::requestReceived, this, [&] {
            // The flag is needed because later requests, or events handled during the click, can
            // bring the signal here again; the button is to be pressed once.
            if (clicked || controller.describe().filter(QStringLiteral("rename")).isEmpty())
                return;
            clicked = true;
            run->progressDialog()->findChild<QPushButton*>()->click();
        });
        run->run();
        // Only the restore asks first. Its question has to be taken out, or the wait below would
        // take it for the outcome.
        if (flow == QLatin1String("restore")) {
            QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
            QCOMPARE(m_ui->messages.takeFirst().title, QStringLiteral("Restore Device"));
        }
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 30000));
        // Makes sure the message came from the click and not from some failure before the first
        // rename.
        QVERIFY(clicked);
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Cancelled")});
        QCOMPARE(m_ui->messages.first().text, words.arg(controller.proxy->toString()));
        QTest::qWait(300);
        // One rename was in the controller's hands at the moment of the click; none may be sent
        // after it.
        QCOMPARE(controller.describe().filter(QStringLiteral("rename")).size(), 1);
        QVERIFY(!controller.describe().contains(QStringLiteral("invoke restart")));
        QCOMPARE(m_context->restarting, 0);
        QVERIFY(m_context->statusMessages.isEmpty());
        QCOMPARE(m_ui->messages.size(), 1);
        m_context->proxy = nullptr;
    }

    // A refusal of a rename that comes after the time-out is not reported a
    // second time.
    void restoreLateRenameRefusal()
    {
        Controller controller;
        SoxServer::Options options;
        // The refusal and the expired time-out concern the same rename, so the flow learns of its
        // failure twice.
        options.refusedRenames << QStringLiteral("app.sab.writing");
        QVERIFY(controller.start(options));
        m_context->proxy = controller.proxy.get();
        QVERIFY(writeBytes(work(QStringLiteral("kits.scode")), scodeImage(2000)));
        QVERIFY(writeBytes(work(QStringLiteral("app.sab")), emptySab()));
        m_ui->filePath = m_work->path();
        // With 0 the flow gives up on the rename before the controller's refusal can arrive.
        KitManagementFlow::setReplyTimeout(0);
        RestoreFlow flow(m_context.get());
        flow.run();
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        // The question comes before any rename and is removed, so that the list holds just the
        // failure reports at the end.
        QCOMPARE(m_ui->messages.takeFirst().title, QStringLiteral("Restore Device"));
        QVERIFY(waitUntil([&] { return controller.describe().contains(QStringLiteral("rename app.sab.writing app.sab.bak")); },
                          10000));
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        // In this time the refusal arrives; a flow still listening to it would open the second
        // box.
        QTest::qWait(300);
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Rename Failed")});
        QCOMPARE(m_context->restarting, 0);
        m_context->proxy = nullptr;
    }

    // A full provisioning run: both images built by the compiler, then the
    // restore chain; progress to 2800 and "Provision is completed.".
    void provision()
    {
        Controller controller;
        QVERIFY(controller.start());
        ISedonaData* data = controller.proxy->getData();
        m_context->proxy = controller.proxy.get();
        QList<KitPart*> kits;
        // The schema hands out its kit parts as const while the context's list is not; the parts
        // still belong to the schema and are just lent to the context.
        for (Kit* kit : data->schema()->kits())
            kits << const_cast<KitPart*>(kit->kitPart());
        m_context->kitList = kits;
        std::unique_ptr<Sax> sax(Sax::fromFile(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax")));
        m_context->saxModel = sax.get();
        // The script writes an image of 3000 bytes for kits.xml and the text "new sab" for
        // app.sax, which makes the result recognisable on the controller.
        m_compiler->write(buildScript(3000));
        controller.requests.clear();
        SaveKitTreeFlow flow(m_context.get());
        QList<int> progress;
        connect(&flow, &KitManagementFlow::progressChanged, this, [&progress](int v) { progress << v; });
        flow.run();
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Install Kits")});
        // The question must name the device, and it is removed so that the check for an empty list
        // below means "no error".
        QVERIFY(m_ui->messages.takeFirst().text.contains(controller.proxy->toString()));
        QVERIFY(waitUntil([&] { return !m_context->statusMessages.isEmpty() || !m_ui->messages.isEmpty(); }, 15000));
        QVERIFY(m_ui->messages.isEmpty());
        QCOMPARE(m_context->statusMessages, QStringList{QStringLiteral("Provision is completed.")});
        QCOMPARE(m_context->restarting, 1);
        // 400 more than the 2400 at which a restore ends, which matches the four build steps of
        // 100 that provisionSteps() sees.
        QCOMPARE(progress.last(), 2800);
        // The restart request is on its way when the flow reports.
        QVERIFY(waitUntil([&] { return controller.describe().contains(QStringLiteral("invoke restart")); }, 5000));
        // Unlike in restore(), the application goes straight to app.sab.stage, without the step
        // over app.sab.bak; it is staged before the kits, and the restart follows last.
        QCOMPARE(controller.describe(), (QStringList{QStringLiteral("get kits.scode"), QStringLiteral("put kits.scode.writing"),
                                                     QStringLiteral("put app.sab.writing"),
                                                     QStringLiteral("rename app.sab.writing app.sab.stage"),
                                                     QStringLiteral("rename kits.scode.writing kits.scode.stage"),
                                                     QStringLiteral("invoke restart")}));
        // The staged file took the place of app.sab, so the restart was carried out by the
        // controller and not just requested.
        QCOMPARE(readBytes(controller.filePath(QStringLiteral("app.sab"))), QByteArray("new sab"));
        const QString xml = QString::fromUtf8(readBytes(QDir(flow.provisionDir()).absoluteFilePath(QStringLiteral("kits.xml"))));
        // One dependency for each checked kit, none lost and none doubled.
        QCOMPARE(xml.count(QStringLiteral("<depend on=")), kits.size());
        QVERIFY(QFileInfo::exists(QDir(flow.provisionDir()).absoluteFilePath(QStringLiteral("app.sax"))));
        m_context->proxy = nullptr;
    }

    // Apply with the real compiler over a data folder whose kits hold only
    // their manifests (the shipped one with a compiler added): the compiler
    // cannot build the kits; one sentence names those kit files, says that
    // they hold no code and that the device was not changed, the compiler's
    // output only behind Show Details; nothing is sent.
    void applyCompileFails()
    {
        // Returns the reason why the real compiler cannot be used on this machine, or an empty
        // text. Without the compiler the test has nothing to show and is skipped.
        const QString unavailable = SedonaVm::compilerUnavailable();
        if (!unavailable.isEmpty())
            QSKIP(qPrintable(unavailable));
        QTemporaryDir folder;
        const QString home = folder.filePath(QStringLiteral("sedona"));
        // The compiler's "bin" and "lib" are copied into a private copy of the data folder, so the
        // sample folder stays without a compiler.
        QVERIFY(SedonaVm::copyTree(appDataFolder(), home));
        for (const char* part : {"bin", "lib"})
            QVERIFY(SedonaVm::copyTree(QDir(SedonaVm::fixtureHome()).filePath(QLatin1String(part)),
                                       QDir(home).filePath(QLatin1String(part))));
        Controller controller;
        // Only the tool works with the prepared folder; the controller keeps the sample one as its
        // own.
        QVERIFY(controller.start({}, home));
        m_context->proxy = controller.proxy.get();
        // Replaces the scripted compiler that init() had set.
        m_context->bin = QDir(QDir(home).filePath(QStringLiteral("bin")));
        for (Kit* kit : controller.proxy->getData()->schema()->kits())
            m_context->kitList << const_cast<KitPart*>(kit->kitPart());
        std::unique_ptr<Sax> sax(Sax::fromFile(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax")));
        m_context->saxModel = sax.get();
        SaveKitTreeFlow flow(m_context.get());
        flow.run();
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Install Kits")});
        // Clears the question, so that the next wait ends with the result of the build. That wait
        // is long because a real compiler has to start and run.
        m_ui->messages.clear();
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 120000));
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("kits.scode Building Error")});
        // The message lists the kit files in the order of the context's list, so the expected text
        // is built from the same list.
        QStringList files;
        for (const KitPart* part : qAsConst(m_context->kitList))
            files << part->kitFileName();
        QCOMPARE(m_ui->messages.first().text,
                 QStringLiteral("The kit files %1 in %2 hold only their manifest and no code, so the Sedona compiler "
                                "could not build the kits (kits.scode) from them; nothing was sent to Sim (%3), and "
                                "the device was not changed.")
                     .arg(files.join(QStringLiteral(", ")),
                          QDir::toNativeSeparators(QDir(home).filePath(QStringLiteral("kits"))),
                          controller.proxy->toString()));
        // The compiler's own words, stack trace included, must not be lost: they belong in the
        // details and not in the sentence shown to the user.
        QVERIFY2(KitManagementUi::lastDetails().contains(QLatin1String("Internal compiler error"))
                     && KitManagementUi::lastDetails().contains(QLatin1String("\tat sedonac.")),
                 qPrintable(KitManagementUi::lastDetails()));
        QVERIFY(!flow.progressDialog() || !flow.progressDialog()->isVisible());
        // Reading the device's kits image before the question is the one request allowed; after
        // the failed build nothing is sent.
        QCOMPARE(controller.describe(), QStringList{QStringLiteral("get kits.scode")});
        QCOMPARE(m_context->restarting, 0);
        m_context->proxy = nullptr;
    }

    // A user whose provisioning rights the device's application denies is
    // told so before any question or file chooser, naming the user and the
    // device; a user with them gets the question.
    void rightsBeforeQuestion_data()
    {
        // "prov" is the rights value written into the user's component. As the row names say, 1
        // covers the application and 2 the kits; a restore and an Apply need both, an upload only
        // the first.
        QTest::addColumn<QString>("flow");
        QTest::addColumn<int>("prov");
        QTest::addColumn<QString>("said");
        QTest::newRow("restore, no rights") << "restore" << 0
            << "The user admin has no right to replace the application and kits of Sim (%1), so it cannot be restored "
               "from a backup.";
        QTest::newRow("restore, application only") << "restore" << 1
            << "The user admin has no right to replace the application and kits of Sim (%1), so it cannot be restored "
               "from a backup.";
        QTest::newRow("apply, kits only") << "apply" << 2
            << "The user admin has no right to replace the application and kits of Sim (%1), so the checked kits "
               "cannot be applied.";
        QTest::newRow("upload, kits only") << "upload" << 2
            << "The user admin has no right to replace the application of Sim (%1), so no application can be "
               "uploaded to it.";
        // An empty text stands for "allowed". The right to the application suffices here although
        // the same value is refused for a restore.
        QTest::newRow("upload, application only") << "upload" << 1 << "";
        QTest::newRow("restore, all") << "restore" << 255 << "";
    }
    void rightsBeforeQuestion()
    {
        QFETCH(QString, flow);
        QFETCH(int, prov);
        QFETCH(QString, said);
        m_compiler->write(QStringLiteral("exit 0"));
        Controller controller;
        QVERIFY(controller.start());
        m_context->proxy = controller.proxy.get();
        // The device's application as the page reads it, with the user's rights.
        QByteArray text = readBytes(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
        // The search for the rights value starts at the admin component, so the value of a user
        // listed before it is not changed by mistake.
        const int user = text.indexOf("<comp name=\"admin\"");
        const QByteArray all = "<prop name=\"prov\" val=\"255\"/>";
        const int at = text.indexOf(all, user);
        // indexOf() gives -1 for a text that is not there; replacing at such a position would
        // leave the rights unchanged and make the row meaningless.
        QVERIFY(user > 0 && at > user);
        text.replace(at, all.size(), QStringLiteral("<prop name=\"prov\" val=\"%1\"/>").arg(prov).toUtf8());
        QVERIFY(writeBytes(work(QStringLiteral("device.sax")), text));
        std::unique_ptr<Sax> device(Sax::fromFile(work(QStringLiteral("device.sax"))));
        QVERIFY(device);
        // With the device's application in the context, the rights can be read from it without any
        // request to the controller.
        m_context->deviceApp = device.get();
        m_context->saxModel = device.get();
        for (Kit* kit : controller.proxy->getData()->schema()->kits())
            m_context->kitList << const_cast<KitPart*>(kit->kitPart());
        QVERIFY(writeBytes(work(QStringLiteral("kits.scode")), scodeImage(2000)));
        QVERIFY(writeBytes(work(QStringLiteral("app.sab")), emptySab()));
        // In the allowed rows the question may come, but it must not lead to an upload.
        m_ui->answerYes = false;
        // For an upload the chooser is cancelled by the empty path; a restore gets the folder with
        // its two files.
        m_ui->filePath = flow == QLatin1String("upload") ? QString() : m_work->path();
        std::unique_ptr<KitManagementFlow> run;
        if (flow == QLatin1String("restore"))
            run = std::make_unique<RestoreFlow>(m_context.get());
        else if (flow == QLatin1String("apply"))
            run = std::make_unique<SaveKitTreeFlow>(m_context.get());
        else
            run = std::make_unique<UploadAppFlow>(m_context.get());
        run->run();
        // Having been asked for a file is the sign that the check of the rights was passed, as the
        // chooser comes after it.
        if (said.isEmpty()) {
            // Allowed: the file chooser or the question comes.
            QVERIFY(!m_ui->titles().contains(QStringLiteral("Not Allowed")));
            QCOMPARE(m_ui->fileRequests.size(), 1);
        } else {
            QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Not Allowed")});
            QCOMPARE(m_ui->messages.first().text,
                     said.arg(controller.proxy->toString())
                         + QStringLiteral("\n\nNothing was sent; the device was not changed. Log in as a user with "
                                          "that right to do it."));
            // Nobody should pick a file for something that is going to be refused.
            QVERIFY(m_ui->fileRequests.isEmpty());
        }
        QCOMPARE(controller.describe(), QStringList());
        m_context->deviceApp = nullptr;
        m_context->saxModel = nullptr;
        m_context->proxy = nullptr;
    }

    // Without the application file (a data folder without a compiler), the
    // user's component as read over the session gives the rights: refused
    // before the folder chooser when they lack, asked when they are there;
    // a component the session has not read yet is read first.
    void rightsReadOverSession_data()
    {
        // "read" says whether the user's component has been loaded before the flow starts,
        // "refused" whether the rights are too small for a restore.
        QTest::addColumn<int>("prov");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("refused");
        QTest::newRow("no rights, read") << 0 << true << true;
        QTest::newRow("application only, read") << 1 << true << true;
        QTest::newRow("all, read") << 255 << true << false;
        QTest::newRow("no rights, user component not read yet") << 0 << false << true;
        QTest::newRow("all, user component not read yet") << 255 << false << false;
    }
    void rightsReadOverSession()
    {
        QFETCH(int, prov);
        QFETCH(bool, read);
        QFETCH(bool, refused);
        Controller controller;
        // The rights are written into the controller's own application file before start(),
        // because here the tool learns them from the running device. The context's deviceApp stays
        // empty, which is the situation to be tested.
        QByteArray text = readBytes(controller.filePath(QStringLiteral("app.sax")));
        const int user = text.indexOf("<comp name=\"admin\"");
        const QByteArray all = "<prop name=\"prov\" val=\"255\"/>";
        const int at = text.indexOf(all, user);
        QVERIFY(user > 0 && at > user);
        text.replace(at, all.size(), QStringLiteral("<prop name=\"prov\" val=\"%1\"/>").arg(prov).toUtf8());
        QVERIFY(writeBytes(controller.filePath(QStringLiteral("app.sax")), text));
        QVERIFY(controller.start());
        m_context->proxy = controller.proxy.get();
        ISedonaData* data = controller.proxy->getData();
        // The tree is needed to find the user by path; it does not bring the configuration values
        // that hold the rights.
        data->appComponent()->loadDescendantData(Tree);
        QVERIFY(QTest::qWaitFor([data] { return data->appComponent()->isDescendantDataLoaded(Tree); }, 15000));
        IComponent* admin = data->componentByPath(QStringLiteral("/service/users/admin"));
        QVERIFY(admin);
        // Loads the configuration beforehand in half of the cases; in the others the flow has to
        // fetch it by itself.
        if (read) {
            admin->loadData(Config, 'c');
            QVERIFY(QTest::qWaitFor([admin] { return admin->isDataLoaded(Config); }, 10000));
        }
        QVERIFY(writeBytes(work(QStringLiteral("kits.scode")), scodeImage(2000)));
        QVERIFY(writeBytes(work(QStringLiteral("app.sab")), emptySab()));
        m_ui->answerYes = false;
        m_ui->filePath = m_work->path();
        controller.requests.clear();
        RestoreFlow flow(m_context.get());
        flow.run();
        // The user's component is read first where the session has not read it.
        QVERIFY(waitUntil([this] { return !m_ui->messages.isEmpty() || !m_ui->fileRequests.isEmpty(); }, 10000));
        // In the rows without the early read this proves that the flow did the reading; deciding
        // on values not yet loaded would be deciding on defaults.
        QVERIFY(admin->isDataLoaded(Config));
        QCOMPARE(m_ui->titles().contains(QStringLiteral("Not Allowed")), refused);
        QCOMPARE(m_ui->fileRequests.size(), refused ? 0 : 1);
        // Nothing is changed on the device (the flow may already read its
        // kits image, to check the one to send against it).
        const QStringList sent = controller.describe().filter(QRegularExpression(QStringLiteral("^(?!get )")));
        QVERIFY2(sent.isEmpty(), qPrintable(controller.describe().join(QLatin1Char('|'))));
        m_context->proxy = nullptr;
    }

    // Restore and the kit installation ask first; anything but Yes leaves
    // the device untouched: nothing is sent and no progress shows.
    void restoreAndInstallAskFirst()
    {
        m_compiler->write(QStringLiteral("exit 0"));
        Controller controller;
        QVERIFY(controller.start());
        m_context->proxy = controller.proxy.get();
        QVERIFY(writeBytes(work(QStringLiteral("kits.scode")), scodeImage(2000)));
        QVERIFY(writeBytes(work(QStringLiteral("app.sab")), emptySab()));
        m_ui->filePath = m_work->path();
        ISedonaData* data = controller.proxy->getData();
        for (Kit* kit : data->schema()->kits())
            m_context->kitList << const_cast<KitPart*>(kit->kitPart());
        std::unique_ptr<Sax> sax(Sax::fromFile(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax")));
        m_context->saxModel = sax.get();
        // The hook now answers No to each question with a Yes button, while still recording it.
        m_ui->answerYes = false;
        controller.requests.clear();
        RestoreFlow restore(m_context.get());
        restore.run();
        // Started while the restore may still be reading the device's image, so the two flows run
        // side by side and each has to ask for itself.
        SaveKitTreeFlow install(m_context.get());
        install.run();
        QVERIFY(waitUntil([&] { return m_ui->messages.size() == 2; }, 10000));
        QCOMPARE(m_ui->titles(), (QStringList{QStringLiteral("Restore Device"), QStringLiteral("Install Kits")}));
        for (const UiAnswers::Message& m : qAsConst(m_ui->messages))
            QCOMPARE(m.icon, QMessageBox::Question);
        QTest::qWait(200);
        // Only the kits image the device runs was read.
        QCOMPARE(controller.describe(), (QStringList{QStringLiteral("get kits.scode"), QStringLiteral("get kits.scode")}));
        // The two flows have different types; the casts to their common base let one loop check
        // both. A dialog may exist, but it must not be visible after the No.
        for (KitManagementFlow* flow : {static_cast<KitManagementFlow*>(&restore), static_cast<KitManagementFlow*>(&install)})
            QVERIFY(!flow->progressDialog() || !flow->progressDialog()->isVisible());
        // An empty folder name means that the build was not even prepared.
        QVERIFY(install.provisionDir().isEmpty());
        QCOMPARE(m_context->restarting, 0);
        m_context->saxModel = nullptr;
        m_context->proxy = nullptr;
    }

    // Kits left unchecked that components still use: before anything is
    // built or asked, the user is told which components use which kit.
    void kitsStillInUse()
    {
        Controller controller;
        QVERIFY(controller.start());
        m_context->proxy = controller.proxy.get();
        ISedonaData* data = controller.proxy->getData();
        // Leaves func and logic unchecked although the sample application has components of both;
        // the kits that stay checked must not be mentioned in the message.
        for (Kit* kit : data->schema()->kits()) {
            if (kit->name() != QLatin1String("func") && kit->name() != QLatin1String("logic"))
                m_context->kitList << const_cast<KitPart*>(kit->kitPart());
        }
        const QString text = refusedApply(controller, QStringLiteral("Kits Still In Use"));
        // The components are listed by their full paths, so that the user can find them and delete
        // them or keep the kit.
        QVERIFY2(text.contains(QStringLiteral("func, used by /play/rampA, /play/tick, /play/pulses")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("logic, used by /play/gate, /play/idle")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("types")));
    }

    // A checked kit whose kit file is not in the data folder (shown "Keep
    // ... (Missing)"): Apply names the file and the folder and changes
    // nothing on the device.
    void kitFileMissing()
    {
        QTemporaryDir dataFolder;
        QVERIFY(copySampleDataFolder(dataFolder.path()));
        const QDir funcKits(dataFolder.filePath(QStringLiteral("kits/func")));
        // The file name holds the kit's version and checksum, so it is looked up and not spelled
        // out; exactly one file means that removing it leaves none for this kit.
        const QStringList funcFiles = funcKits.entryList({QStringLiteral("*.kit")}, QDir::Files);
        QCOMPARE(funcFiles.size(), 1);
        QVERIFY(QFile::remove(funcKits.filePath(funcFiles.first())));
        Controller controller;
        // The tool gets the folder without the file while the controller has the complete sample
        // folder, so the device itself runs undisturbed.
        QVERIFY(controller.start({}, dataFolder.path()));
        m_context->proxy = controller.proxy.get();
        for (Kit* kit : controller.proxy->getData()->schema()->kits())
            m_context->kitList << const_cast<KitPart*>(kit->kitPart());
        const QString text = refusedApply(controller, QStringLiteral("Kit Files Missing"));
        // The message has to name the exact file and the folder it belongs into, since those are
        // what the user needs to put it right.
        QVERIFY2(text.contains(QStringLiteral("checked kits:\n\n%1\n\nPut the kit files into %2")
                                   .arg(funcFiles.first(), QDir::toNativeSeparators(dataFolder.filePath(QStringLiteral("kits"))))),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Nothing was changed on "))
                     && text.endsWith(QStringLiteral("(%1).").arg(controller.proxy->toString())),
                 qPrintable(text));
    }

    // A controller that goes silent in the middle of a transfer: Cancel
    // ends the flow at once, or the flow ends by itself when the controller
    // went away; either way the message names the device and says that
    // nothing was changed on it, the controller's files are as they were
    // and nothing is left in the local folder.
    void conversionCancelled_data()
    {
        // The three ways in which a user can close a progress window; all have to end in the same
        // way.
        QTest::addColumn<QString>("stop");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("close request") << "close request";
        QTest::newRow("Escape") << "Escape";
    }

    // The compiler takes its time over a conversion ("Converting ..."); the
    // progress window's Cancel, its close button or Escape stops it: the
    // compiler is ended, nothing is written, and the one report says so.
    void conversionCancelled()
    {
        QFETCH(QString, stop);
        QVERIFY(writeBytes(work(QStringLiteral("plant.sab")), "input"));
        // With exec the sleep takes the place of the shell, so ending the compiler process ends
        // the sleep itself and no child is left running.
        m_compiler->write(QStringLiteral("exec sleep 30"));
        SabSaxConvertFlow flow(work(QStringLiteral("plant.sab")), m_context.get());
        QSignalSpy converted(&flow, &SabSaxConvertFlow::fileConverted);
        flow.run();
        // A QPointer turns null when the window is deleted, which lets the check after the click
        // tell a hidden window from a deleted one.
        QPointer<QProgressDialog> window = flow.progressDialog();
        QVERIFY(window);
        // The window does not have to be visible right when run() returns, and the close request
        // and Escape need a visible one.
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->labelText(), QStringLiteral("Converting ..."));
        // The script logs its call first, so an entry in the log shows that the compiler is really
        // running when it is stopped.
        QVERIFY(waitUntil([&] { return !m_compiler->calls().isEmpty(); }, 10000));
        if (stop == QLatin1String("Cancel")) {
            auto* button = window->findChild<QPushButton*>();
            QVERIFY(button);
            button->click();
        } else if (stop == QLatin1String("close request")) {
            sendCloseRequest(window);
        } else {
            QTest::keyClick(window.data(), Qt::Key_Escape);
        }
        // The report must not open from within the click or key event: the window is hidden first,
        // and the message comes later from the event loop.
        QVERIFY(m_ui->messages.isEmpty());
        QVERIFY(window && !window->isVisible());
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        QCOMPARE(m_ui->titles(), QStringList{QStringLiteral("Cancelled")});
        QTest::qWait(200);
        // Ending the compiler also ends its process, which must not be reported as a failed
        // conversion on top.
        QCOMPARE(m_ui->messages.size(), 1);
        QVERIFY(converted.isEmpty());
        QVERIFY(!QFileInfo::exists(work(QStringLiteral("plant.sax"))));
    }

    void stoppedOrCancelledMidFlow_data()
    {
        QTest::addColumn<QString>("flow");
        // How the user stops it: the Cancel button, the window's close
        // request (the window manager's close button), Escape; empty: the
        // device goes instead.
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("words");
        // In the texts %1 is the device's address, %2 the local folder and %3 the version of math
        // on the device. "(...)" stands for the state of the unfinished file, which the test evens
        // out before comparing.
        const QList<QStringList> cancelled{
            {"backup", "The backup was cancelled. Nothing was changed on Sim (%1) or in %2."},
            {"download", "The download was cancelled; %2/plant.sab was not written. Nothing was changed on Sim (%1)."},
            {"restore", "Cancelled; the application was not restarted.\n\nThe device runs its former application and "
                        "kits. Left on the device under a name it does not load (the next upload replaces it): "
                        "kits.scode.writing (...)."},
            {"upload", "Cancelled; the application was not restarted. Sim (%1) runs its former application. Left on "
                       "the device under a name it does not load (the next upload replaces it): app.sab.writing "
                       "(...)."},
            {"kits", "Cancelled; the application was not restarted.\n\nThe device runs its former application and "
                     "kits. Left on the device under a name it does not load (the next upload replaces it): "
                     "kits.scode.writing (...). These kit changes were not made: math 9.9 in place of %3."}};
        // Five flows with three ways of stopping give 15 rows; the three rows after the loop have
        // the device disappear instead.
        for (const QStringList& row : cancelled) {
            for (const char* stop : {"Cancel", "close request", "Escape"}) {
                QTest::newRow(qPrintable(row.at(0) + ", " + QLatin1String(stop)))
                    << row.at(0) << QString::fromLatin1(stop) << "Cancelled" << row.at(1);
            }
        }
        QTest::newRow("backup, device gone") << "backup" << "" << "transfer incomplete"
            << "Sim (%1) did not send app.sab completely, so the backup was not written.\n\nNothing was changed on "
               "the device or in %2.";
        QTest::newRow("restore, device gone") << "restore" << "" << "transfer incomplete"
            << "Sim (%1) did not take kits.scode.writing completely; the application was not restarted.\n\n"
               "The device runs its former application and kits. Left on the device under a name it does not load "
               "(the next upload replaces it): kits.scode.writing (...).";
        QTest::newRow("apply kits, device gone") << "kits" << "" << "transfer incomplete"
            << "Sim (%1) did not take kits.scode.writing completely; the application was not restarted.\n\n"
               "The device runs its former application and kits. Left on the device under a name it does not load "
               "(the next upload replaces it): kits.scode.writing (...). These kit changes were not made: math 9.9 "
               "in place of %3.";
    }
    // The transfer is brought to a standstill on purpose, so the stop or the loss of the device
    // comes while a file is under way, however fast the machine is.
    void stoppedOrCancelledMidFlow()
    {
        QFETCH(QString, flow);
        QFETCH(QString, stop);
        QFETCH(QString, title);
        QFETCH(QString, words);
        const bool cancel = !stop.isEmpty();
        // A data folder of the test's own: the kit checked for Apply has its
        // kit file there.
        QTemporaryDir dataFolder;
        QVERIFY(copySampleDataFolder(dataFolder.path()));
        Controller controller;
        QVERIFY(controller.start({}, dataFolder.path()));
        // Replaced after the start, so these bytes are just cargo. They are not meant to be
        // loaded, and none of the rows restarts the controller.
        QVERIFY(writeBytes(controller.filePath(QStringLiteral("app.sab")), QByteArray(30000, 'a')));
        QVERIFY(writeBytes(controller.filePath(QStringLiteral("kits.scode")), scodeImage(60000)));
        m_context->proxy = controller.proxy.get();
        const QString address = controller.proxy->toString();
        // Read back so that the device's file can be compared after the flow.
        const QByteArray deviceSab = readBytes(controller.filePath(QStringLiteral("app.sab")));
        QVERIFY(writeBytes(work(QStringLiteral("kits.scode")), scodeImage(60000)));
        QVERIFY(writeBytes(work(QStringLiteral("app.sab")), emptySab()));
        QVERIFY(writeBytes(work(QStringLiteral("extract.sax")), sampleSaxWithChecksums(controller.proxy->getData()->kits())));
        m_compiler->write(QStringLiteral("cp '%1' \"${1%.sab}.sax\"").arg(work(QStringLiteral("extract.sax"))));
        // Taken once the inputs are in place and before the flow runs; the same list has to come
        // out at the end, without partly received files.
        const QStringList localBefore = QDir(m_work->path()).entryList(QDir::Files);
        SoxServer::Options stalled;
        stalled.stallTransfers = true;
        // A restore and Apply read the device's kits image before they ask:
        // the transfers stall from the question on.
        if (flow == QLatin1String("restore") || flow == QLatin1String("kits"))
            stallAtQuestion(controller, stalled);
        else
            controller.server->setOptions(stalled);
        controller.requests.clear();

        // Version 9.9 is not the version the device runs, so Apply has a change to make, and the
        // message must name it as not made.
        KitPart otherMath(QStringLiteral("math"), 0x12345678, QStringLiteral("9.9"));
        std::unique_ptr<Sax> sax(Sax::fromFile(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax")));
        std::unique_ptr<KitManagementFlow> run;
        if (flow == QLatin1String("backup")) {
            m_ui->filePath = m_work->path();
            run = std::make_unique<BackupFlow>(m_context.get());
        } else if (flow == QLatin1String("download")) {
            m_ui->filePath = work(QStringLiteral("plant.sab"));
            run = std::make_unique<DownloadAppFlow>(m_context.get());
        } else if (flow == QLatin1String("restore")) {
            m_ui->filePath = m_work->path();
            run = std::make_unique<RestoreFlow>(m_context.get());
        } else if (flow == QLatin1String("kits")) {
            // Another math kit than the device runs is checked.
            for (Kit* kit : controller.proxy->getData()->schema()->kits()) {
                // The device's own math kit is left out in favour of the other one. %3 is filled
                // in here, so that only %1 and %2 are left for the arg() call at the end.
                if (kit->name() == QLatin1String("math"))
                    words.replace(QStringLiteral("%3"), kit->kitPart()->version().toString());
                else
                    m_context->kitList << const_cast<KitPart*>(kit->kitPart());
            }
            m_context->kitList << &otherMath;
            // Apply refuses a checked kit without a kit file, as kitFileMissing() shows, so the
            // invented version gets a file too.
            QVERIFY(writeBytes(dataFolder.filePath(QStringLiteral("kits/math/") + otherMath.kitFileName()), "kit"));
            m_context->saxModel = sax.get();
            m_compiler->write(buildScript(60000));
            run = std::make_unique<SaveKitTreeFlow>(m_context.get());
        } else {
            m_ui->filePath = work(QStringLiteral("app.sab"));
            run = std::make_unique<UploadAppFlow>(m_context.get());
        }
        run->run();
        // Restore and Apply show a question first, which the hook answers with Yes while it starts
        // the stall. It is removed here so that the next message is the outcome.
        if (flow == QLatin1String("restore") || flow == QLatin1String("kits"))
            QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        if (flow == QLatin1String("restore"))
            QCOMPARE(m_ui->messages.takeFirst().title, QStringLiteral("Restore Device"));
        if (flow == QLatin1String("kits"))
            QCOMPARE(m_ui->messages.takeFirst().title, QStringLiteral("Install Kits"));
        // The controller has opened the file and gone silent.
        QVERIFY(waitUntil([&] { return !controller.describe().filter(QRegularExpression(QStringLiteral("^(put|get app)"))).isEmpty(); }, 10000));
        QVERIFY(run->progressDialog());
        // Should the device stop answering now, its time-out names the kit
        // changes among what did not reach it.
        const QString pendingKits = QStringLiteral("kit changes: math 9.9 in place of");
        // While the kits are on their way the proxy knows what would be lost; the other flows must
        // leave no such entry.
        QCOMPARE(controller.proxy->notAppliedText(QString()).contains(pendingKits), flow == QLatin1String("kits"));
        if (cancel) {
            // Watched through a QPointer, because the window has to survive its own click or close
            // event.
            QPointer<QProgressDialog> window = run->progressDialog();
            auto* button = window->findChild<QPushButton*>();
            QVERIFY(button);
            QCOMPARE(button->text(), QStringLiteral("Cancel"));
            if (stop == QLatin1String("Cancel")) {
                button->click();
            } else if (stop == QLatin1String("close request")) {
                // A hidden window would get neither the close request nor the key, so it is
                // awaited first; the click on the button does not need that.
                QTRY_VERIFY(window->isVisible());
                sendCloseRequest(window);
            } else {
                QTRY_VERIFY(window->isVisible());
                QTest::keyClick(window.data(), Qt::Key_Escape);
            }
            // The message box runs from the event loop, not inside the
            // dialog's own event or signal; the window is still there.
            QVERIFY(m_ui->messages.isEmpty());
            QVERIFY(window);
        } else {
            // Destroying the server takes its socket away, so the tool gets no more answers and
            // has to find out by its own time-out.
            controller.server.reset();
        }
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 30000));
        QCOMPARE(m_ui->titles(), QStringList{title});
        // How much of the file left before the stop depends on the moment.
        QString text = m_ui->messages.first().text;
        // A part such as "(unfinished: 4096 of 60000 bytes sent)" becomes "(...)". The second form
        // covers a stop before the first byte left.
        text.replace(QRegularExpression(QStringLiteral("\\((unfinished: \\d+ of \\d+ bytes sent|perhaps created, empty: "
                                                       "no byte of it was sent)\\)")),
                     QStringLiteral("(...)"));
        QCOMPARE(text, words.arg(address, QDir::toNativeSeparators(m_work->path())));
        QVERIFY(!run->progressDialog()->isVisible());
        QCOMPARE(m_context->restarting, 0);
        QVERIFY(m_context->statusMessages.isEmpty());
        // Nothing the device runs was touched, nothing was renamed.
        QCOMPARE(readBytes(controller.filePath(QStringLiteral("app.sab"))), deviceSab);
        // The renames are what make an upload take effect, so their absence shows that the device
        // keeps running what it had.
        QVERIFY(controller.describe().filter(QStringLiteral("rename")).isEmpty());
        QCOMPARE(QDir(m_work->path()).entryList(QDir::Files), localBefore);
        // Late answers change nothing.
        QTest::qWait(200);
        QCOMPARE(m_ui->messages.size(), 1);
        // Once the flow has ended, the kit change must be taken off the proxy's list, or a later
        // loss of the connection would report it again.
        QVERIFY(!controller.proxy->notAppliedText(QString()).contains(pendingKits));
        m_context->saxModel = nullptr;
        m_context->proxy = nullptr;
    }

    // The device going away mid-flow ends it with a closed dialog, never a hang.
    void lostDevice()
    {
        Controller controller;
        QVERIFY(controller.start());
        m_context->proxy = controller.proxy.get();
        QVERIFY(writeBytes(work(QStringLiteral("kits.scode")), scodeImage(60000)));
        QVERIFY(writeBytes(work(QStringLiteral("app.sab")), emptySab()));
        m_ui->filePath = m_work->path();
        // Shorter than the usual 30 seconds, so that a flow waiting for a reply gives up well
        // within the wait below.
        KitManagementFlow::setReplyTimeout(1500);
        // The controller takes the upload and then stays silent, so that it
        // goes away while the transfer is under way whatever the load.
        SoxServer::Options stalled;
        stalled.stallTransfers = true;
        // The stall begins with the answer to the question, after the device's kits image has been
        // read without hindrance.
        stallAtQuestion(controller, stalled);
        RestoreFlow flow(m_context.get());
        flow.run();
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 10000));
        QCOMPARE(m_ui->messages.takeFirst().title, QStringLiteral("Restore Device"));
        QVERIFY(waitUntil([&] { return controller.describe().contains(QStringLiteral("put kits.scode.writing")); }, 10000));
        controller.server.reset();
        // Any message will do: the point is that the flow comes to an end by itself when no answer
        // arrives any more.
        QVERIFY(waitUntil([&] { return !m_ui->messages.isEmpty(); }, 20000));
        QVERIFY(!flow.progressDialog() || !flow.progressDialog()->isVisible());
        QCOMPARE(m_context->restarting, 0);
        m_context->proxy = nullptr;
    }
};

// Creates the QApplication that the dialogs and the host widget need, then the test object, and
// runs its private slots. The moc output is included below because the class with Q_OBJECT is
// declared in this source file and not in a header.
QTEST_MAIN(TestKitFlows)
#include "tst_kit_flows.moc"
