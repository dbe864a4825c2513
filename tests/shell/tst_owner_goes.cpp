// The device goes while the user is asked something: each row opens a
// dialog, box or menu through its real action in the real window on the
// simulated controller, then makes its owner go the real way while it is
// open: the controller stops, another tool deletes the sheet's component
// (a second SOX session), or the user closes the device. A row passes when
// nothing crashes (the build runs under ASan/UBSan), the owner is gone, the
// device gets no edit after that, and no file changes, even though the test
// answers "accept" to whatever is still open once the owner went.

#include "shell_test_support.h"

#include "app_paths.h"
#include "app_tree_model.h"
#include "app_tree_view.h"
#include "browser_item.h"
#include "component_property_value_visitor.h"
#include "device_mediator.h"
#include "graphic_scene.h"
#include "graphic_view.h"
#include "gx_doc.h"
#include "gx_lib_db.h"
#include "gx_object.h"
#include "i_custom_view.h"
#include "isedona_data.h"
#include "main_window.h"
#include "property.h"
#include "sedona_proxy.h"
#include "settings.h"
#include "sox_server.h"
#include "tree_property_browser.h"
#include "wiresheet_host_adapter.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

using namespace ShellTest;

namespace {

// The build must pass ZEL_APP_DIR as a string literal, because it is joined to the rest of the
// path at compile time. The folders below it are only linked into the test's data folder, so the
// test's own kit never lands in them.
const QString ShippedData = QStringLiteral(ZEL_APP_DIR "/sedona");

// A kit of the test with one multi-line text slot ("note", slot 6 of its
// components).
const QByteArray NoteKit = R"(<?xml version='1.0'?>
<kitManifest name="wstest" checksum="0000cafe" vendor="Zel" version="1.0.0">
<depends><depend on="sys 1.0"/></depends>
<type id="0" name="Notes" sizeof="64" base="sys::Component">
  <slot id="0" name="level" type="int" flags="c"/>
  <slot id="1" name="mode" type="int" flags="c"/>
  <slot id="2" name="b8" type="byte" flags="c"/>
  <slot id="3" name="s16" type="short" flags="c"/>
  <slot id="4" name="pass" type="sys::Buf" flags="cs"/>
  <slot id="5" name="note" type="sys::Buf" flags="cs">
    <facets><bool name="multiLine" val="true"/><int name="max" val="64"/></facets>
  </slot>
</type>
</kitManifest>
)";

// The test rows carry both enums as int and cast them back with Site(site) and Way(way). A new
// site needs a case in owner() as well as in open().
enum Site { SheetMenu, MultiLineEditor, LinkDialog, PagePropertyMenu, PageCanvasMenu, DeleteGraphicQuestion };
// OtherToolDeletes needs a second session, so its rows open two devices; the other two ways work
// with one.
enum Way { ControllerStops, OtherToolDeletes, UserClosesDevice };

// Every file below the folder with its size and contents' time.
QStringList snapshot(const QString& folder)
{
    // File contents are not read. A rewrite that leaves the size the same shows through the
    // modification time, taken in milliseconds.
    QStringList files;
    // Folders and hidden files are listed too, so an empty folder or a hidden leftover also counts
    // as a change.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        files << QStringLiteral("%1 %2 %3")
                     .arg(info.filePath())
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    // QDirIterator promises no order, and the lists are compared entry by entry, so they are
    // sorted first.
    files.sort();
    return files;
}

// Searches depth first and returns the first match: a property is tested before its
// sub-properties, and those before its next sibling. The result is null when no name matches,
// which the waits use as "not there yet".
Property* findProperty(const QList<Property*>& properties, const QString& name)
{
    for (Property* p : properties) {
        if (p->propertyName() == name)
            return p;
        if (Property* sub = findProperty(p->subProperties(), name))
            return sub;
    }
    return nullptr;
}

} // namespace

