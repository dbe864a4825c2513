/*
 * Runs the page and folder commands of a device workspace against a controller server started by
 * the test, then checks the files on disk, the saved navigation file, the tabs and the tree.
 * init() builds a fresh application folder, server, window and connected mediator for each test,
 * and cleanup() takes them down again. Prompts are answered from m_texts and m_file, so a test
 * fills these before it issues a command and can read in m_offered what was proposed. Message
 * boxes are answered by a BoxAnswerer that must be in scope while the command runs. Pages open as
 * real graphics views unless useTestViews() was called first.
 */
#include "found_test_support.h"
#include "workspace_test_support.h"

#include "app_paths.h"
#include "app_tree_items.h"
#include "app_tree_model.h"
#include "app_tree_view.h"
#include "component_loader.h"
#include "device_mediator.h"
#include "graphic_scene.h"
#include "graphic_view.h"
#include "gx_object.h"
#include "graphics_nav_model.h"
#include "gx_doc.h"
#include "gx_lib_db.h"
#include "isedona_data.h"
#include "plugin_manager.h"
#include "sedona_proxy.h"
#include "settings.h"
#include "sox_server.h"
#include "tab_widget.h"

#include <QMenu>
#include <QTabBar>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// The last part of the setting group and the description that open() connects with, joined by a
// slash. The two must agree, or the tests would look at the graphics folder of another host.
const QString HostPath = QStringLiteral("Recent/sim");

// A file that cannot be opened reads as empty, so a comparison with the expected content fails
// without a check of its own. Where a missing file and an empty one must be told apart, the tests
// ask QFileInfo::exists().
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Missing parent folders are made first, so "pumps/p1.gr" can be written without a "pumps" folder.
// An existing file is replaced, which the tests use to change a page behind the editor's back.
void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

} // namespace

// The page and folder commands of the device workspace on the simulated
// controller, with the dialogs answered through the mediator's seams.
class TestGraphicPages : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;
    // Holds the copy of the application file that the server loads. It stays on the disk until the
    // next init() replaces it, and cleanup() has stopped the server by then.
    std::unique_ptr<QTemporaryDir> m_controller;
    std::unique_ptr<SoxServer> m_server;
    std::unique_ptr<TestWindow> m_window;
    // Becomes null by itself when the mediator is destroyed, so cleanup() can tell whether there
    // is still one to close and delete.
    QPointer<DeviceMediator> m_mediator;
    // The graphics folder of the connected host, set in init(). A test that needs the folder to
    // exist makes it with mkpath() or by writing a page into it.
    QDir m_graphics;
    // Answers of the text and file prompts, taken in order; what they were
    // offered is noted.
    QStringList m_texts;
    // The answer of the file prompt, where an empty string stands for a cancelled dialog. Unlike
    // the texts it is not used up: it is given again until a test changes it.
    QString m_file;
    QStringList m_offered;

    // Connects the mediator to the test server and builds the parts of the workspace. Returns null
    // if the controller's application component has not arrived within 10 seconds, which makes
    // init() fail.
    DeviceMediator* open()
    {
        DeviceInfo info;
        info.address = QHostAddress::LocalHost;
        info.host = QStringLiteral("127.0.0.1");
        // The server listens on a port chosen at run time, so the number has to be asked for after
        // listen().
        info.port = m_server->port();
        info.user = QStringLiteral("admin");
        info.password = QStringLiteral("admin");
        info.dataDir = QStringLiteral(ZEL_APP_DIR "/sedona");
        info.desc = QStringLiteral("sim");
        info.settingGroup = QStringLiteral("Projects/Recent");
        m_mediator = new DeviceMediator(m_window.get());
        m_mediator->openDevice(info);
        // The device is opened asynchronously. qWaitFor() keeps the event loop running meanwhile,
        // and both the device data and its component must be there before the tabs, the tree and
        // the browsers are made.
        if (!QTest::qWaitFor([this] { return m_mediator->deviceData() && m_mediator->deviceData()->appComponent(); },
                             10000))
            return nullptr;
        m_mediator->createCentralTabWidget();
        m_mediator->createNavTree();
        m_mediator->createPaletteStack();
        m_mediator->createPropertyBrowser();
        return m_mediator;
    }
    // The name may contain a folder, as in "pumps/p1.gr". The path is only put together; nothing
    // is created or checked.
    QString page(const QString& name) const { return m_graphics.filePath(name); }
    // The tree menu's entries of the mediator, reached as its menu reaches them.
    struct Entries : DeviceMediator
    {
        using DeviceMediator::createGraphic;
        using DeviceMediator::createGraphicFolder;
        using DeviceMediator::deleteGraphicRequested;
        using DeviceMediator::renameGraphic;
    };
    // The using declarations in Entries make the mediator's entries nameable from here, while a
    // pointer such as &Entries::renameGraphic still has the type of a DeviceMediator member. It
    // can therefore be applied to the plain mediator, and no Entries object is ever made.
    void call(void (DeviceMediator::*entry)(const QString&), const QString& a) { (m_mediator.data()->*entry)(a); }
    // A wrapper of its own because this entry takes the page content as a second argument, which
    // call() has no room for. With empty content the new page gets the default page text.
    void create(const QString& dir, const QByteArray& content = QByteArray())
    {
        (m_mediator.data()->*(&Entries::createGraphic))(dir, content);
    }
    // The paths of the navigation file's pages and groups.
    QStringList navPaths() const
    {
        // Read from the disk and not from the model, so a change that was made in memory but not
        // saved does not pass. A missing file leaves the document, and so the list, empty.
        const QByteArray nav = readAll(GraphicsNavModel::filePath(HostPath));
        QDomDocument doc;
        doc.setContent(nav);
        QStringList paths;
        // Groups are collected before pages, so the list is not in document order. Tests should
        // look entries up with contains() and not by position.
        for (const char* tag : {"grGroup", "grItem"}) {
            const QDomNodeList list = doc.elementsByTagName(QString::fromLatin1(tag));
            for (int i = 0; i < list.size(); ++i)
                paths << list.at(i).toElement().attribute(QStringLiteral("path"));
        }
        return paths;
    }
    // Call this before the page is opened, since the factory has a say only when a view is made.
    // The fake lets a test set the modified state and a save error by hand and count saves and
    // cancels. cleanup() removes the factory again.
    void useTestViews()
    {
        DeviceMediator::setGraphicViewFactory(
            [](DeviceMediator*, const QString& path, VariantPropertyManager*, TreePropertyBrowser*, QWidget* parent) {
                return new TestView(QStringLiteral("Graphics"), path, parent);
            });
    }
    // Null when the current view is a real page or there is none, so it is of use only after
    // useTestViews() and an opened page.
    TestView* front() const { return dynamic_cast<TestView*>(m_mediator->currentView()); }
    // Two widget libraries that share the type "Value".
    static void writeLibraries()
    {
        // A widget type is addressed by folder, library and type: "Value" in general/basic.xml
        // becomes "general.basic.Value", and the one in more/extra.xml "more.extra.Value". "Label"
        // is in the first library only, which lets the menu tests tell a shared type from a single
        // one.
        const QString basic = "<grLib name='basic'><grWidgets>"
                              "<grWidget dataType='Value' label='Value' widgetClass='GrLabel'/>"
                              "<grWidget dataType='Label' label='Label' widgetClass='GrLabel'/>"
                              "</grWidgets></grLib>";
        const QString extra = "<grLib name='extra'><grWidgets>"
                              "<grWidget dataType='Value' label='Value' widgetClass='GrLabel'/>"
                              "</grWidgets></grLib>";
        write(graphicsLibsDir().filePath(QStringLiteral("general/basic.xml")), basic.toUtf8());
        write(graphicsLibsDir().filePath(QStringLiteral("more/extra.xml")), extra.toUtf8());
        // Comes after both files are written, because the shared database learns of the new
        // libraries through this load.
        GxLibDB::instance()->load();
    }
    // The libraries and an empty page "p.gr", opened: its view.
    GraphicView* openEmptyPage()
    {
        writeLibraries();
        write(page(QStringLiteral("p.gr")), GxDoc::defaultContent());
        m_mediator->openGraphicView(page(QStringLiteral("p.gr")), false);
        auto* view = qobject_cast<GraphicView*>(m_mediator->currentGraphicView()->widget());
        // The failure is handed back as null because QVERIFY leaves a function with a plain
        // return, which a function with a result cannot do. Callers check the pointer themselves.
        return view && view->graphicScene() ? view : nullptr;
    }

