/*
 * Exercises the tab, view and undo handling of MediatorBase through a small concrete subclass, and
 * the history that belongs to a tab. A test builds a TestWindow, puts a mediator over it and calls
 * createCentralTabWidget() before opening views, because open() parents its view to that tab
 * widget. The checks then read tabs, histories, undo stacks and the counters of the test view.
 * Replaced and closed views are deleted late, so settle() separates what must hold at once from
 * what holds after deletion. The Alt key hook is static and shared by the tests, so cleanup()
 * resets it.
 */
#include "workspace_test_support.h"

#include "mediator_base.h"
#include "tab_widget.h"
#include "main_view_history.h"

#include <QFrame>
#include <QIcon>
#include <QStackedWidget>
#include <QTabBar>
#include <QtTest>

namespace {

class TestMediator : public MediatorBase
{
    Q_OBJECT

public:
    explicit TestMediator(TestWindow* w)
        : MediatorBase(w)
        , m_window(w)
    {
    }
    IWorkspaceWindow* mainWindow() const override { return m_window; }

    // Registers and inserts a view as the device mediator does.
    TestView* open(const QString& type, const QVariant& key, bool newTab)
    {
        // The tab widget is the parent from the start, so createCentralTabWidget() has to run
        // before open(). The same pointer serves as key and value in the map.
        auto* v = new TestView(type, key, centralTabWidget());
        views.insert(v, v);
        insertView(v, key.toString(), QIcon(), newTab);
        return v;
    }
    int changes = 0;

protected slots:
    // Counts notifications so that newTabAndSwitching() can check that switching tabs reports a
    // change of view.
    void onMainViewChanged() override { ++changes; }

private:
    TestWindow* m_window;
};

// Finishes pending deletions. processEvents() does not run deferred deletes when no event loop is
// executing, as here in a test function, so they are sent explicitly first.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace

class TestMediatorBase : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and data row. Without it the Alt answer installed by
    // promptSave() would carry over into the following tests.
    void cleanup() { MediatorBase::setAltPressedForTesting(nullptr); }

    void viewHistoryWalk()
    {
        MainViewHistory h;
        QVERIFY(!h.back() && !h.forward() && !h.canGoBack() && !h.canGoForward());
        h.add("WireSheet", 1);
        h.add("WireSheet", 2);
        h.add("Graphics", "p.gr");
        QVERIFY(!h.canGoForward());
        // The cursor stands on the newest entry, so of the three entries back() returns the second
        // and then the first. A further back() returns nothing and leaves the index at 0.
        QCOMPARE(h.back()->value.toInt(), 2);
        QCOMPARE(h.back()->value.toInt(), 1);
        QVERIFY(!h.back());
        QCOMPARE(h.index(), 0);
        QCOMPARE(h.forward()->value.toInt(), 2);
        // From index 1 back to index 0. The add() that follows drops the two entries after it,
        // which leaves the first one plus the new one: a count of 2.
        h.back();
        // A new entry drops the forward ones.
        h.add("KitManagement", QVariant());
        QCOMPARE(h.count(), 2);
        QVERIFY(!h.forward());
        QVERIFY(h.canGoBack());
    }

    void insertReplacesOrAddsTabs()
    {
        TestWindow w;
        TestMediator m(&w);
        m.createCentralTabWidget();
        TabWidget* tabs = m.centralTabWidget();
        TestView* a = m.open("WireSheet", 1, false);
        QCOMPARE(tabs->count(), 1);
        QVERIFY(m.viewHistory());
        // Opening a view records nothing by itself: the test adds this entry, and the count is
        // still 1 after the second view has replaced the first.
        m.viewHistory()->add("WireSheet", 1);
        QCOMPARE(w.undoGroup->stacks().size(), 1);
        QCOMPARE(w.undoGroup->activeStack(), m.undoStackOf(a));

        // In place: the old view is released with its undo stack, the tab
        // keeps its history.
        QPointer<TestView> old = a;
        TestView* b = m.open("WireSheet", 2, false);
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->tabText(0), QStringLiteral("2"));
        QCOMPARE(m.currentView(), b);
        // The old view can still be read here because its deletion is deferred. Its deinit has
        // already run; the QPointer turns null after settle().
        QVERIFY(old->deinited);
        QCOMPARE(w.undoGroup->stacks().size(), 1);
        QCOMPARE(m.viewHistory()->count(), 1);
        settle();
        QVERIFY(!old);