// Qt Test calls init() and cleanup() around every data row, so each row gets its own fixture, data
// folder, controller and server, and nothing a row deletes or closes reaches the next one.
class TestOwnerGoes : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Fixture> m_fixture;
    // Folder of the simulated controller, holding the changed app.sax that the server loads.
    std::unique_ptr<QTemporaryDir> m_controller;
    // Data folder made of links to the shipped kits and platforms plus the real manifest of the
    // test's kit.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<SoxServer> m_server;
    // Edits the controller received from the first session, after the owner
    // was made to go.
    QStringList m_editsAfter;
    // Session id of the device under test. It keeps the second session's deletion of the sheet out
    // of m_editsAfter.
    quint16 m_firstSession = 0;
    // Turned on just before the owner is made to go, so that requests sent while the device loads
    // are not counted.
    bool m_watching = false;

    // The server and the saved host entries both use this folder, so both sides find the manifest
    // of the test's kit.
    QString dataDir() const { return m_data->filePath(QStringLiteral("sedona")); }

    // Entries are named "sim", "sim2" and so on: index 0 has no number and index 1 gives "sim2".
    // They all point to the same port, so opening two of them makes two sessions on one
    // controller. The password goes to the fixture's store under a key built from the same name.
    void writeEntries(int entries)
    {
        QSettings s;
        s.beginGroup(QStringLiteral("Projects/Recent"));
        s.beginWriteArray(QStringLiteral("hosts"));
        for (int i = 0; i < entries; ++i) {
            const QString desc = i == 0 ? QStringLiteral("sim") : QStringLiteral("sim%1").arg(i + 1);
            s.setArrayIndex(i);
            s.setValue("host", "127.0.0.1");
            s.setValue("protocol", "sox");
            s.setValue("port", QString::number(m_server->port()));
            s.setValue("user", "admin");
            s.setValue("desc", desc);
            s.setValue("dataDir", dataDir());
            s.setValue("rememberPass", true);
            m_fixture->store()->writePassword(hostPasswordKey("Projects/Recent", desc), "admin");
        }
        s.endArray();
        s.endGroup();
        // QSettings may otherwise write later from the event loop; the tests create the window
        // right after this.
        s.sync();
    }

    // Waits up to ten seconds with events running, so that the connection can make progress. The
    // number of devices must match exactly, and each must have its navigation tree, because
    // openDevices() uses the tree without checking it.
    static bool shown(MainWindow& w, int devices)
    {
        return QTest::qWaitFor(
            [&w, devices] {
                const QList<DeviceMediator*> all = w.deviceMediators();
                return all.size() == devices && w.currentMediator()
                       && std::all_of(all.begin(), all.end(), [](DeviceMediator* m) { return m->navTree(); });
            },
            10000);
    }

    // Opens "sim" (and "sim2" for a second session) with the sheet of "play"
    // in front on the first device.
    bool openDevices(MainWindow& w, int devices)
    {
        registerBuiltInWorkspaceViews();
        w.resize(1200, 800);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return false;
        w.openDevice("Projects/Recent", "sim");
        if (!shown(w, 1))
            return false;
        // Read while just one device is open, so the single id surely belongs to the first device.
        // After "sim2" opens there would be two to choose from.
        const QList<quint16> sessions = m_server->dasp()->openSessionIds();
        if (sessions.size() != 1)
            return false;
        m_firstSession = sessions.first();
        DeviceMediator* m = w.currentMediator();
        m->loadAllData();
        ISedonaData* data = m->deviceData();
        // Component 10 is the "play" sheet and 40 the notes component that init() puts into it.
        // Both must have arrived before the sheet is opened and its properties are looked up.
        if (!QTest::qWaitFor([data] { return data->component(40) && data->component(10); }, 10000))
            return false;
        // Sends the signal the tree gives on activation, so the sheet opens through the window's
        // own connections.
        emit m->navTree()->componentActivated(10);
        // A sheet in front is not enough: its component must also be the one with id 10, since a
        // different sheet could be current first.
        if (!QTest::qWaitFor([m] { return sheetOf(m) && m->currentView()->component() == m->deviceData()->component(10); },
                             10000))
            return false;
        if (devices > 1) {
            w.openDevice("Projects/Recent", "sim2");
            if (!shown(w, 2))
                return false;
            // The first device in front again.
            auto* navDock = w.findChild<QDockWidget*>(QStringLiteral("navDock"));
            auto* tabs = navDock ? qobject_cast<QTabWidget*>(navDock->widget()) : nullptr;
            if (!tabs)
                return false;
            // The navigation trees are the tabs of the dock, and changing the tab changes the
            // current device. The wait below matters because the caller takes currentMediator() as
            // the device under test.
            tabs->setCurrentWidget(m->navTree());
            if (!QTest::qWaitFor([&w, m] { return w.currentMediator() == m; }, 5000))
                return false;
        }
        return true;
    }

    // Returns null for a null device, for no view and for a view of another type, so it can be
    // polled before the sheet exists.
    static WireSheet::WireSheetView* sheetOf(DeviceMediator* m)
    {
        return m ? qobject_cast<WireSheet::WireSheetView*>(m->currentWireSheetView()) : nullptr;
    }
    // Unlike the sheet, the graphic view is reached through its widget(), which is then cast; null
    // means that no page is in front.
    static GraphicView* pageOf(DeviceMediator* m)
    {
        return m && m->currentGraphicView() ? qobject_cast<GraphicView*>(m->currentGraphicView()->widget()) : nullptr;
    }

    // A page with one label, open and the label selected.
    bool openPage(DeviceMediator* m, const QString& pagePath)
    {
        m->openGraphicView(pagePath, false);
        GraphicView* page = pageOf(m);
        if (!page || !page->graphicScene()) {
            qWarning() << "no page" << page;
            return false;
        }
        // Found only if init() has copied basic.xml and loaded the library before.
        const GxWidgetData* label = GxLibDB::instance()->widgetData(QStringLiteral("general.basic.Label"));
        if (!label) {
            qWarning() << "no label type";
            return false;
        }
        page->graphicScene()->addGxObject(label, QPointF(40, 40));
        // The name of the newest object is kept so that the label can be selected again after the
        // selection is cleared.
        const QString name = page->graphicScene()->getGxObjects(false).last()->name();
        // save() returns an error text, empty on success. Saving here settles the file before the
        // test takes its snapshot, so the new label does not count as a change made after the
        // owner went.
        if (const QString error = page->save(); !error.isEmpty()) {
            qWarning() << "save" << error;
            return false;
        }
        page->graphicScene()->clearSelection();
        page->graphicScene()->selectGxObject(name);
        // The rows of the selected label may appear later through events, and open() looks up
        // "link" and "text" without waiting, so the wait belongs here.
        return QTest::qWaitFor([m] { return findProperty(m->browser()->properties(), QStringLiteral("link")); },
                               5000);
    }

    // Runs from the ticker while the question is open, so the owner goes inside the question's own
    // event loop. This is the situation under test.
    void makeGo(MainWindow& w, DeviceMediator* m, Way way)
    {
        switch (way) {
        case ControllerStops:
            // Closes the transport but keeps the server object, which lives until cleanup().
            m_server->dasp()->close();
            break;
        case OtherToolDeletes: {
            DeviceMediator* other = nullptr;
            for (DeviceMediator* candidate : w.deviceMediators()) {
                if (candidate != m)
                    other = candidate;
            }
            QVERIFY(other && other->getProxy());
            // Deletes the "play" sheet through the other session, so the first device learns of it
            // from the controller and not from an action of its own.
            other->getProxy()->onDeleteComponent({10});
            break;
        }
        case UserClosesDevice:
            w.closeDevice(m);
            break;
        }
    }

    // Opens the site; returns the object the question is about.
    QObject* owner(DeviceMediator* m, Site site)
    {
        // The test asks for this object before it calls open(), while the sheet or page is still
        // the current view. Once the owner has gone, the same lookup could no longer find it.
        switch (site) {
        case SheetMenu:
        case MultiLineEditor:
            return sheetOf(m);
        case LinkDialog:
        case PagePropertyMenu:
        case PageCanvasMenu:
            return pageOf(m);
        case DeleteGraphicQuestion:
            return m->navTree();
        }
        return nullptr;
    }

    // A call here may return only after the question has closed, so the ticker must already be
    // running. A failed QVERIFY leaves just this function; the caller then fails as well, because
    // no question was seen.
    void open(DeviceMediator* m, Site site, const QString& pagePath)
    {
        switch (site) {
        case SheetMenu: {
            WireSheet::WireSheetView* sheet = sheetOf(m);
            const QPoint pos(20, 20);
            // Menu events carry both a position in the viewport and one on the screen, so the
            // second is worked out from the first.
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos, sheet->viewport()->mapToGlobal(pos));
            QApplication::sendEvent(sheet->viewport(), &event);
            break;
        }
        case MultiLineEditor: {
            WireSheet::WireSheetView* sheet = sheetOf(m);
            // The key holds the component id in the upper 32 bits and the slot id in the lower: 40
            // and 6 give 171798691846. The cast comes before the shift, because shifting a 32-bit
            // int by 32 is undefined. The kit gives "note" the id 5; the slot inherited from
            // sys::Component moves it to 6.
            Property* note = sheet->visitor()->propertyForKey((quint64(40) << 32) | 6);
            QVERIFY(note);
            QVERIFY(!m->browser()->items(note).isEmpty());
            emit m->browser()->propertyStartEdit(m->browser()->items(note).first());
            break;
        }
        case LinkDialog: {
            // A click on the value of the "link" row of the Properties dock.
            auto* tree = m->browser()->findChild<QTreeWidget*>();
            QVERIFY(tree);
            // The match must be exact and unique, or the click could land on another row whose
            // name merely contains "link".
            const QList<QTreeWidgetItem*> rows = tree->findItems(QStringLiteral("link"), Qt::MatchExactly | Qt::MatchRecursive);
            QCOMPARE(rows.size(), 1);
            // Scrolling comes before the position is computed: visualItemRect() is relative to the
            // viewport, and a click outside the visible part would miss the row.
            tree->scrollToItem(rows.first());
            // Column 1 holds the value. The point lies 10 pixels inside its left edge and halfway
            // down the row.
            const QPoint at(tree->columnViewportPosition(1) + 10, tree->visualItemRect(rows.first()).center().y());
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
            break;
        }
        case PagePropertyMenu: {
            Property* text = findProperty(m->browser()->properties(), QStringLiteral("text"));
            QVERIFY(text && !m->browser()->items(text).isEmpty());
            emit m->browser()->propertyCustomContextMenuRequested(m->browser()->items(text).first(), QPoint(300, 300));
            break;
        }
        case PageCanvasMenu: {
            GraphicView* page = pageOf(m);
            const QPoint pos(400, 300);
            QContextMenuEvent event(QContextMenuEvent::Mouse, pos, page->viewport()->mapToGlobal(pos));
            QApplication::sendEvent(page->viewport(), &event);
            break;
        }
        case DeleteGraphicQuestion: {
            AppTreeModel* model = m->navModel();
            // The branch is filled first, so that the page, which the test wrote to disk itself,
            // can be found by its path.
            model->fetchAll(model->graphicsTopIndex());
            const QModelIndex index = model->findIndexByKey(pagePath);
            QVERIFY(index.isValid());
            // The caller owns the menu. It is never shown; its action is triggered directly, so
            // what the ticker sees is the question and not this menu.
            std::unique_ptr<QMenu> menu(m->navTree()->createMenuFor(index));
            QVERIFY(menu);
            QAction* remove = nullptr;
            for (QAction* a : menu->actions()) {
                if (a->text().contains(QLatin1String("Delete")))
                    remove = a;
            }
            QVERIFY(remove);
            remove->trigger();
            break;
        }
        }
    }

