/*
 * Checks how recorded errors turn into report text and into modal boxes. The tests call the one
 * shared Reporter, and init() empties it before each test and data row. A box opens later from the
 * event loop, so a test that expects one creates a DialogWatcher first, records an error with true
 * as the last argument and then waits with QTRY macros. The watcher's timer keeps firing inside
 * the box's own loop, where it copies what the box shows and clicks it closed. Tests of the text
 * alone pass false and read the Reporter directly.
 */
#include "issue_log_destination.h"
#include "message_box.h"
#include "reporter.h"
#include "found_test_support.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include <functional>

// Watches for modal error dialogs, records what they show and closes them.
class DialogWatcher : public QObject
{
    Q_OBJECT
public:
    // A copy of what a box showed at the moment it was first noticed. Tests compare after the box
    // has closed, so everything is held by value except parent, which serves only for comparing
    // addresses.
    struct Seen
    {
        QString objectName, title, message, detail;
        Qt::TextFormat format;
        QWidget* parent;
        QSize size;
        bool hasIcon;
        bool detailsShown;
        QPlainTextEdit::LineWrapMode wrap;
        int cursorPosition;
        int verticalScroll;
        int horizontalScroll;
    };
    // In order of appearance, one entry for each new box. An entry is not updated later, so text
    // added while a box is on screen has to be read from the box itself.
    QList<Seen> seen;
    // Called for every new dialog; returns whether to close it now.
    std::function<bool(MessageBox*)> onNew = [](MessageBox*) { return true; };

    DialogWatcher()
    {
        // Polling works where a direct call could not: a modal box runs its own event loop and
        // holds up the code that opened it, but timers still fire in that loop.
        connect(&m_timer, &QTimer::timeout, this, &DialogWatcher::poll);
        m_timer.start(10);
    }

private slots:
    void poll()
    {
        // Only the topmost modal box is looked at. With two stacked, the lower one waits until the
        // upper one has closed and it becomes the active one again.
        auto* box = qobject_cast<MessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // A box that onNew left open comes through here again on the next tick. Being known, it is
        // not recorded twice and onNew is not asked again, so it goes straight on to being closed.
        if (!m_known.contains(box)) {
            m_known << box;
            auto* label = box->findChild<QLabel*>("messageLabel");
            auto* detail = box->findChild<QPlainTextEdit*>("detailEdit");
            seen << Seen{box->objectName(), box->windowTitle(), label->text(), detail->toPlainText(),
                         label->textFormat(), box->parentWidget(), box->size(), !box->windowIcon().isNull(),
                         detail->isVisibleTo(box), detail->lineWrapMode(), detail->textCursor().position(),
                         detail->verticalScrollBar()->value(), detail->horizontalScrollBar()->value()};
            // Returning false leaves the box open for this tick only. The entry in seen is already
            // made by then, so onNew can raise further errors without disturbing the order of the
            // records.
            if (!onNew(box))
                return;
        }
        // Forgotten before the click, since the click may end the box's life and a later box may
        // be created at the same address. A stale pointer here would make that new box pass as
        // already recorded.
        m_known.removeAll(box);
        box->findChild<QPushButton*>("closeButton")->click();
    }

private:
    QTimer m_timer;
    // Boxes noticed but not yet closed. The pointers are not owned.
    QList<MessageBox*> m_known;
};

class TestReporter : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void messages_data();
    void messages();
    void reportTextLayout();
    void issueLogKeepsWarnings();
    void showsDialogOnMainWindowAndClears();
    void messageShownAsPlainText();
    void twoErrorsBeforeLoopShowOneDialog();
    void errorDuringDialogShowsNewestOnTop();
    void timeOutsAreOneReport_data();
    void timeOutsAreOneReport();
    void detailsFoldOutWrappedFromTheStart();
    void refusalIsANoticeNotAnError();
    void nothingRecordedShowsNothing();
};

void TestReporter::init()
{
    // Code 0 with empty info stands for no error. The Reporter outlives each test, so an error or
    // log line left by one test would otherwise show up in the next one's report.
    Reporter::instance()->setError(0, QString(), false);
    Reporter::instance()->issueLog()->clear();
}