        m.open("Graphics", "p.gr", true);
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->currentIndex(), 1);
        // The lookup needs key and type to agree: key 2 belongs to a WireSheet, so asking for it
        // as Graphics gives -1. viewFor() below goes by the key alone.
        QCOMPARE(m.tabIndexOfView(2, "WireSheet"), 0);
        QCOMPARE(m.tabIndexOfView(2, "Graphics"), -1);
        QCOMPARE(m.tabIndexOfView("p.gr", "Graphics"), 1);
        QVERIFY(m.viewFor("p.gr"));
        QVERIFY(!m.viewFor(99));
    }

    void closeTab_data()
    {
        QTest::addColumn<bool>("modified");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("saveError");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("saves");
        // An unmodified view closes without a save, so the Yes in this row has no effect and saves
        // stays 0.
        QTest::newRow("unmodified") << false << int(QMessageBox::Yes) << QString() << true << 0;
        QTest::newRow("no drops the changes") << true << int(QMessageBox::No) << QString() << true << 0;
        QTest::newRow("yes saves") << true << int(QMessageBox::Yes) << QString() << true << 1;
        QTest::newRow("failed save keeps the tab") << true << int(QMessageBox::Yes) << QStringLiteral("disk full")
                                                   << false << 1;
        // Only No drops the changes: a box closed without an answer keeps them.
        QTest::newRow("closed box keeps the tab") << true << int(QMessageBox::NoButton) << QString() << false << 0;
    }
    void closeTab()
    {
        QFETCH(bool, modified);
        QFETCH(int, answer);
        QFETCH(QString, saveError);
        QFETCH(bool, closed);
        QFETCH(int, saves);
        TestWindow w;
        TestMediator m(&w);
        m.createCentralTabWidget();
        TestView* v = m.open("WireSheet", 1, false);
        v->modified = modified;
        v->saveError = saveError;
        // Has to exist before the tab is closed: the question is a modal box and would otherwise
        // wait for a user.
        BoxAnswerer boxes{QMessageBox::StandardButton(answer)};
        m.onCentralTabClosed(0);
        QCOMPARE(v->saves, saves);
        QCOMPARE(v->deinited, closed);
        if (!closed) {
            // An empty error here means the question was left unanswered, so one box came up. With
            // "disk full" a second box follows and shows the error text of the view.
            if (saveError.isEmpty()) {
                QCOMPARE(boxes.titles, QStringList{"Save Changes"});
            } else {
                QCOMPARE(boxes.titles, (QStringList{"Save Changes", "Failed to save"}));
                QCOMPARE(boxes.texts.last(), saveError);
            }
            QVERIFY(m.viewHistory(0));
            return;
        }
        // The tab lingers until its page is deleted; its history is gone at once.
        QVERIFY(!m.viewHistory(0));
        QVERIFY(w.undoGroup->stacks().isEmpty());
        // The next view goes to a new tab, whatever it asks for.
        TestView* next = m.open("WireSheet", 2, false);
        // Already true before settle(), while the closed page may still be in the tab widget.
        // Afterwards that page is gone and one tab remains.
        QCOMPARE(m.currentView(), next);
        settle();
        QCOMPARE(m.centralTabWidget()->count(), 1);
        QCOMPARE(m.currentView(), next);
    }

    void promptSave_data()
    {
        QTest::addColumn<bool>("alt");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("saveError");
        // The expected return value: true lets the caller go on, false tells it to stay on the
        // view.
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("saves");
        QTest::addColumn<int>("cancels");
        QTest::newRow("alt skips") << true << int(QMessageBox::Yes) << QString() << true << 0 << 0;
        QTest::newRow("yes") << false << int(QMessageBox::Yes) << QString() << true << 1 << 0;
        QTest::newRow("yes fails") << false << int(QMessageBox::Yes) << QStringLiteral("bad") << false << 1 << 0;
        QTest::newRow("no") << false << int(QMessageBox::No) << QString() << true << 0 << 1;
        // Cancel differs from No: it neither saves nor discards, so both counters stay 0 and the
        // answer is false.
        QTest::newRow("cancel") << false << int(QMessageBox::Cancel) << QString() << false << 0 << 0;
    }
    void promptSave()
    {
        QFETCH(bool, alt);
        QFETCH(int, answer);
        QFETCH(QString, saveError);
        QFETCH(bool, result);
        QFETCH(int, saves);
        QFETCH(int, cancels);
        // Replaces the real keyboard state, so a key held down during the run cannot change the
        // result.
        MediatorBase::setAltPressedForTesting([alt] { return alt; });
        TestWindow w;
        TestMediator m(&w);
        m.createCentralTabWidget();
        // This call and the next one run before the BoxAnswerer exists, so they have to return
        // true without opening a box.
        QVERIFY(m.promptSaveCurrentView()); // no view
        TestView* v = m.open("WireSheet", 1, false);
        QVERIFY(m.promptSaveCurrentView()); // no changes
        v->modified = true;
        v->saveError = saveError;
        BoxAnswerer boxes{QMessageBox::StandardButton(answer)};
        QCOMPARE(m.promptSaveCurrentView(), result);
        QCOMPARE(v->saves, saves);
        QCOMPARE(v->cancels, cancels);
        // With Alt held no question is expected, and first() must not be called on an empty list.
        if (!alt)
            QCOMPARE(boxes.titles.first(), QStringLiteral("Do you want to save ?"));
    }

    // The window may delete the tab widget before the mediator goes; the
    // histories go with the mediator all the same (the leak check sees it).
    void tabWidgetGoesFirst()
    {
        TestWindow w;
        // On the heap, so that the test can delete the tab widget first and the mediator after it.
        auto* m = new TestMediator(&w);
        m->createCentralTabWidget();
        m->open("WireSheet", 1, false);
        m->viewHistory()->add("WireSheet", 1);
        m->open("WireSheet", 2, true);
        delete m->centralTabWidget();
        // With the tab widget gone there is no current tab, and the lookup has to answer null
        // rather than reach into the deleted widget.
        QVERIFY(!m->viewHistory());
        delete m;
        settle();
    }

    void newTabAndSwitching()
    {
        TestWindow w;
        TestMediator m(&w);
        m.createCentralTabWidget();
        TabWidget* tabs = m.centralTabWidget();
        // The clicks below use real geometry, so the widget needs a size and must be exposed
        // before tab rectangles are read.
        tabs->resize(400, 300);
        tabs->show();
        QVERIFY(QTest::qWaitForWindowExposed(tabs));
        m.newDefaultTab();
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->tabText(0), QStringLiteral("New Tab"));
        // The page of a default tab is a plain widget and not a registered view: currentView() is
        // null while currentWidget() is not.
        QVERIFY(!m.currentView());
        QVERIFY(m.currentWidget());
        QVERIFY(m.viewHistory());
        const int updates = w.actionUpdates;
        QVERIFY(updates > 0);

        // A double click on a tab does nothing; beside the tabs it adds one.
        const QRect tabRect = tabs->tabBar()->tabRect(0);
        QTest::mouseDClick(tabs->tabBar(), Qt::LeftButton, {}, tabRect.center());
        QCOMPARE(tabs->count(), 1);
        // Five pixels from the right edge, at x = 395 if the width is 400, and halfway down the
        // tab bar: beyond the single tab. The click goes to the tab widget itself, not to its bar.
        const QPoint free(tabs->width() - 5, tabs->tabBar()->height() / 2);
        QTest::mouseDClick(tabs, Qt::LeftButton, {}, free);
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->currentIndex(), 1);
        // Makes a third tab, so the indexes run from 0 to 2. Next wraps from 2 to 0 and previous
        // wraps from 0 back to 2.
        m.newDefaultTab();
        tabs->setCurrentIndex(2);
        tabs->onNextTab();
        QCOMPARE(tabs->currentIndex(), 0);
        tabs->onPrevTab();
        QCOMPARE(tabs->currentIndex(), 2);
        QVERIFY(m.changes >= 3);
        // With no tabs there is nothing to wrap around to: both steps must leave the index at -1.
        TabWidget empty;
        empty.onNextTab();
        empty.onPrevTab();
        QCOMPARE(empty.currentIndex(), -1);
    }
};

QTEST_MAIN(TestMediatorBase)
#include "tst_mediator_base.moc"
