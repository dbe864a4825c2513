/*
 * Tests the navigation tree of a device: the model with its platform, component and graphics rows,
 * and the view on top of it. Each test builds its own simulated device and graphics folder,
 * creates a model with the flags it needs, and drives it by answering the device's requests, by
 * writing files, or by calling the model's slots. Rows arrive late, from the device, the file
 * watcher or a worker thread, so many checks wait with QTRY macros or signal spies. The widget
 * reader is the one setting shared by all tests and is reset after each of them.
 */
#include "reference_platform.h"
#include "found_test_support.h"
#include "model2_support.h"

#include "app_paths.h"
#include "app_tree_items.h"
#include "app_tree_model.h"
#include "app_tree_view.h"
#include "workspace_test_support.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

using namespace Model2Test;

namespace {

// Used both for the data's hostPath property and for graphicsDir, so that the model and the tests
// work on the same folder.
const QString HostPath = QStringLiteral("Recent/dev");

// Creates the missing folders too. An existing file is emptied and written again, which the tests
// use to change a page. Failure is not reported here; the checks that follow would show it.
void touch(const QString& path, const QByteArray& content = "<grDoc/>")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

// A device data store with the application 0 {F1 {A, B}, F2} on a graphics
// platform, and its graphics folder.
struct NavDevice
{
    // The last argument of add is the parent's id: A (3) and B (4) are below F1 (1), and F1 and F2
    // are below the application (0). Only the device knows them at this point; components enter
    // the data store when loadApp runs and the device answers.
    NavDevice()
    {
        d.data->setPlatformId(QStringLiteral("zel-simvex-1.0.0"));
        d.data->setProperty("hostPath", HostPath);
        FakeDevice& dev = *d.device;
        dev.add(0, SysKit, AppType, "app", NoParentId);
        dev.add(1, SysKit, FolderType, "F1", 0);
        dev.add(2, SysKit, FolderType, "F2", 0);
        dev.add(3, MathKit, Add2Type, "A", 1);
        dev.add(4, MathKit, Add2Type, "B", 1);
        graphics = graphicsDir(HostPath).absolutePath();
    }
    // Creates the application component; its children are asked for.
    void loadApp() { new Component(0, d.device->treeInfo(0), d.data); }
    // An empty name gives the graphics folder with a trailing slash.
    QString page(const QString& name) const { return graphics + QLatin1Char('/') + name; }

    // The order matters: members are constructed from the top, so the application folder is there
    // before the device and is destroyed after it.
    TestAppDir app;
    Device d;
    QString graphics;
};

// Lists only the rows the model has now; it doesn't fetch, so an unfetched level gives an empty
// list.
QStringList childTexts(const AppTreeModel& m, const QModelIndex& parent)
{
    QStringList texts;
    for (int r = 0; r < m.rowCount(parent); ++r)
        texts << m.index(r, 0, parent).data().toString();
    return texts;
}

} // namespace

class TestAppTree : public QObject
{
    Q_OBJECT

private slots:
    // The navigation device's kits come from the reference data set.
    void initTestCase() { ZEL_REQUIRE_REFERENCE(); }
    // The reader is static, and some tests install one that refers to their local counters.
    // Resetting it after each test, failed ones too, keeps a later test from calling into
    // variables that are gone.
    void cleanup() { GraphicFileTreeItem::setWidgetReader(nullptr); }