void TestReporter::messages_data()
{
    // Each row gives a code, the info recorded with it and the exact message. Some messages
    // include the info and others leave it out: code 2 with "x" gives "Device closed: x!", while
    // code 1 drops its "r". Codes 16 and 99 both end in the general text.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("message");
    QTest::newRow("time out") << 1 << "r" << "Device time out!";
    QTest::newRow("closed") << 2 << "x" << "Device closed: x!";
    QTest::newRow("digest") << 3 << "MD5" << "Unsupported Dasp digest method MD5!";
    QTest::newRow("sox") << 5 << "y" << "Sox error!";
    QTest::newRow("load data") << 6 << "z" << "Failed to load data for AppTreeModel!";
    QTest::newRow("manifest") << 10 << "the data folder x lacks" << "Failed to load kit manifests: the data folder x lacks";
    QTest::newRow("convert") << 15 << "f" << "Failed to convert .sax file!";
    QTest::newRow("config download") << 16 << "c" << "Unkown error";
    QTest::newRow("unknown") << 99 << "c" << "Unkown error";
    // The info itself contains a place marker and angle brackets. Both have to come out unchanged,
    // so text from outside is neither substituted a second time nor taken as markup.
    QTest::newRow("info with marker text") << 8 << "%1 <info>" << "Missing kit file %1 <info>!";
}

void TestReporter::messages()
{
    QFETCH(int, code);
    QFETCH(QString, info);
    QFETCH(QString, message);
    Reporter* r = &Reporter::instance();
    r->setError(code, info, false);
    QVERIFY(r->hasError());
    QCOMPARE(r->errorMessage(), message);
}

void TestReporter::reportTextLayout()
{
    Reporter* r = &Reporter::instance();
    // Without an error the report is empty, with no heading or dashes. This has to be asked before
    // setError().
    QCOMPARE(r->reportText(), QString());
    r->setError(2, "x", false);
    LOG_WARN() << "first warning";
    LOG_INFO() << "not kept";
    LOG_ERROR() << "an error";
    const QStringList lines = r->reportText().split('\n');
    // One heading, one line of 50 dashes and two log lines. The LOG_INFO line would make it five.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("error code: 2, error info: x"));
    QCOMPARE(lines.at(1), QString(50, '-'));
    // Level names are padded to five characters, hence the space before WARN and none before
    // ERROR.
    QVERIFY(lines.at(2).startsWith(" WARN ") && lines.at(2).contains("first warning"));
    QVERIFY(lines.at(3).startsWith("ERROR ") && lines.at(3).contains("an error"));
}

void TestReporter::issueLogKeepsWarnings()
{
    IssueLogDestination* log = Reporter::instance()->issueLog();
    for (int i = 0; i < 150; ++i)
        LOG_WARN() << "w" << i;
    // These come after the warnings on purpose: if information lines took up room in the log, the
    // 50 of them would push out half of the warnings that are kept.
    for (int i = 0; i < 50; ++i)
        LOG_INFO() << "i" << i;
    const QStringList lines = log->text().split('\n');
    // The log holds the newest 100 lines. Of the warnings 0 to 149 the first 50 have been dropped,
    // so the text starts at 50 and ends at 149.
    QCOMPARE(lines.size(), 100);
    QVERIFY(lines.first().contains(" w 50 "));
    QVERIFY(lines.last().contains(" w 149 "));
}

void TestReporter::showsDialogOnMainWindowAndClears()
{
    // Never shown, so it cannot be the active window; the box must still end up with it as parent.
    QWidget mainWindow;
    mainWindow.setObjectName("ZelMainWindow");
    DialogWatcher watcher;
    LOG_WARN() << "before the error";
    Reporter::instance()->setError(1, "reason", true);
    // Still set right after the call, which shows that setError() only schedules the box. The
    // error is cleared once the box has been closed.
    QVERIFY(Reporter::instance()->hasError());
    QTRY_COMPARE(watcher.seen.size(), 1);
    const DialogWatcher::Seen s = watcher.seen.first();
    QCOMPARE(s.objectName, QStringLiteral("ErrorMessageBox"));
    QCOMPARE(s.title, QStringLiteral("Error"));
    // The error at hand with what the session said; earlier lines are in
    // the details, folded away, wrapped and shown from their start.
    QCOMPARE(s.message, QStringLiteral("Device time out!\nreason"));
    QVERIFY(s.detail.startsWith("error code: 1, error info: reason\n" + QString(50, '-') + "\n"));
    QVERIFY(s.detail.contains("before the error"));
    QVERIFY(!s.detailsShown);
    QCOMPARE(s.wrap, QPlainTextEdit::WidgetWidth);
    QCOMPARE(s.cursorPosition, 0);
    QCOMPARE(s.parent, &mainWindow);
    QCOMPARE(s.size.width(), 600);
    QVERIFY(s.hasIcon);
    // Waited for, because seen is filled while the box is still open. Closing clears the log along
    // with the error, so the next report starts afresh.
    QTRY_VERIFY(!Reporter::instance()->hasError());
    QCOMPARE(Reporter::instance()->issueLog()->text(), QString());

    // The next dialog's log lines start after the previous one closed.
    LOG_WARN() << "after the first dialog";
    Reporter::instance()->setError(5, "y", true);
    QTRY_COMPARE(watcher.seen.size(), 2);
    QVERIFY(!watcher.seen.at(1).detail.contains("before the error"));
    QVERIFY(watcher.seen.at(1).detail.contains("after the first dialog"));
    QCOMPARE(watcher.seen.at(1).message, QStringLiteral("Sox error!\ny"));
}