private slots:
    // Set once for the whole run, before the first init() connects to a controller.
    void initTestCase() { ComponentLoader::setDefaultTimeout(5000); }

    // The order matters: the application folder comes before whatever reads its paths, the server
    // must be listening before open() asks for its port, and the prompts are replaced before a
    // command can show one.
    void init()
    {
        m_app = std::make_unique<TestAppDir>();
        // The plugin manager is a single instance that outlives each test, so it is loaded again
        // once the new application folder is in place.
        PluginManager::instance().reloadForTesting();
        m_controller = std::make_unique<QTemporaryDir>();
        const QString sax = m_controller->filePath(QStringLiteral("app.sax"));
        // The server works on a copy in a temporary folder, so the application file in the source
        // tree stays as it is.
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), sax));
        // QFile::copy() takes the permissions of the source along. From a read-only source tree
        // the copy would be read-only too, so the owner's write permission is set explicitly.
        QFile::setPermissions(sax, QFile::ReadOwner | QFile::WriteOwner);
        m_server = std::make_unique<SoxServer>(QDir(m_controller->path()), QDir(QStringLiteral(ZEL_APP_DIR "/sedona")));
        QString error;
        QVERIFY2(m_server->loadApp(sax, &error), qPrintable(error));
        QVERIFY(m_server->listen(0));
        QVERIFY(m_server->port() != 1876);
        m_window = std::make_unique<TestWindow>();
        // Replaces the real state of the Alt key, so that a key held down during the run cannot
        // change what a command does.
        MediatorBase::setAltPressedForTesting([] { return false; });
        // Qt Test runs all test functions on one object. Without these resets an answer that one
        // test left over would be taken by a prompt of the next.
        m_texts.clear();
        m_file.clear();
        m_offered.clear();
        DeviceMediator::setGraphicsPromptsForTesting(
            [this](const QString&, const QString&, QString* text) {
                m_offered << *text;
                // Running out of answers counts as Cancel. This ends a command that keeps asking
                // after a refused name, which would otherwise never return.
                if (m_texts.isEmpty())
                    return false;
                *text = m_texts.takeFirst();
                return true;
            },
            [this](const QString&, const QString& start, const QString&) {
                // Notes the proposed path before the answer is given, so a test can check the
                // proposal even when it cancels the dialog.
                m_offered << start;
                return m_file;
            });
        // Asked for again in each test, since each test has an application folder of its own.
        m_graphics = graphicsDir(HostPath);
        // Comes last, as it needs the listening server and the window. A null result ends the
        // setup with a failure here and not later inside a test.
        QVERIFY(open());
    }

    void cleanup()
    {
        // The replacements are static and therefore outlive the test. The prompts also capture
        // this object, so they are taken out before anything is torn down.
        DeviceMediator::setGraphicsPromptsForTesting(nullptr, nullptr);
        DeviceMediator::setGraphicViewFactory(nullptr);
        MediatorBase::setAltPressedForTesting(nullptr);
        if (m_mediator) {
            // The connection is closed while the mediator still exists. The proxy is held in a
            // QPointer and may be null if there is no connection.
            if (QPointer<SedonaProxy> proxy = m_mediator->getProxy())
                proxy->close();
            delete m_mediator;
        }
        // Objects given to deleteLater() are destroyed here, while the window and the server are
        // still there. processEvents() alone need not deliver these delete events, hence the
        // explicit call before it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // Taken down in the reverse order of init(): the window first, then the server it was
        // connected to, and the application folder last.
        m_window.reset();
        m_server.reset();
        m_app.reset();
    }

    // A dot alone does not make a name bad: "a.b" and ".hidden" pass. Refused are the empty name,
    // names made up of dots and blanks, and names that hold a slash or a backslash.
    void nameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("plain") << "pumps" << true;
        QTest::newRow("dotted") << "a.b" << true;
        QTest::newRow("leading dot") << ".hidden" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("dots and blanks") << " . . " << false;
        QTest::newRow("parent prefix") << "../x" << false;
        QTest::newRow("sub path") << "a/b" << false;
        // The escaped literal is one backslash between two letters. It is refused as a separator
        // even where the file system would allow it within a name.
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("absolute") << "/tmp" << false;
    }
    // Folders are made inside the folder they are asked for, and only under
    // a plain name.
    void nameRules()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        // The rule is checked by itself first and then through the command, so a failure shows
        // whether the rule or its use is at fault.
        QCOMPARE(DeviceMediator::isPlainGraphicName(name), plain);
        // Made before the listing is taken, so that the graphics folder does not show up as a
        // difference later.
        m_graphics.mkpath(QStringLiteral("."));
        // The listing of the parent folder catches a name such as "../x", whose folder would
        // appear one level up and leave the graphics folder empty.
        const QStringList before = QDir(m_graphics.absolutePath() + "/..").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        m_texts << name;
        // Must exist before the command runs, since a message box waits until somebody answers it.
        // It also collects the titles for the checks below.
        BoxAnswerer boxes{QMessageBox::Ok};
        call(&Entries::createGraphicFolder, m_graphics.absolutePath());
        if (plain) {
            // Looked up by path and not in a listing: entryList() leaves out hidden entries unless
            // QDir::Hidden is given, so ".hidden" would be missed.
            QVERIFY(QFileInfo(m_graphics.filePath(name)).isDir());
            QVERIFY(boxes.titles.isEmpty());
        } else {
            QCOMPARE(m_graphics.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
            QCOMPARE(QDir(m_graphics.absolutePath() + "/..").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
            // For the empty name the test looks at the unchanged folders only and leaves open
            // whether a message appears.
            if (!name.isEmpty())
                QCOMPARE(boxes.titles, QStringList{"Invalid Folder Name"});
        }
    }

    void folderRefusals()
    {
        m_graphics.mkpath(QStringLiteral("pumps"));
        BoxAnswerer boxes{QMessageBox::Ok};
        m_texts << QStringLiteral("pumps");
        call(&Entries::createGraphicFolder, m_graphics.absolutePath());
        QCOMPARE(boxes.texts, QStringList{"Graphic folder with name pumps already exists"});
        // A folder outside the graphics folder is not asked about.
        m_texts = QStringList{QStringLiteral("x")};
        call(&Entries::createGraphicFolder, m_graphics.absolutePath() + "/..");
        // The prepared answer is still in the list, which shows that the prompt was never reached.
        QCOMPARE(m_texts.size(), 1);
        QVERIFY(!QFileInfo::exists(m_graphics.absolutePath() + "/../x"));
    }

    // A new page holds the empty page text (or the given content) and opens
    // as a graphics page; duplicating proposes "<base>_copy.gr".
    void createPages()
    {
        m_graphics.mkpath(QStringLiteral("."));
        m_file = page(QStringLiteral("main.gr"));
        create(m_graphics.absolutePath());
        // Called with a folder, the command starts the file dialog in that folder.
        QCOMPARE(m_offered, QStringList{m_graphics.absolutePath()});
        QCOMPARE(readAll(m_file), GxDoc::defaultContent());
        // The page may open after create() has returned, so the check keeps the event loop running
        // until a view is there.
        QTRY_VERIFY(m_mediator->currentGraphicView());
        QVERIFY(qobject_cast<GraphicView*>(m_mediator->currentGraphicView()->widget()));
        QVERIFY(m_mediator->currentGraphicView()->isViewFor(m_file));
        // The new page is the one selected in the tree.
        auto treeCurrent = [this] { return m_mediator->navTree()->currentIndex().data(NodeKeyRole).toString(); };
        QTRY_COMPARE(treeCurrent(), m_file);

        m_offered.clear();
        const QString copy = page(QStringLiteral("main_copy.gr"));
        m_file = copy;
        // Called with a page and not a folder, the command proposes a name beside it: "main.gr"
        // gives "main_copy.gr". The content passed in is written as it is, in place of the default
        // page.
        create(page(QStringLiteral("main.gr")), "<grDoc copy=\"1\"/>");
        QCOMPARE(m_offered, QStringList{copy});
        QCOMPARE(readAll(copy), QByteArray("<grDoc copy=\"1\"/>"));
        QTRY_COMPARE(treeCurrent(), copy);

        // A name given without the page suffix gets it.
        m_file = page(QStringLiteral("plain"));
        create(m_graphics.absolutePath());
        // The suffix replaces nothing and no second file is left: "plain" must not exist and
        // "plain.gr" must.
        QVERIFY(!QFileInfo::exists(m_file));
        QCOMPARE(readAll(page(QStringLiteral("plain.gr"))), GxDoc::defaultContent());
        // Removed so that the listing at the end of the test holds just the two pages made above.
        QVERIFY(QFile::remove(page(QStringLiteral("plain.gr"))));

        // Cancelled dialog, and a page outside the graphics folder: nothing
        // is written.
        m_file.clear();
        create(m_graphics.absolutePath());
        m_file = m_graphics.absolutePath() + "/../outside.gr";
        // Set up only now because the cancelled dialog before it is expected to end without a
        // message. The one title collected belongs to the page outside the folder.
        BoxAnswerer boxes{QMessageBox::Ok};
        create(m_graphics.absolutePath());
        QVERIFY(!QFileInfo::exists(m_file));
        QCOMPARE(boxes.titles, QStringList{"Invalid Name"});
        // One listing covers both refused cases: neither the cancelled dialog nor the outside path
        // has added a file.
        QCOMPARE(m_graphics.entryList(QDir::Files), (QStringList{"main.gr", "main_copy.gr"}));
    }

    // A new page that cannot be written in full leaves the page it was to
    // replace as it was, says so, and opens nothing.
    void failedWriteKeepsTheExistingPage()
    {
        m_file = page(QStringLiteral("main.gr"));
        write(m_file, "old page");
        // 200 bytes are well over the limit of 64 set below, so the write is bound to fail part of
        // the way through.
        const QByteArray content(200, 'x');
        BoxAnswerer boxes{QMessageBox::Ok};
        {
            // Files may grow to 64 bytes only while the page is written.
            struct rlimit saved;
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
            // Growing a file past the limit raises SIGXFSZ, which by default ends the process.
            // With the signal ignored the write fails with an error instead, and that is the case
            // under test.
            const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
            // Only the soft limit is lowered. The hard limit stays, so the process may raise the
            // soft one again without special rights.
            struct rlimit small = saved;
            small.rlim_cur = 64;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            // No check stands between here and the restored limit. A failing QCOMPARE returns at
            // once and would leave the limit and the signal setting in force for the tests that
            // follow.
            create(m_graphics.absolutePath(), content);
            setrlimit(RLIMIT_FSIZE, &saved);
            signal(SIGXFSZ, oldHandler);
        }
        QCOMPARE(readAll(m_file), QByteArray("old page"));
        QCOMPARE(boxes.titles, QStringList{"Create Error"});
        // Gives an opening that was put off a chance to happen, so that the missing view below is
        // a real result and not just too early a look.
        QCoreApplication::processEvents();
        QVERIFY(!m_mediator->currentGraphicView());
    }

    // Cancel in the offer to save the current page stops the command.
    void cancelInSaveOfferStops()
    {
        useTestViews();
        write(page(QStringLiteral("a.gr")), GxDoc::defaultContent());
        m_mediator->openGraphicView(page(QStringLiteral("a.gr")), false);
        // Set by hand on the fake view; this is what makes the command offer to save before it
        // goes on.
        front()->modified = true;
        m_file = page(QStringLiteral("b.gr"));
        {
            BoxAnswerer boxes{QMessageBox::Cancel};
            create(m_graphics.absolutePath());
            QCOMPARE(boxes.titles.size(), 1);
        }
        // The prompt had a valid answer ready, so the missing file shows that Cancel stopped the
        // command before anything was written. The page in front and its edits stay as they were.
        QVERIFY(!QFileInfo::exists(m_file));
        QVERIFY(front()->modified);
        QVERIFY(front()->isViewFor(page(QStringLiteral("a.gr"))));
    }

    // Renaming keeps the file's suffixes, the home mark and the navigation
    // file in step, and points the open view at the new path.
    void renamePage()
    {
        useTestViews();
        // With two suffixes it matters where the name is cut: the prompt offers "a", the part
        // before the first dot, and ".b.gr" is put back after the new name. Entering "c" therefore
        // gives "c.b.gr".
        write(page(QStringLiteral("a.b.gr")), GxDoc::defaultContent());
        write(page(QStringLiteral("other.gr")), GxDoc::defaultContent());
        // The home mark is saved and read back before the rename. Otherwise the check after it
        // could not tell a mark that was carried over from one that was never there.
        m_mediator->navModel()->setHomeGraphic(page(QStringLiteral("a.b.gr")));
        QVERIFY(m_mediator->saveGraphicsNav());
        QCOMPARE(GraphicsNavModel::homePage(HostPath), page(QStringLiteral("a.b.gr")));
        m_mediator->openGraphicView(page(QStringLiteral("a.b.gr")), false);
        TestView* view = front();
        view->modified = true;

        m_texts << QStringLiteral("c");
        call(&Entries::renameGraphic, page(QStringLiteral("a.b.gr")));
        QCOMPARE(m_offered, QStringList{"a"});
        QVERIFY(QFileInfo::exists(page(QStringLiteral("c.b.gr"))));
        QVERIFY(!QFileInfo::exists(page(QStringLiteral("a.b.gr"))));
        // The modified view was saved exactly once by the rename.
        QCOMPARE(view->saves, 1);
        QCOMPARE(view->key.toString(), page(QStringLiteral("a.b.gr"))); // the fake keeps its key
        QCOMPARE(GraphicsNavModel::homePage(HostPath), page(QStringLiteral("c.b.gr")));
        QVERIFY(navPaths().contains(QStringLiteral("c.b.gr")));
        QVERIFY(!navPaths().contains(QStringLiteral("a.b.gr")));
    }

    // With the real page: a page open in two tabs follows a rename in both
    // (saved first, then saved where the file now is); renaming a page that
    // is not open replaces the page in front only after the offer to save
    // its edits.
    void renameWithRealViews()
    {
        write(page(QStringLiteral("a.gr")), GxDoc::defaultContent());
        write(page(QStringLiteral("other.gr")), GxDoc::defaultContent());
        m_mediator->createMainViewForGraphic(page(QStringLiteral("a.gr")), false, true);
        // Opens the same page a second time in a tab of its own, so two views share one file.
        m_mediator->createMainViewForGraphic(page(QStringLiteral("a.gr")), true, true);
        QCOMPARE(m_mediator->graphicViews().size(), 2);
        // The pages are read in the background: both are in before the file
        // is spoiled below.
        for (ICustomView* v : m_mediator->graphicViews())
            QTRY_VERIFY(!qobject_cast<GraphicView*>(v->widget())->isLoading());
        auto sceneOf = [](ICustomView* v) { return qobject_cast<GraphicView*>(v->widget())->graphicScene(); };
        // Only one of the two views has edits, yet afterwards both must be unmodified and show the
        // new path.
        sceneOf(m_mediator->graphicViews().first())->setChanged(true);
        // Overwrites the file behind the editor. If the rename merely moved the file, "b.gr" would
        // hold "stale"; finding page text in it proves that the scene was saved as part of the
        // command.
        write(page(QStringLiteral("a.gr")), "stale");
        m_texts << QStringLiteral("b");
        call(&Entries::renameGraphic, page(QStringLiteral("a.gr")));
        QVERIFY(readAll(page(QStringLiteral("b.gr"))).contains("<grDoc"));
        QStringList tabs;
        for (ICustomView* v : m_mediator->graphicViews()) {
            QCOMPARE(v->viewData(0).toString(), page(QStringLiteral("b.gr")));
            QVERIFY(!v->isModified());
        }
        for (int i = 0; i < m_mediator->centralTabWidget()->count(); ++i)
            tabs << m_mediator->centralTabWidget()->tabText(i);
        QCOMPARE(tabs, (QStringList{"b", "b"}));
        ICustomView* front = m_mediator->currentGraphicView();
        // Another edit and save after the rename. A view that still held the old path would bring
        // "a.gr" back, which the check after it rules out.
        sceneOf(front)->setChanged(true);
        QCOMPARE(front->save(), QString());
        QVERIFY(!QFileInfo::exists(page(QStringLiteral("a.gr"))));

        // Not open: Cancel in the offer keeps the page in front with its
        // edits; Yes saves it and the renamed page comes in front.
        sceneOf(front)->setChanged(true);
        m_texts << QStringLiteral("other2");
        {
            BoxAnswerer boxes{QMessageBox::Cancel};
            call(&Entries::renameGraphic, page(QStringLiteral("other.gr")));
            QCOMPARE(boxes.titles, QStringList{"Do you want to save ?"});
        }
        // Cancel keeps the page in front but does not take the rename back: the file already has
        // its new name, and only the opening of it is given up.
        QVERIFY(QFileInfo::exists(page(QStringLiteral("other2.gr"))));
        QCOMPARE(m_mediator->currentGraphicView(), front);
        QVERIFY(front->isModified());
        // The same trick as above: the Yes in the offer must replace this text with the scene of
        // the page in front.
        write(page(QStringLiteral("b.gr")), "stale");
        m_texts << QStringLiteral("other3");
        {
            BoxAnswerer boxes{QMessageBox::Yes};
            call(&Entries::renameGraphic, page(QStringLiteral("other2.gr")));
            QCOMPARE(boxes.titles, QStringList{"Do you want to save ?"});
        }
        QVERIFY(m_mediator->currentGraphicView()->isViewFor(page(QStringLiteral("other3.gr"))));
        QVERIFY(readAll(page(QStringLiteral("b.gr"))).contains("<grDoc"));
    }

    // A page's tab shows its name as typed (an "&" is no mnemonic), marked
    // "*" with unsaved edits as in the tree, and a page closed with No loses
    // its "*" in the tree with its edits.
    void tabTextAndTreeMarkFollowThePage()
    {
        // Holds the characters that widgets may treat specially: "&" marks a shortcut key in a tab
        // and the angle brackets look like rich text.
        const QString name = QStringLiteral("p&q<r>");
        write(page(name + QStringLiteral(".gr")), GxDoc::defaultContent());
        write(page(QStringLiteral("other.gr")), GxDoc::defaultContent());
        m_mediator->createMainViewForGraphic(page(QStringLiteral("other.gr")), false, true);
        m_mediator->createMainViewForGraphic(page(name + QStringLiteral(".gr")), true, true);
        TabWidget* tabs = m_mediator->centralTabWidget();
        const int tab = tabs->currentIndex();
        QCOMPARE(tabs->tabText(tab), name);
        // The tab bar itself needs "&&" to show one "&", while tabText() of the tab widget gives
        // the name back as typed. Code that compares names should use the latter.
        QCOMPARE(tabs->tabBar()->tabText(tab), QStringLiteral("p&&q<r>"));
        ICustomView* view = m_mediator->currentGraphicView();
        QTRY_VERIFY(!qobject_cast<GraphicView*>(view->widget())->isLoading());

        const QModelIndex item = m_mediator->navModel()->indexOfGraphic(page(name + QStringLiteral(".gr")));
        QVERIFY(item.isValid());
        qobject_cast<GraphicView*>(view->widget())->graphicScene()->setChanged(true);
        QCOMPARE(item.data().toString(), name + QStringLiteral(" *"));
        QCOMPARE(tabs->tabText(tab), name + QStringLiteral(" *"));
        QCOMPARE(view->save(), QString());
        // Kept to prove at the end that closing with No wrote nothing: the file must still equal
        // this earlier save.
        const QByteArray saved = readAll(page(name + QStringLiteral(".gr")));
        QCOMPARE(tabs->tabText(tab), name);
        QCOMPARE(item.data().toString(), name);
        qobject_cast<GraphicView*>(view->widget())->graphicScene()->setChanged(true);
        QCOMPARE(tabs->tabText(tab), name + QStringLiteral(" *"));
        {
            BoxAnswerer boxes{QMessageBox::No};
            m_mediator->onCentralTabClosed(tab);
            // Closing a tab asks under a different title than replacing the page in front does,
            // which is "Do you want to save ?".
            QCOMPARE(boxes.titles, QStringList{"Save Changes"});
        }
        // The tab may go away after the call has returned, so its removal is waited for.
        QTRY_COMPARE(tabs->count(), 1);
        // The index is looked up again, because a plain QModelIndex should not be relied on after
        // the model may have changed.
        QCOMPARE(m_mediator->navModel()->indexOfGraphic(page(name + QStringLiteral(".gr"))).data().toString(), name);
        QCOMPARE(readAll(page(name + QStringLiteral(".gr"))), saved);
    }

    void renameRefusals()
    {
        useTestViews();
        write(page(QStringLiteral("a.gr")), GxDoc::defaultContent());
        write(page(QStringLiteral("taken.gr")), GxDoc::defaultContent());
        {
            // Taken and invalid names: OK asks again, Cancel ends.
            BoxAnswerer boxes{QMessageBox::Ok};
            // Both names are refused and each refusal is answered with OK, which asks again. The
            // third prompt finds no answer left and counts as cancelled, hence two messages but
            // three prompts.
            m_texts << QStringLiteral("taken") << QStringLiteral("../up");
            call(&Entries::renameGraphic, page(QStringLiteral("a.gr")));
            QCOMPARE(boxes.texts.size(), 2);
            QCOMPARE(boxes.texts.first(), QStringLiteral("Name 'taken' has been taken, please choose another name."));
            QCOMPARE(m_offered.size(), 3);
            // From here on a refusal ends the command at once, so the one prepared name is enough.
            boxes.setAnswer(QMessageBox::Cancel);
            m_texts << QStringLiteral("taken");
            call(&Entries::renameGraphic, page(QStringLiteral("a.gr")));
        }
        QCOMPARE(m_graphics.entryList(QDir::Files), (QStringList{"a.gr", "taken.gr"}));
        QVERIFY(!QFileInfo::exists(m_graphics.absolutePath() + "/../up.gr"));

        // A modified page that cannot be saved keeps its name.
        m_mediator->openGraphicView(page(QStringLiteral("a.gr")), false);
        front()->modified = true;
        // Makes the fake's save fail with this text. As the rename saves a modified page first,
        // the failure must stop it before the file is touched.
        front()->saveError = QStringLiteral("disk full");
        BoxAnswerer boxes{QMessageBox::Ok};
        m_texts << QStringLiteral("b");
        call(&Entries::renameGraphic, page(QStringLiteral("a.gr")));
        QCOMPARE(boxes.titles, QStringList{"Failed to save"});
        QVERIFY(QFileInfo::exists(page(QStringLiteral("a.gr"))));
        QVERIFY(front()->modified);
    }

    // A renamed folder takes its pages' entries in the navigation file along.
    void renameFolder()
    {
        write(page(QStringLiteral("pumps/p1.gr")), GxDoc::defaultContent());
        // Puts the folder and its page into the navigation file, so that there are entries for the
        // rename to change.
        QVERIFY(m_mediator->saveGraphicsNav());
        QVERIFY(navPaths().contains(QStringLiteral("pumps/p1.gr")));
        m_mediator->openGraphicView(page(QStringLiteral("pumps/p1.gr")), false);
        m_texts << QStringLiteral("fans");
        // The same entry renames pages and folders. The open page lies inside the folder, so its
        // view has to change from "pumps/p1.gr" to "fans/p1.gr" too.
        call(&Entries::renameGraphic, page(QStringLiteral("pumps")));
        QVERIFY(QFileInfo::exists(page(QStringLiteral("fans/p1.gr"))));
        const QStringList paths = navPaths();
        QVERIFY2(paths.contains(QStringLiteral("fans")) && paths.contains(QStringLiteral("fans/p1.gr")),
                 qPrintable(paths.join(',')));
        QVERIFY(!paths.contains(QStringLiteral("pumps/p1.gr")));
        QVERIFY(m_mediator->currentGraphicView()->isViewFor(page(QStringLiteral("fans/p1.gr"))));
    }

    // The open view of a deleted page loses its changes; a page still on the
    // disk keeps them.
    void deletePage()
    {
        useTestViews();
        write(page(QStringLiteral("a.gr")), GxDoc::defaultContent());
        write(page(QStringLiteral("b.gr")), GxDoc::defaultContent());
        QVERIFY(m_mediator->saveGraphicsNav());
        m_mediator->openGraphicView(page(QStringLiteral("a.gr")), false);
        TestView* view = front();
        view->modified = true;
        // The file still exists at this first call, so the page does not count as deleted and the
        // view keeps its edits.
        call(&Entries::deleteGraphicRequested, page(QStringLiteral("a.gr")));
        QCOMPARE(view->cancels, 0);
        QVERIFY(view->modified);

        // The test removes the file itself, and the same call now finds it gone: the changes are
        // dropped once and the navigation entry goes, while the one of "b.gr" stays.
        QVERIFY(QFile::remove(page(QStringLiteral("a.gr"))));
        call(&Entries::deleteGraphicRequested, page(QStringLiteral("a.gr")));
        QCOMPARE(view->cancels, 1);
        QVERIFY(!navPaths().contains(QStringLiteral("a.gr")));
        QVERIFY(navPaths().contains(QStringLiteral("b.gr")));
    }

    // A moved page's view and navigation entry follow it.
    void movePage()
    {
        write(page(QStringLiteral("a.gr")), GxDoc::defaultContent());
        m_graphics.mkpath(QStringLiteral("sub"));
        QVERIFY(m_mediator->saveGraphicsNav());
        m_mediator->openGraphicView(page(QStringLiteral("a.gr")), false);
        QVERIFY(m_mediator->currentGraphicView());
        // The file is moved first and the mediator told afterwards, so the slot finds the page at
        // its new place.
        QVERIFY(QFile::rename(page(QStringLiteral("a.gr")), page(QStringLiteral("sub/a.gr"))));
        // Called by name through the meta-object. With a direct connection the slot has run when
        // the call returns, and the result is false if no slot of this name and signature exists.
        QVERIFY(QMetaObject::invokeMethod(m_mediator, "onGraphicFileMoved", Qt::DirectConnection,
                                          Q_ARG(QString, page(QStringLiteral("a.gr"))),
                                          Q_ARG(QString, page(QStringLiteral("sub/a.gr")))));
        QVERIFY(m_mediator->currentGraphicView()->isViewFor(page(QStringLiteral("sub/a.gr"))));
        QVERIFY(navPaths().contains(QStringLiteral("sub/a.gr")));
        QVERIFY(!navPaths().contains(QStringLiteral("a.gr")));
    }

    // Pages open inside a moved folder follow it and are saved where they
    // now are.
    void moveFolderWithOpenPage()
    {
        writeLibraries();
        // A page with one label, made and saved by the editor.
        write(page(QStringLiteral("seed.gr")), GxDoc::defaultContent());
        m_mediator->openGraphicView(page(QStringLiteral("seed.gr")), false);
        m_mediator->createWidgetObject(QStringLiteral("general.basic.Label"), 0);
        QCOMPARE(m_mediator->currentGraphicView()->save(), QString());
        // The page in the folder is a copy of text the editor has saved itself, so it starts out
        // with exactly one label.
        write(page(QStringLiteral("pumps/p1.gr")), readAll(page(QStringLiteral("seed.gr"))));
        m_graphics.mkpath(QStringLiteral("site"));
        QVERIFY(m_mediator->saveGraphicsNav());

        // The page's read is held on its worker until its folder has moved.
        const QString oldPath = page(QStringLiteral("pumps/p1.gr"));
        QSemaphore moved;
        // Holds the read of this one path; other pages are read without delay. The wait is limited
        // to 30 seconds, so a test that fails early does not block the worker for good. The path
        // is captured by value, as the hook runs on another thread.
        GraphicScene::setPageReadHook([&moved, oldPath](const QString& path) {
            if (path == oldPath)
                moved.tryAcquire(1, 30000);
        });
        // Declared after the semaphore and so destroyed before it: the hook is gone by the time
        // the semaphore it refers to ceases to exist, even if a check returns early.
        auto unhook = qScopeGuard([] { GraphicScene::setPageReadHook({}); });
        BoxAnswerer boxes{QMessageBox::Ok};
        m_mediator->openGraphicView(oldPath, false);
        ICustomView* view = m_mediator->currentGraphicView();
        auto* graphic = qobject_cast<GraphicView*>(view->widget());
        // Makes sure the page is still being read. Without this the folder could be moved after
        // the load, and the test would pass without covering the case.
        QVERIFY(graphic && graphic->isLoading());

        QVERIFY(QDir().rename(page(QStringLiteral("pumps")), page(QStringLiteral("site/pumps"))));
        // Stands in for a move made in the tree: the folder is already at its new place and the
        // signal reports the old and the new path.
        emit m_mediator->navModel()->graphicFileMoved(page(QStringLiteral("pumps")), page(QStringLiteral("site/pumps")));
        // Only now may the read go on, and the old path no longer exists. The page can load only
        // if the view turns to the new path.
        moved.release();
        QVERIFY(view->isViewFor(page(QStringLiteral("site/pumps/p1.gr"))));
        QTRY_VERIFY_WITH_TIMEOUT(!graphic->isLoading(), 30000);
        // The one label of the seed page, which proves that the content was read from the moved
        // file and the view did not just come up empty.
        QCOMPARE(graphic->graphicScene()->getGxObjects(false).size(), 1);
        m_mediator->createWidgetObject(QStringLiteral("general.basic.Label"), 0);
        QVERIFY(view->isModified());
        QCOMPARE(view->save(), QString());
        QVERIFY(boxes.titles.isEmpty());
        QVERIFY(!QFileInfo::exists(page(QStringLiteral("pumps"))));
        // One label from the seed and one added after the move. Both are in the file at its new
        // place, and the old folder has not come back.
        QCOMPARE(readAll(page(QStringLiteral("site/pumps/p1.gr"))).count("GrLabel"), 2);
        QVERIFY(navPaths().contains(QStringLiteral("site/pumps/p1.gr")));
    }

    // When the navigation file cannot follow a rename, the page keeps its
    // old name, the user is told and the open page still saves.
    void renameUndoneWhenTheNavigationFileFails()
    {
        writeLibraries();
        write(page(QStringLiteral("a.gr")), GxDoc::defaultContent());
        m_mediator->openGraphicView(page(QStringLiteral("a.gr")), false);
        ICustomView* view = m_mediator->currentGraphicView();
        m_mediator->createWidgetObject(QStringLiteral("general.basic.Label"), 0);
        // A folder where the navigation file belongs: it can be neither read
        // nor written.
        const QString nav = GraphicsNavModel::filePath(HostPath);
        // The file has to go first, as mkpath() cannot make a folder where a file of that name
        // exists.
        QFile::remove(nav);
        QVERIFY(QDir().mkpath(nav));
        BoxAnswerer boxes{QMessageBox::Ok};
        m_texts << QStringLiteral("b");
        call(&Entries::renameGraphic, page(QStringLiteral("a.gr")));
        QCOMPARE(boxes.titles, QStringList{"Failed to rename"});
        QVERIFY(QFileInfo::exists(page(QStringLiteral("a.gr"))));
        QVERIFY(!QFileInfo::exists(page(QStringLiteral("b.gr"))));
        // The file, the view and the path used for saving must agree again on the old name. The
        // save that follows shows that the label added before the rename is not lost.
        QVERIFY(view->isViewFor(page(QStringLiteral("a.gr"))));
        QCOMPARE(view->save(), QString());
        QVERIFY(readAll(page(QStringLiteral("a.gr"))).contains("GrLabel"));
    }

    // Activating a widget node opens its page and selects the widget there.
    void widgetNodeSelectsTheWidget()
    {
        writeLibraries();
        write(page(QStringLiteral("p.gr")), GxDoc::defaultContent());
        write(page(QStringLiteral("q.gr")), GxDoc::defaultContent());
        m_mediator->openGraphicView(page(QStringLiteral("p.gr")), false);
        auto* view = qobject_cast<GraphicView*>(m_mediator->currentGraphicView()->widget());
        QVERIFY(view && view->graphicScene());
        m_mediator->createWidgetObject(QStringLiteral("general.basic.Label"), 0);
        m_mediator->createWidgetObject(QStringLiteral("general.basic.Label"), 0);
        const QList<GxObject*> objects = view->graphicScene()->getGxObjects(false);
        QCOMPARE(objects.size(), 2);
        const QString second = objects.last()->name();
        QVERIFY(!second.isEmpty());
        // Starts from an empty selection, so that a widget selected later was selected by the
        // activation and not left over from its creation.
        view->graphicScene()->clearSelection();
        QCOMPARE(view->save(), QString());
        // Brings another page to the front while "p.gr" stays open. The activation must return to
        // that very view, as the comparison of the widgets shows.
        m_mediator->openGraphicView(page(QStringLiteral("q.gr")), true);

        // Sends the signal with the page path and the widget name directly, in place of a user's
        // action in the tree.
        emit m_mediator->navTree()->graphicsActivated(page(QStringLiteral("p.gr")), second);
        QCOMPARE(m_mediator->currentGraphicView()->widget(), view);
        QList<QString> selected;
        for (GxObject* o : view->graphicScene()->getGxObjects(true))
            selected << o->name();
        QCOMPARE(selected, QList<QString>{second});
        // An unknown name selects nothing more and changes nothing.
        m_mediator->focusGraphicWidget(QStringLiteral("nothing"));
        QCOMPARE(view->graphicScene()->getGxObjects(true).size(), 1);
    }

    // The tree follows the page in front: a widget selected there marks that
    // page's row, not the row of a widget of the same name on another page
    // (the page modified, its row marked so); a text changed on the page
    // shows in its row until the change is discarded.
    void treeFollowsThePageInFront()
    {
        writeLibraries();
        // Both pages get the same content, and therefore a widget of the same name. Only then can
        // a row be marked on the wrong page.
        const QByteArray content = "<grDoc><canvas version=\"1\" x=\"0\" y=\"0\" width=\"640\" height=\"480\"/>"
                                   "<layers><layer>"
                                   "<grObject dataType=\"Label\" name=\"Label_1\" label=\"Label_1\" widgetClass=\"GrLabel\">"
                                   "<properties><property name=\"rect\" type=\"QRect\" value=\"10,10,60,20\"/>"
                                   "<property name=\"text\" type=\"QString\" value=\"EDITED\"/></properties>"
                                   "</grObject></layer></layers></grDoc>";
        write(page(QStringLiteral("big.gr")), content);
        write(page(QStringLiteral("clamp.gr")), content);
        auto* model = qobject_cast<AppTreeModel*>(m_mediator->navTree()->model());
        QVERIFY(model);
        // Looks the row up afresh at each call and fetches the page's children if needed. The rows
        // may arrive later, which is why the first uses repeat it through QTRY_VERIFY until the
        // index is valid.
        auto widgetRow = [&](const QString& name) {
            const QModelIndex pageIndex = model->fetchGraphicIndex(page(name));
            if (model->canFetchMore(pageIndex))
                model->fetchMore(pageIndex);
            return model->index(0, 0, pageIndex);
        };
        QTRY_VERIFY(widgetRow(QStringLiteral("big.gr")).isValid());
        QTRY_VERIFY(widgetRow(QStringLiteral("clamp.gr")).isValid());
        m_mediator->openGraphicView(page(QStringLiteral("clamp.gr")), false);
        auto* view = qobject_cast<GraphicView*>(m_mediator->currentGraphicView()->widget());
        QVERIFY(view && view->graphicScene());
        QTRY_VERIFY(!view->isLoading());
        GxObject* label = view->graphicScene()->getGxObject(QStringLiteral("Label_1"));
        QVERIFY(label);

        // Changes the text on the widget itself. The row of this page must follow at once, and the
        // row of the same name on the other page must keep the text of its file.
        label->widget()->setProperty("text", QStringLiteral("DISCARDME"));
        QVERIFY(view->isModified());
        QCOMPARE(widgetRow(QStringLiteral("clamp.gr")).data().toString(), QStringLiteral("Label_1: 'DISCARDME'"));
        QCOMPARE(widgetRow(QStringLiteral("big.gr")).data().toString(), QStringLiteral("Label_1: 'EDITED'"));

        view->graphicScene()->clearSelection();
        label->setSelected(true);
        QItemSelectionModel* selection = m_mediator->navTree()->selectionModel();
        QTRY_COMPARE(selection->selectedIndexes(), QModelIndexList{widgetRow(QStringLiteral("clamp.gr"))});

        // Drops the edit, so the row has to go back from "DISCARDME" to the text in the file.
        view->cancelChanges();
        QTRY_COMPARE(widgetRow(QStringLiteral("clamp.gr")).data().toString(), QStringLiteral("Label_1: 'EDITED'"));
    }

    // The tree follows the open page: Select All and Delete takes the rows
    // of the deleted widgets away (none stays listed or selected), and a
    // closed page leaves none of its rows selected.
    void treeFollowsADeleteAndAClosedPage()
    {
        writeLibraries();
        QByteArray objects;
        // Three labels side by side, with left edges at 100, 200 and 300.
        for (int i = 1; i <= 3; ++i)
            objects += "<grObject dataType=\"Label\" name=\"Label_" + QByteArray::number(i) + "\" label=\"Label_"
                + QByteArray::number(i) + "\" widgetClass=\"GrLabel\"><properties><property name=\"rect\" "
                "type=\"QRect\" value=\"" + QByteArray::number(i * 100) + ",10,60,20\"/></properties></grObject>";
        write(page(QStringLiteral("p.gr")), "<grDoc><canvas version=\"1\" x=\"0\" y=\"0\" width=\"640\" "
                                             "height=\"480\"/><layers><layer>" + objects + "</layer></layers></grDoc>");
        auto* model = qobject_cast<AppTreeModel*>(m_mediator->navTree()->model());
        QVERIFY(model);
        // Lists the names in the page's rows as the tree has them now. Page and rows are looked up
        // at each call, so no index is kept while rows are removed and read again.
        const auto rows = [&] {
            const QModelIndex pageIndex = model->fetchGraphicIndex(page(QStringLiteral("p.gr")));
            if (model->canFetchMore(pageIndex))
                model->fetchMore(pageIndex);
            QStringList names;
            for (int r = 0; r < model->rowCount(pageIndex); ++r)
                names << model->index(r, 0, pageIndex).data(NodeKeyRole).toString();
            return names;
        };
        QTRY_COMPARE(rows(), (QStringList{"Label_1", "Label_2", "Label_3"}));
        QItemSelectionModel* selection = m_mediator->navTree()->selectionModel();
        const auto selectedRows = [&] {
            QStringList names;
            for (const QModelIndex& i : selection->selectedIndexes())
                names << i.data(NodeKeyRole).toString();
            return names;
        };

        m_mediator->openGraphicView(page(QStringLiteral("p.gr")), false);
        auto* view = qobject_cast<GraphicView*>(m_mediator->currentGraphicView()->widget());
        QVERIFY(view && view->graphicScene());
        QTRY_VERIFY(!view->isLoading());
        GraphicScene* scene = view->graphicScene();
        // One row is selected before the delete, so that there is a selection in the tree that
        // could wrongly stay behind.
        scene->getGxObject(QStringLiteral("Label_2"))->setSelected(true);
        QTRY_COMPARE(selectedRows(), QStringList{"Label_2"});
        scene->doSelectAll();
        scene->doDelete(false);
        QTRY_VERIFY(scene->getGxObjects(false).isEmpty());
        QTRY_COMPARE(rows(), QStringList());
        QCOMPARE(selectedRows(), QStringList());

        // Closed without saving, the page's rows are the file's again; a row
        // selected on the page is not selected any more once the page closes.
        TabWidget* tabs = m_mediator->centralTabWidget();
        const int before = tabs->count();
        // No discards the edits. The answerer exists for the closing only, so a box at another
        // moment is not answered by it.
        const auto closeFront = [&] {
            BoxAnswerer boxes{QMessageBox::No};
            m_mediator->onCentralTabClosed(tabs->currentIndex());
        };
        closeFront();
        QTRY_COMPARE(tabs->count(), before - 1);
        QTRY_COMPARE(rows(), (QStringList{"Label_1", "Label_2", "Label_3"}));
        m_mediator->openGraphicView(page(QStringLiteral("p.gr")), false);
        view = qobject_cast<GraphicView*>(m_mediator->currentGraphicView()->widget());
        QVERIFY(view && view->graphicScene());
        QTRY_VERIFY(!view->isLoading());
        view->graphicScene()->getGxObject(QStringLiteral("Label_3"))->setSelected(true);
        QTRY_COMPARE(selectedRows(), QStringList{"Label_3"});
        closeFront();
        // The same count as after the first closing, because the page was opened again in between
        // and had added its tab once more.
        QTRY_COMPARE(tabs->count(), before - 1);
        QTRY_COMPARE(selectedRows(), QStringList());
    }

    // A command that selects or removes many objects changes the selection
    // once per object: the window follows it once, after the command.
    void pageSelectionFollowedOncePerCommand()
    {
        GraphicView* view = openEmptyPage();
        QVERIFY(view);
        GraphicScene* scene = view->graphicScene();
        for (int i = 0; i < 5; ++i)
            m_mediator->createWidgetObject(QStringLiteral("general.basic.Label"), 0);
        // Selection changes are reported later through the event loop. Those caused by creating
        // the labels and by clearing the selection are delivered before the spy starts, or they
        // would be counted as well.
        QCoreApplication::processEvents();
        scene->clearSelection();
        QCoreApplication::processEvents();
        QSignalSpy selected(m_mediator.data(), &DeviceMediator::itemSelectionChanged);
        for (GxObject* o : scene->getGxObjects(false))
            o->setSelected(true);
        // Five objects have been selected but nothing is reported yet; the one report comes when
        // the event loop runs and names all five.
        QCOMPARE(selected.size(), 0);
        QTRY_COMPARE(selected.size(), 1);
        QCOMPARE(selected.first().at(1).toStringList().size(), 5);
        // The delete of them all, and its undo.
        selected.clear();
        scene->doDelete(false);
        QTRY_COMPARE(selected.size(), 1);
        QVERIFY(selected.first().at(1).toStringList().isEmpty());
        scene->undoStack()->undo();
        // The spy was not cleared after the delete, so two means one report for the delete and one
        // for the undo, which brings back all five as selected.
        QTRY_COMPARE(selected.size(), 2);
        QCOMPARE(selected.last().at(1).toStringList().size(), 5);
    }

    void renameTopNode()
    {
        QVERIFY(m_mediator->saveGraphicsNav());
        const QString label = m_mediator->navModel()->graphicsTopIndex().data().toString();
        QVERIFY(!label.isEmpty());
        {
            BoxAnswerer boxes{QMessageBox::Ok};
            // An empty text is an accepted dialog with nothing in it, not a cancelled one, and
            // therefore gets a message.
            m_texts << QString();
            m_mediator->renameGraphicTopNode();
            QCOMPARE(boxes.texts, QStringList{"Graphic name can not be empty"});
        }
        m_texts << QStringLiteral("Plant");
        m_mediator->renameGraphicTopNode();
        QCOMPARE(m_offered.last(), label);
        QCOMPARE(m_mediator->navModel()->graphicsTopIndex().data().toString(), QStringLiteral("Plant"));
        // The new name is checked in the tree above and here through the host path, where it must
        // have been stored too.
        QCOMPARE(GraphicsNavModel::topGroupName(HostPath), QStringLiteral("Plant"));
    }

    // The recent list gives one entry per library that holds the type; a
    // user-library folder without pages gives no sub-menu.
    void addObjectMenus()
    {
        writeLibraries();
        QDir libs = userLibGraphicDir();
        write(libs.filePath(QStringLiteral("Default/tank.grl")), "<grDoc/>");
        libs.mkpath(QStringLiteral("Empty"));
        {
            // The block matters: the settings object is destroyed at its end and hands its values
            // over before a menu is built from them.
            QSettings s;
            s.setValue("Projects/p1/name", "Recent");
            s.beginWriteArray("Projects/p1/hosts");
            // QSettings writes array entries with numbers from one, so index 0 becomes
            // "hosts/1/desc", and endArray() adds the size of 1. Together with the project name
            // "Recent" this describes the host that HostPath names.
            s.setArrayIndex(0);
            s.setValue("desc", "sim");
            s.endArray();
        }
        auto texts = [](QMenu* menu) {
            QStringList list;
            for (QAction* a : menu->actions())
                list << a->text();
            return list;
        };

        QMenu menu;
        QVERIFY(m_mediator->addWidgetObjectMenu(&menu, 7));
        const QList<QAction*> top = menu.actions();
        // The last, empty text is the separator that closes the block of sub-menus.
        QCOMPARE(texts(&menu), (QStringList{"Add Object ...", "Add Recent Used Widget ...", "Add User_Lib ...", ""}));
        QVERIFY(top.at(3)->isSeparator());
        QCOMPARE(texts(top.at(0)->menu()), (QStringList{"basic", "extra"}));
        QMenu* basicMenu = top.at(0)->menu()->actions().first()->menu();
        // Not the order of the library file, which lists "Value" before "Label". Tests that pick
        // an entry by position rely on "Value" being the second.
        QCOMPARE(texts(basicMenu), (QStringList{"Label", "Value"}));
        // The payload: the component id, then the type key.
        QByteArray payload = basicMenu->actions().at(1)->data().toByteArray();
        // A data stream carries no type information, so the values must be read in the order and
        // with the types they were written: a 16-bit id, then the key as a string.
        QDataStream in(&payload, QIODevice::ReadOnly);
        qint16 id = 0;
        QString key;
        in >> id >> key;
        QCOMPARE(id, qint16(7));
        QCOMPARE(key, QStringLiteral("general.basic.Value"));
        QVERIFY(top.at(1)->menu()->actions().isEmpty());
        QCOMPARE(texts(top.at(2)->menu()), QStringList{"Default"});
        QCOMPARE(texts(top.at(2)->menu()->actions().first()->menu()), QStringList{"tank"});

        // "Value" is in both libraries and gives two entries, "Gone" is in none and gives none,
        // and "Label" gives one: three entries in the order of the setting.
        QVERIFY(setHostSetting(HostPath, QStringLiteral("Graphics/MostRecentUsedWidgets"),
                               QStringLiteral("Value,Gone,Label")));
        QMenu again;
        m_mediator->addWidgetObjectMenu(&again, 7);
        QCOMPARE(texts(again.actions().at(1)->menu()), (QStringList{"basic.Value", "extra.Value", "basic.Label"}));
    }

    // Menu entries add their widget at the right-click point whatever the
    // component id of the entry; the library command adds at the origin.
    // A page that cannot be read when it opens lists none of the widgets
    // the tree read from it before.
    void unreadablePageListsNoWidgets()
    {
        writeLibraries();
        const QString path = page(QStringLiteral("p.gr"));
        // The tree reads the widgets from the file while the page is closed. The two rows must
        // exist first, or their absence at the end would prove nothing.
        write(path, "<grDoc><grObject name=\"Value_1\" widgetClass=\"GrLabel\"/>"
                    "<grObject name=\"Value_2\" widgetClass=\"GrLabel\"/></grDoc>");
        AppTreeModel* model = qobject_cast<AppTreeModel*>(m_mediator->navTree()->model());
        QVERIFY(model);
        const QModelIndex index = model->fetchGraphicIndex(path);
        QVERIFY(index.isValid());
        model->fetchMore(index);
        QTRY_COMPARE(model->rowCount(index), 2);
        // Cut off in the middle of an attribute, so the text is no longer well-formed and the page
        // cannot be loaded.
        write(path, "<grDoc><grObject name=\"Val");
        BoxAnswerer boxes{QMessageBox::Ok};
        m_mediator->openGraphicView(path, false);
        auto* view = qobject_cast<GraphicView*>(m_mediator->currentGraphicView()->widget());
        QVERIFY(view);
        QTRY_VERIFY(!view->loadError().isEmpty());
        QCOMPARE(model->rowCount(model->fetchGraphicIndex(path)), 0);
    }

    void widgetsOnThePage()
    {
        GraphicView* view = openEmptyPage();
        QVERIFY(view);
        GraphicScene* scene = view->graphicScene();
        // The canvas menu offers the window's undo and redo.
        std::unique_ptr<QMenu> canvasMenu(view->createContextMenu());
        QVERIFY(canvasMenu->actions().contains(m_window->undoAction));
        QVERIFY(canvasMenu->actions().contains(m_window->redoAction));
        QMenu menu;
        m_mediator->addWidgetObjectMenu(&menu, 1234);
        // The way down the menus: the object menu, the library "basic", then its second entry,
        // "Value".
        QAction* value = menu.actions().first()->menu()->actions().first()->menu()->actions().at(1);
        value->trigger();
        QCOMPARE(scene->getGxObjects(false).size(), 1);
        const QPointF first = scene->getGxObjects(false).first()->pos();
        QMenu other;
        m_mediator->addWidgetObjectMenu(&other, 0);
        other.actions().first()->menu()->actions().first()->menu()->actions().at(1)->trigger();
        QCOMPARE(scene->getGxObjects(false).size(), 2);
        // The two entries were made with the component ids 1234 and 0, yet both widgets are at the
        // same point.
        QCOMPARE(scene->getGxObjects(false).last()->pos(), first);

        m_mediator->createWidgetObject(QStringLiteral("more.extra.Value"), 99);
        m_mediator->createWidgetObject(QStringLiteral("more.extra.Missing"), 99);
        // Two widgets from the menus and one from the second library; the type that does not exist
        // adds nothing.
        QCOMPARE(scene->getGxObjects(false).size(), 3);

        // The selection goes to the user-library palette as page text.
        QSignalSpy toLib(m_mediator.data(), &DeviceMediator::createGraphicUserLibRequested);
        scene->clearSelection();
        QVERIFY(scene->selectGxObject(scene->getGxObjects(false).first()->name()));
        m_mediator->doCreateGraphicUserLib();
        QCOMPARE(toLib.size(), 1);
        // The signal carries the selection as page text, which is written to a user-library file
        // below and read back through the menu.
        QVERIFY(toLib.first().at(0).toString().contains(QStringLiteral("grDoc")));
        QVERIFY(toLib.first().at(1).toString().isEmpty());

        // A user-library entry pastes its file's objects into the page.
        write(userLibGraphicDir().filePath(QStringLiteral("Default/one.grl")), toLib.first().at(0).toString().toUtf8());
        QMenu libs;
        m_mediator->addWidgetObjectMenu(&libs, 0);
        // The third entry of the top menu is the user library; from there it goes to the folder
        // "Default" and its first file. Its single object brings the page from three widgets to
        // four.
        libs.actions().at(2)->menu()->actions().first()->menu()->actions().first()->trigger();
        QCOMPARE(scene->getGxObjects(false).size(), 4);
        QVERIFY(scene->undoStack()->canUndo());
    }
};

// Supplies the main function with the application object that the widgets need. As the class is
// declared in a source file and not in a header, its moc output has to be included after it.
QTEST_MAIN(TestGraphicPages)
#include "tst_graphic_pages.moc"
