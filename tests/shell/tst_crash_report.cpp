// The crash and issue report dialog: which dump is offered, which log file
// becomes the body, and the forms.
#include "crash_report_dialog.h"
#include "shell_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

using namespace ShellTest;

// Exercises the report dialog on files of known age in a fresh application folder. The helper
// writeAged sets up dumps and logs, so the choice of the newest dump or the right log depends on
// set times and names rather than on how fast the test runs. Two cases call the dialog's static
// functions directly. The last one builds whole dialogs and inspects their child widgets by object
// name.
class TestCrashReport : public QObject
{
    Q_OBJECT
private slots:
    void newestDumpOfferedOnce();
    void bodyFromTheRightLog();
    void forms();
};

namespace {

// Writes the file, then moves its modification time back by ageSecs: 60 means a minute old, 0
// means now. A failing QVERIFY in here marks the test as failed but returns only from this helper,
// so the caller runs on.
void writeAged(const QString& path, const QByteArray& data, int ageSecs)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
    // The data must reach the file before its time is set, since a later write of the buffer would
    // make the file new again.
    file.flush();
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs), QFileDevice::FileModificationTime));
}

} // namespace

void TestCrashReport::newestDumpOfferedOnce()
{
    Fixture fixture;
    QVERIFY(CrashReportDialog::latestCrashDumpFileName().isEmpty());
    writeAged(fixture.filePath(QStringLiteral("logs/crash_reports/older.dmp")), "a", 60);
    writeAged(fixture.filePath(QStringLiteral("logs/crash_reports/newer.dmp")), "b", 10);
    // The youngest file of the three, but not a .dmp, so it must not win over newer.dmp.
    writeAged(fixture.filePath(QStringLiteral("logs/crash_reports/notes.txt")), "c", 1);
    QCOMPARE(CrashReportDialog::latestCrashDumpFileName(), QStringLiteral("newer.dmp"));
    QCOMPARE(QSettings().value(QStringLiteral("latestCrashDumpFileName")).toString(), QStringLiteral("newer.dmp"));
    // The first call stored the name it returned, so the same dump is not offered a second time. A
    // dump newer than that one is offered again.
    QVERIFY(CrashReportDialog::latestCrashDumpFileName().isEmpty());
    writeAged(fixture.filePath(QStringLiteral("logs/crash_reports/newest.dmp")), "d", 0);
    QCOMPARE(CrashReportDialog::latestCrashDumpFileName(), QStringLiteral("newest.dmp"));
}

void TestCrashReport::bodyFromTheRightLog()
{
    Fixture fixture;
    writeAged(fixture.filePath(QStringLiteral("logs/log.txt")), "this run\n", 0);
    // With only the current log.txt there is no log of a crashed run, and the crash text is empty
    // without even the marker line.
    QVERIFY(CrashReportDialog::contentText(true).isEmpty());
    writeAged(fixture.filePath(QStringLiteral("logs/20240101-000000_000.txt")), "crashed run\n", 100);
    const QString marker = QStringLiteral("========== WRITE YOUR COMMENT ON TOP OF THIS LINE ==========\n");
    QCOMPARE(CrashReportDialog::contentText(true), marker + QStringLiteral("crashed run\n"));
    QCOMPARE(CrashReportDialog::contentText(false), marker + QStringLiteral("this run\n"));
    QCOMPARE(CrashReportDialog::subjectText(false), QStringLiteral("[Zel] Issue Report"));
    QCOMPARE(CrashReportDialog::subjectText(true), QStringLiteral("[Zel] Crash Report"));
}

void TestCrashReport::forms()
{
    Fixture fixture;
    // An empty dump name gives the issue form, which has no third step.
    CrashReportDialog issue{QString()};
    QCOMPARE(issue.windowTitle(), QStringLiteral("Issue Report"));
    QVERIFY(!issue.findChild<QLabel*>(QStringLiteral("step3")));
    QCOMPARE(issue.findChild<QLineEdit*>(QStringLiteral("subjectEdit"))->text(), QStringLiteral("[Zel] Issue Report"));

    // The dump's link is a proper file URL and the shown path is escaped.
    QDir().mkpath(fixture.filePath(QStringLiteral("logs/crash_reports")));
    CrashReportDialog crash(QStringLiteral("a<b>'#1.dmp"));
    auto* step3 = crash.findChild<QLabel*>(QStringLiteral("step3"));
    QVERIFY(step3);
    const QString reports = QDir(fixture.filePath(QStringLiteral("logs/crash_reports"))).absolutePath();
    QVERIFY(step3->text().contains(QUrl::fromLocalFile(reports).toString(QUrl::FullyEncoded)));
    QVERIFY(step3->text().contains(QStringLiteral("a&lt;b&gt;")));
    QVERIFY(!step3->text().contains(QStringLiteral("a<b>")));

    // An apostrophe in the application folder's path keeps the link whole.
    QTemporaryDir parent;
    const QString odd = parent.filePath(QStringLiteral("Zel's tools"));
    QVERIFY(QDir().mkpath(odd + QStringLiteral("/logs/crash_reports")));
    // The folder is switched just while the dialog is built, then set back to the fixture's.
    setAppDirForTesting(odd);
    CrashReportDialog quoted(QStringLiteral("x.dmp"));
    setAppDirForTesting(fixture.path());
    // Parsing the label as rich text yields the link target as a reader of the HTML gets it. An
    // apostrophe that ended the attribute early would give a shortened href here.
    QTextDocument html;
    html.setHtml(quoted.findChild<QLabel*>(QStringLiteral("step3"))->text());
    QStringList hrefs;
    for (QTextBlock block = html.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor())
                hrefs << it.fragment().charFormat().anchorHref();
        }
    }
    QCOMPARE(hrefs, QStringList{QUrl::fromLocalFile(odd + QStringLiteral("/logs/crash_reports")).toString(QUrl::FullyEncoded)});
}

QTEST_MAIN(TestCrashReport)
#include "tst_crash_report.moc"
