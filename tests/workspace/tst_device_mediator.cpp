#include "found_test_support.h"
#include "workspace_test_support.h"

#include "app_paths.h"
#include "staging.h"
#include "app_tree_items.h"
#include "app_tree_model.h"
#include "graphics_nav_model.h"
#include "gx_doc.h"
#include "app_tree_view.h"
#include "component_loader.h"
#include "device_mediator.h"
#include "isedona_data.h"
#include "note_sheet.h"
#include "plugin_manager.h"
#include "sedona_proxy.h"
#include "sox_commander.h"
#include "sox_server.h"
#include "simvex_app.h"
#include "tab_widget.h"
#include "component_item.h"
#include "slot_item.h"
#include "undo_commands.h"
#include "slot.h"
#include "link.h"
#include "link_item.h"
#include "graphic_view.h"
#include "wiresheet_host.h"
#include "wiresheet_host_adapter.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"
#include "tree_property_browser.h"
#include "main_view_history.h"
#include "modal_watch.h"
#include "input_dialog.h"
#include "component_type.h"
#include "schema.h"
#include "utils.h"

#include <QDockWidget>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUndoStack>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");

// Wire-sheet stand-ins made by the mediator's default view hook.
QList<QPointer<TestView>>& madeViews()
{
    static QList<QPointer<TestView>> views;
    return views;
}

} // namespace

class TestDeviceMediator : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_controller;
    std::unique_ptr<SoxServer> m_server;
    std::unique_ptr<TestWindow> m_window;
    QPointer<DeviceMediator> m_mediator;

    DeviceInfo record() const { return simulatorDeviceInfo(m_server->port(), DataDir); }

    // Opens the device and builds its pages as the main window does.
    DeviceMediator* open(bool show = true)
    {
        m_mediator = new DeviceMediator(m_window.get());
        m_mediator->openDevice(record());
        if (!QTest::qWaitFor([this] { return m_mediator->deviceData() && m_mediator->deviceData()->appComponent(); },
                             10000))
            return nullptr;
        // The files staged on the device are read as it opens: the cases
        // count their own requests after that.
        if (!QTest::qWaitFor([this] { return Staging::isSettled(m_mediator->getProxy()); }, 10000))
            return nullptr;
        if (show) {
            m_mediator->createCentralTabWidget();
            m_mediator->createNavTree();
            m_mediator->createPaletteStack();
            m_mediator->createPropertyBrowser();
            m_mediator->createLinkSheet();
            m_mediator->createSlotSheet();
            m_mediator->createNoteSheet();
        }
        return m_mediator;
    }
    bool loadTree()
    {
        m_mediator->loadAllData();
        IComponent* app = m_mediator->deviceData()->appComponent();
        return QTest::qWaitFor([app] { return app->isDescendantDataLoaded(Tree); }, 10000);
    }
    IComponent* comp(quint16 id) const { return m_mediator->deviceData()->component(id); }
    // Records the command letter of each request this program's session
    // sends to the controller, while `owner` lives.
    void recordMyRequests(QObject* owner, QStringList* requests)
    {
        const quint16 mine = m_server->dasp()->openSessionIds().value(0);
        connect(m_server.get(), &SoxServer::requestReceived, owner,
                [mine, requests](quint16 session, const QByteArray& payload) {
                    if (session == mine && !payload.isEmpty())
                        *requests << QString(QLatin1Char(payload.at(0)));
                });
    }
    // Triggers the menu entry and gives what it sent the controller (the
    // requests before a read asked right after it), noting the text of each
    // box it showed in `told`.
    QStringList sentByEntry(QAction* chosen, QStringList* requests, QStringList* told)
    {
        ModalWatch watch(
            [told](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box)
                    return false;
                *told << box->text();
                box->accept();
                return true;
            },
            false);
        requests->clear();
        chosen->trigger();
        m_mediator->deviceData()->loadComponent(10, Config, true);
        if (!QTest::qWaitFor([requests] { return requests->contains(QStringLiteral("c")); }, 10000))
            return {QStringLiteral("(no read came after the entry's requests)")};
        return requests->mid(0, requests->indexOf(QStringLiteral("c")));
    }
    // A second session of the controller, as another engineer's tool would
    // hold, with its application read.
    static bool startOtherSession(SedonaProxy& other)
    {
        other.start(QStringLiteral("admin"), QStringLiteral("admin"), QDir(DataDir));
        return QTest::qWaitFor([&] { return other.getData() && other.getData()->appComponent(); }, 10000);
    }
    // Another session renames /play/setpt (or another child of /play);
    // returns once this session holds the new name.
    void renameByOther(SedonaProxy& other, quint16 id, const QString& name)
    {
        // The other session renames what it has read.
        IComponent* app = other.getData()->appComponent();
        app->loadDescendantData(Tree);
        QTRY_VERIFY_WITH_TIMEOUT(app->isDescendantDataLoaded(Tree) && other.getData()->component(id), 10000);
        other.onNameChanged(id, name);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->app()->component(id)->name, name, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(comp(id) && comp(id)->name() == name, 10000);
    }
    // What an entry chosen for /play/setpt says once it is /play/sp2.
    QString renamedText(const QString& what) const
    {
        return what + QStringLiteral(" was not done: /play/setpt, the component it was chosen for, was renamed to "
                                     "/play/sp2 on device ")
            + m_mediator->deviceLabel()
            + QStringLiteral(" meanwhile. Nothing was sent; choose it again under its new name.");
    }
    // Reads the folder's tree again and then its children's, until the child is there.
    void readChildren(quint16 folder, quint16 child)
    {
        m_mediator->deviceData()->loadComponent(folder, Tree, true);
        QTRY_VERIFY_WITH_TIMEOUT(comp(folder)->kidIds().contains(child), 10000);
        comp(folder)->reloadChildrenData(Tree);
        QTRY_VERIFY_WITH_TIMEOUT(comp(child), 10000);
    }
    // A point of the viewport where the sheet's topmost item is `target`,
    // as a right-click on it would be; (-1, -1) when there is none.
    static QPoint pointOn(WireSheet::WireSheetView* view, QGraphicsItem* target)
    {
        const QRect area = view->mapFromScene(target->sceneBoundingRect()).boundingRect();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (view->itemAt(QPoint(x, y)) == target)
                    return QPoint(x, y);
            }
        }
        return QPoint(-1, -1);
    }
    // The sheet of /play in front, drawn and loaded.
    WireSheet::WireSheetScene* openPlaySheet()
    {
        m_mediator->openMainView(m_mediator->deviceData()->appComponent());
        m_mediator->onComponentActivated(10);
        WireSheet::WireSheetView* view = frontSheet();
        WireSheet::WireSheetScene* scene = view ? view->sheetScene() : nullptr;
        if (!scene || !QTest::qWaitFor([scene] { return scene->isLoaded() && scene->componentItem(12); }, 10000))
            return nullptr;
        return scene;
    }
    // The id of the child of /play of that name in this session's data; 0 without one.
    quint16 playChild(const QString& name) const
    {
        IComponent* c = m_mediator->deviceData()->componentByPath(QStringLiteral("/play/") + name);
        return c ? c->id() : 0;
    }
    static quint32 refOf(ISedonaData* data, quint16 compId, const char* slotName)
    {
        IComponent* c = data ? data->component(compId) : nullptr;
        Slot* s = c ? c->lookupSlot(QString::fromLatin1(slotName)) : nullptr;
        return s ? slotRef(compId, quint8(s->id())) : 0;
    }
    TestView* front() const { return dynamic_cast<TestView*>(m_mediator->currentView()); }
    // The id of the component whose view is in front; -1 without one.
    int frontId() const
    {
        ICustomView* v = m_mediator->currentView();
        return v && v->component() ? int(v->component()->id()) : -1;
    }
    WireSheet::WireSheetView* frontSheet() const
    {
        return qobject_cast<WireSheet::WireSheetView*>(m_mediator->currentWireSheetView());
    }
    // Wire sheets are stand-ins that record what they are asked (for the
    // saving roads, which a wire sheet never takes: it has no changes of
    // its own).
    static void useStandInSheets()
    {
        DeviceMediator::setDefaultViewFactory(
            [](DeviceMediator*, IComponent* c, VariantPropertyManager*, TreePropertyBrowser*, QWidget* parent) {
                auto* v = new TestView(QStringLiteral("WireSheet"), int(c->id()), parent, c);
                madeViews() << v;
                return v;
            });
    }

