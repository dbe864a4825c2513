// The find panel and dialog: typing, history, options, results and the
// navigation through them.

#include "dasp_test_support.h"

#include "wiresheet_find_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTreeWidget>
#include <QtTest>

// Drives a real FindDialog through its child widgets and checks what comes out: the findNext,
// focusComponent and activateComponent signals, the history list, the result rows and the status
// text. No search runs here, so a test that needs results passes them in with setFindResults. The
// tests share one settings sandbox that is cleared before each of them, so remembered options and
// history carry over only between dialogs of the same test.
class TestFindDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DaspTest::SettingsSandbox> m_settings;

    // The children are looked up by object name, so renaming a widget in the dialog yields a null
    // pointer here rather than a compile error.
    static QComboBox* history(FindDialog& d) { return d.findChild<QComboBox*>(QStringLiteral("filterBox")); }
    static QTreeWidget* results(FindDialog& d) { return d.findChild<QTreeWidget*>(QStringLiteral("resultView")); }
    static QString status(FindDialog& d) { return d.findChild<QStatusBar*>()->currentMessage(); }
    static QList<FindResult> hits(const QList<quint16>& ids)
    {
        // One result per id, in the order given. Id 2 becomes path "/play/c2".
        QList<FindResult> list;
        for (quint16 id : ids)
            list.append({id, QStringLiteral("/play/c%1").arg(id), QStringLiteral("math::Add2"), QString()});
        return list;
    }