void TestReporter::messageShownAsPlainText()
{
    DialogWatcher watcher;
    Reporter::instance()->setError(10, "<b>kit</b><img src=x>", true);
    QTRY_COMPARE(watcher.seen.size(), 1);
    // A QLabel left to itself guesses the format and would render these tags. The format is
    // compared as well as the text, since text() returns the same string in either case.
    QCOMPARE(watcher.seen.first().format, Qt::PlainText);
    QCOMPARE(watcher.seen.first().message, QStringLiteral("Failed to load kit manifests: <b>kit</b><img src=x>"));
}

void TestReporter::twoErrorsBeforeLoopShowOneDialog()
{
    DialogWatcher watcher;
    // No event loop runs between the two calls, so neither has a box yet. The second error
    // replaces the first, and the single box shows only "second".
    Reporter::instance()->setError(1, "first", true);
    Reporter::instance()->setError(2, "second", true);
    QTRY_COMPARE(watcher.seen.size(), 1);
    QTRY_VERIFY(!Reporter::instance()->hasError());
    // About ten ticks of the watcher, enough for an unwanted second box to be noticed.
    QTest::qWait(100);
    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(watcher.seen.first().message, QStringLiteral("Device closed: second!"));
}

void TestReporter::errorDuringDialogShowsNewestOnTop()
{
    DialogWatcher watcher;
    bool raised = false;
    // The first call raises the newer error from within the older box's loop and keeps that box
    // open. The second call, for the newer box, lets it close; the older one then becomes active
    // again and is closed as known.
    watcher.onNew = [&](MessageBox*) {
        if (raised)
            return true;
        raised = true;
        Reporter::instance().setError(2, "newer", true);
        return false; // keep the first dialog open
    };
    Reporter::instance()->setError(1, "older", true);
    QTRY_COMPARE(watcher.seen.size(), 2);
    QCOMPARE(watcher.seen.at(0).message, QStringLiteral("Device time out!\nolder"));
    QCOMPARE(watcher.seen.at(1).message, QStringLiteral("Device closed: newer!"));
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(!Reporter::instance()->hasError());
}

// The sessions of one device stop answering one after the other: their
// time-outs, and what is added to one, are said in one box, whether they
// come before it is shown or while it is on screen; one withdrawn (said in
// a box of the caller's) leaves the others.
void TestReporter::timeOutsAreOneReport_data()
{
    QTest::addColumn<QStringList>("before");   // recorded before the box; "-x" withdraws x, "x>y" amends x
    QTest::addColumn<QStringList>("onScreen"); // recorded while the box is on screen, likewise
    QTest::addColumn<QString>("message");      // the box's message when it is closed
    QTest::newRow("two before the box") << QStringList{"tab 1", "tab 2"} << QStringList()
                                        << "Device time out!\ntab 1\ntab 2";
    QTest::newRow("the same one twice") << QStringList{"tab 1", "tab 1"} << QStringList()
                                        << "Device time out!\ntab 1";
    QTest::newRow("two while it is on screen") << QStringList{"tab 1"} << QStringList{"tab 2", "tab 3"}
                                               << "Device time out!\ntab 1\ntab 2\ntab 3";
    QTest::newRow("one withdrawn before the box") << QStringList{"tab 1", "tab 2", "-tab 1"} << QStringList()
                                                  << "Device time out!\ntab 2";
    QTest::newRow("one amended before the box") << QStringList{"tab 1", "tab 2", "tab 1>tab 1\nbackup not made"}
                                                << QStringList()
                                                << "Device time out!\ntab 1\nbackup not made\ntab 2";
    QTest::newRow("one amended on screen") << QStringList{"tab 1"} << QStringList{"tab 2", "tab 1>tab 1\nsave withheld"}
                                           << "Device time out!\ntab 1\nsave withheld\ntab 2";
}

