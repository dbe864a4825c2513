/*
 * Drives the graphics page view and the parts around it: the scene, the property browser, the link
 * editor and the widget palette. Pages are built with a fixture scene, saved below a test
 * application folder, then opened again in a view, whose load has to be waited for before its
 * objects can be relied on. The application folder and the host are shared by the tests and are
 * set up in initTestCase. Drags and browser launches go through replaceable static hooks, whose
 * lambdas capture locals and so must be taken out again before the test that set them ends.
 */
#include "graphicseditor_test_support.h"

#include "graphic_view.h"
#include "gx_doc.h"
#include "gx_lib_db.h"
#include "gx_property_visitor.h"
#include "property.h"
#include "tree_property_browser.h"
#include "variant_editor_factory.h"
#include "variant_property_manager.h"
#include "browser_item.h"
#include "component.h"
#include "edit_link_dialog.h"
#include "widget_box.h"
#include "modal_watch.h"
#include "palette_drag.h"

#include <QDrag>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsRectItem>
#include <QTabWidget>
#include <QTimer>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>

#include <QGraphicsSceneDragDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrlQuery>
#include <QtTest>

using namespace GxEditorTest;

namespace {

// A host with a graphics folder below the test's application folder.
class ViewHost : public FakeHost
{
public:
    // The folder is a plain field because the test learns its path only after the host has been
    // built. Page names in preview addresses are relative to this folder.
    QString graphicsFolder() override { return folder; }
    QString folder;
};

// A null group gives an empty list, so a missing group shows up as a failed comparison of names
// instead of a crash.
QStringList rowNames(Property* group)
{
    QStringList names;
    if (group) {
        for (Property* p : group->subProperties())
            names << p->propertyName();
    }
    return names;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last. A slot ending in _data fills the table for the slot of the same name,
// which then runs once for each row.
class TstGraphicView : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that the folder lives from initTestCase to cleanupTestCase and not as
    // long as the test object.
    std::unique_ptr<TestAppDir> m_app;
    ViewHost m_host;
    QUndoStack m_stack;

    // A saved page with a canvas and two labels; returns its path.
    QString writePage(const QString& relative)
    {
        // Each call writes the page anew, so a test that uses the same relative path as an earlier
        // one starts from unchanged contents again. A covers x 10 to 50 and y 10 to 40, B covers x
        // 100 to 140 and y 50 to 80; later tests rely on these names and places.
        SceneFixture f(false);
        f.scene->initCanvas({{"width", "400"}, {"height", "300"}});
        f.add("A", QRect(10, 10, 40, 30));
        f.add("B", QRect(100, 50, 40, 30));
        const QString path = QDir(m_host.folder).filePath(relative);
        // The relative path may name a subfolder, as in "sub/page.gr", and opening a file for
        // writing does not create the folders above it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // saveToFile answers with an error text, so empty means success. On failure a null path
        // comes back, which a caller can test with isEmpty.
        return f.scene->saveToFile(path).isEmpty() ? path : QString();
    }

private slots:
    void initTestCase()
    {
        // Has to come before the first default-constructed QSettings, which takes its storage
        // place from the organisation name. The tests write host, port and base path settings, and
        // these belong under a name of their own.
        QCoreApplication::setOrganizationName(QStringLiteral("ZelTest"));
        m_app = std::make_unique<TestAppDir>();
        m_host.folder = m_app->filePath("graphics/Plant/Boiler 2");
        // The palette test depends on this library: its file is general/basic.xml and it holds two
        // widgets, so it expects one section "basic" with two entries, the first dragged as
        // "general.basic.Label".
        const QString lib = "<grLib name='basic'><grWidgets>"
                            "<grWidget dataType='Label' label='Label' widgetClass='GrLabel'/>"
                            "<grWidget dataType='Value' label='Value' widgetClass='GrLabel'/>"
                            "</grWidgets></grLib>";
        QVERIFY(GxTest::writeText(m_app->filePath("graphics/libs/general/basic.xml"), lib.toUtf8()));
        // A category folder without a library, there to show that the palette makes no tab for it.
        QDir().mkpath(m_app->filePath("graphics/libs/empty"));
        FakeHost::writeProjectEntry();
    }
    void cleanupTestCase() { m_app.reset(); }

    void opensSavesAndReports()
    {
        const QString path = writePage("sub/page.gr");
        QVERIFY(!path.isEmpty());
        QUndoStack stack;
        auto* view = new GraphicView(&m_host, path, nullptr, nullptr);
        // The second argument is the id that viewId() gives back below.
        QVERIFY(view->init(nullptr, 7));
        // The page is read while the event loop turns, so the objects can be counted only after
        // this wait. The macro keeps processing events until the condition holds or its time runs
        // out.
        QTRY_VERIFY(!view->isLoading());
        QCOMPARE(view->viewId(), 7);
        QCOMPARE(view->label(), QStringLiteral("page"));
        QCOMPARE(view->name(), QStringLiteral("Graphics"));
        QVERIFY(view->isViewFor(path));
        QCOMPARE(view->viewData(0).toString(), path);
        GraphicScene* scene = view->graphicScene();
        QVERIFY(scene);
        QCOMPARE(scene->getGxObjects(false).size(), 2);
        QVERIFY(!view->isModified());

        QSignalSpy changed(view, &GraphicView::dataChanged);
        scene->getGxObject("A")->widget()->setPropertyValue("text", "hello");
        QVERIFY(view->isModified());
        // Looks at the last signal and not at the count, since one edit may report more than once.
        // What matters is the final word: this path, modified or not.
        QCOMPARE(changed.last(), (QList<QVariant>{path, true}));
        QCOMPARE(view->save(), QString());
        QVERIFY(!view->isModified());
        QCOMPARE(changed.last(), (QList<QVariant>{path, false}));
        // A saved page needs the web files that show it, so both are expected in the application
        // folder once the save has returned.
        QVERIFY(QFileInfo::exists(m_app->filePath("grweb/public/app/config.php")));
        QVERIFY(QFileInfo::exists(m_app->filePath("grweb/public/index.html")));

        // A page that cannot be written is reported and stays modified.
        scene->getGxObject("A")->widget()->setPropertyValue("text", "again");
        // The view is pointed at the application folder itself. A directory cannot be opened as a
        // file for writing, so the save must fail whatever rights the user running the test has.
        view->setViewData(m_app->path(), 0);
        QVERIFY(!view->save().isEmpty());
        QVERIFY(view->isModified());
        // Giving up the changes clears the modified state although nothing was written.
        view->cancelChanges();
        QVERIFY(!view->isModified());
        delete view;
    }

    // The view keeps the canvas drawn; a change of the canvas's colour is
    // drawn at once.
    void canvasDrawnAgainWhenItChanges()
    {
        const QString path = writePage("canvas.gr");
        auto view = std::make_unique<GraphicView>(&m_host, path, nullptr, nullptr);
        QVERIFY(view->init(nullptr, 1));
        QTRY_VERIFY(!view->isLoading());
        view->resize(300, 250);
        view->show();
        // Mapped only after the view has its size and is on screen, because the result depends on
        // both size and scroll position. At 300 x 250 the view is smaller than the 400 x 300
        // canvas; (200, 150) is the middle of the canvas.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Inside the canvas (400 x 300), away from the two objects.
        const QPoint spot = view->mapFromScene(QPointF(200, 150));
        auto colourAtSpot = [&] {
            QCoreApplication::processEvents();
            // The viewport is grabbed and not the view, because mapFromScene gives viewport
            // coordinates; the frame of the view would shift the pixel. Pending events are handled
            // first so that an update already asked for gets its turn.
            return view->viewport()->grab().toImage().pixelColor(spot);
        };
        // Makes sure the spot is not red to begin with; otherwise the wait below would succeed
        // without a repaint.
        QVERIFY(colourAtSpot() != QColor(Qt::red));
        view->graphicScene()->canvas()->setBackgroundColor(Qt::red);
        QTRY_COMPARE(colourAtSpot(), QColor(Qt::red));
    }

    // A page that exists but cannot be read opens empty with a word to the
    // user, and is never saved over; a missing page is simply new.
    void unreadablePageIsNotSavedOver()
    {
        const QString path = QDir(m_host.folder).filePath("broken.gr");
        // The document breaks off inside the canvas tag, so it cannot be parsed as XML. The exact
        // bytes are kept to compare the file with after the save.
        const QByteArray broken("<grDoc><canvas width='400'");
        QVERIFY(GxTest::writeText(path, broken));
        QStringList said;
        QTimer answer;
        // A modal message box runs its own event loop and would hold up the test for ever. The
        // timer still fires inside that loop, notes the text and closes the box.
        connect(&answer, &QTimer::timeout, [&said] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                said << box->text();
                box->accept();
            }
        });
        answer.start(5);
        QUndoStack stack;
        GraphicView view(&m_host, path, nullptr, nullptr);
        view.init(nullptr, 1);
        QTRY_COMPARE(said.size(), 1);
        QVERIFY2(said.first().contains("broken.gr"), qPrintable(said.first()));
        QCOMPARE(view.loadError(), said.first());
        QVERIFY(view.graphicScene()->getGxObjects(false).isEmpty());
        // Marks the empty scene as changed, so that the save is asked for as it would be after an
        // edit. It must return the load error, leave the file byte for byte as it was and keep the
        // page modified.
        view.graphicScene()->setChanged(true);
        QCOMPARE(view.save(), said.first());
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), broken);
        QVERIFY(view.isModified());

        const QString fresh = QDir(m_host.folder).filePath("fresh.gr");
        QFile::remove(fresh);
        GraphicView created(&m_host, fresh, nullptr, nullptr);
        created.init(nullptr, 2);
        QTRY_VERIFY(!created.isLoading());
        // Still the one message from the broken page: opening a path where no file exists says
        // nothing to the user, leaves no load error and lets the save create the file.
        QCOMPARE(said.size(), 1);
        QVERIFY(created.loadError().isEmpty());
        created.graphicScene()->setChanged(true);
        QCOMPARE(created.save(), QString());
        QVERIFY(QFileInfo::exists(fresh));
    }

    // A page opens while the event loop turns: a save or a widget to focus
    // asked for meanwhile waits for the whole page; a view closed meanwhile
    // takes its load with it.
    void openingInTheBackground()
    {
        // Eight hundred widgets are enough to catch the load while it is under way. They lie in
        // rows of 40, each 80 x 24 in a cell of 90 x 30, so none overlap: W799 has column 39 and
        // row 19 and stands at (3510, 570).
        SceneFixture f(false);
        for (int i = 0; i < 800; ++i)
            f.add(QStringLiteral("W%1").arg(i), QRect(i % 40 * 90, i / 40 * 30, 80, 24));
        const QString path = QDir(m_host.folder).filePath("big.gr");
        // This page is not written through writePage, so its folder has to be made here in case
        // the test is run on its own.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QCOMPARE(f.scene->saveToFile(path), QString());

        {
            GraphicView view(&m_host, path, nullptr, nullptr);
            // Connected before init so that the end of the load cannot be missed.
            QSignalSpy loaded(&view, &GraphicView::pageLoaded);
            view.init(nullptr, 1);
            QVERIFY(view.isLoading());
            QVERIFY(!view.isInteractive());
            // W799 need not be in the scene yet. The request is accepted and kept, and the
            // selection checked further down shows that it was carried out once the page was
            // whole.
            QVERIFY(view.focusGraphicWidget("W799"));
            // Saved before the objects are in: the whole page is written.
            view.graphicScene()->setChanged(true);
            // No event loop is turned by the test between init and this call, so the save itself
            // has to bring the load to its end. That is why isLoading is false and pageLoaded has
            // been sent once right after it.
            QCOMPARE(view.save(), QString());
            QVERIFY(!view.isLoading());
            QCOMPARE(loaded.size(), 1);
            QVERIFY(view.isInteractive());
            QCOMPARE(view.graphicScene()->getGxObjects(false).size(), 800);
            // Reads the file back from disk. Had the save written just what was loaded at that
            // moment, fewer than 800 names would be found and the user's page would have lost
            // objects.
            GxDoc saved;
            QVERIFY(saved.loadFile(path));
            QCOMPARE(saved.objectNames().size(), 800);
            const QList<GxObject*> selected = view.graphicScene()->getGxObjects(true);
            QCOMPARE(selected.size(), 1);
            QCOMPARE(selected.first()->name(), QStringLiteral("W799"));
        }
        // Closes the view at two moments: straight after init, and once the first objects have
        // arrived in the scene.
        for (const bool midway : {false, true}) {
            auto* view = new GraphicView(&m_host, path, nullptr, nullptr);
            view->init(nullptr, 1);
            // A QPointer turns null when its object is destroyed, which is how the test sees that
            // the scene has gone and has not merely been detached from the view.
            QPointer<GraphicScene> scene = view->graphicScene();
            if (midway)
                QTRY_VERIFY_WITH_TIMEOUT(!scene->getGxObjects(false).isEmpty(), 60000);
            delete view;
            // The scene goes with the next turns of the event loop, its
            // reader into nothing.
            QTRY_VERIFY(!scene);
            // Lets work still running on the global pool finish and then delivers what it posted,
            // so that a late result aimed at the deleted scene would do its harm here and not in a
            // later test.
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }

    // The preview address: the page name fully encoded ("+" is a blank to
    // the server), and no doubled slash when the base is the web root.
    void previewUrl_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("url");
        // A null base path means that the setting is left unset, so this row shows the default
        // folder. Slashes in the page name stay as they are, since it names a page in a subfolder.
        QTest::newRow("defaults") << QString() << "sub/page.gr"
                                  << "http://127.0.0.1:8080/sdcard/zel/app/graphic.php?grname=sub/page.gr";
        // In the query "+" becomes %2B, the blank %20 and "&" %26. A bare "&" would end the value
        // of grname, and the server would look for "a+b c".
        QTest::newRow("plus and blank") << QString() << "a+b c&d.gr"
                                        << "http://127.0.0.1:8080/sdcard/zel/app/graphic.php?grname=a%2Bb%20c%26d.gr";
        QTest::newRow("base is the web root") << "$WEB_ROOT_PATH$" << "p.gr"
                                              << "http://127.0.0.1:8080/app/graphic.php?grname=p.gr";
        QTest::newRow("web root with a slash") << "/public/" << "p.gr"
                                               << "http://127.0.0.1:8080/app/graphic.php?grname=p.gr";
    }
    void previewUrl()
    {
        QFETCH(QString, basePath);
        QFETCH(QString, page);
        QFETCH(QString, url);
        QSettings s;
        s.setValue("Projects/p1/hosts/1/host", "127.0.0.1");
        s.setValue("Projects/p1/hosts/1/Graphics/httpPort", "8080");
        // Tests for null and not for empty, so that a row can tell "not set" from a value that
        // happens to be empty.
        if (!basePath.isNull())
            s.setValue("Graphics/ftp/basePath", basePath);
        // The view is not initialised and the page need not exist: the address is made from the
        // path and the settings alone.
        GraphicView view(&m_host, QDir(m_host.folder).filePath(page), nullptr, nullptr);
        const QUrl preview = view.previewUrl();
        // Removed before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the base path behind for the next row.
        s.remove("Graphics/ftp/basePath");
        QCOMPARE(preview.toString(QUrl::FullyEncoded), url);
        // The round trip: decoding the value has to give back the exact page name.
        QCOMPARE(QUrlQuery(preview).queryItemValue("grname", QUrl::FullyDecoded), page);
    }

    // Opening a page asks for the children of "service", which deploying
    // the graphics needs; without "service" the view still works.
    void opensThePagePreloadingTheService()
    {
        GxTest::Device device;
        using Model2Test::info;
        device.component(GxTest::Device::App)
            ->updateTreeInfo(info(GxTest::Device::SysKit, 10, "app", NoParentId, {GxTest::Device::Plant, 20}));
        // Adds "service" as component 20 below "app", with 21 as a child that is known by its id
        // only. That child is the one the view is expected to ask for.
        new Component(20, info(GxTest::Device::SysKit, 11, "service", GxTest::Device::App, {21}), device.data);
        ViewHost host;
        host.folder = m_host.folder;
        host.data = device.data;
        // Forgets what was sent while the device was set up, so that the list below holds just
        // what opening the view causes.
        device.commander->sent.clear();
        GraphicView view(&host, writePage("service.gr"), nullptr, nullptr);
        // Building the view is enough to send the request; init has not been called here.
        QCOMPARE(device.commander->sent, QStringList{"t21"});

        GxTest::Device bare;
        host.data = bare.data;
        bare.commander->sent.clear();
        GraphicView without(&host, writePage("service.gr"), nullptr, nullptr);
        QVERIFY(without.init(nullptr, 3));
        QVERIFY(bare.commander->sent.isEmpty());
    }

    void previewRenameAndMenu()
    {
        const QString path = writePage("sub/page.gr");
        QSettings().setValue("Projects/p1/hosts/1/host", "127.0.0.1");
        QSettings().setValue("Projects/p1/hosts/1/Graphics/httpPort", "8080");
        GraphicView view(&m_host, path, nullptr, nullptr);
        view.init(nullptr, 1);
        QTRY_VERIFY(!view.isLoading());
        QCOMPARE(view.previewUrl().toString(),
                 QStringLiteral("http://127.0.0.1:8080/sdcard/zel/app/graphic.php?grname=sub/page.gr"));

        // The preview opens its address; when no browser can be started the
        // user is told, with the address.
        QList<QUrl> opened;
        bool browser = true;
        // The opener is shared by all views and captures locals of this test by reference, so it
        // is reset below once both previews are done. The flag decides whether the opener claims
        // that a browser was started.
        GraphicView::setUrlOpener([&](const QUrl& url) {
            opened << url;
            return browser;
        });
        QStringList boxes;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->windowTitle() + QLatin1Char('|') + box->text();
                box->accept();
            }
        });
        // Must be running before preview is called: the box shown when the browser fails is modal,
        // and the text can be compared only after something has closed it.
        answerer.start(20);
        view.preview();
        QCOMPARE(opened, QList<QUrl>{view.previewUrl()});
        QVERIFY(boxes.isEmpty());
        browser = false;
        view.preview();
        GraphicView::setUrlOpener(nullptr);
        QCOMPARE(boxes, QStringList{"Preview|No web browser could be started for the preview. Open this address in a "
                                    "browser:\nhttp://127.0.0.1:8080/sdcard/zel/app/graphic.php?grname=sub/page.gr"});

        GraphicScene* scene = view.graphicScene();
        // The caller owns the menu, hence the smart pointer. With nothing selected there is
        // nothing to fit, so the entry must not come first.
        std::unique_ptr<QMenu> menu(view.createContextMenu());
        QVERIFY(menu->actions().isEmpty() || menu->actions().first()->text() != "&Fit Content");
        scene->selectGxObject("A");
        menu.reset(view.createContextMenu());
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("&Fit Content"));
        // The action carries the names of the selected objects, so whoever handles it need not ask
        // the scene again.
        QCOMPARE(menu->actions().first()->data().toStringList(), QStringList{"A"});

        QSignalSpy renamed(&view, &GraphicView::widgetLabelChanged);
        // Renaming to the label it already has succeeds but changes nothing, so no signal is sent.
        QCOMPARE(view.renameSelected("A"), QString());
        QCOMPARE(renamed.count(), 0);
        // B is the other object on the page. The refusal comes back as text and the label of A
        // stays as it was.
        QCOMPARE(view.renameSelected("B"), QStringLiteral("The name has been used."));
        QCOMPARE(scene->getGxObject("A")->label(), QStringLiteral("A"));
        QCOMPARE(view.renameSelected("Pump speed"), QString());
        // The object is still found under "A": renaming changes the label that is shown, while the
        // name stays. The signal therefore carries the path, the unchanged name and the new label.
        QCOMPARE(scene->getGxObject("A")->label(), QStringLiteral("Pump speed"));
        QCOMPARE(renamed.count(), 1);
        QCOMPARE(renamed.at(0), (QList<QVariant>{path, "A", "Pump speed"}));
    }

    void propertyBrowserFollowsTheSelection()
    {
        const QString path = writePage("p.gr");
        VariantPropertyManager manager;
        TreePropertyBrowser browser;
        VariantEditorFactory factory;
        browser.setFactoryForManager(&manager, &factory);
        // The browser has to be visible for the view to fill it; the end of this test shows that a
        // hidden one is emptied. The view is declared last so that it is destroyed before the
        // manager and browser it uses.
        browser.show();
        GraphicView view(&m_host, path, &manager, &browser);
        view.init(nullptr, 1);
        QTRY_VERIFY(!view.isLoading());
        // With nothing selected the browser shows the canvas, as a single group with its two rows.
        QCOMPARE(browser.properties().size(), 1);
        QCOMPARE(rowNames(browser.properties().first()), (QStringList{"backgroundColor", "size"}));

        GraphicScene* scene = view.graphicScene();
        scene->selectGxObject("A");
        QCOMPARE(browser.properties().size(), 1);
        Property* first = browser.properties().first();
        QCOMPARE(first->propertyName(), QStringLiteral("A [GrLabel]"));
        scene->selectGxObject("B");
        // Selecting B adds to the selection, so there are two groups now. The group of A must be
        // the same object as before, since rebuilding it would lose its state in the tree and any
        // edit in progress.
        QCOMPARE(browser.properties().size(), 2);
        QVERIFY(browser.properties().contains(first)); // not rebuilt

        // An edit in the browser reaches the widget.
        GxPropertyVisitor* visitor = view.propertyVisitor();
        Property* text = visitor->findProperty(scene->getGxObject("A")->widget(), "text");
        QVERIFY(text);
        // Calls the handler directly, as if the manager had reported a value typed into the row.
        view.onValueChanged(text, QStringLiteral("typed"));
        QCOMPARE(scene->getGxObject("A")->widget()->propertyValue("text").toString(), QStringLiteral("typed"));

        // Hidden browser: emptied on the next change.
        browser.hide();
        scene->clearSelection();
        QVERIFY(browser.properties().isEmpty());
    }

    void linkRowOpensTheLinkEditor()
    {
        const QString path = writePage("links.gr");
        VariantPropertyManager manager;
        TreePropertyBrowser browser;
        browser.show();
        GraphicView view(&m_host, path, &manager, &browser);
        view.init(nullptr, 1);
        QTRY_VERIFY(!view.isLoading());
        GraphicScene* scene = view.graphicScene();
        scene->selectGxObject("A");
        GxWidget* widget = scene->getGxObject("A")->widget();
        Property* linkRow = view.propertyVisitor()->findProperty(widget, "link");
        QVERIFY(linkRow);
        // value(0) gives null for an empty list where at(0) would stop the program, so a missing
        // row fails the check below.
        BrowserItem* item = browser.items(linkRow).value(0);
        QVERIFY(item);
        // Set up before the edit starts, because the call that opens the dialog returns only when
        // it is closed. The handler answers false for a window that is not the link editor and
        // true once it has filled in and accepted the dialog.
        ModalWatch watch([](QWidget* modal) {
            auto* dialog = qobject_cast<EditLinkDialog*>(modal);
            if (!dialog)
                return false;
            dialog->tabs()->setCurrentIndex(1);
            dialog->urlEdit()->setText("https://example.org/");
            dialog->labelEdit()->setText("Site");
            // Invoked by name through the meta-object, which reaches the slot whatever its access
            // level.
            QMetaObject::invokeMethod(dialog, "onAccept");
            return true;
        });
        view.onPropertyStartEdit(item);
        QVERIFY2(!watch.timedOut(), "the link editor was not shown");
        QCOMPARE(widget->link(), QStringLiteral("https://example.org/"));
        QCOMPARE(widget->linkLabel(), QStringLiteral("Site"));
        QVERIFY(view.isModified());
    }

    // Dragging objects builds a page fragment grabbed at the press point; a
    // drop on the same page moves them in one undo step, with a preview that
    // follows the cursor; a copy drop on another page pastes them there.
    void draggingObjects()
    {
        SceneFixture f(false);
        GxObject* a = f.add("A", QRect(28, 28, 40, 30));
        GxObject* b = f.add("B", QRect(100, 28, 40, 30));
        SceneFixture other(false);
        QList<QByteArray> dragged;
        QList<QRectF> previews;
        // These locals steer the drag runner, which holds them by reference: the tests below
        // change the place, the target scene or the action between drags without installing a new
        // runner.
        QPointF dropAt;
        GraphicScene* target = nullptr;
        Qt::DropAction action = Qt::MoveAction;
        // Foreign: the drop gets only the page text, as from another program.
        bool foreign = false;
        // Stands in for the platform's drag loop, which would wait for a real mouse. It hands the
        // target an enter, a move and a drop, and notes the preview after the first two, so each
        // drag adds two rectangles to previews.
        GraphicScene::setDragRunner([&](QDrag* drag) {
            const QByteArray fragment = drag->mimeData()->data(GraphicScene::kCompositeMime);
            dragged << fragment;
            QMimeData plain;
            plain.setData(GraphicScene::kCompositeMime, fragment);
            const QMimeData* data = foreign ? &plain : drag->mimeData();
            QGraphicsSceneDragDropEvent enter(QEvent::GraphicsSceneDragEnter);
            enter.setMimeData(data);
            // The cursor enters at the press point, so the first preview should lie exactly over
            // the dragged objects. A preview drawn from the wrong grab point would be off already
            // here.
            enter.setScenePos(QPointF(40, 40));
            enter.setPossibleActions(Qt::MoveAction | Qt::CopyAction);
            enter.setProposedAction(action);
            target->dragEnterEvent(&enter);
            previews << target->dropPreview()->rect();
            QGraphicsSceneDragDropEvent move(QEvent::GraphicsSceneDragMove);
            move.setMimeData(data);
            move.setScenePos(dropAt);
            move.setPossibleActions(Qt::MoveAction | Qt::CopyAction);
            move.setProposedAction(action);
            target->dragMoveEvent(&move);
            previews << target->dropPreview()->rect();
            QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
            drop.setMimeData(data);
            drop.setScenePos(dropAt);
            drop.setPossibleActions(Qt::MoveAction | Qt::CopyAction);
            drop.setProposedAction(action);
            target->dropEvent(&drop);
            // The source learns from this answer what became of the drag, as it would from a real
            // one.
            return drop.dropAction();
        });
        auto send = [&](QEvent::Type type, QPointF scenePos, Qt::MouseButtons buttons) {
            QGraphicsSceneMouseEvent e(type);
            e.setScenePos(scenePos);
            // The item position is worked out from A, so a press is delivered as lying on A; the
            // scene position is what the distance of the drag is measured by.
            e.setPos(a->mapFromScene(scenePos));
            // In Qt a move event names no button that caused it; what is held down is told by
            // buttons().
            e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
            e.setButtons(buttons);
            QCoreApplication::sendEvent(f.scene, &e);
        };
        auto dragFrom = [&](QPointF from, QPointF to) {
            send(QEvent::GraphicsSceneMousePress, from, Qt::LeftButton);
            send(QEvent::GraphicsSceneMouseMove, to, Qt::LeftButton);
            send(QEvent::GraphicsSceneMouseRelease, to, Qt::NoButton);
        };
        target = f.scene;
        dropAt = QPointF(60, 45);

        // A short move is no drag.
        dragFrom(QPointF(40, 40), QPointF(41, 40));
        QVERIFY(dragged.isEmpty());
        QCOMPARE(f.stack.count(), 0);

        // Two selected objects keep their offsets; one step to undo.
        a->setSelected(true);
        b->setSelected(true);
        // Taken before the drag, while the objects are still at their old places.
        const QRectF grabbed = f.scene->selectionBoundingRect();
        dragFrom(QPointF(40, 40), QPointF(60, 45));
        QCOMPARE(dragged.size(), 1);
        GxDoc fragment;
        QVERIFY(fragment.setContent(dragged.first()));
        QCOMPARE(fragment.canvasAttribute("cursorPt"), QStringLiteral("40_40"));
        QCOMPARE(fragment.objectNames().size(), 2);
        QCOMPARE(previews.at(0), grabbed); // at the objects first, then with the cursor
        // From (40, 40) to (60, 45) the cursor travels (20, 5), and the preview has to follow by
        // the same amount.
        QCOMPARE(previews.at(1), grabbed.translated(20, 5));
        QVERIFY(!f.scene->dropPreview()->scene());
        QCOMPARE(f.stack.count(), 1);
        // 28 + 20 = 48 and 28 + 5 = 33; B goes from 100 to 120. Neither is put on the grid, since
        // snapping each on its own could change the distance between them.
        QCOMPARE(a->pos(), QPointF(48, 33));
        QCOMPARE(b->pos(), QPointF(120, 33));
        f.stack.undo();
        QCOMPARE(a->pos(), QPointF(28, 28));
        QCOMPARE(b->pos(), QPointF(100, 28));
        // The same move from the page text alone.
        foreign = true;
        // Emptied so that index 0 is the first preview of this drag again.
        previews.clear();
        dragFrom(QPointF(40, 40), QPointF(60, 45));
        QCOMPARE(previews.at(0), grabbed);
        QCOMPARE(a->pos(), QPointF(48, 33));
        QCOMPARE(b->pos(), QPointF(120, 33));
        f.stack.undo();
        foreign = false;

        // One object snaps to the grid.
        f.scene->clearSelection();
        a->setSelected(true);
        dragFrom(QPointF(40, 40), QPointF(60, 45));
        // Moved freely, A would land at (48, 33) as before. Alone it goes to a grid point instead,
        // here (42, 28), both multiples of 14. This move is not undone, so the presses below are
        // at (50, 40) to be on A at its new place.
        QCOMPARE(a->pos(), QPointF(42, 28));

        // A locked object does not leave.
        const int drags = dragged.size();
        a->setLocked(true);
        dragFrom(QPointF(50, 40), QPointF(90, 60));
        QCOMPARE(dragged.size(), drags);
        a->setLocked(false);

        // Copied onto another page: new objects there, this page unchanged.
        a->setSelected(true);
        b->setSelected(true);
        target = other.scene;
        action = Qt::CopyAction;
        dropAt = QPointF(300, 200);
        // Remembered because a copy must add its undo step to the other page and none to this one.
        const int steps = f.stack.count();
        // The end point only makes the movement long enough to be a drag. Where the copies land is
        // set by dropAt, in the coordinates of the other scene.
        dragFrom(QPointF(50, 40), QPointF(70, 45));
        QCOMPARE(other.scene->getGxObjects(false).size(), 2);
        QCOMPARE(other.stack.count(), 1);
        QCOMPARE(f.stack.count(), steps);
        QCOMPARE(f.scene->getGxObjects(false).size(), 2);
        GraphicScene::setDragRunner(nullptr);
    }

    // A drag of several objects moves them all by one step: held back as a
    // whole where the first would leave the page (which is said), held back
    // by an object beyond an edge only in that direction; none is left
    // behind or put on another. Let go off the page (outside the view), the
    // drag is refused and that is said as well.
    void dragAtThePageEdges_data()
    {
        QTest::addColumn<QList<QPoint>>("objects");
        QTest::addColumn<QPoint>("travel");
        QTest::addColumn<bool>("offPage"); // the cursor leaves the page and is let go there
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<QString>("word");
        const QString stopped = QStringLiteral("The move stopped at the edge of the page: every widget moved by (%1, %2).");
        const QString refused =
            QStringLiteral("The widgets were not moved: the move would take some of them off the page.");
        QTest::newRow("inside") << QList<QPoint>{{100, 100}, {200, 150}} << QPoint(50, 30) << false << QPoint(50, 30)
                                << QString();
        // The second widget is 40 wide and ends at 1110. Moving by 80 would take it too far, so
        // the sideways part is cut to 50, which brings its right edge to 1160. The first has room
        // but also moves by 50, and the 30 downwards is kept.
        QTest::newRow("to the right edge") << QList<QPoint>{{1000, 100}, {1070, 150}} << QPoint(80, 30) << false
                                           << QPoint(50, 30) << stopped.arg(50).arg(30);
        // Two widgets already lie past the bottom edge. They hold back the downward part
        // altogether, for the first widget too, while 50 to the right is still free.
        QTest::newRow("pasted past the bottom") << QList<QPoint>{{100, 100}, {100, 1200}, {100, 1300}}
                                                << QPoint(50, 30) << false << QPoint(50, 0) << stopped.arg(50).arg(0);
        // Being past the edge does not pin the widgets: the way back up is open, and 1200 and 1300
        // become 800 and 900.
        QTest::newRow("back from past the bottom") << QList<QPoint>{{100, 1200}, {100, 1300}} << QPoint(10, -400)
                                                   << false << QPoint(10, -400) << QString();
        // The first widget has 10 of room on the left, so -30 is cut to -10. Upwards it has 20, so
        // -10 passes unchanged.
        QTest::newRow("to the top-left corner") << QList<QPoint>{{10, 20}, {60, 60}} << QPoint(-30, -10) << false
                                                << QPoint(-10, -10) << stopped.arg(-10).arg(-10);
        // The first widget sits in the corner and has no room to the left or upwards. Both parts
        // become 0, so the move is refused instead of being called stopped.
        QTest::newRow("refused") << QList<QPoint>{{0, 0}, {60, 60}} << QPoint(-30, -10) << false << QPoint(0, 0)
                                 << refused;
        // Grabbed at (19, 131), the cursor ends at y -19, above the page, so the scene sees the
        // drag leave instead of a drop.
        QTest::newRow("let go above the page") << QList<QPoint>{{14, 126}} << QPoint(0, -150) << true << QPoint(0, 0)
                                               << refused;
        QTest::newRow("let go right of the page, two widgets") << QList<QPoint>{{900, 100}, {1000, 140}}
                                                               << QPoint(400, 0) << true << QPoint(0, 0) << refused;
    }

    void dragAtThePageEdges()
    {
        QFETCH(QList<QPoint>, objects);
        QFETCH(QPoint, travel);
        QFETCH(bool, offPage);
        QFETCH(QPoint, moved);
        QFETCH(QString, word);
        SceneFixture f(false);
        QStringList names;
        for (const QPoint& p : objects) {
            // The name is taken before the list grows, so the widgets are W0, W1 and so on, in the
            // order of the row. Each is 40 x 20.
            GxObject* object = f.add(QStringLiteral("W%1").arg(names.size()), QRect(p, QSize(40, 20)));
            object->setSelected(true);
            names << object->name();
        }
        // The drop on the page itself, where the cursor has travelled to.
        const QPointF grab = QPointF(objects.first()) + QPointF(5, 5);
        // Off the page the view hands the page a leave, and nothing takes
        // the drop.
        GraphicScene::setDragRunner([&](QDrag* drag) {
            // The order is that of a real drag: enter at the grab point, move to the end point,
            // then either a drop or, off the page, a leave.
            for (QEvent::Type type : {QEvent::GraphicsSceneDragEnter, QEvent::GraphicsSceneDragMove,
                                      offPage ? QEvent::GraphicsSceneDragLeave : QEvent::GraphicsSceneDrop}) {
                QGraphicsSceneDragDropEvent e(type);
                e.setMimeData(drag->mimeData());
                e.setScenePos(type == QEvent::GraphicsSceneDragEnter ? grab : grab + QPointF(travel));
                e.setPossibleActions(Qt::MoveAction | Qt::CopyAction);
                e.setProposedAction(Qt::MoveAction);
                if (type == QEvent::GraphicsSceneDragEnter)
                    f.scene->dragEnterEvent(&e);
                else if (type == QEvent::GraphicsSceneDragMove)
                    f.scene->dragMoveEvent(&e);
                else if (type == QEvent::GraphicsSceneDragLeave)
                    f.scene->dragLeaveEvent(&e);
                else
                    f.scene->dropEvent(&e);
            }
            // Ignore is what a drag reports when nobody took the drop. The source has just this
            // answer to tell from that the widgets were let go off the page.
            return offPage ? Qt::IgnoreAction : Qt::MoveAction;
        });
        // A failing check and the return for the rows off the page both leave the function early.
        // The guard takes the runner out on each of these ways, before the locals it refers to are
        // gone.
        auto restore = qScopeGuard([] { GraphicScene::setDragRunner(nullptr); });
        QSignalSpy said(f.scene, &GraphicScene::statusMessage);
        f.scene->startObjectDrag(nullptr, grab);
        // A drop on the page makes one undo step, the refused row included; a drag let go outside
        // makes none.
        QCOMPARE(f.stack.count(), offPage ? 0 : 1);
        QCOMPARE(f.scene->dropPreview()->scene(), nullptr);
        // Equal places fall together in a set, so a count below the number of widgets means that
        // one was put on top of another.
        QSet<QPoint> places;
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(f.scene->getGxObject(names.at(i))->pos().toPoint(), objects.at(i) + moved);
            places.insert(f.scene->getGxObject(names.at(i))->widget()->rect().topLeft());
        }
        QCOMPARE(places.size(), objects.size());
        // One message at most for a drag, however many widgets were held back.
        QCOMPARE(said.size(), word.isEmpty() ? 0 : 1);
        if (!word.isEmpty())
            QCOMPARE(said.first().at(0).toString(), word);
        if (offPage) {
            // The next drag, dropped on the page, says nothing of the last.
            offPage = false;
            // The runner sees both changes, as it captured the locals by reference. The second
            // drag stays where it is and is dropped on the page; the count must remain at the one
            // message of the first drag.
            travel = QPoint(0, 0);
            f.scene->startObjectDrag(nullptr, grab);
            QCOMPARE(said.size(), 1);
            return;
        }
        // One undo has to bring back all widgets, those that started past an edge included.
        f.stack.undo();
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(f.scene->getGxObject(names.at(i))->pos().toPoint(), objects.at(i));
    }

    void visitorRows()
    {
        VariantPropertyManager manager;
        GxPropertyVisitor visitor(nullptr, &manager);
        GxWidgetData d = GxTest::definition("GrLabel", "Label1", "Label");
        GxValueEvent bound;
        bound.propName = "text";
        // The path holds a tag on purpose: a tooltip put together without escaping would show
        // Pump1 in bold and lose the tag.
        bound.dataSource = {{"compPath", "/Plant/<b>Pump1</b>"}, {"slotName", "temp"}};
        d.valueEvents.insert("text", bound);
        GxValueEvent pathless;
        pathless.propName = "textColor";
        // A data source without a component path. Its row is still of the bound kind, but there is
        // no path to show, so the tooltip stays empty.
        pathless.dataSource = {{"slotName", "x"}};
        d.valueEvents.insert("textColor", pathless);
        GxTest::addProperty(d, "textColor", GxDoc::colorToString(Qt::red));
        std::unique_ptr<GxWidget> w(GxWidget::create(&d, nullptr));
        // Without a label the group falls back to the name, which gives "Label1 [GrLabel]" below.
        w->setLabel(QString());
        // The last argument gives extra attributes by row name. The enumNames for zorder are what
        // makes its row an enum, whereas hAlign becomes one without being listed.
        Property* group = visitor.createProperties(w.get(), {}, {{"vAlign", {}}, {"zorder", {{"enumNames", QStringList{"a", "b"}}}}});
        QCOMPARE(group->propertyName(), QStringLiteral("Label1 [GrLabel]"));
        auto row = [&](const QString& name) { return manager.variantProperty(visitor.findProperty(w.get(), name)); };
        QCOMPARE(row("text")->propertyType(), VariantPropertyManager::labelInfoTypeId());
        // Paths from a page are shown as they are, never as markup.
        const QString tip = row("text")->toolTip();
        // Qt shows a tooltip as rich text only if it looks like markup. The text is then turned
        // back into plain text, which is what the user reads, and there the tag must appear letter
        // for letter.
        QVERIFY(Qt::mightBeRichText(tip));
        const QString shown = QTextDocumentFragment::fromHtml(tip).toPlainText();
        QVERIFY2(shown.startsWith("Event Binding: /Plant/<b>Pump1</b>.temp\n"), qPrintable(shown));
        QVERIFY2(shown.contains("---------------------------\nSyntax: \n"), qPrintable(shown));
        QCOMPARE(row("textColor")->propertyType(), VariantPropertyManager::labelInfoTypeId());
        QVERIFY(row("textColor")->toolTip().isEmpty());
        QCOMPARE(row("textColor")->value().toString(), QStringLiteral("[255, 0, 0] (255)"));
        QCOMPARE(row("hAlign")->propertyType(), VariantPropertyManager::enumTypeId());
        QCOMPARE(row("zorder")->propertyType(), VariantPropertyManager::enumTypeId());
        QCOMPARE(row("link")->propertyType(), VariantPropertyManager::labelInfoTypeId());
        QCOMPARE(row("image")->propertyType(), VariantPropertyManager::imageFileDataTypeId());
        QCOMPARE(visitor.propertyWidget(visitor.findProperty(w.get(), "text")), w.get());
        visitor.clear();
        QCOMPARE(visitor.propertyWidget(row("text")), nullptr);

        // A link too.
        GxWidgetData linked = GxTest::definition("GrLabel", "L3", "Label");
        // Holds both a tag and an entity. The entity shows whether the text is escaped exactly
        // once: left as it is, "&amp;" would be read as "&".
        GxTest::addProperty(linked, "link", "<img src='x.png'>&amp;.gr");
        std::unique_ptr<GxWidget> w3(GxWidget::create(&linked, nullptr));
        visitor.createProperties(w3.get(), {}, {});
        const QString linkTip = manager.variantProperty(visitor.findProperty(w3.get(), "link"))->toolTip();
        QCOMPARE(QTextDocumentFragment::fromHtml(linkTip).toPlainText(), QStringLiteral("<img src='x.png'>&amp;.gr"));

        // An unbound text row gets the help without the rule.
        GxWidgetData plain = GxTest::definition("GrLabel", "L2", "Label");
        std::unique_ptr<GxWidget> w2(GxWidget::create(&plain, nullptr));
        visitor.createProperties(w2.get(), {}, {});
        // The helper still looks for rows of the first widget. Those were cleared above, and
        // building rows for other widgets must not bring them back.
        QCOMPARE(row("text"), nullptr);
        QCOMPARE(manager.variantProperty(visitor.findProperty(w2.get(), "text"))->toolTip(),
                 GxPropertyVisitor::formatHelp());

        // Other objects: the fixed names first, then the rest sorted.
        GxCanvas canvas;
        // The canvas has backgroundColor as its fixed first name. The rest is sorted with upper
        // case before lower case, so "Zeta" comes before "alpha".
        QCOMPARE(visitor.sortProperties(&canvas, {"size", "alpha", "Zeta", "backgroundColor"}),
                 (QStringList{"backgroundColor", "Zeta", "alpha", "size"}));
    }

    // An image picked from outside the application folder, for an image
    // user property or for an event rule, is copied into the assets first,
    // so that deployment finds it.
    void imagesPickedOutsideAreCopiedIn()
    {
        QTemporaryDir outside;
        const QString picked = outside.filePath("logo.png");
        QVERIFY(GxTest::writeImage(picked, 4, 4));
        // The slash at the end keeps a folder whose name merely begins with "assets" from passing
        // the checks below.
        const QString assets = m_app->filePath("graphics/assets/");

        VariantPropertyManager manager;
        GxPropertyVisitor visitor(nullptr, &manager);
        GxWidgetData d = GxTest::definition("GrDynamicWebWidgetEdit", "Web", "Adapter");
        d.userPropertyEnabled = true;
        std::unique_ptr<GxWidget> w(GxWidget::create(&d, nullptr));
        // The type "@Image" is what gives this user property an image row, as the check on the
        // row's type shows.
        QVERIFY(w->updateUserProperty("@pic", {{"type", "@Image"}}));
        visitor.createProperties(w.get(), {}, {});
        Property* row = visitor.findProperty(w.get(), "@pic");
        QVERIFY(row);
        QCOMPARE(manager.variantProperty(row)->propertyType(), VariantPropertyManager::imageFileDataTypeId());
        visitor.onValueChanged(row, picked);
        const QString stored = w->property("@pic").toString();
        // The stored path must lie in the assets and the file must be there: a changed path
        // without the copy would leave the page pointing at nothing.
        QVERIFY2(stored.startsWith(assets) && QFileInfo(stored).isFile(), qPrintable(stored));
        // The value is kept twice, as a property of the widget and in its data, and the two must
        // agree on the copied path.
        QCOMPARE(w->widgetData()->properties.value("@pic").toString(), stored);

        // The rule editor of an event shows the rule through the same panel.
        GxPropertyEditorPanel panel(nullptr, nullptr);
        QObject rule;
        // A plain QObject takes this as a dynamic property. The empty string gives it a type,
        // while an invalid value would leave it without the property.
        rule.setProperty("image", QString());
        QVERIFY(panel.addProperties(&rule, {"image"}, {}));
        Property* imageRow = panel.propertyVisitor()->findProperty(&rule, "image");
        QVERIFY(imageRow);
        panel.propertyVisitor()->onValueChanged(imageRow, picked);
        QVERIFY(rule.property("image").toString().startsWith(assets));
        // One inside the assets stays where it is.
        const QString inside = m_app->filePath("graphics/assets/general/own.png");
        QVERIFY(GxTest::writeImage(inside, 2, 2));
        // Picking a file that is already in the assets must give the same path back, without a
        // second copy of it.
        panel.propertyVisitor()->onValueChanged(imageRow, inside);
        QCOMPARE(rule.property("image").toString(), inside);
    }

    void paletteAndDrop()
    {
        WidgetBoxWrapper wrapper;
        wrapper.populate();
        QCOMPARE(wrapper.count(), 1); // the empty category gets no tab
        QVERIFY(!wrapper.tabBar()->isVisible());
        auto* box = qobject_cast<WidgetBox*>(wrapper.widget(0));
        QVERIFY(box);
        QTreeWidgetItem* lib = box->topLevelItem(0);
        QCOMPARE(lib->text(0), QStringLiteral("basic"));
        QCOMPARE(lib->childCount(), 2);
        // A section heading is not a widget, so there is nothing to drag.
        QCOMPARE(box->mimeDataForItem(lib), nullptr);
        std::unique_ptr<QMimeData> mime(box->mimeDataForItem(lib->child(0)));
        QCOMPARE(mime->formats(), QStringList{"applicaton/x-gx-type"});
        // Put together from the category folder "general", the library "basic" and the data type
        // "Label". The scene finds the widget again by these three parts.
        QCOMPARE(mime->data("applicaton/x-gx-type"), QByteArray("general.basic.Label"));

        SceneFixture f(false);
        QGraphicsSceneDragDropEvent enter(QEvent::GraphicsSceneDragEnter);
        enter.setMimeData(mime.get());
        enter.setScenePos(QPointF(200, 100));
        f.scene->dragEnterEvent(&enter);
        QVERIFY(enter.isAccepted());
        QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
        drop.setMimeData(mime.get());
        drop.setScenePos(QPointF(200, 100));
        f.scene->dropEvent(&drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(f.scene->getGxObjects(false).size(), 1);
        GxObject* o = f.scene->getGxObject("Label_1");
        QVERIFY(o);
        // The drop is at (200, 100) and the object's corner at (160, 70), which leaves 40 and 30
        // to the cursor, half of its width and height.
        QCOMPARE(o->pos(), QPointF(160, 70)); // centred on the cursor
        QCOMPARE(f.scene->recentWidgetTypes(), QStringList{"Label"});
        QCOMPARE(f.stack.count(), 1);

        QMimeData unknown;
        unknown.setData("applicaton/x-gx-type", "general.basic.Nope");
        drop.setMimeData(&unknown);
        f.scene->dropEvent(&drop);
        // A type that no library has must not leave an empty undo step behind.
        QCOMPARE(f.stack.count(), 1);
    }

    // Fragments that carry no grab point (a user library, a page from the
    // navigation tree) land centred on the cursor, as the preview showed.
    void fragmentWithoutGrabPointLandsCentred()
    {
        SceneFixture source(false);
        source.add("Label_1", QRect(100, 100, 40, 20));
        source.add("Label_2", QRect(160, 140, 40, 20));
        source.scene->doSelectAll();
        QMimeData mime;
        mime.setData(GraphicScene::kCompositeMime, source.scene->compositeXml(true, false).toUtf8());
        GxDoc fragment;
        QVERIFY(fragment.setContent(mime.data(GraphicScene::kCompositeMime)));
        // Makes sure the fragment really lacks a grab point, as otherwise the test would go
        // through the path of an ordinary drag.
        QVERIFY(fragment.canvasAttribute("cursorPt").isEmpty());
        // The frame of the fragment in the source page's coordinates, which is compared with the
        // cursor below.
        const QRect canvas(fragment.canvasPos(), fragment.canvasSize());

        SceneFixture f(false);
        const QPointF cursor(400, 300);
        QGraphicsSceneDragDropEvent enter(QEvent::GraphicsSceneDragEnter);
        enter.setMimeData(&mime);
        enter.setScenePos(cursor);
        enter.setProposedAction(Qt::CopyAction);
        enter.setPossibleActions(Qt::CopyAction);
        f.scene->dragEnterEvent(&enter);
        QVERIFY(enter.isAccepted());
        QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
        drop.setMimeData(&mime);
        drop.setScenePos(cursor);
        drop.setProposedAction(Qt::CopyAction);
        drop.setPossibleActions(Qt::CopyAction);
        f.scene->dropEvent(&drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(f.scene->getGxObjects(false).size(), 2);
        // Starts as a null rectangle, which a union leaves out, so the result spans just the two
        // copies.
        QRectF placed;
        for (GxObject* o : f.scene->getGxObjects(false))
            placed |= QRectF(o->pos(), QSizeF(40, 20));
        // The copies keep their layout, and the fragment's frame is centred
        // on the cursor.
        QCOMPARE(placed.size(), QSizeF(100, 60));
        // How far the copies moved from the source, where their common corner was (100, 100). If
        // the frame were exactly their 100 x 60 bounds, its centre (150, 130) would have to move
        // by (250, 170) to reach the cursor at (400, 300).
        const QPointF shift = placed.topLeft() - QPointF(100, 100);
        QCOMPARE(QRectF(canvas).translated(shift).center(), cursor);
    }

    void paletteTakesTheFirstClickAfterADrag()
    {
        WidgetBoxWrapper wrapper;
        wrapper.populate();
        wrapper.resize(240, 320);
        // Mouse input goes to what is really on screen, so the palette has to be shown and exposed
        // first.
        wrapper.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wrapper));
        auto* box = qobject_cast<WidgetBox*>(wrapper.widget(0));
        QTreeWidgetItem* lib = box->topLevelItem(0);
        // Open to begin with, so that its child can be dragged and a click that gets through can
        // be seen by the section folding.
        lib->setExpanded(true);
        QVERIFY(dragOutThenClick(box, lib->child(0), lib));
        QVERIFY(!lib->isExpanded()); // the click on the section folded it
    }
};

// Makes the main function with a QApplication, which the widgets need. The moc file is included
// after it because a class with Q_OBJECT that is declared in a source file has its meta-object
// code compiled along with that file.
QTEST_MAIN(TstGraphicView)
#include "tst_graphic_view.moc"