private slots:
    void initTestCase() { m_settings = std::make_unique<DaspTest::SettingsSandbox>(); }
    void init() { m_settings->clear(); }

    void defaultsOfAFreshStore()
    {
        FindDialog d;
        QCOMPARE(d.size(), QSize(420, 450));
        QVERIFY(d.findChild<QCheckBox*>(QStringLiteral("globalSearchCheckBox"))->isChecked());
        QVERIFY(!d.findChild<QCheckBox*>(QStringLiteral("caseSensitiveCheckBox"))->isChecked());
        QVERIFY(d.findChild<QRadioButton*>(QStringLiteral("searchByNameCheckBox"))->isChecked());
        QCOMPARE(d.windowTitle(), QStringLiteral("Find Dialog"));
    }

    void typingSearchesAfterAPauseAndKeepsHistory()
    {
        FindDialog d;
        QSignalSpy spy(&d, &FindDialog::findNext);
        history(d)->setEditText(QStringLiteral("a"));
        // Still zero right after the edit: the search must not be emitted from inside the text
        // change. QTRY_COMPARE then runs the event loop until the pause has passed.
        QCOMPARE(spy.count(), 0);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(0).toString(), QStringLiteral("a"));
        // The single letter is searched but not remembered, while "ramp" below goes to the top of
        // the history.
        QCOMPARE(history(d)->count(), 0);
        QCOMPARE(status(d), QStringLiteral("finding ..."));
        history(d)->setEditText(QStringLiteral(" ramp "));
        QTRY_COMPARE(spy.count(), 2);
        // The blanks around the text are cut off before both the search and the history entry.
        QCOMPARE(spy.last().at(0).toString(), QStringLiteral("ramp"));
        QCOMPARE(spy.last().at(1).value<FindByType>(), FindByName);
        QVERIFY(spy.last().at(3).toBool());
        QCOMPARE(history(d)->itemText(0), QStringLiteral("ramp"));
        // The same text again is not added twice.
        history(d)->setEditText(QStringLiteral("ramp"));
        QTRY_COMPARE(spy.count(), 3);
        QCOMPARE(history(d)->count(), 1);
        // Changing an option searches again at once.
        d.findChild<QRadioButton*>(QStringLiteral("searchByIdCheckBox"))->click();
        // Compared without waiting, so the click itself has to emit the signal.
        QCOMPARE(spy.count(), 4);
        QCOMPARE(spy.last().at(1).value<FindByType>(), FindById);
        // Blanks only: results and status are cleared, nothing is asked.
        d.setFindResults(hits({1}));
        history(d)->setEditText(QStringLiteral("   "));
        // A signal that must not come cannot be polled for, so a fixed wait lets the typing pause
        // run out first.
        QTest::qWait(700);
        QCOMPARE(spy.count(), 4);
        QCOMPARE(results(d)->topLevelItemCount(), 0);
        QVERIFY(status(d).isEmpty());
    }

    void historyIsBoundedAndSurvivesARestart()
    {
        {
            FindDialog d;
            // Entries 0 to 63 are put straight into the box. The search for "x" drops the last
            // one, entry63, and "x" is too short to be added, which leaves entries 0 to 62.
            for (int i = 0; i < 64; ++i)
                history(d)->addItem(QStringLiteral("entry%1").arg(i));
            history(d)->setEditText(QStringLiteral("x"));
            // The spy may be attached after the edit because the search is emitted only later,
            // from the event loop.
            QSignalSpy spy(&d, &FindDialog::findNext);
            QTRY_COMPARE(spy.count(), 1);
            QCOMPARE(history(d)->count(), 63);
            QCOMPARE(history(d)->itemText(62), QStringLiteral("entry62"));
            d.findChild<QCheckBox*>(QStringLiteral("caseSensitiveCheckBox"))->setChecked(true);
            d.done(QDialog::Rejected);
        }
        // The inner scope has destroyed the first dialog by now, so the second can get its history
        // and options only from the settings.
        FindDialog again;
        QCOMPARE(history(again)->count(), 63);
        QVERIFY(again.findChild<QCheckBox*>(QStringLiteral("caseSensitiveCheckBox"))->isChecked());
    }

    // The filter shown is the one searched, click after click, also when it
    // is the oldest entry of a full history, which a search removes.
    void findKeepsTheFilterShown()
    {
        FindDialog d;
        for (int i = 0; i < 64; ++i)
            history(d)->addItem(QStringLiteral("entry%1").arg(i));
        history(d)->setCurrentIndex(63);
        QSignalSpy spy(&d, &FindDialog::findNext);
        auto* panel = d.findChild<WiresheetFindPanel*>(QStringLiteral("wiresheetFindPanel"));
        for (int click = 0; click < 2; ++click) {
            // Calls the panel's slot by name, directly in this thread, so the signal has been
            // recorded when the call returns.
            QMetaObject::invokeMethod(panel, "onFindNext");
            QCOMPARE(history(d)->currentText(), QStringLiteral("entry63"));
            QCOMPARE(spy.last().at(0).toString(), QStringLiteral("entry63"));
        }
        QCOMPARE(spy.count(), 2);
    }

    void resultsSortByNumberAndNavigationWraps()
    {
        FindDialog d;
        // The ids tell the sort orders apart: as text they would come out as 10, 100, 2, as
        // numbers 2, 10, 100.
        d.setFindResults(hits({100, 2, 10}));
        // For looking at the dialog by eye: the variable holds how many milliseconds it stays on
        // screen.
        if (qEnvironmentVariableIsSet("ZEL_SHOW_MS")) {
            history(d)->setEditText(QStringLiteral("c1"));
            d.show();
            QTest::qWait(qEnvironmentVariableIntValue("ZEL_SHOW_MS"));
        }
        QCOMPARE(status(d), QStringLiteral("3 results found."));
        QTreeWidget* view = results(d);
        QCOMPARE(view->topLevelItem(0)->text(0), QStringLiteral("2"));
        QCOMPARE(view->topLevelItem(1)->text(0), QStringLiteral("10"));
        QCOMPARE(view->topLevelItem(2)->text(0), QStringLiteral("100"));
        QSignalSpy focus(&d, &FindDialog::focusComponent);
        auto* panel = d.findChild<WiresheetFindPanel*>(QStringLiteral("wiresheetFindPanel"));
        // With nothing visited yet, going back starts at the last row, 100. The next step forward
        // wraps to 2, and the step back from there wraps to 100 again.
        QMetaObject::invokeMethod(panel, "gotoPrev");
        QCOMPARE(focus.last().at(0).toInt(), 100);
        QMetaObject::invokeMethod(panel, "gotoNext");
        QCOMPARE(focus.last().at(0).toInt(), 2);
        QMetaObject::invokeMethod(panel, "gotoPrev");
        QCOMPARE(focus.last().at(0).toInt(), 100);
        QSignalSpy activate(&d, &FindDialog::activateComponent);
        // Row 1 holds id 10 after sorting. The signal must carry that id, not the row number.
        emit view->itemActivated(view->topLevelItem(1), 0);
        QCOMPARE(activate.last().at(0).toInt(), 10);
        d.setFindResults({});
        QCOMPARE(status(d), QStringLiteral("0 results found."));
    }
};

QTEST_MAIN(TestFindDialog)
#include "tst_find_dialog.moc"