    // The flags are bits: 1 shows the platform, 2 the graphics, 4 lets a page open to its widgets.
    // So 6 = 2 + 4 has one top row, the graphics at row 0, with pages that expand, and 7 puts the
    // platform before it, which moves the graphics to row 1. A graphicsRow of -1 means there is no
    // such row.
    void shapeByFlags_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("graphicsRow");
        QTest::addColumn<bool>("pageExpander");
        QTest::newRow("platform") << 1 << 1 << -1 << false;
        QTest::newRow("graphics") << 2 << 1 << 0 << false;
        QTest::newRow("both") << 3 << 2 << 1 << false;
        QTest::newRow("graphics and widgets") << 6 << 1 << 0 << true;
        QTest::newRow("all") << 7 << 2 << 1 << true;
    }
    void shapeByFlags()
    {
        QFETCH(int, flags);
        QFETCH(int, rows);
        QFETCH(int, graphicsRow);
        QFETCH(bool, pageExpander);
        NavDevice t;
        t.loadApp();
        t.d.device->answerAll();
        touch(t.page("main.gr"));
        // Starts before the model is created, so that messages from its construction are counted
        // too.
        LogCapture log;
        AppTreeModel m(t.d.data, flags, nullptr);
        QCOMPARE(m.rowCount(), rows);
        QCOMPARE(m.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Sedona"));
        QCOMPARE(m.graphicsTopIndex().row(), graphicsRow);
        if (graphicsRow < 0) {
            // Asking for the graphics row when there is none logs exactly one error. The test ends
            // here, as the rest needs a valid graphics row and another call to graphicsTopIndex
            // would log again.
            QCOMPARE(log.count(Logging::ErrorLevel, "invalid graphics top index"), 1);
            return;
        }
        const QModelIndex top = m.graphicsTopIndex();
        // The level is fetched first so that main.gr has a row to be found.
        m.fetchMore(top);
        const QModelIndex main = m.indexOfGraphic(QStringLiteral("main.gr"));
        QVERIFY(main.isValid());
        QCOMPARE(m.hasChildren(main), pageExpander);
        if (flags & 1) {
            const QModelIndex platform = m.index(0, 0);
            QCOMPARE(platform.data(NodeKindRole).toString(), QStringLiteral("Platform"));
            QCOMPARE(platform.data().toString(), QStringLiteral("zel-simvex-1.0.0"));
        }
    }

    // The component levels appear as the device data reports them, in one
    // announced batch after the existing rows.
    void lazyComponents()
    {
        NavDevice t;
        t.loadApp();
        AppTreeModel m(t.d.data, 1, nullptr);
        // The application is the first child of the platform row, which is itself row 0 of the
        // tree.
        const QModelIndex app = m.index(0, 0, m.index(0, 0));
        QCOMPARE(app.data().toString(), QStringLiteral("app"));
        // Other parts of the program read the roles by their numbers.
        QCOMPARE(app.data(33), QVariant(0));
        QCOMPARE(app.data(32).toString(), QStringLiteral("Component"));
        // The expander is offered before the children are known: hasChildren is true while
        // rowCount is still 0.
        QVERIFY(m.hasChildren(app));
        QCOMPARE(m.rowCount(app), 0);
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        t.d.device->answerAll();
        QCOMPARE(childTexts(m, app), (QStringList{"F1", "F2"}));
        // One signal for rows 0 to 1, not one per component, so a view updates once for the whole
        // level.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(inserted.first().at(2).toInt(), 1);

        const QModelIndex f1 = m.findIndexByKey(1);
        QVERIFY(m.canFetchMore(f1));
        m.fetchMore(f1); // asks the controller, adds nothing yet
        QCOMPARE(m.rowCount(f1), 0);
        t.d.device->answerAll();
        QCOMPARE(childTexts(m, f1), (QStringList{"A", "B"}));
        QVERIFY(!m.canFetchMore(f1));
        // Fetching a complete level again must not add its rows twice.
        m.fetchMore(f1);
        QCOMPARE(m.rowCount(f1), 2);

        // A new child is fetched once, after the existing rows.
        t.d.device->add(5, MathKit, Add2Type, "C", 1);
        // The device now lists C as a third child of F1, but the data store has no component 5
        // yet.
        t.d.data->component(1)->updateTreeInfo(t.d.device->treeInfo(1));
        QCOMPARE(m.rowCount(f1), 0); // the update clears the level
        inserted.clear();
        // The last missing child completes the level: all three come back.
        new Component(5, t.d.device->treeInfo(5), t.d.data);
        m.fetchMore(f1);
        QCOMPARE(childTexts(m, f1), (QStringList{"A", "B", "C"}));
        QCOMPARE(inserted.size(), 1);

        QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
        // Id 999 doesn't exist and must be ignored; only B (4) goes, with one signal.
        t.d.data->removeComponents({4, 999});
        QCOMPARE(childTexts(m, f1), (QStringList{"A", "C"}));
        QCOMPARE(removed.size(), 1);

        QVERIFY(!m.isAppModified());
        // The modified state shows twice: as " *" after the application's name and through
        // isAppModified. Saving must clear both.
        m.onAppChanged();
        QCOMPARE(app.data().toString(), QStringLiteral("app *"));
        QVERIFY(m.isAppModified());
        m.onAppSaved();
        QCOMPARE(app.data().toString(), QStringLiteral("app"));
        QVERIFY(m.flags(app) & Qt::ItemIsDragEnabled);
        QVERIFY(!(m.flags(app) & Qt::ItemIsEditable));
        // An invalid index stands for the empty area of the tree and must allow nothing.
        QCOMPARE(m.flags(QModelIndex()), Qt::NoItemFlags);
    }

    // A refresh clears a level; the view fetches it again and re-expands
    // what was open.
    void viewKeepsExpansion()
    {
        NavDevice t;
        t.loadApp();
        t.d.device->answerAll();
        AppTreeModel m(t.d.data, 1, nullptr);
        AppTreeView view(nullptr);
        view.setModel(&m);
        view.show();
        const QModelIndex app = m.findIndexByKey(0);
        // Revealing F2 must open its ancestors and make it the current row.
        view.revealIndex(m.findIndexByKey(2));
        QCOMPARE(view.currentIndex(), m.findIndexByKey(2));
        QVERIFY(view.isExpanded(app));
        const QModelIndex f1 = m.findIndexByKey(1);
        view.expand(f1);
        t.d.device->answerAll();
        QTRY_COMPARE(m.rowCount(m.findIndexByKey(1)), 2);
        // The first expand only asked for the children; F1 is expanded again now that it has rows.
        view.expand(m.findIndexByKey(1));

        // The refresh clears the level at once, so the next line checks without waiting. The view
        // fetches and expands again later from the event loop, hence the QTRY checks. The rows are
        // new ones then, so each index is looked up by its key instead of being kept.
        t.d.data->onComponentTreeUpdated(t.d.data->appComponent());
        QCOMPARE(m.rowCount(m.findIndexByKey(0)), 0);
        QTRY_COMPARE(m.rowCount(m.findIndexByKey(0)), 2);
        QVERIFY(view.isExpanded(m.findIndexByKey(0)));
        QTRY_COMPARE(m.rowCount(m.findIndexByKey(1)), 2);
        // F1 was open before the refresh, so it must open again one level below the application.
        QTRY_VERIFY(view.isExpanded(m.findIndexByKey(1)));
    }

    void graphicsOrderAndHome()
    {
        NavDevice t;
        // The names cover the cases: pages listed in the navigation file, unlisted pages, folders,
        // a folder whose name starts with an underscore, a folder name with a dot and a file that
        // is no page.
        for (const char* name : {"b.gr", "a.gr", "page1.gr", "page2.gr", "_x.gr", "zz/in.gr", "_old/o.gr",
                                 "site.old/s.gr", "notes.txt"})
            touch(t.page(QString::fromLatin1(name)));
        touch(t.page("grNav.xml"),
              "<grNav><grGroup name='Site' path=''><grItem name='page2' path='page2.gr'/>"
              "<grItem name='page1' path='page1.gr' home='1'/></grGroup></grNav>");
        AppTreeModel m(t.d.data, 2, nullptr);
        const QModelIndex top = m.graphicsTopIndex();
        QCOMPARE(top.data().toString(), QStringLiteral("Site"));
        QVERIFY(m.isTopLevel(top) && m.isGraphicDir(top));
        QVERIFY(m.canFetchMore(top));
        m.fetchMore(top);
        // Listed pages come first in the order of grNav.xml, so page2 is before page1. The rest
        // follows by name, pages and folders mixed. The folder _old is left out although the page
        // _x is shown, site.old shows as "site", and notes.txt has no row.
        QCOMPARE(childTexts(m, top), (QStringList{"page2", "page1", "_x", "a", "b", "site", "zz"}));
        QCOMPARE(m.findIndex(top, HomePageRole, true), m.indexOfGraphic("page1.gr"));
        QCOMPARE(m.graphicPath(m.indexOfGraphic("zz"), true), QStringLiteral("zz"));
        QVERIFY(m.graphicPath(QModelIndex(), false).isEmpty());
        // The first page is the first in row order, not the home page.
        QCOMPARE(m.firstGraphicFile(top), m.indexOfGraphic("page2.gr"));

        // Only one page is home: marking b.gr must take the mark from page1.gr.
        m.setHomeGraphic(t.page("b.gr"));
        QCOMPARE(m.findIndex(top, HomePageRole, true), m.indexOfGraphic("b.gr"));
        QCOMPARE(m.indexOfGraphic("page1.gr").data(HomePageRole).toBool(), false);

        m.onGraphicChanged(QStringLiteral("a.gr"), true);
        QCOMPARE(m.indexOfGraphic("a.gr").data().toString(), QStringLiteral("a *"));
        m.onGraphicChanged(QStringLiteral("a.gr"), false);
        QCOMPARE(m.indexOfGraphic("a.gr").data().toString(), QStringLiteral("a"));

        // Renaming through role 33 moves the node's file.
        const QModelIndex b = m.indexOfGraphic("b.gr");
        // The row stays and the same index remains usable; its text and its key both follow the
        // new path.
        m.setData(b, t.page("c.gr"), NodeKeyRole);
        QCOMPARE(b.data().toString(), QStringLiteral("c"));
        QCOMPARE(b.data(NodeKeyRole).toString(), t.page("c.gr"));
    }

    void watcherFollowsTheDisk()
    {
        NavDevice t;
        touch(t.page("main.gr"));
        touch(t.page("sub/deep/p.gr"));
        AppTreeModel m(t.d.data, 2, nullptr);
        // Folders are watched at all depths from the start, before their levels are fetched.
        QVERIFY(m.watchedDirectories().contains(t.page("sub/deep")));
        const QModelIndex top = m.graphicsTopIndex();
        m.fetchMore(top);
        QCOMPARE(childTexts(m, top), (QStringList{"main", "sub"}));
        QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
        // A persistent index turns invalid when its row is removed, even if an equal row is
        // inserted afterwards. It therefore shows whether main.gr was left alone or the level was
        // rebuilt.
        const QPersistentModelIndex main = m.indexOfGraphic("main.gr");
        QVERIFY(QDir(t.page("sub")).removeRecursively());
        QVERIFY(removed.wait(5000));
        // Only the row of what went goes: the others keep their place.
        QCOMPARE(childTexts(m, top), (QStringList{"main"}));
        QVERIFY(main.isValid());
        // Waits, because the watch list may be brought up to date after the row is removed.
        QTRY_VERIFY(!m.watchedDirectories().contains(t.page("sub")));
        QVERIFY(!m.watchedDirectories().contains(t.page("sub/deep")));
        m.fetchMore(top);
        // Fetching again must not bring back the deleted folder.
        QCOMPARE(childTexts(m, top), (QStringList{"main"}));

        // A folder with pages is not removed; an empty one is.
        touch(t.page("full/x.gr"));
        // Refused with false, and the page inside must still be on disk.
        QVERIFY(!m.deleteGraphicFile(QFileInfo(t.page("full"))));
        QVERIFY(QFileInfo::exists(t.page("full/x.gr")));
        QDir().mkpath(t.page("empty"));
        QVERIFY(m.deleteGraphicFile(QFileInfo(t.page("empty"))));
        QVERIFY(m.deleteGraphicFile(QFileInfo(t.page("main.gr"))));
    }

    void graphicRowFetchedByPath()
    {
        NavDevice t;
        touch(t.page("main.gr"));
        touch(t.page("sub/deep/p.gr"));
        AppTreeModel m(t.d.data, 2, nullptr);
        // No level was fetched before: the call itself fetches each level down to the page.
        const QModelIndex page = m.fetchGraphicIndex(t.page("sub/deep/p.gr"));
        QVERIFY(page.isValid());
        QCOMPARE(page.data(NodeKeyRole).toString(), t.page("sub/deep/p.gr"));
        // Two levels up from p.gr, past "deep", is "sub".
        QCOMPARE(m.fetchGraphicIndex(t.page("sub")), page.parent().parent());
        // chopped(1) drops the trailing slash, leaving the graphics folder itself, which belongs
        // to the top row.
        QCOMPARE(m.fetchGraphicIndex(t.page(QString()).chopped(1)), m.graphicsTopIndex());
        QVERIFY(!m.fetchGraphicIndex(t.page("sub/none.gr")).isValid());
        // "subx" begins with the text "sub" but is another folder, so comparing paths by prefix
        // alone would find a wrong row.
        QVERIFY(!m.fetchGraphicIndex(t.page("sub") + QStringLiteral("x/p.gr")).isValid());
        QVERIFY(!m.fetchGraphicIndex(QStringLiteral("/elsewhere/p.gr")).isValid());
    }

    void firstPageOfAnEmptyFolderIsShown()
    {
        NavDevice t;
        // The folder must exist before the model is created, so that there is something to watch.
        QVERIFY(QDir().mkpath(t.page(QString())));
        AppTreeModel m(t.d.data, 2, nullptr);
        const QModelIndex top = m.graphicsTopIndex();
        QVERIFY(!m.hasChildren(top));
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        touch(t.page("new.gr"));
        // Nobody calls fetchMore here: the row has to come from the folder watcher, as a view
        // offers no expander on an empty folder.
        QVERIFY(inserted.wait(5000));
        QCOMPARE(inserted.first().at(0).toModelIndex(), top);
        QCOMPARE(childTexts(m, top), QStringList{"new"});
    }

    void naturalOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("less");
        // As text "Label_10" would come first, because "1" is before "2"; compared by value, 2 is
        // less than 10.
        QTest::newRow("numbers by value") << "Label_2" << "Label_10" << true;
        QTest::newRow("second number") << "Fan_3_1" << "Fan_3_12" << true;
        QTest::newRow("text") << "Fan_b" << "Fan_a" << false;
        // 01 and 1 have the same value, so the order needs a tie rule: the one with the leading
        // zero comes first. Otherwise two different names would count as equal.
        QTest::newRow("equal numbers") << "L_01" << "L_1" << true;
        QTest::newRow("irreflexive") << "L_1" << "L_1" << false;
    }
    void naturalOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, less);
        QCOMPARE(AppTreeModel::naturalLess(a, b), less);
        // If a is before b, b must not be before a.
        if (less)
            QVERIFY(!AppTreeModel::naturalLess(b, a));
    }
    // No cycles: the order sorts any mix consistently.
    void naturalOrderIsTransitive()
    {
        // Numbers, leading zeros, digits followed by text, bare prefixes and the empty name are
        // where comparing by value and by text could contradict each other. All 1000 triples of
        // the 10 names are tried, as a sort gives no reliable result with an order that has
        // cycles.
        const QStringList names{"a_2", "a_10", "a_1x", "a", "a_", "a_1", "b_0", "a_01", "_", ""};
        for (const QString& x : names)
            for (const QString& y : names)
                for (const QString& z : names)
                    if (AppTreeModel::naturalLess(x, y) && AppTreeModel::naturalLess(y, z))
                        QVERIFY2(AppTreeModel::naturalLess(x, z), qPrintable(x + " " + y + " " + z));
    }

    void widgetNodes()
    {
        NavDevice t;
        touch(t.page("main.gr"));
        // Atomic because the reader runs on a worker thread while the test reads the counter.
        std::atomic<int> reads{0};
        // One widget has a label and a text, two have neither and differ in their number, and the
        // last has a name that differs from the first only in case.
        GraphicFileTreeItem::setWidgetReader([&reads](const QString&, QList<GraphicWidgetRecord>* out) {
            ++reads;
            GraphicWidgetRecord label{"title", "Title", "GrLabel", "Hello", "img.png", {}};
            GraphicWidgetRecord fan{"Fan_10", "", "GrImage", "", "fan.png", {}};
            GraphicWidgetRecord fan2{"Fan_2", "", "GrImage", "", "fan.png", {}};
            GraphicWidgetRecord again{"TITLE", "", "GrImage", "", "", {}};
            *out = {label, fan, fan2, again};
            return true;
        });
        AppTreeModel m(t.d.data, 6, nullptr);
        m.fetchMore(m.graphicsTopIndex());
        const QModelIndex page = m.indexOfGraphic("main.gr");
        QVERIFY(m.canFetchMore(page));
        m.fetchMore(page);
        // Asked again while the read runs: it is not read twice.
        QVERIFY(!m.canFetchMore(page));
        m.fetchMore(page);
        // Without a label a widget shows its name. Fan_2 comes before Fan_10 by value, and TITLE
        // and title are two separate rows.
        QTRY_COMPARE(childTexts(m, page), (QStringList{"Fan_2", "Fan_10", "TITLE", "Title: 'Hello'"}));
        const QModelIndex title = m.findIndexByKey("title", page);
        // The tooltip starts with the name "title", whereas the row starts with the label "Title".
        QCOMPARE(title.data(Qt::ToolTipRole).toString(), QStringLiteral("title: 'Hello'"));
        QCOMPARE(m.findIndexByKey("Fan_2", page).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("<img style='margin: 0; padding: 0; border: none;' src='fan.png'/>"));
        QVERIFY(!m.canFetchMore(page));
        m.onGraphicWidgetLabelChanged("main.gr", "Fan_2", "Big fan");
        QCOMPARE(m.findIndexByKey("Fan_2", page).data().toString(), QStringLiteral("Big fan"));
        // Saved: the widget rows go and are read again.
        m.onGraphicChanged("main.gr", false);
        // Saving drops the rows at once, but the next read waits for a fetch, so the counter is
        // still 1. That value also proves that the second fetchMore above started no read.
        QCOMPARE(m.rowCount(page), 0);
        QCOMPARE(reads, 1);
    }

    // A page is read on a worker: the tree goes on while it is read, and a
    // page changed meanwhile is read again, its earlier widgets dropped.
    void pageWidgetsReadOnAWorker()
    {
        NavDevice t;
        const QString path = t.page("main.gr");
        touch(path);
        // Shared with the worker, which may outlive a failed test.
        struct Sync
        {
            // The reader releases "started" at the beginning of each read, then waits at "gate"
            // until the test lets it finish. This fixes the order of the two threads without
            // relying on timing.
            QSemaphore started;
            QSemaphore gate;
            std::atomic<int> reads{0};
        };
        auto sync = std::make_shared<Sync>();
        GraphicFileTreeItem::setWidgetReader([sync](const QString&, QList<GraphicWidgetRecord>* out) {
            const int n = ++sync->reads;
            sync->started.release();
            // The limit lets the worker end by itself if the test fails and never opens the gate.
            if (!sync->gate.tryAcquire(1, 10000))
                return false;
            *out = {GraphicWidgetRecord{QStringLiteral("read_%1").arg(n), "", "GrImage", "", "", {}}};
            return true;
        });
        AppTreeModel m(t.d.data, 6, nullptr);
        m.fetchMore(m.graphicsTopIndex());
        const QModelIndex page = m.indexOfGraphic("main.gr");
        m.fetchMore(page);
        QVERIFY(sync->started.tryAcquire(1, 5000));
        // The reader is still held at the gate, so reaching this line shows that fetchMore didn't
        // wait for it.
        QCOMPARE(m.rowCount(page), 0);
        // The file changes while the first read runs.
        const QDateTime before = QFileInfo(path).lastModified();
        touch(path, "<grDoc><canvas/></grDoc>");
        // Two writes in quick succession may get the same time stamp. Setting it one second later
        // makes the change visible on file systems with coarse times.
        QFile changed(path);
        QVERIFY(changed.open(QIODevice::ReadWrite)
                && changed.setFileTime(before.addSecs(1), QFileDevice::FileModificationTime));
        changed.close();
        sync->gate.release();
        // qWaitFor keeps handling events while it waits, so the model can take the first result
        // and start the second read. Blocking on the semaphore would stop the event loop.
        QVERIFY(QTest::qWaitFor([&] { return sync->started.tryAcquire(); }, 5000));
        sync->gate.release();
        // The result read_1 belongs to the old content and must not stay in the tree.
        QTRY_COMPARE(childTexts(m, page), QStringList{"read_2"});
        QCOMPARE(sync->reads, 2);
    }

    // A change in a page's folder (another page written) leaves the rows of
    // the pages that did not change; a page that changed loses them and is
    // read again when asked.
    void folderChangeKeepsUnchangedPages()
    {
        NavDevice t;
        const QString path = t.page("main.gr");
        touch(path);
        std::atomic<int> reads{0};
        GraphicFileTreeItem::setWidgetReader([&reads](const QString&, QList<GraphicWidgetRecord>* out) {
            *out = {GraphicWidgetRecord{QStringLiteral("read_%1").arg(++reads), "", "GrImage", "", "", {}}};
            return true;
        });
        AppTreeModel m(t.d.data, 6, nullptr);
        m.fetchMore(m.graphicsTopIndex());
        const QModelIndex page = m.indexOfGraphic("main.gr");
        m.fetchMore(page);
        QTRY_COMPARE(childTexts(m, page), QStringList{"read_1"});

        touch(t.page("other.gr"));
        QTRY_VERIFY(m.indexOfGraphic("other.gr").isValid());
        // Still read_1: the folder was scanned for other.gr without reading main.gr again.
        QCOMPARE(childTexts(m, page), QStringList{"read_1"});
        QVERIFY(!m.canFetchMore(page));

        QFile changed(path);
        QVERIFY(changed.open(QIODevice::ReadWrite)
                && changed.setFileTime(QFileInfo(path).lastModified().addSecs(1), QFileDevice::FileModificationTime));
        changed.close();
        // The new file makes the folder change, and the wait for its row ensures that the scan is
        // over before the rows of main.gr are checked.
        touch(t.page("third.gr"));
        QTRY_VERIFY(m.indexOfGraphic("third.gr").isValid());
        QCOMPARE(m.rowCount(page), 0);
        // The changed page was only emptied; this fetch starts the second read.
        m.fetchMore(page);
        QTRY_COMPARE(childTexts(m, page), QStringList{"read_2"});
    }

    // Without a reader of its own the tree reads pages with the graphics model.
    void pageWidgetsFromTheGraphicsModel()
    {
        NavDevice t;
        touch(t.page("main.gr"),
              "<grDoc><canvas><layers><layer>"
              "<grObject name='title' label='Title' dataType='Label' widgetClass='GrLabel'><properties>"
              "<property name='text' value='Hello'/></properties></grObject>"
              "<grObject name='Fan_10' dataType='Image' widgetClass='GrImage'><properties/></grObject>"
              "<grObject name='Fan_2' dataType='Image' widgetClass='GrImage'><properties/></grObject>"
              "</layer></layers></canvas></grDoc>");
        // Cut off in the middle of a tag, so the page can't be parsed.
        touch(t.page("broken.gr"), "<grDoc");
        AppTreeModel m(t.d.data, 6, nullptr);
        m.fetchMore(m.graphicsTopIndex());
        const QModelIndex page = m.indexOfGraphic("main.gr");
        m.fetchMore(page);
        // The label is the same as with the test reader: the name comes from the label attribute
        // and 'Hello' from the "text" property.
        QTRY_COMPARE(childTexts(m, page), (QStringList{"Fan_2", "Fan_10", "Title: 'Hello'"}));
        QCOMPARE(m.findIndexByKey("title", page).data(Qt::ToolTipRole).toString(), QStringLiteral("title: 'Hello'"));
        QCOMPARE(m.findIndexByKey("Fan_2", page).data(NodeKindRole).toString(), QStringLiteral("GraphicWidget"));
        // An unreadable page shows no widgets and is tried again later.
        const QModelIndex broken = m.indexOfGraphic("broken.gr");
        m.fetchMore(broken);
        // While a read runs canFetchMore is false, so its return to true shows that the read has
        // failed and may be repeated.
        QTRY_VERIFY(m.canFetchMore(broken));
        QCOMPARE(m.rowCount(broken), 0);
    }

    void viewActivationAndSelection()
    {
        NavDevice t;
        t.loadApp();
        t.d.device->answerAll();
        touch(t.page("main.gr"));
        touch(t.page("sub/p.gr"));
        AppTreeModel m(t.d.data, 3, nullptr);
        AppTreeView view(nullptr);
        view.setModel(&m);
        // Folders are opened and closed by the view's handling of activated; the built-in
        // expansion on double click is off so that it doesn't interfere.
        view.setExpandsOnDoubleClick(false);
        view.show();
        const QModelIndex top = m.graphicsTopIndex();
        m.fetchMore(top);
        QSignalSpy kits(&view, &AppTreeView::kitManagementActivated);
        QSignalSpy comps(&view, &AppTreeView::componentActivated);
        QSignalSpy pages(&view, &AppTreeView::graphicsActivated);
        QSignalSpy selected(&view, &AppTreeView::treeItemSelected);
        // Emitting the signal by hand stands for the user's action. The kind of row decides the
        // result: the platform opens kit management, a component reports its id, a page its path,
        // and a folder only opens or closes.
        emit view.activated(m.index(0, 0));
        emit view.activated(m.findIndexByKey(2));
        emit view.activated(m.indexOfGraphic("main.gr"));
        const QModelIndex sub = m.indexOfGraphic("sub");
        emit view.activated(sub);
        QVERIFY(view.isExpanded(sub));
        emit view.activated(sub);
        QVERIFY(!view.isExpanded(sub));
        // The folder was activated twice without adding to any of the three signals.
        QCOMPARE(kits.size(), 1);
        QCOMPARE(comps.size(), 1);
        QCOMPARE(comps.first().first().toInt(), 2);
        QCOMPARE(pages.size(), 1);
        QCOMPARE(pages.first(), (QList<QVariant>{t.page("main.gr"), QString()}));

        view.selectionModel()->select(sub, QItemSelectionModel::ClearAndSelect);
        QCOMPARE(selected.size(), 1);
        // Selecting a folder still sends the signal, with an empty list of component ids.
        QCOMPARE(selected.first().at(0).value<QList<int>>(), QList<int>());
        view.selectionModel()->select(m.findIndexByKey(1), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(selected.last().at(0).value<QList<int>>(), QList<int>{1});

        // Selection made on the canvas: no echo back.
        selected.clear();
        // The new selection replaces the old one, F1 by F2. The tree must not report it, or canvas
        // and tree would keep answering each other.
        view.onItemSelectedInCanvas({2}, {});
        QVERIFY(view.selectionModel()->isSelected(m.findIndexByKey(2)));
        QVERIFY(!view.selectionModel()->isSelected(m.findIndexByKey(1)));
        QCOMPARE(selected.size(), 0);

        // The first page, else the application.
        pages.clear();
        view.activateFirstGraphic();
        QCOMPARE(pages.first().first().toString(), t.page("main.gr"));
    }

    void viewDeletesGraphics()
    {
        NavDevice t;
        touch(t.page("full/x.gr"));
        touch(t.page("main.gr"));
        AppTreeModel m(t.d.data, 2, nullptr);
        AppTreeView view(nullptr);
        view.setModel(&m);
        m.fetchMore(m.graphicsTopIndex());
        QSignalSpy deleted(&view, &AppTreeView::deleteGraphicRequested);
        // Builds the context menu of a path, triggers its "Delete..." entry and returns the texts
        // of the message boxes shown. The answerer has to exist before the trigger, because the
        // box would otherwise wait for a user.
        auto run = [&](const QString& path, QMessageBox::StandardButton answer) -> QStringList {
            BoxAnswerer boxes{answer};
            std::unique_ptr<QMenu> menu(view.createMenuFor(m.findIndexByKey(path)));
            if (!menu)
                return QStringList{QStringLiteral("no menu")};
            for (QAction* a : menu->actions()) {
                if (a->text() == QLatin1String("Delete..."))
                    a->trigger();
            }
            return boxes.texts;
        };
        // A folder with pages is refused with a message, with no question asked.
        QCOMPARE(run(t.page("full"), QMessageBox::Ok),
                 QStringList{"Can not delete graphic folder that is not empty."});
        QCOMPARE(run(t.page("main.gr"), QMessageBox::No), QStringList{"Are you sure to delete graphic 'main' ?"});
        QVERIFY(QFileInfo::exists(t.page("main.gr")));
        // Neither the refused folder nor the answer No may send the signal.
        QVERIFY(deleted.isEmpty());
        run(t.page("main.gr"), QMessageBox::Yes);
        QVERIFY(!QFileInfo::exists(t.page("main.gr")));
        // Sent once, for the page that was really deleted.
        QCOMPARE(deleted.size(), 1);
        // The graphics root has its own entries and no Delete.
        std::unique_ptr<QMenu> rootMenu(view.createMenuFor(m.graphicsTopIndex()));
        QStringList texts;
        for (QAction* a : rootMenu->actions())
            texts << a->text();
        QVERIFY(texts.contains("Show Navigation Tree At Start"));
        QVERIFY(!texts.contains("Delete..."));
    }
};

QTEST_MAIN(TestAppTree)
#include "tst_app_tree.moc"