void TestReporter::timeOutsAreOneReport()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, onScreen);
    QFETCH(QString, message);
    Reporter& r = Reporter::instance();
    QStringList refused;
    // Carries out the steps of a data row. "-tab 1" withdraws "tab 1"; "tab 1>tab 1\nsave
    // withheld" is split at the first ">" and amends "tab 1" to the two lines after it; anything
    // else is recorded as a new time-out. Info used in a row must therefore not start with "-" or
    // contain ">".
    const auto apply = [&](const QStringList& steps) {
        for (const QString& step : steps) {
            bool done = true;
            if (step.startsWith('-'))
                done = r.withdraw(Reporter::DeviceTimeout, step.mid(1));
            else if (step.contains('>'))
                done = r.amend(Reporter::DeviceTimeout, step.section('>', 0, 0), step.section('>', 1));
            else
                r.setError(Reporter::DeviceTimeout, step, true);
            // Collected rather than checked here, because this also runs inside the watcher's
            // callback, where a failing check would leave only the lambda.
            if (!done)
                refused << step;
        }
    };
    DialogWatcher watcher;
    QString closedWith;
    watcher.onNew = [&](MessageBox* box) {
        apply(onScreen);
        // Read from the box after the steps were applied; the message in seen was copied before
        // them and lacks what was added on screen.
        closedWith = box->message();
        return true;
    };
    apply(before);
    QTRY_VERIFY(!closedWith.isEmpty());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(!r.hasError());
    QCOMPARE(closedWith, message);
    // Compared before the next error is raised: the watcher applies the onScreen steps again for
    // that box, when "tab 1" is no longer there to be amended.
    QCOMPARE(refused, QStringList());
    // Nothing more comes.
    r.setError(Reporter::SoxError, "after", true);
    // Exactly two boxes, the time-outs and this one, so no further time-out box came in between.
    QTRY_COMPARE(watcher.seen.size(), 2);
    QCOMPARE(watcher.seen.last().message, QStringLiteral("Sox error!\nafter"));
    // Once closed, what is added to it is refused: the caller says it.
    QVERIFY(!r.amend(Reporter::DeviceTimeout, "tab 1", "tab 1\nlate"));
}

void TestReporter::detailsFoldOutWrappedFromTheStart()
{
    // Many long log lines: shown on request, wrapped (nothing to scroll
    // sideways) and from the first line.
    QString detail = QStringLiteral("error code: 5, error info: denied\n");
    // Each line repeats its text four times, far wider than the box's 600 pixels, and 60 of them
    // exceed its height. Both scroll bars would have something to do if wrapping or the start
    // position were wrong.
    for (int i = 0; i < 60; ++i)
        detail += QStringLiteral("ERROR 2026-01-01 SOX|RESPONSE: failed: something long %1 ").arg(i).repeated(4) + '\n';
    MessageBox box(QStringLiteral("Error"), QStringLiteral("Sox error!\ndenied"), detail);
    box.resize(600, box.sizeHint().height());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    auto* edit = box.findChild<QPlainTextEdit*>("detailEdit");
    QVERIFY(!edit->isVisible());
    const int folded = box.height();
    box.findChild<QPushButton*>("detailButton")->click();
    QVERIFY(edit->isVisible());
    QVERIFY(box.height() > folded);
    // Lets the layout settle after unfolding; the scroll ranges are only meaningful once the edit
    // has its final size.
    QCoreApplication::processEvents();
    QCOMPARE(edit->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(edit->verticalScrollBar()->value(), 0);
    QCOMPARE(edit->textCursor().position(), 0);
    box.findChild<QPushButton*>("detailButton")->click();
    QVERIFY(!edit->isVisible());
    // Without details there is nothing to unfold.
    MessageBox bare(QStringLiteral("Error"), QStringLiteral("x"), QString());
    // This box is never shown, so isVisible() would be false for any child. isVisibleTo() tells
    // whether the button would appear if the box were shown.
    QVERIFY(!bare.findChild<QPushButton*>("detailButton")->isVisibleTo(&bare));
}

void TestReporter::refusalIsANoticeNotAnError()
{
    // A read-only user refused: a notice without the error log, whatever
    // was logged before.
    DialogWatcher watcher;
    LOG_WARN() << "unrelated earlier line";
    Reporter::instance()->setError(Reporter::AccessDenied, QString(), true);
    QTRY_COMPARE(watcher.seen.size(), 1);
    // The title sets a refusal apart from the errors, whose box is titled "Error". The empty
    // detail shows that the warning logged above is not attached.
    QCOMPARE(watcher.seen.first().title, QStringLiteral("Not Allowed"));
    QCOMPARE(watcher.seen.first().message,
             QStringLiteral("The device refused the request: this user has no right to do it."));
    QCOMPARE(watcher.seen.first().detail, QString());
}

void TestReporter::nothingRecordedShowsNothing()
{
    DialogWatcher watcher;
    // Returns false when there is nothing to report, here even without a parent widget.
    QVERIFY(!showErrorReport(nullptr));
    Reporter::instance()->showError();
    QTest::qWait(50);
    QCOMPARE(watcher.seen.size(), 0);
}

QTEST_MAIN(TestReporter)
#include "tst_reporter.moc"