private slots:
    // The order matters: the widget library is copied before it is loaded, the data folder and the
    // application are complete before the server reads them, and the server listens before
    // writeEntries() asks for its port.
    void init()
    {
        m_fixture = std::make_unique<Fixture>();
        // The widget library of the pages.
        QVERIFY(QDir().mkpath(m_fixture->filePath(QStringLiteral("graphics/libs/general"))));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/graphics/libs/general/basic.xml"),
                            m_fixture->filePath(QStringLiteral("graphics/libs/general/basic.xml"))));
        GxLibDB::instance()->load();
        m_data = std::make_unique<QTemporaryDir>();
        QDir root(m_data->path());
        // "manifests" is a real folder whose entries are links, so that the test's kit can stand
        // beside the shipped ones; linking the whole folder would write the kit into the shipped
        // data.
        QVERIFY(root.mkpath(QStringLiteral("sedona/manifests/wstest")));
        for (const char* name : {"kits", "platforms"})
            QVERIFY(QFile::link(QDir(ShippedData).filePath(QLatin1String(name)), root.filePath(QStringLiteral("sedona/") + name)));
        const QDir shipped(QDir(ShippedData).filePath(QStringLiteral("manifests")));
        for (const QString& kit : shipped.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QVERIFY(QFile::link(shipped.filePath(kit), root.filePath(QStringLiteral("sedona/manifests/") + kit)));
        // The file name repeats the kit's name and the checksum in its manifest, so a change to
        // one needs a change to the other.
        QFile kit(root.filePath(QStringLiteral("sedona/manifests/wstest/wstest-0000cafe.xml")));
        QVERIFY(kit.open(QIODevice::WriteOnly));
        kit.write(NoteKit);
        kit.close();

        // The shipped application with a component of the test's kit in "play".
        m_controller = std::make_unique<QTemporaryDir>();
        QFile shippedApp(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"));
        QVERIFY(shippedApp.open(QIODevice::ReadOnly));
        QString sax = QString::fromUtf8(shippedApp.readAll());
        // The kit has to be listed in the application's schema before a component can use a type
        // from it.
        sax.replace(QStringLiteral("<kit name='types'/>"), QStringLiteral("<kit name='types'/>\n  <kit name='wstest'/>"));
        const int play = sax.indexOf(QStringLiteral("<comp name=\"play\" id=\"10\""));
        QVERIFY(play > 0);
        // Finds the end of the first self-closing element after the start of "play" and steps over
        // its two characters: with "/>" at 100 the new component goes in at 102, still inside
        // "play".
        const int afterMeta = sax.indexOf(QStringLiteral("/>"), play) + 2;
        sax.insert(afterMeta, QStringLiteral("\n    <comp name=\"notes\" id=\"40\" type=\"wstest::Notes\"/>"));
        QFile app(m_controller->filePath(QStringLiteral("app.sax")));
        QVERIFY(app.open(QIODevice::WriteOnly));
        app.write(sax.toUtf8());
        app.close();

        m_server = std::make_unique<SoxServer>(QDir(m_controller->path()), QDir(dataDir()));
        QString error;
        QVERIFY2(m_server->loadApp(app.fileName(), &error), qPrintable(error));
        // Port 0 lets the system pick a free one, which writeEntries() then stores in the host
        // entries.
        QVERIFY(m_server->listen(0));
        QVERIFY(m_server->port() != 1876);
        m_editsAfter.clear();
        m_watching = false;
        // A request counts as an edit by its first byte alone. Requests from the second session,
        // or from before m_watching is set, are left out, so the other tool's deletion of
        // component 10 is not taken for an edit by the first device.
        connect(m_server.get(), &SoxServer::requestReceived, this, [this](quint16 session, const QByteArray& payload) {
            static const QByteArray edits("wiadnol");
            if (m_watching && session == m_firstSession && !payload.isEmpty() && edits.contains(payload.at(0)))
                m_editsAfter << QString(QLatin1Char(payload.at(0)));
        });
    }
    void cleanup()
    {
        // Objects waiting for deleteLater() are destroyed here, while the server and the folders
        // they may use still exist. The server then goes before its folders.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server.reset();
        m_controller.reset();
        m_data.reset();
        m_fixture.reset();
    }

    // Deletion by the other tool is paired only with the two sites whose owner is the sheet, since
    // component 10 is what it deletes.
    void ownerGoesWhileAsking_data()
    {
        QTest::addColumn<int>("site");
        QTest::addColumn<int>("way");
        QTest::newRow("sheet menu, controller stops") << int(SheetMenu) << int(ControllerStops);
        QTest::newRow("sheet menu, other tool deletes") << int(SheetMenu) << int(OtherToolDeletes);
        QTest::newRow("sheet menu, user closes") << int(SheetMenu) << int(UserClosesDevice);
        QTest::newRow("multi-line editor, controller stops") << int(MultiLineEditor) << int(ControllerStops);
        QTest::newRow("multi-line editor, other tool deletes") << int(MultiLineEditor) << int(OtherToolDeletes);
        QTest::newRow("multi-line editor, user closes") << int(MultiLineEditor) << int(UserClosesDevice);
        QTest::newRow("link dialog, controller stops") << int(LinkDialog) << int(ControllerStops);
        QTest::newRow("link dialog, user closes") << int(LinkDialog) << int(UserClosesDevice);
        QTest::newRow("page property menu, controller stops") << int(PagePropertyMenu) << int(ControllerStops);
        QTest::newRow("page property menu, user closes") << int(PagePropertyMenu) << int(UserClosesDevice);
        QTest::newRow("page canvas menu, user closes") << int(PageCanvasMenu) << int(UserClosesDevice);
        QTest::newRow("delete graphic question, controller stops") << int(DeleteGraphicQuestion) << int(ControllerStops);
        QTest::newRow("delete graphic question, user closes") << int(DeleteGraphicQuestion) << int(UserClosesDevice);
    }
    void ownerGoesWhileAsking()
    {
        QFETCH(int, site);
        QFETCH(int, way);
        writeEntries(way == OtherToolDeletes ? 2 : 1);
        MainWindow w;
        QVERIFY(openDevices(w, way == OtherToolDeletes ? 2 : 1));
        DeviceMediator* m = w.currentMediator();
        const QDir graphics = graphicsDir(QStringLiteral("Recent/sim"));
        QVERIFY(graphics.mkpath(QStringLiteral(".")));
        const QString pagePath = graphics.filePath(QStringLiteral("p1.gr"));
        {
            // The block ends the file's life here, which flushes and closes it before the page is
            // opened.
            QFile page(pagePath);
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write(GxDoc::defaultContent());
        }
        if (site == LinkDialog || site == PagePropertyMenu || site == PageCanvasMenu)
            QVERIFY(openPage(m, pagePath));
        else if (site == MultiLineEditor)
            QVERIFY(QTest::qWaitFor(
                [m] {
                    // The selection is repeated at each poll until the browser shows the "note"
                    // row that the editor starts from.
                    m->onTreeItemSelected({40}, {});
                    return findProperty(m->browser()->properties(), QStringLiteral("note")) != nullptr;
                },
                10000));
        // Reads the opposite way to its name: a QPointer turns null when its object is destroyed,
        // so "gone" is true while the owner lives and "!gone" means that it went.
        QPointer<QObject> gone(owner(m, Site(site)));
        QVERIFY(gone);
        const QStringList filesBefore = snapshot(graphics.absolutePath());

        // Whatever is asked: the owner is made to go while it is open; once
        // it went, whatever is still open is accepted, as a user could.
        QPointer<QWidget> asked;
        bool triggered = false;
        bool timedOut = false;
        QElapsedTimer clock;
        clock.start();
        // Must run before open() is called: a question with its own event loop holds that call,
        // and only timer events still get through to act on it.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            // A popup menu is looked at before a modal dialog, because it is on top when both are
            // open.
            QWidget* open = QApplication::activePopupWidget();
            if (!open)
                open = QApplication::activeModalWidget();
            // Way out of a hang: after 20 seconds every tick closes whatever menu or dialog is on
            // top, so that nested loops unwind, open() returns and the test can report the
            // failure.
            if (clock.elapsed() > 20000) {
                timedOut = true;
                if (auto* menu = qobject_cast<QMenu*>(open))
                    menu->close();
                else if (auto* dialog = qobject_cast<QDialog*>(open))
                    dialog->reject();
                return;
            }
            if (!triggered) {
                if (open && open->isVisible()) {
                    asked = open;
                    // Both flags are set before makeGo(), so the owner is made to go once and
                    // requests sent during its going are already recorded.
                    triggered = true;
                    m_watching = true;
                    makeGo(w, m, Way(way));
                }
                return;
            }
            // The first question is left alone while its owner lives, so that the application gets
            // the chance to close it. Other questions are answered at once: a save question
            // brought up by closing the device must not block that closing.
            if (!open || !open->isVisible() || (open == asked && gone))
                return;
            if (auto* menu = qobject_cast<QMenu*>(open)) {
                menu->close();
            } else if (auto* box = qobject_cast<QMessageBox*>(open)) {
                // Yes is preferred, then Ok. button() gives null for a button the box lacks, and a
                // box with neither is rejected.
                QAbstractButton* button = box->button(QMessageBox::Yes);
                if (!button)
                    button = box->button(QMessageBox::Ok);
                if (button)
                    button->click();
                else
                    box->reject();
            } else if (auto* dialog = qobject_cast<QDialog*>(open)) {
                dialog->accept();
            }
        });
        ticker.start(10);
        open(m, Site(site), pagePath);
        QVERIFY2(triggered, "the question never showed");
        // The owner may be destroyed by a later event, so this keeps events running for up to 15
        // seconds instead of checking once.
        QTRY_VERIFY_WITH_TIMEOUT(!gone, 15000);
        // Events that were queued meanwhile arrive.
        QTest::qWait(100);
        ticker.stop();
        QVERIFY2(!timedOut, "a question stayed open");
        // A question that was destroyed leaves "asked" null, which is as good as hidden.
        QVERIFY(!asked || !asked->isVisible());
        QCOMPARE(m_editsAfter, QStringList());
        // Compares with the state after openPage() saved its label, so a later save, deletion or
        // new file in the folder fails the row.
        QCOMPARE(snapshot(graphics.absolutePath()), filesBefore);
        QVERIFY(QFileInfo::exists(pagePath));
    }

    // Saving on close tries every edited view and names each that failed;
    // No to closing anyway keeps the device, and the window, open with the
    // edits. Auto-save says the same failure once.
    void closingKeepsUnsavedWork()
    {
        writeEntries(1);
        auto* w = new MainWindow;
        QVERIFY(openDevices(*w, 1));
        DeviceMediator* m = w->currentMediator();
        const QDir graphics = graphicsDir(QStringLiteral("Recent/sim"));
        QVERIFY(graphics.mkpath(QStringLiteral(".")));
        // Two pages that can not be read (and so are never saved over) and
        // one good page, each with a new label.
        QStringList paths;
        // The good page stands between the bad ones, so saving has to go on after a failure to
        // reach it, and on again to name the second bad page.
        for (const char* name : {"bad1.gr", "good.gr", "bad2.gr"}) {
            const QString path = graphics.filePath(QLatin1String(name));
            QFile page(path);
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write(QByteArray(name).startsWith("bad") ? QByteArray("<not a page") : GxDoc::defaultContent());
            page.close();
            paths << path;
        }
        QList<QPointer<GraphicView>> pages;
        {
            // Lives only for this block, so it does not compete with the timer below that answers
            // the later boxes.
            MessageBoxAnswerer ok(QMessageBox::Ok);
            for (const QString& path : paths) {
                m->openGraphicView(path, true);
                GraphicView* page = pageOf(m);
                QVERIFY(page && page->isViewFor(path));
                page->graphicScene()->addGxObject(GxLibDB::instance()->widgetData(QStringLiteral("general.basic.Label")),
                                                  QPointF(40, 40));
                QVERIFY(page->isModified());
                pages << page;
            }
            // The two pages that could not be read, said once each is read.
            QTRY_COMPARE(ok.texts().size(), 2);
        }
        // Kept to prove later that auto-save really wrote the good page and did not merely clear
        // its modified flag.
        const QByteArray goodBefore = [&] {
            QFile f(paths.at(1));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        // Auto-save: one box naming both failures, then no box for the same.
        QStringList texts;
        QTimer answerer;
        // When false, answerFor() returns NoButton, button() finds nothing for it, and the box is
        // rejected as if closed without an answer.
        bool answering = true;
        auto answerFor = [&answering](const QString& text) {
            if (!answering)
                return QMessageBox::NoButton;
            if (text.startsWith(QLatin1String("Save changes of device ")))
                return QMessageBox::Yes;
            if (text.contains(QLatin1String("Close it anyway")))
                return QMessageBox::No;
            return QMessageBox::Ok;
        };
        connect(&answerer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // The text is stored before the click, because the click ends the box.
            texts << box->text();
            QAbstractButton* button = box->button(answerFor(box->text()));
            if (button)
                button->click();
            else
                box->reject();
        });
        answerer.start(10);
        emit w->autoSaveRequested();
        // Checked without waiting: the box must have been shown and answered before the emit
        // returned. The timer can answer it because the box runs its own event loop.
        QCOMPARE(texts.size(), 1);
        for (const QString& name : {QStringLiteral("bad1"), QStringLiteral("bad2")})
            QVERIFY2(texts.first().contains(name), qPrintable(texts.first()));
        QVERIFY(!texts.first().contains(QStringLiteral("good")));
        // The failed pages must stay modified, or closing later would drop their labels without
        // asking.
        QVERIFY(pages.at(0) && pages.at(0)->isModified() && pages.at(2) && pages.at(2)->isModified());
        QVERIFY(pages.at(1) && !pages.at(1)->isModified());
        QFile good(paths.at(1));
        QVERIFY(good.open(QIODevice::ReadOnly));
        QVERIFY(good.readAll() != goodBefore);
        texts.clear();
        // The good page is no longer modified and the two bad ones fail as before, so no box is
        // expected this time.
        emit w->autoSaveRequested();
        QCOMPARE(texts, QStringList());

        // Closing the window: Yes to saving, the failure named, No to closing
        // anyway: the window stays open with the device and its edits.
        pages.at(1)->graphicScene()->addGxObject(
            GxLibDB::instance()->widgetData(QStringLiteral("general.basic.Label")), QPointF(80, 80));
        // The device confirms the application's save; the pages that failed
        // are named in the question whether to close anyway.
        QVERIFY(!w->close());
        // The list was cleared above, so it counts this close alone: first the question whether to
        // save, then the one naming the pages that failed.
        QTRY_COMPARE(texts.size(), 2);
        QVERIFY2(texts.at(0).startsWith(QStringLiteral("Save changes of device ")), qPrintable(texts.at(0)));
        QVERIFY2(texts.at(1).contains(QStringLiteral("bad1")) && texts.at(1).contains(QStringLiteral("bad2"))
                     && texts.at(1).contains(QStringLiteral("Close it anyway"))
                     && !texts.at(1).contains(QStringLiteral("application was not saved")),
                 qPrintable(texts.at(1)));
        QCOMPARE(w->deviceMediators(), QList<DeviceMediator*>{m});
        QVERIFY(w->isVisible());
        QVERIFY(pages.at(0) && pages.at(0)->isModified() && pages.at(2) && pages.at(2)->isModified());

        // A save question closed without an answer keeps it open too.
        texts.clear();
        answering = false; // the boxes are rejected
        w->closeDevice(m);
        // A single box: without an answer nothing is saved, so there is no failure to name and no
        // second question.
        QCOMPARE(texts.size(), 1);
        QVERIFY(texts.first().startsWith(QStringLiteral("Save changes of device ")));
        QCOMPARE(w->deviceMediators(), QList<DeviceMediator*>{m});
        // Stopped before the window is deleted, so that the timer cannot act on it while it is
        // being destroyed.
        answerer.stop();
        delete w;
    }
};

// Creates the QApplication that the widgets need. The .moc include below is required because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestOwnerGoes)
#include "tst_owner_goes.moc"