private slots:
    void initTestCase()
    {
        ComponentLoader::setDefaultTimeout(5000);
    }

    void init()
    {
        m_app = std::make_unique<TestAppDir>();
        PluginManager::instance().reloadForTesting();
        m_controller = std::make_unique<QTemporaryDir>();
        const QString sax = m_controller->filePath(QStringLiteral("app.sax"));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), sax));
        QFile::setPermissions(sax, QFile::ReadOwner | QFile::WriteOwner);
        m_server = std::make_unique<SoxServer>(QDir(m_controller->path()), QDir(DataDir));
        QString error;
        QVERIFY2(m_server->loadApp(sax, &error), qPrintable(error));
        QVERIFY(m_server->listen(0));
        QVERIFY(m_server->port() != 1876);
        m_window = std::make_unique<TestWindow>();
        MediatorBase::setAltPressedForTesting([] { return false; });
        // The built-in views: the wire sheet and the graphics page.
        registerBuiltInWorkspaceViews();
        DeviceMediator::setGraphicViewFactory(nullptr);
    }

    void cleanup()
    {
        MediatorBase::setAltPressedForTesting(nullptr);
        if (m_mediator) {
            QPointer<SedonaProxy> proxy = m_mediator->getProxy();
            if (proxy)
                proxy->close();
            delete m_mediator;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        m_window.reset();
        m_server.reset();
        m_app.reset();
        madeViews().clear();
    }

    void showDevice()
    {
        QVERIFY(open());
        DeviceMediator& m = *m_mediator;
        QCOMPARE(m.deviceName(), QStringLiteral("sim"));
        QCOMPARE(m.deviceFullName(), QStringLiteral("Recent/sim"));
        QCOMPARE(m.getProxy()->name(), QStringLiteral("Recent/sim"));
        QCOMPARE(m.getProxy()->parent(), m_window.get());
        QVERIFY(m.navTree() && m.navModel() && m.palettes() && m.browser() && m.links() && m.slotsSheet() && m.notes());
        QCOMPARE(m.navTree()->model(), m.navModel());
        QVERIFY(!m.navTree()->expandsOnDoubleClick());
        QCOMPARE(m.notes()->parent(), m_window.get());
        QStringList pages;
        for (int i = 0; i < m.palettes()->count(); ++i)
            pages << m.palettes()->widget(i)->objectName();
        QCOMPARE(pages, (QStringList{"defaultBoxes", "wiresheetBoxes", "graphicBoxes"}));
        auto* kitBox = m.palettes()->findChild<QTreeWidget*>("kitBox");
        QVERIFY(kitBox && kitBox->topLevelItemCount() > 0);
        QCOMPARE(kitBox->topLevelItem(0)->text(0), QStringLiteral("sys"));
        QCOMPARE(m.links()->headerItem()->text(2), QStringLiteral("OtherComp"));
        QCOMPARE(m.slotsSheet()->columnCount(), 3);

        // The application's view in the first tab, with its tree row revealed.
        IComponent* app = m.deviceData()->appComponent();
        m.openMainView(app, false, true);
        QCOMPARE(m.centralTabWidget()->count(), 1);
        WireSheet::WireSheetView* view = frontSheet();
        QVERIFY(view);
        QCOMPARE(m.centralTabWidget()->tabText(0), app->name());
        QCOMPARE(view->component(), app);
        QVERIFY(view->sheetScene());
        QCOMPARE(view->sheetScene()->undoStack(), m.currentUndoStack());
        QVERIFY(view->viewId() >= 0 && view->viewId() < 50000);
        QCOMPARE(m.viewHistory()->count(), 1);
        QCOMPARE(m_window->undoGroup->activeStack(), m.currentUndoStack());
        QCOMPARE(m.navTree()->currentIndex(), m.navModel()->indexOfComponent(app));
        QCOMPARE(m.palettes()->currentWidget()->objectName(), QStringLiteral("wiresheetBoxes"));
        QVERIFY(m.isWireSheetView());

        // The dock layout: every dock shown without a stored one.
        m.loadWindowState();
        QCOMPARE(m_window->dockShows, 1);
        m.saveWindowState();
        QVERIFY(QSettings().contains("Devices/windowState"));
        m.loadWindowState();
        QCOMPARE(m_window->dockShows, 1);
    }

    void liveTree()
    {
        QVERIFY(open());
        QVERIFY(loadTree());
        QVERIFY(m_mediator->isAllDataRequested());
        AppTreeModel* model = m_mediator->navModel();
        QTRY_VERIFY(model->findIndexByKey(13).isValid() || (m_mediator->navTree()->expandAll(), false));
        QCOMPARE(model->findIndexByKey(13).data().toString(), QStringLiteral("adder"));
        // An application change on the controller marks the tree until saved.
        QVERIFY(!m_mediator->isModified());
        model->onAppChanged();
        QVERIFY(m_mediator->isModified());
        QSignalSpy saved(m_mediator->getProxy(), &SedonaProxy::appSaved);
        // "Saved" is said once the controller confirmed the save, not as
        // it is sent: not yet said while the controller takes the request.
        bool saidBeforeAnswer = false;
        QMetaObject::Connection taken = connect(
            m_server.get(), &SoxServer::requestReceived, this, [&](quint16, const QByteArray& payload) {
                if (payload.startsWith('i'))
                    saidBeforeAnswer = saidBeforeAnswer
                        || m_window->statusTexts.contains(QStringLiteral("Device sim is saved."));
            });
        m_mediator->onAutoSaveRequested();
        QVERIFY(saved.wait(5000));
        disconnect(taken);
        QVERIFY(!saidBeforeAnswer);
        QVERIFY(!m_mediator->isModified());
        // The controller's acknowledgement of the save action may report too.
        QTRY_VERIFY(m_window->statusTexts.lastIndexOf(QStringLiteral("Device sim is saved.")) >= 0);
        const int savedAt = m_window->statusTexts.lastIndexOf(QStringLiteral("Device sim is saved."));
        QCOMPARE(m_window->statusTimeouts.at(savedAt), 5000);
        // The window's auto-save signal reaches the mediator.
        emit m_window->autoSaveRequested();
        QTRY_COMPARE(m_window->statusTexts.count(QStringLiteral("Device sim is saved.")), 2);
    }

    void navigation()
    {
        QVERIFY(open());
        QVERIFY(loadTree());
        DeviceMediator& m = *m_mediator;
        m.openMainView(m.deviceData()->appComponent());
        m.onComponentActivated(10); // play, in place
        QCOMPARE(m.centralTabWidget()->count(), 1);
        QCOMPARE(frontId(), 10);
        QCOMPARE(m.viewHistory()->count(), 2);

        m.navigateTab(true);
        QCOMPARE(frontId(), 0);
        QCOMPARE(m.viewHistory()->count(), 2);
        QVERIFY(m.viewHistory()->canGoForward());
        m.navigateTab(false);
        QCOMPARE(frontId(), 10);
        m.navigateTab(false); // at the end: nothing
        QCOMPARE(frontId(), 10);

        // The open sheet is reused and its selection dropped.
        WireSheet::WireSheetView* play = frontSheet();
        QTRY_VERIFY_WITH_TIMEOUT(play->sheetScene()->selectComponent(13), 10000);
        m.onComponentActivated(10);
        QCOMPARE(frontSheet(), play);
        QVERIFY(play->sheetScene()->componentIds(true).isEmpty());

        // Parent of a child: its sheet, focused on the child.
        m.onComponentActivated(0);
        m.onOpenParentComp(13);
        QCOMPARE(frontId(), 10);
        QTRY_COMPARE_WITH_TIMEOUT(frontSheet()->sheetScene()->componentIds(true), QList<quint16>{13}, 10000);
        m.navigateToParent();
        QCOMPARE(frontId(), 0);
        // The parent's sheet flashes the child's block.
        QTRY_VERIFY_WITH_TIMEOUT(frontSheet()->sheetScene()->componentItem(10)
                                     && frontSheet()->sheetScene()->componentItem(10)->isFlashing(),
                                 10000);
        QVERIFY(!m.viewState(QStringLiteral("wiresheet/component/lastComponent")).isValid());
        m.navigateToParent(); // the application has no parent
        QCOMPARE(frontId(), 0);

        // Alt opens a new tab.
        MediatorBase::setAltPressedForTesting([] { return true; });
        m.onComponentActivated(1);
        QCOMPARE(m.centralTabWidget()->count(), 2);
        MediatorBase::setAltPressedForTesting([] { return false; });

        // A component that goes takes its sheet's tab with it.
        QCOMPARE(m.tabIndexOfView(1, "WireSheet"), 1);
        m.deviceData()->removeComponents({1});
        QCOMPARE(m.tabIndexOfView(1, "WireSheet"), -1);
        QCOMPARE(m.centralTabWidget()->count(), 1);
        QVERIFY(m.viewHistory());
    }

    // A tab that goes to another component and back finds the sheet's undo
    // history again; another tab has its own.
    void undoHistoryFollowsTheSheet()
    {
        QVERIFY(open());
        QVERIFY(loadTree());
        DeviceMediator& m = *m_mediator;
        m.openMainView(m.deviceData()->appComponent());
        m.onComponentActivated(10);
        QUndoStack* play = m.currentUndoStack();
        QVERIFY(play);
        play->push(new QUndoCommand(QStringLiteral("step on play")));
        m.onComponentActivated(0);
        QVERIFY(m.currentUndoStack() != play);
        QCOMPARE(m.currentUndoStack()->count(), 0);
        m.navigateTab(true); // back
        QCOMPARE(frontId(), 10);
        QCOMPARE(m.currentUndoStack(), play);
        QCOMPARE(play->undoText(), QStringLiteral("step on play"));
        m.onComponentActivated(0);
        m.onComponentActivated(10);
        QCOMPARE(m.currentUndoStack(), play);
        // The application's sheet, left with a history in the first tab.
        m.onComponentActivated(0);
        m.currentUndoStack()->push(new QUndoCommand(QStringLiteral("step on app")));
        m.onComponentActivated(10);
        MediatorBase::setAltPressedForTesting([] { return true; });
        m.onComponentActivated(0);
        MediatorBase::setAltPressedForTesting([] { return false; });
        QCOMPARE(m.centralTabWidget()->count(), 2);
        QCOMPARE(m.currentUndoStack()->count(), 0);
    }

    // Sorting a folder's children from the tree reorders them on the controller.
    void sortChildrenFromTheTree()
    {
        QVERIFY(open());
        QVERIFY(loadTree());
        AppTreeView* view = m_mediator->navTree();
        AppTreeModel* model = m_mediator->navModel();
        std::unique_ptr<QMenu> appMenu(view->createMenuFor(model->findIndexByKey(0)));
        QVERIFY(appMenu);
        QStringList texts;
        for (QAction* a : appMenu->actions())
            texts << a->text();
        QVERIFY(!texts.contains("Delete"));
        QVERIFY(texts.contains("Sort Children by Name"));

        std::unique_ptr<QMenu> menu(view->createMenuFor(model->findIndexByKey(10)));
        QVERIFY(menu);
        QAction* reverse = nullptr;
        QAction* byName = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text() == QLatin1String("Sort in Reverse Order"))
                reverse = a;
            if (a->text() == QLatin1String("Sort Children by Name"))
                byName = a;
        }
        QVERIFY(reverse && byName);
        reverse->trigger();
        QVERIFY(view->reverseSort());
        byName->trigger();
        IComponent* play = comp(10);
        auto names = [play] {
            QStringList list;
            for (IComponent* c : play->childComponents())
                list << (c ? c->name() : QString());
            return list;
        };
        QStringList expected = names();
        std::sort(expected.begin(), expected.end(), std::greater<QString>());
        QTRY_COMPARE_WITH_TIMEOUT(names(), expected, 10000);
    }

    // A component menu of the tree acts only on the component it was opened
    // for: once another session deleted it, or deleted it and added another
    // that took its id, its entries send nothing and say so, naming it. One
    // renamed meanwhile is said to be renamed, with its new name; nothing
    // is sent for it either.
    void menuOfAComponentThatWent_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("entry");
        for (const QString entry : {QStringLiteral("Delete"), QStringLiteral("Add Folder")}) {
            for (const QString change : {QStringLiteral("none"), QStringLiteral("deleted"), QStringLiteral("id reused"),
                                         QStringLiteral("renamed")})
                QTest::addRow("%s, %s", qPrintable(change), qPrintable(entry)) << change << entry;
        }
    }
    void menuOfAComponentThatWent()
    {
        QFETCH(QString, change);
        QFETCH(QString, entry);
        QVERIFY(open());
        QVERIFY(loadTree());
        QStringList requests;
        QObject listening;
        recordMyRequests(&listening, &requests);
        SedonaProxy other(QHostAddress::LocalHost, m_server->port(), QStringLiteral("other"));
        QVERIFY(startOtherSession(other));
        ComponentType* folder = other.getData()->schema()->lookupType(QStringLiteral("sys::Folder"));
        QVERIFY(folder);
        SimvexApp* app = m_server->app();
        auto nameOf = [app](quint16 id) { return app->component(id) ? app->component(id)->name : QString(); };
        if (change == QLatin1String("id reused")) {
            // The controller gives the lowest free id: the gaps below 12 go first.
            for (const QString name : {QStringLiteral("f7"), QStringLiteral("f8"), QStringLiteral("f9")})
                other.onAddComponent(1, 1, folder->kitId(), folder->id(), 10, name);
            QTRY_COMPARE_WITH_TIMEOUT(nameOf(9), QStringLiteral("f9"), 10000);
            // This session reads the new children as the tree does when it shows them.
            readChildren(10, 9);
        }
        IComponent* setpt = comp(12);
        QVERIFY(setpt && setpt->name() == QLatin1String("setpt"));
        std::unique_ptr<QMenu> menu(m_mediator->navTree()->createMenuFor(m_mediator->navModel()->findIndexByKey(12)));
        QVERIFY(menu);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text() == entry)
                chosen = a;
        }
        QVERIFY(chosen);
        // While the menu is open.
        if (change == QLatin1String("renamed")) {
            renameByOther(other, 12, QStringLiteral("sp2"));
        } else if (change != QLatin1String("none")) {
            other.onDeleteComponent({12});
            QTRY_VERIFY_WITH_TIMEOUT(!comp(12), 10000);
            if (change == QLatin1String("id reused")) {
                other.onAddComponent(1, 1, folder->kitId(), folder->id(), 10, QStringLiteral("zz"));
                QTRY_COMPARE_WITH_TIMEOUT(nameOf(12), QStringLiteral("zz"), 10000);
                readChildren(10, 12);
                QTRY_VERIFY_WITH_TIMEOUT(comp(12) && comp(12)->name() == QLatin1String("zz"), 10000);
                // The tree's row of that id is the new component's.
                QCOMPARE(m_mediator->navModel()->findIndexByKey(12).data().toString(), QStringLiteral("zz"));
            }
        }
        QStringList told;
        const QStringList sent = sentByEntry(chosen, &requests, &told);
        if (change == QLatin1String("none")) {
            QVERIFY(told.isEmpty());
            QVERIFY2(sent.contains(entry == QLatin1String("Delete") ? QStringLiteral("d") : QStringLiteral("a")),
                     qPrintable(sent.join(QLatin1Char(','))));
            if (entry == QLatin1String("Delete"))
                QTRY_VERIFY_WITH_TIMEOUT(nameOf(12).isEmpty(), 10000);
        } else if (change == QLatin1String("renamed")) {
            QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char(','))));
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first() == renamedText(entry), qPrintable(told.first()));
            QCOMPARE(nameOf(12), QStringLiteral("sp2"));
        } else {
            QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char(','))));
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().startsWith(entry + QStringLiteral(" was not done: /play/setpt, the component it "
                                                                    "was chosen for, is no longer on device")),
                     qPrintable(told.first()));
            QVERIFY(told.first().endsWith(QStringLiteral("Nothing was sent.")));
            if (change == QLatin1String("id reused")) {
                QCOMPARE(nameOf(12), QStringLiteral("zz"));
                QVERIFY(app->component(12)->kids.isEmpty());
            }
        }
        other.close();
    }

    // The parameter dialog of an action runs for the component it was opened
    // for: when another session deletes that one while the dialog is open
    // and adds another that takes its id, OK invokes nothing and says so.
    void actionDialogOfAComponentThatWent()
    {
        QVERIFY(open());
        QVERIFY(loadTree());
        QStringList requests;
        QObject listening;
        recordMyRequests(&listening, &requests);
        SedonaProxy other(QHostAddress::LocalHost, m_server->port(), QStringLiteral("other"));
        QVERIFY(startOtherSession(other));
        ComponentType* folder = other.getData()->schema()->lookupType(QStringLiteral("sys::Folder"));
        QVERIFY(folder);
        SimvexApp* app = m_server->app();
        for (const QString name : {QStringLiteral("f7"), QStringLiteral("f8"), QStringLiteral("f9")})
            other.onAddComponent(1, 1, folder->kitId(), folder->id(), 10, name);
        QTRY_VERIFY_WITH_TIMEOUT(app->component(9), 10000);
        readChildren(10, 9);
        std::unique_ptr<QMenu> menu(m_mediator->navTree()->createMenuFor(m_mediator->navModel()->findIndexByKey(12)));
        QVERIFY(menu);
        QAction* set = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->menu() && a->menu()->title() == QLatin1String("&Actions")) {
                for (QAction* entry : a->menu()->actions()) {
                    if (entry->text() == QLatin1String("&set ..."))
                        set = entry;
                }
            }
        }
        QVERIFY(set);
        bool replaced = false;
        QPointer<IComponent> original = comp(12);
        QStringList told;
        ModalWatch watch(
            [&](QWidget* w) {
                if (auto* box = qobject_cast<QMessageBox*>(w)) {
                    told << box->text();
                    box->accept();
                    return true;
                }
                auto* dialog = qobject_cast<InputDialog*>(w);
                if (!dialog) {
                    if (auto* other = qobject_cast<QDialog*>(w)) {
                        QStringList texts;
                        for (QLabel* l : other->findChildren<QLabel*>())
                            texts << l->text();
                        told << QStringLiteral("unexpected: ") + texts.join(QLatin1Char('|'));
                        other->reject();
                        return true;
                    }
                    return false;
                }
                if (!replaced) {
                    // Once: the other session deletes setpt and adds zz in its place.
                    replaced = true;
                    other.onDeleteComponent({12});
                    QTimer::singleShot(0, &other, [&] {
                        other.onAddComponent(1, 1, folder->kitId(), folder->id(), 10, QStringLiteral("zz"));
                    });
                    return false;
                }
                // This session has been told of the delete, and zz has id 12.
                if (original || !app->component(12) || app->component(12)->name != QLatin1String("zz"))
                    return false;
                dialog->lineEdit()->setText(QStringLiteral("7"));
                dialog->accept();
                return true;
            },
            false);
        requests.clear();
        set->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
        QVERIFY2(told.first().startsWith(QStringLiteral("Action /play/setpt.set was not done: /play/setpt, the "
                                                        "component it was chosen for, is no longer on device")),
                 qPrintable(told.first()));
        requests.clear();
        m_mediator->deviceData()->loadComponent(10, Config, true);
        QTRY_VERIFY_WITH_TIMEOUT(requests.contains(QStringLiteral("c")), 10000);
        QVERIFY2(!requests.contains(QStringLiteral("i")), qPrintable(requests.join(QLatin1Char(','))));
        other.close();
    }

    // The wire sheet's menu of a block or of one of its slot rows acts only
    // on the block it was opened for, as the tree's menu does: once another
    // session deleted it, or deleted it and added another that took its id
    // (shown on the sheet in its place), its action sends nothing and says
    // so, naming it.
    void sheetMenuOfABlockThatWent_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("onSlot");
        for (const bool onSlot : {false, true}) {
            for (const QString change : {QStringLiteral("none"), QStringLiteral("deleted"), QStringLiteral("id reused"),
                                         QStringLiteral("renamed")})
                QTest::addRow("%s, %s", onSlot ? "slot row" : "block", qPrintable(change)) << change << onSlot;
        }
    }
    void sheetMenuOfABlockThatWent()
    {
        QFETCH(QString, change);
        QFETCH(bool, onSlot);
        QVERIFY(open());
        QVERIFY(loadTree());
        DeviceMediator& m = *m_mediator;
        m.openMainView(m.deviceData()->appComponent());
        m.onComponentActivated(10);
        WireSheet::WireSheetView* view = frontSheet();
        QVERIFY(view);
        WireSheet::WireSheetScene* scene = view->sheetScene();
        QTRY_VERIFY_WITH_TIMEOUT(scene->componentItem(12), 10000);
        QStringList requests;
        QObject listening;
        recordMyRequests(&listening, &requests);
        SedonaProxy other(QHostAddress::LocalHost, m_server->port(), QStringLiteral("other"));
        QVERIFY(startOtherSession(other));
        ComponentType* folder = other.getData()->schema()->lookupType(QStringLiteral("sys::Folder"));
        QVERIFY(folder);
        SimvexApp* app = m_server->app();
        auto nameOf = [app](quint16 id) { return app->component(id) ? app->component(id)->name : QString(); };
        if (change == QLatin1String("id reused")) {
            // The controller gives the lowest free id: the gaps below 12 go first.
            for (const QString name : {QStringLiteral("f7"), QStringLiteral("f8"), QStringLiteral("f9")})
                other.onAddComponent(1, 1, folder->kitId(), folder->id(), 10, name);
            QTRY_COMPARE_WITH_TIMEOUT(nameOf(9), QStringLiteral("f9"), 10000);
            // Added in a row while the sheet is open: each is drawn.
            QTRY_VERIFY_WITH_TIMEOUT(scene->componentItem(7) && scene->componentItem(8) && scene->componentItem(9),
                                     10000);
        }
        // Right-click on the block's head, or on its "out" row.
        WireSheet::ComponentItem* block = scene->componentItem(12);
        QGraphicsItem* target = block;
        if (onSlot) {
            target = block->slotItem(1);
            QVERIFY(target && target->isVisible());
        }
        const QPoint at = pointOn(view, target);
        QVERIFY(at.x() >= 0);
        std::unique_ptr<QMenu> menu(view->buildContextMenu(at));
        QVERIFY(menu);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->menu() && a->menu()->title() == QLatin1String("&Actions")) {
                for (QAction* entry : a->menu()->actions()) {
                    if (entry->text() == QLatin1String("&setNull"))
                        chosen = entry;
                }
            }
        }
        QVERIFY(chosen);
        // While the menu is open.
        if (change == QLatin1String("renamed")) {
            renameByOther(other, 12, QStringLiteral("sp2"));
        } else if (change != QLatin1String("none")) {
            other.onDeleteComponent({12});
            QTRY_VERIFY_WITH_TIMEOUT(!comp(12), 10000);
            if (change == QLatin1String("id reused")) {
                // Of the same type: the action would find its slot there.
                ComponentType* writeFloat = other.getData()->schema()->lookupType(QStringLiteral("types::WriteFloat"));
                QVERIFY(writeFloat);
                other.onAddComponent(1, 1, writeFloat->kitId(), writeFloat->id(), 10, QStringLiteral("zz"));
                QTRY_COMPARE_WITH_TIMEOUT(nameOf(12), QStringLiteral("zz"), 10000);
                QTRY_VERIFY_WITH_TIMEOUT(comp(12) && comp(12)->name() == QLatin1String("zz"), 10000);
                // The sheet shows the new block under that id.
                QTRY_VERIFY_WITH_TIMEOUT(scene->componentItem(12) && scene->componentItem(12)->component() == comp(12),
                                         10000);
            }
        }
        QStringList told;
        const QStringList sent = sentByEntry(chosen, &requests, &told);
        if (change == QLatin1String("none")) {
            QVERIFY(told.isEmpty());
            QVERIFY2(sent.contains(QStringLiteral("i")), qPrintable(sent.join(QLatin1Char(','))));
        } else if (change == QLatin1String("renamed")) {
            QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char(','))));
            QCOMPARE(told, QStringList{renamedText(QStringLiteral("setNull"))});
        } else {
            QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char(','))));
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().startsWith(QStringLiteral("setNull was not done: /play/setpt, the component it "
                                                            "was chosen for, is no longer on device")),
                     qPrintable(told.first()));
            QVERIFY(told.first().endsWith(QStringLiteral("Nothing was sent.")));
        }
        other.close();
    }

    // "Go to linked object ..." of a block's sheet menu names the linked
    // components as they are named now: one renamed by another session
    // while the menu is open shows its new name, and its entry goes to it.
    // The block itself renamed: going to what it is linked to still works
    // (it is the same block, linked the same way), while its action entry
    // sends nothing and says that the block was renamed.
    void linkedObjectsOfARenamedBlock_data()
    {
        QTest::addColumn<quint16>("renamed");
        QTest::addColumn<QString>("name");
        QTest::newRow("the linked block") << quint16(13) << QStringLiteral("add2");
        QTest::newRow("the block of the menu") << quint16(12) << QStringLiteral("sp2");
    }
    void linkedObjectsOfARenamedBlock()
    {
        QFETCH(quint16, renamed);
        QFETCH(QString, name);
        QVERIFY(open());
        QVERIFY(loadTree());
        WireSheet::WireSheetScene* scene = openPlaySheet();
        QVERIFY(scene);
        WireSheet::WireSheetView* view = frontSheet();
        QStringList requests;
        QObject listening;
        recordMyRequests(&listening, &requests);
        SedonaProxy other(QHostAddress::LocalHost, m_server->port(), QStringLiteral("other"));
        QVERIFY(startOtherSession(other));
        const QPoint at = pointOn(view, scene->componentItem(12));
        QVERIFY(at.x() >= 0);
        std::unique_ptr<QMenu> menu(view->buildContextMenu(at));
        QMenu* linked = nullptr;
        QAction* setNull = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->menu() && a->menu()->title() == QLatin1String("Go to linked object ..."))
                linked = a->menu();
            if (a->menu() && a->menu()->title() == QLatin1String("&Actions")) {
                for (QAction* entry : a->menu()->actions()) {
                    if (entry->text() == QLatin1String("&setNull"))
                        setNull = entry;
                }
            }
        }
        QVERIFY(linked && setNull);
        // setpt.out -> adder.in2
        QCOMPARE(linked->actions().size(), 1);
        QAction* toAdder = linked->actions().first();
        QCOMPARE(toAdder->text(), componentDisplayPath(comp(13)));
        QVERIFY(toAdder->text().endsWith(QLatin1String("/play/adder")));
        // While the menu is open.
        renameByOther(other, renamed, name);
        QTRY_COMPARE(toAdder->text(), componentDisplayPath(comp(13)));
        QCOMPARE(toAdder->text().endsWith(QLatin1String("/play/add2")), renamed == 13);
        QStringList told;
        {
            ModalWatch watch(
                [&told](QWidget* w) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    if (!box)
                        return false;
                    told << box->text();
                    box->accept();
                    return true;
                },
                false);
            // The linked block is selected on its folder's sheet.
            scene->clearSelection();
            toAdder->trigger();
            QTRY_COMPARE(scene->componentIds(true), QList<quint16>{13});
            QVERIFY2(told.isEmpty(), qPrintable(told.join(QLatin1Char('|'))));
        }
        if (renamed == 12) {
            const QStringList sent = sentByEntry(setNull, &requests, &told);
            QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char(','))));
            QCOMPARE(told, QStringList{renamedText(QStringLiteral("setNull"))});
        }
        other.close();
    }

    // Another session renames a block, deletes it and adds another that
    // takes its id, and the device's events of all three come together (as
    // a controller sends them when it had no room to send in between): the
    // tree, the sheet and a menu opened before follow the device: the old
    // block goes with its link, the new component is shown where it is, and
    // the menu's Delete says that its block is gone.
    void componentReplacedUnderItsId_data()
    {
        QTest::addColumn<QString>("newType");
        QTest::addColumn<quint16>("newParent");
        QTest::addColumn<bool>("menuOpen");
        for (const bool menuOpen : {false, true}) {
            const char* menu = menuOpen ? "menu open" : "no menu";
            QTest::addRow("same type, %s", menu) << "types::WriteFloat" << quint16(10) << menuOpen;
            QTest::addRow("another type, %s", menu) << "logic::Or2" << quint16(10) << menuOpen;
        }
        QTest::newRow("same type, another parent") << "types::WriteFloat" << quint16(1) << false;
    }
    void componentReplacedUnderItsId()
    {
        QFETCH(QString, newType);
        QFETCH(quint16, newParent);
        QFETCH(bool, menuOpen);
        QVERIFY(open());
        QVERIFY(loadTree());
        WireSheet::WireSheetScene* scene = openPlaySheet();
        QVERIFY(scene);
        QStringList requests;
        QObject listening;
        recordMyRequests(&listening, &requests);
        SedonaProxy other(QHostAddress::LocalHost, m_server->port(), QStringLiteral("other"));
        QVERIFY(startOtherSession(other));
        Schema* schema = other.getData()->schema();
        ComponentType* floatType = schema->lookupType(QStringLiteral("types::WriteFloat"));
        ComponentType* added = schema->lookupType(newType);
        QVERIFY(floatType && added);
        // The block that goes takes the lowest free id; the new one takes it again.
        other.onAddComponent(2, 30, floatType->kitId(), floatType->id(), 10, QStringLiteral("victim"));
        quint16 id = 0;
        QTRY_VERIFY_WITH_TIMEOUT((id = playChild(QStringLiteral("victim"))) && scene->componentItem(id), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(other.getData()->component(id), 10000);
        ISedonaData* data = m_mediator->deviceData();
        const quint32 from = refOf(data, 12, "out");
        const quint32 to = refOf(data, id, "in");
        other.onLinkComponent(qMakePair(quint16(12), refSlotId(from)), qMakePair(id, refSlotId(to)));
        QTRY_VERIFY_WITH_TIMEOUT(scene->isLinked(from, to), 10000);
        // The tree's menu of the block (the sheet's is tried on the real VM).
        std::unique_ptr<QMenu> menu;
        QAction* remove = nullptr;
        if (menuOpen) {
            m_mediator->navModel()->fetchAll(QModelIndex());
            menu.reset(m_mediator->navTree()->createMenuFor(m_mediator->navModel()->findIndexByKey(int(id))));
            QVERIFY(menu);
            for (QAction* a : menu->actions()) {
                if (a->text() == QLatin1String("Delete"))
                    remove = a;
            }
            QVERIFY(remove);
        }

        SimvexApp* app = m_server->app();
        m_server->holdEvents(true);
        other.onNameChanged(id, QStringLiteral("victimN"));
        other.onDeleteComponent({id});
        other.onAddComponent(2, 31, added->kitId(), added->id(), newParent, QStringLiteral("newb"));
        QTRY_VERIFY_WITH_TIMEOUT(app->component(id) && app->component(id)->name == QLatin1String("newb"), 10000);
        m_server->holdEvents(false);

        // The cache, the tree and the sheet hold the new one (read under
        // another parent when something shows it).
        if (newParent != 10) {
            QTRY_VERIFY_WITH_TIMEOUT(!scene->componentItem(id), 10000);
            comp(newParent)->loadChildrenData(Tree);
        }
        QTRY_VERIFY_WITH_TIMEOUT(comp(id) && comp(id)->name() == QLatin1String("newb"), 10000);
        QCOMPARE(comp(id)->componentType()->qualifiedName(), newType);
        QCOMPARE(comp(id)->parentId(), newParent);
        if (newParent == 10) {
            QTRY_VERIFY_WITH_TIMEOUT(scene->componentItem(id) && scene->componentItem(id)->component() == comp(id),
                                     10000);
            QVERIFY2(scene->componentItem(id)->titleLines().join(QLatin1Char(' ')).contains(QStringLiteral("newb")),
                     qPrintable(scene->componentItem(id)->titleLines().join(QLatin1Char(' '))));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!scene->componentItem(id), 10000);
            QVERIFY(!comp(10)->hasChild(id));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!scene->isLinked(from, to), 10000);
        for (Link* link : comp(12)->links())
            QVERIFY(link->from().first != id && link->to().first != id);
        // One row of that id in the tree, the new one's, under its parent.
        m_mediator->navModel()->fetchAll(QModelIndex());
        QTRY_COMPARE_WITH_TIMEOUT(m_mediator->navModel()->findIndexByKey(int(id)).data().toString(), QStringLiteral("newb"),
                                  10000);
        QCOMPARE(m_mediator->navModel()->findIndexByKey(int(id)).parent().data(NodeKeyRole).toInt(), int(newParent));
        if (menuOpen) {
            QStringList told;
            const QStringList sent = sentByEntry(remove, &requests, &told);
            QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char(','))));
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().startsWith(QStringLiteral("Delete was not done: /play/victim, the component it was "
                                                            "chosen for, is no longer on device")),
                     qPrintable(told.first()));
            QVERIFY(app->component(id));
        }
        other.close();
    }

    // Only this session's own adds select: blocks another session adds
    // beside a selection are drawn, with their links whole, and the
    // selection stays as it was.
    void addedBlocks_data()
    {
        QTest::addColumn<bool>("byOther");
        QTest::addColumn<bool>("setptSelected");
        QTest::newRow("another session, nothing selected") << true << false;
        QTest::newRow("another session, setpt selected") << true << true;
        QTest::newRow("this session, setpt selected") << false << true;
    }
    void addedBlocks()
    {
        QFETCH(bool, byOther);
        QFETCH(bool, setptSelected);
        QVERIFY(open());
        QVERIFY(loadTree());
        WireSheet::WireSheetScene* scene = openPlaySheet();
        QVERIFY(scene);
        if (setptSelected)
            QVERIFY(scene->selectComponent(12));
        SedonaProxy other(QHostAddress::LocalHost, m_server->port(), QStringLiteral("other"));
        QVERIFY(startOtherSession(other));
        ComponentType* constFloat = other.getData()->schema()->lookupType(QStringLiteral("types::ConstFloat"));
        ComponentType* writeFloat = other.getData()->schema()->lookupType(QStringLiteral("types::WriteFloat"));
        QVERIFY(constFloat && writeFloat);
        QStringList names;
        if (byOther) {
            other.onAddComponent(2, 20, constFloat->kitId(), constFloat->id(), 10, QStringLiteral("newA"));
            other.onAddComponent(12, 20, writeFloat->kitId(), writeFloat->id(), 10, QStringLiteral("newB"));
            ISedonaData* od = other.getData();
            QTRY_VERIFY_WITH_TIMEOUT(od->componentByPath(QStringLiteral("/play/newA"))
                                         && od->componentByPath(QStringLiteral("/play/newB")),
                                     10000);
            const quint16 a = od->componentByPath(QStringLiteral("/play/newA"))->id();
            const quint16 b = od->componentByPath(QStringLiteral("/play/newB"))->id();
            // A link between the two new blocks and one from a new block to one there was.
            for (const auto& [from, to] : {qMakePair(refOf(od, a, "out"), refOf(od, b, "in")),
                                           qMakePair(refOf(od, b, "out"), refOf(m_mediator->deviceData(), 13, "in1"))}) {
                QVERIFY(from && to);
                other.onLinkComponent({refCompId(from), refSlotId(from)}, {refCompId(to), refSlotId(to)});
            }
            names = QStringList{QStringLiteral("newA"), QStringLiteral("newB")};
        } else {
            names << scene->createComponent(QPointF(32, 320), constFloat->kitId(), constFloat->id());
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(names.cbegin(), names.cend(),
                                             [&](const QString& n) { return scene->componentItem(playChild(n)); }),
                                 10000);
        QList<quint16> expected;
        if (setptSelected)
            expected << 12;
        if (byOther) {
            // Each link is drawn from slot row to slot row, not as stubs.
            ISedonaData* data = m_mediator->deviceData();
            const quint16 a = playChild(QStringLiteral("newA"));
            const quint16 b = playChild(QStringLiteral("newB"));
            for (const auto& [from, to] : {qMakePair(refOf(data, a, "out"), refOf(data, b, "in")),
                                           qMakePair(refOf(data, b, "out"), refOf(data, 13, "in1"))}) {
                WireSheet::LinkItem* link = nullptr;
                QTRY_VERIFY_WITH_TIMEOUT(scene->isLinked(from, to, &link) && link->fromSlotItem()
                                             && link->toSlotItem(),
                                         10000);
                QVERIFY(!link->path().isEmpty());
            }
        } else {
            expected << playChild(names.first());
        }
        std::sort(expected.begin(), expected.end());
        const auto selected = [scene] {
            QList<quint16> ids = scene->componentIds(true);
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        QTRY_COMPARE_WITH_TIMEOUT(selected(), expected, 10000);
        QVERIFY(scene->linkItems(true).isEmpty());
        // The device's answers are all in: the selection stays so.
        m_mediator->deviceData()->loadComponent(10, Config, true);
        other.getData()->loadComponent(10, Config, true);
        QTRY_VERIFY_WITH_TIMEOUT(m_mediator->deviceData()->component(10)->isDataLoaded(Config), 10000);
        QCOMPARE(selected(), expected);
        other.close();
    }

    // The window's edit actions in a sheet menu (here Delete) act only on
    // what the menu was opened for (a block, one of its slot rows, a link),
    // by identity: once another session deleted it, or deleted it and added
    // another that took its id (drawn, not selected), the entry sends
    // nothing and says which is gone.
    void sheetMenuEditEntries_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("change");
        for (const QString& target : {QStringLiteral("block"), QStringLiteral("slot row"), QStringLiteral("link")}) {
            for (const QString& change : {QStringLiteral("none"), QStringLiteral("deleted"), QStringLiteral("id reused"),
                                          QStringLiteral("renamed")})
                QTest::addRow("%s, %s", qPrintable(target), qPrintable(change)) << target << change;
        }
    }
    void sheetMenuEditEntries()
    {
        QFETCH(QString, target);
        QFETCH(QString, change);
        QVERIFY(open());
        QVERIFY(loadTree());
        QAction deleteAction(QStringLiteral("&Delete"));
        connect(&deleteAction, &QAction::triggered, m_mediator.data(), &DeviceMediator::doDelete);
        m_window->edits = {&deleteAction};
        WireSheet::WireSheetScene* scene = openPlaySheet();
        QVERIFY(scene);
        WireSheet::WireSheetView* view = frontSheet();
        QStringList requests;
        QObject listening;
        recordMyRequests(&listening, &requests);
        SedonaProxy other(QHostAddress::LocalHost, m_server->port(), QStringLiteral("other"));
        QVERIFY(startOtherSession(other));
        ISedonaData* od = other.getData();
        ComponentType* folder = od->schema()->lookupType(QStringLiteral("sys::Folder"));
        ComponentType* writeFloat = od->schema()->lookupType(QStringLiteral("types::WriteFloat"));
        QVERIFY(folder && writeFloat);
        SimvexApp* app = m_server->app();
        auto nameOf = [app](quint16 id) { return app->component(id) ? app->component(id)->name : QString(); };
        if (change == QLatin1String("id reused")) {
            // The controller gives the lowest free id: the gaps below 12 go first.
            for (const QString& name : {QStringLiteral("f7"), QStringLiteral("f8"), QStringLiteral("f9")})
                other.onAddComponent(1, 1, folder->kitId(), folder->id(), 10, name);
            QTRY_VERIFY_WITH_TIMEOUT(scene->componentItem(7) && scene->componentItem(8) && scene->componentItem(9),
                                     10000);
        }
        // setpt.out -> adder.in2
        const quint32 from = refOf(m_mediator->deviceData(), 12, "out");
        const quint32 to = refOf(m_mediator->deviceData(), 13, "in2");
        const SimLink simLink{refCompId(from), refSlotId(from), refCompId(to), refSlotId(to)};
        QVERIFY(app->links().contains(simLink));
        // Selected as a right-click on it selects.
        QGraphicsItem* item = scene->componentItem(12);
        if (target == QLatin1String("slot row"))
            item = scene->componentItem(12)->slotItem(refSlotId(from));
        WireSheet::LinkItem* link = nullptr;
        if (target == QLatin1String("link")) {
            QTRY_VERIFY_WITH_TIMEOUT(scene->isLinked(from, to, &link), 10000);
            item = link;
        }
        QVERIFY(item && item->isVisible());
        scene->clearSelection();
        (target == QLatin1String("slot row") ? item->parentItem() : item)->setSelected(true);
        const QPoint at = pointOn(view, item);
        QVERIFY(at.x() >= 0);
        std::unique_ptr<QMenu> menu(view->buildContextMenu(at));
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text() == QLatin1String("&Delete"))
                chosen = a;
        }
        QVERIFY(chosen && chosen->isEnabled());
        // While the menu is open.
        if (change == QLatin1String("renamed")) {
            renameByOther(other, 12, QStringLiteral("sp2"));
        } else if (change != QLatin1String("none")) {
            other.onDeleteComponent({12});
            QTRY_VERIFY_WITH_TIMEOUT(!comp(12), 10000);
            if (change == QLatin1String("id reused")) {
                other.onAddComponent(1, 1, writeFloat->kitId(), writeFloat->id(), 10, QStringLiteral("zz"));
                QTRY_COMPARE_WITH_TIMEOUT(nameOf(12), QStringLiteral("zz"), 10000);
                QTRY_VERIFY_WITH_TIMEOUT(od->component(12), 10000);
                // The same link again, from the newcomer.
                other.onLinkComponent({refCompId(from), refSlotId(from)}, {refCompId(to), refSlotId(to)});
                QTRY_VERIFY_WITH_TIMEOUT(scene->componentItem(12) && comp(12)
                                             && scene->componentItem(12)->component() == comp(12)
                                             && scene->isLinked(from, to),
                                         10000);
            }
            // Nothing the other session added is selected under the menu.
            QCOMPARE(scene->selectedItems().size(), 0);
        }
        QStringList told;
        const QStringList sent = sentByEntry(chosen, &requests, &told);
        if (change == QLatin1String("none")) {
            QVERIFY2(told.isEmpty(), qPrintable(told.join(QLatin1Char('|'))));
            if (target == QLatin1String("link"))
                QTRY_VERIFY_WITH_TIMEOUT(!app->links().contains(simLink), 10000);
            else
                QTRY_VERIFY_WITH_TIMEOUT(nameOf(12).isEmpty(), 10000);
        } else if (change == QLatin1String("renamed")) {
            QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char(','))));
            QCOMPARE(told, QStringList{renamedText(QStringLiteral("Delete"))});
            QCOMPARE(nameOf(12), QStringLiteral("sp2"));
            QVERIFY(app->links().contains(simLink));
        } else {
            QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QLatin1Char(','))));
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().startsWith(QStringLiteral("Delete was not done: /play/setpt, the component it "
                                                            "was chosen for, is no longer on device")),
                     qPrintable(told.first()));
            QVERIFY(told.first().endsWith(QStringLiteral("Nothing was sent.")));
            if (change == QLatin1String("id reused")) {
                QCOMPARE(nameOf(12), QStringLiteral("zz"));
                QVERIFY(app->links().contains(simLink));
            }
        }
        other.close();
    }

    void pluginViews()
    {
        QDir().mkpath(m_app->filePath("plugins"));
        QVERIFY(QFile::copy(QStringLiteral(ZEL_PLAIN_VIEW_PLUGIN), m_app->filePath("plugins/libplain.so")));
        QFile manifest(m_app->filePath("plugins/manifest.xml"));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write("<PluginsManifest><mappings><mapping kitName='sys' compName='App' pluginPath='libplain.so'>"
                       "<caption value='App: '/></mapping></mappings></PluginsManifest>");
        manifest.close();
        PluginManager::instance().reloadForTesting();
        QVERIFY(open());
        DeviceMediator& m = *m_mediator;
        IComponent* app = m.deviceData()->appComponent();
        m.openMainView(app, false, true);
        ICustomView* view = m.currentView();
        QVERIFY(view);
        QCOMPARE(view->name(), QStringLiteral("PlainView"));
        QCOMPARE(qobject_cast<QLabel*>(view->widget())->text(), "App: " + app->name());
        QVERIFY(!m.isWireSheetView());
        QCOMPARE(m.palettes()->currentWidget()->objectName(), QStringLiteral("defaultBoxes"));

        m.switchViewType(true);
        QCOMPARE(m.currentView()->name(), QStringLiteral("WireSheet"));
        QCOMPARE(m.viewHistory()->count(), 1);
        QPointer<QWidget> sheet = m.currentView()->widget();
        m.switchViewType(true); // already a wire sheet
        QCOMPARE(m.currentView()->widget(), sheet.data());
        m.switchViewType(false);
        QCOMPARE(m.currentView()->name(), QStringLiteral("PlainView"));
        QCOMPARE(m.centralTabWidget()->count(), 1);
    }

    void zoom_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("start");
        QTest::addColumn<int>("steps"); // > 0 zoom in, < 0 zoom out
        QTest::addColumn<double>("scale");
        QTest::newRow("in to the limit") << QVariant(1.9) << 1.9 << 1 << 2.0;
        QTest::newRow("stays at the limit") << QVariant(1.9) << 1.9 << 2 << 2.0;
        QTest::newRow("out to the limit") << QVariant(0.52) << 0.52 << -1 << 0.5;
        QTest::newRow("stored too large") << QVariant(3.0) << 2.0 << 0 << 2.0;
        QTest::newRow("stored nonsense") << QVariant(QStringLiteral("nan")) << 1.0 << 0 << 1.0;
        QTest::newRow("stored negative") << QVariant(-2.0) << 1.0 << 0 << 1.0;
    }
    void zoom()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, start);
        QFETCH(int, steps);
        QFETCH(double, scale);
        QSettings().setValue("canvasScaleFactor", stored);
        QVERIFY(open());
        m_mediator->openMainView(m_mediator->deviceData()->appComponent());
        auto* view = qobject_cast<QGraphicsView*>(m_mediator->currentWidget());
        QVERIFY(view);
        QVERIFY(qAbs(view->transform().m11() - start) < 1e-9);
        for (int i = 0; i < qAbs(steps); ++i)
            steps > 0 ? m_mediator->zoomIn() : m_mediator->zoomOut();
        QVERIFY2(qAbs(view->transform().m11() - scale) < 1e-9, qPrintable(QString::number(view->transform().m11())));
        m_mediator->zoomOriginal();
        QVERIFY(qAbs(view->transform().m11() - 1.0) < 1e-9);
        QCOMPARE(QSettings().value("canvasScaleFactor").toDouble(), 1.0);
    }

    // A view whose save fails makes the whole save fail; every edited view
    // is still tried, and the failures are named together.
    void savingReportsFailures()
    {
        useStandInSheets();
        QVERIFY(open());
        QVERIFY(loadTree());
        DeviceMediator& m = *m_mediator;
        m.openMainView(m.deviceData()->appComponent());
        MediatorBase::setAltPressedForTesting([] { return true; });
        m.onComponentActivated(10);
        MediatorBase::setAltPressedForTesting([] { return false; });
        QCOMPARE(madeViews().size(), 2);
        for (TestView* v : {madeViews().at(0).data(), madeViews().at(1).data()}) {
            v->modified = true;
            v->saveError = QStringLiteral("cannot write %1").arg(v->key.toInt());
        }
        BoxAnswerer boxes{QMessageBox::Ok};
        QVERIFY(!m.saveAll());
        QCOMPARE(boxes.titles, QStringList{"Failed to save"});
        QCOMPARE(madeViews().at(0)->saves + madeViews().at(1)->saves, 2);
        for (TestView* v : {madeViews().at(0).data(), madeViews().at(1).data()})
            QVERIFY2(boxes.texts.first().contains(v->saveError), qPrintable(boxes.texts.first()));
        QVERIFY(m.isModified());
        for (TestView* v : {madeViews().at(0).data(), madeViews().at(1).data()})
            v->saveError.clear();
        QVERIFY(m.saveAll());
        QVERIFY(!m.isModified());
        // Save of the application saves the view in front even without changes.
        const int saves = front()->saves;
        QVERIFY(m.saveApp());
        QCOMPARE(front()->saves, saves + 1);

        // A modified view is offered for saving before it is replaced.
        front()->modified = true;
        const int key = front()->key.toInt();
        boxes.setAnswer(QMessageBox::Cancel);
        m.onComponentActivated(11);
        QCOMPARE(boxes.titles.last(), QStringLiteral("Do you want to save ?"));
        QCOMPARE(front()->key.toInt(), key);
        front()->modified = false;
    }

    // Saving writes the device's navigation file from the tree.
    void navigationFile()
    {
        QVERIFY(open());
        const QDir graphics = graphicsDir(QStringLiteral("Recent/sim"));
        QFile page(graphics.filePath(QStringLiteral("site.gr")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(GxDoc::defaultContent());
        page.close();
        QVERIFY(m_mediator->saveAll());
        const QString nav = GraphicsNavModel::filePath(QStringLiteral("Recent/sim"));
        QFile file(nav);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(content.contains("site.gr"), content.constData());
        file.close();
        QVERIFY(GraphicsNavModel::isVisibleAtStart(QStringLiteral("Recent/sim")));
        emit m_mediator->navTree()->toggleNavTreeRequested();
        QVERIFY(!GraphicsNavModel::isVisibleAtStart(QStringLiteral("Recent/sim")));
    }

    void paletteFilter()
    {
        QVERIFY(open());
        QWidget* page = m_mediator->palettes()->findChild<QWidget*>("wiresheetBoxes");
        auto* filter = page->findChild<QLineEdit*>();
        auto* kitBox = page->findChild<QTreeWidget*>("kitBox");
        auto* tabs = page->findChild<QTabWidget*>();
        QVERIFY(filter && kitBox && tabs);
        QSignalSpy filtered(m_mediator.data(), &DeviceMediator::paletteContentFiltered);
        filter->setText(QStringLiteral("FOL sys"));
        QCOMPARE(filtered.size(), 1);
        QTreeWidgetItem* sys = kitBox->topLevelItem(0);
        QVERIFY(sys->isExpanded());
        int shown = 0;
        for (int i = 0; i < sys->childCount(); ++i) {
            if (!sys->child(i)->isHidden()) {
                ++shown;
                QVERIFY(sys->child(i)->text(0).contains("fol", Qt::CaseInsensitive));
            }
        }
        QCOMPARE(shown, 0); // "sys" is the kit's name, not in its types' names
        filter->setText(QStringLiteral("fold"));
        QVERIFY(!sys->isHidden());
        QVERIFY(sys->childCount() > 1);
        for (int i = 0; i < sys->childCount(); ++i)
            QCOMPARE(sys->child(i)->isHidden(), !sys->child(i)->text(0).contains("fold", Qt::CaseInsensitive));
        filter->setText(QStringLiteral("   "));
        QVERIFY(!sys->isExpanded());
        for (int i = 0; i < sys->childCount(); ++i)
            QVERIFY(!sys->child(i)->isHidden());
        filter->setText(QStringLiteral("fold"));
        tabs->setCurrentIndex(1);
        QVERIFY(filter->text().isEmpty());
    }

    void restartAsksForReconnection()
    {
        QVERIFY(open(false));
        emit m_mediator->appRestartRequested(20000);
        QVERIFY(m_window->reconnects.isEmpty()); // queued
        QTRY_COMPARE(m_window->reconnects.size(), 1);
        QCOMPARE(m_window->reconnects.first().mediator, m_mediator.data());
        QCOMPARE(m_window->reconnects.first().desc, QStringLiteral("sim"));
        QCOMPARE(m_window->reconnects.first().delayMs, 20000);
    }

    void graphicsViews()
    {
        QVERIFY(open());
        DeviceMediator& m = *m_mediator;
        const QString page = graphicsDir(QStringLiteral("Recent/sim")).filePath(QStringLiteral("main.gr"));
        {
            QFile file(page);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(GxDoc::defaultContent());
        }
        m.openMainView(m.deviceData()->appComponent());
        m.onGraphicsActivated(page);
        QCOMPARE(m.currentGraphicView(), m.currentView());
        QCOMPARE(m.centralTabWidget()->count(), 1);
        QCOMPARE(m.centralTabWidget()->tabText(0), m.currentView()->label());
        QVERIFY(qobject_cast<GraphicView*>(m.currentView()->widget()));
        QCOMPARE(m.palettes()->currentWidget()->objectName(), QStringLiteral("graphicBoxes"));
        QCOMPARE(m.graphicViews().size(), 1);
        ICustomView* shown = m.currentView();
        m.onGraphicsActivated(page, QStringLiteral("Main.fan"));
        QCOMPARE(m.currentView(), shown);
        m.openGraphicView(page, true);
        QCOMPARE(m.centralTabWidget()->count(), 1);
        m.navigateTab(true);
        QCOMPARE(m.currentView()->name(), QStringLiteral("WireSheet"));
        m.navigateTab(false);
        QCOMPARE(m.currentView()->name(), QStringLiteral("Graphics"));
        QCOMPARE(m.viewHistory()->count(), 2);
    }

    void kitManagement()
    {
        int made = 0;
        DeviceMediator::setKitManagementFactory([&made](ISedonaData*, QWidget* parent) {
            ++made;
            return new QFrame(parent);
        });
        QVERIFY(open());
        DeviceMediator& m = *m_mediator;
        m.openMainView(m.deviceData()->appComponent());
        emit m.navTree()->kitManagementActivated();
        QCOMPARE(made, 1);
        QCOMPARE(m.centralTabWidget()->count(), 2);
        QCOMPARE(m.centralTabWidget()->tabText(1), QStringLiteral("Kit Management"));
        QVERIFY(!m.currentView());
        QCOMPARE(m.palettes()->currentWidget()->objectName(), QStringLiteral("defaultBoxes"));
        m.centralTabWidget()->setCurrentIndex(0);
        m.openKitManagementView();
        QCOMPARE(made, 1);
        QCOMPARE(m.centralTabWidget()->currentIndex(), 1);
        QCOMPARE(m.viewHistory()->count(), 1);
        DeviceMediator::setKitManagementFactory(nullptr);
    }

    // A data folder without the device's platform file cannot manage kits.
    void kitManagementWithoutPlatform()
    {
        QTemporaryDir folder;
        QVERIFY(QFile::link(DataDir + QStringLiteral("/manifests"), folder.filePath(QStringLiteral("manifests"))));
        m_mediator = new DeviceMediator(m_window.get());
        DeviceInfo info = record();
        info.dataDir = folder.path();
        m_mediator->openDevice(info);
        QVERIFY(QTest::qWaitFor([this] { return m_mediator->deviceData()->appComponent(); }, 10000));
        m_mediator->createCentralTabWidget();
        BoxAnswerer boxes{QMessageBox::Ok};
        m_mediator->openKitManagementView();
        QCOMPARE(boxes.titles, QStringList{"Missing Platform File"});
        QCOMPARE(boxes.texts.first(), QStringLiteral("Platform(ID: zel-simvex-1.0.0) file is missing, can not manage "
                                                     "kits: the data folder %1 has no "
                                                     "platforms/db/zel/simvex/1.0.0/.par/platformManifest.xml.")
                                          .arg(QDir(folder.path()).absolutePath()));
        QCOMPARE(m_mediator->centralTabWidget()->count(), 0);
    }

    // The window may go first, taking the docked pages and the mediator.
    void windowClosesWithTheDevice()
    {
        QVERIFY(open());
        auto docks = m_window->findChildren<QDockWidget*>();
        docks.at(0)->setWidget(m_mediator->navTree());
        docks.at(1)->setWidget(m_mediator->browser());
        m_window->setCentralWidget(m_mediator->centralTabWidget());
        m_mediator->openMainView(m_mediator->deviceData()->appComponent());
        m_mediator->getProxy()->close();
        m_window.reset();
        QVERIFY(!m_mediator);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // While a staging holds saves of the application back from the device,
    // no path of the program sends one (nothing reaches the controller, its
    // app.sab stays as it was); where the user asked, one sentence says
    // why. Once the hold is gone the same path saves again.
    void savesHeldBackWhileStaging_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("said");
        QTest::newRow("auto-save") << "auto" << false;
        QTest::newRow("File > Save") << "save" << true;
        QTest::newRow("File > Save All") << "all" << true;
        QTest::newRow("save before closing") << "close" << true;
        QTest::newRow("Actions > save of the application") << "action" << true;
    }
    void savesHeldBackWhileStaging()
    {
        QFETCH(QString, path);
        QFETCH(bool, said);
        useStandInSheets();
        QVERIFY(open());
        QVERIFY(loadTree());
        DeviceMediator& m = *m_mediator;
        SedonaProxy* proxy = m.getProxy();
        m.navModel()->onAppChanged();
        QVERIFY(m.isAppModified());
        const QString sabPath = QDir(m_controller->path()).filePath(QStringLiteral("app.sab"));
        const QFileInfo before(sabPath);
        QStringList requests;
        QObject owner;
        recordMyRequests(&owner, &requests);
        QStringList told;
        QString closeError = QStringLiteral("(not done)");
        // Sends what the path sends and then a read of the component: the
        // requests before the read.
        const auto run = [&](quint16 read) -> QStringList {
            ModalWatch watch(
                [&told](QWidget* w) {
                    auto* box = qobject_cast<QMessageBox*>(w);
                    if (!box)
                        return false;
                    told << box->text();
                    // The action's confirmation, where it asks one, is answered Yes.
                    if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                        yes->click();
                    else
                        box->accept();
                    return true;
                },
                false);
            requests.clear();
            told.clear();
            if (path == QLatin1String("auto")) {
                m.onAutoSaveRequested();
            } else if (path == QLatin1String("save")) {
                m.saveApp();
            } else if (path == QLatin1String("all")) {
                m.saveAll();
            } else if (path == QLatin1String("close")) {
                closeError = QStringLiteral("(not done)");
                m.saveAllConfirmed([&closeError](const QString& error) { closeError = error; });
                if (!QTest::qWaitFor([&closeError] { return closeError != QLatin1String("(not done)"); }, 10000))
                    return {QStringLiteral("(the save before closing did not end)")};
            } else {
                IComponent* app = m.deviceData()->appComponent();
                std::unique_ptr<QMenu> menu(m.createActionsMenu(nullptr, app));
                QAction* save = nullptr;
                for (QAction* a : menu ? menu->actions() : QList<QAction*>())
                    save = a->text() == QLatin1String("&save") ? a : save;
                if (!save)
                    return {QStringLiteral("(no save entry)")};
                save->trigger();
            }
            m.deviceData()->loadComponent(read, Config, true);
            if (!QTest::qWaitFor([&requests] { return requests.contains(QStringLiteral("c")); }, 10000))
                return {QStringLiteral("(no read came after the path's requests)")};
            return requests.mid(0, requests.indexOf(QStringLiteral("c")));
        };

        // As Kit Management holds saves while its staging is not put right.
        const int holder = 0;
        SedonaProxy::holdSaves(proxy->toString(), &holder, QStringLiteral("a staging is not put right"));
        auto release = qScopeGuard([&] { SedonaProxy::releaseSaves(proxy->toString(), &holder); });
        const QString sentence =
            QStringLiteral("The application was not saved on device %1: a staging is not put right.").arg(proxy->deviceLabel());
        QCOMPARE(proxy->saveHeldText(), sentence);
        QCOMPARE(run(10), QStringList());
        QCOMPARE(QFileInfo(sabPath).exists(), before.exists());
        QCOMPARE(QFileInfo(sabPath).lastModified(), before.lastModified());
        QVERIFY(m.isAppModified());
        if (path == QLatin1String("close")) {
            // Said in the close's own question, not in a box of its own.
            QVERIFY(told.isEmpty());
            QVERIFY2(closeError.contains(sentence), qPrintable(closeError));
        } else if (said) {
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().contains(sentence), qPrintable(told.first()));
        } else {
            QCOMPARE(told, QStringList());
            QVERIFY(!m_window->statusTexts.contains(QStringLiteral("Device sim is saved.")));
        }

        // Released, the same path sends the save.
        release.dismiss();
        SedonaProxy::releaseSaves(proxy->toString(), &holder);
        QVERIFY(proxy->saveHeldText().isEmpty());
        // It first reads whether kits.scode.stage and app.sab.stage are on
        // the controller (one file open each), then sends the save; once
        // the save is answered, it reads them once more.
        run(11);
        QTRY_COMPARE_WITH_TIMEOUT(requests.filter(QRegularExpression(QStringLiteral("^[fi]$"))),
                                  (QStringList{QStringLiteral("f"), QStringLiteral("f"), QStringLiteral("i"),
                                               QStringLiteral("f"), QStringLiteral("f")}),
                                  10000);
        QCOMPARE(told, QStringList());
        if (path == QLatin1String("close"))
            QCOMPARE(closeError, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!m.isAppModified(), 5000);
    }

    // A device closed before it was shown releases only its connection.
    void closeBeforeShown()
    {
        QVERIFY(open(false));
        QPointer<SedonaProxy> proxy = m_mediator->getProxy();
        QVERIFY(!m_mediator->isModified());
        QVERIFY(m_mediator->saveAll());
        m_mediator->loadWindowState();
        delete m_mediator;
        QVERIFY(proxy);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!proxy);
    }
};

QTEST_MAIN(TestDeviceMediator)
#include "tst_device_mediator.moc"
