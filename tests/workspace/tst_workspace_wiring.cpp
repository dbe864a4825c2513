// The device workspace with its built-in views: the wire sheet as the main
// view of a component, the Kit Management page and the wire sheet palettes,
// against a simulated controller on loopback.
#include "found_test_support.h"
#include "workspace_test_support.h"

#include "base_user_lib_box.h"
#include "component_item.h"
#include "component_loader.h"
#include "device_mediator.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "kit_management_container.h"
#include "kit_management_flow.h"
#include "kitbox.h"
#include "note_sheet.h"
#include "plugin_manager.h"
#include "property.h"
#include "tree_property_browser.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "sox_server.h"
#include "tab_widget.h"
#include "wiresheet_host_adapter.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"
#include "graphic_user_lib_box.h"
#include "value_binding_dialog.h"

#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QTabWidget>
#include <QtTest>

namespace {
const QString DataDir = QStringLiteral(ZEL_APP_DIR "/sedona");
}

class TestWorkspaceWiring : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestAppDir> m_app;
    std::unique_ptr<QTemporaryDir> m_controller;
    std::unique_ptr<SoxServer> m_server;
    std::unique_ptr<TestWindow> m_window;
    QPointer<DeviceMediator> m_mediator;

    std::unique_ptr<QWidget> m_shelf;

    bool open()
    {
        m_mediator = new DeviceMediator(m_window.get());
        if (!openWithDockPages(m_mediator, simulatorDeviceInfo(m_server->port(), DataDir)))
            return false;
        return true;
    }
    // Shows the property browser and the sheets on screen, as the docks do:
    // views fill only a browser that can be seen.
    bool showSheets()
    {
        m_shelf = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_shelf.get());
        for (QWidget* page : {static_cast<QWidget*>(m_mediator->browser()), static_cast<QWidget*>(m_mediator->links()),
                              static_cast<QWidget*>(m_mediator->slotsSheet())})
            layout->addWidget(page);
        m_shelf->resize(300, 600);
        m_shelf->show();
        return QTest::qWaitForWindowExposed(m_shelf.get());
    }
    // Loads the device's whole component tree (the sheets of its folders
    // need it).
    bool loadTree()
    {
        m_mediator->loadAllData();
        IComponent* app = m_mediator->deviceData()->appComponent();
        return QTest::qWaitFor([app] { return app->isDescendantDataLoaded(Tree); }, 10000);
    }
    // The names of the groups in the property browser.
    QStringList browserGroups() const
    {
        QStringList names;
        for (Property* p : m_mediator->browser()->properties())
            names << p->propertyName();
        return names;
    }
    WireSheet::WireSheetView* frontSheet() const
    {
        return qobject_cast<WireSheet::WireSheetView*>(m_mediator->currentWireSheetView());
    }
    // Waits until the sheet in front has laid out its blocks.
    bool rendered(WireSheet::WireSheetView* view, int blocks)
    {
        return view && view->sheetScene()
            && QTest::qWaitFor([view, blocks] { return view->sheetScene()->componentItems().size() == blocks; },
                               10000);
    }

private slots:
    void initTestCase()
    {
        ComponentLoader::setDefaultTimeout(5000);
        registerBuiltInWorkspaceViews();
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
        m_shelf.reset();
        m_window.reset();
        KitManagementUi::setMessageHook(nullptr);
        m_server.reset();
        m_app.reset();
    }

    // The application's main view is a wire sheet with a block per child,
    // and the sheet's host answers from the mediator.
    void applicationOpensAsWireSheet()
    {
        QVERIFY(open());
        DeviceMediator& m = *m_mediator;
        IComponent* app = m.deviceData()->appComponent();
        m.openMainView(app, false, true);
        auto* view = qobject_cast<WireSheet::WireSheetView*>(m.currentWireSheetView());
        QVERIFY(view);
        QCOMPARE(m.centralTabWidget()->tabText(0), app->name());
        WireSheet::WireSheetScene* scene = view->sheetScene();
        QVERIFY(scene);
        QTRY_VERIFY_WITH_TIMEOUT(!scene->componentItems().isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(scene->componentItems().size(), app->childComponents().size(), 10000);
        QSet<IComponent*> shown;
        for (WireSheet::ComponentItem* item : scene->componentItems())
            shown.insert(item->component());
        for (IComponent* child : app->childComponents())
            QVERIFY(shown.contains(child));

        IWireSheetHost* host = m.wireSheetHost();
        QVERIFY(host);
        QCOMPARE(host->proxy(), m.getProxy());
        QCOMPARE(host->currentUndoStack(), m.currentUndoStack());
        QCOMPARE(static_cast<QTreeWidget*>(host->linkSheet()), m.links());
        QCOMPARE(host->slotSheet(), m.slotsSheet());
        QCOMPARE(host->noteSheet(), m.notes());
        QCOMPARE(dynamic_cast<IUserLibHost*>(host)->currentWireSheetScene(), scene);
        // The mini-maps follow the window's toggle.
        bool shownThumb = true;
        QObject context;
        QVERIFY(host->followThumbViewToggle(&context, [&shownThumb](bool show) { shownThumb = show; }));
        emit m_window->showHideThumbViewRequested(false);
        QVERIFY(!shownThumb);
        m.setViewState(QStringLiteral("wiresheet/component/lastComponent"), 7);
        QCOMPARE(host->viewState(QStringLiteral("wiresheet/component/lastComponent")).toInt(), 7);
        host->removeViewState(QStringLiteral("wiresheet/component/lastComponent"));
        QVERIFY(!m.viewState(QStringLiteral("wiresheet/component/lastComponent")).isValid());

        // A child's own sheet reuses the tab.
        IComponent* child = app->childComponents().value(0);
        QVERIFY(child);
        m.openMainView(child, false, true);
        QCOMPARE(m.centralTabWidget()->count(), 1);
        QVERIFY(qobject_cast<WireSheet::WireSheetView*>(m.currentWireSheetView()) != view);
    }

    // The docks are filled by the view in front whenever it changes: on
    // opening, on switching tabs and after another sheet replaced the page.
    void sheetsFollowTheViewInFront()
    {
        QVERIFY(open());
        QVERIFY(showSheets());
        DeviceMediator& m = *m_mediator;
        IComponent* app = m.deviceData()->appComponent();
        m.openMainView(app, false, true);
        QTRY_COMPARE_WITH_TIMEOUT(browserGroups(), QStringList{app->typeAndName()}, 10000);
        QVERIFY(loadTree());
        QVERIFY(m.slotsSheet()->topLevelItemCount() > 0);
        QVERIFY(m.notes()->isEnabled());

        MediatorBase::setAltPressedForTesting([] { return true; });
        m.onComponentActivated(10);
        MediatorBase::setAltPressedForTesting([] { return false; });
        QCOMPARE(m.centralTabWidget()->count(), 2);
        IComponent* play = m.deviceData()->component(10);
        QTRY_COMPARE_WITH_TIMEOUT(browserGroups(), QStringList{play->typeAndName()}, 10000);

        m.centralTabWidget()->setCurrentIndex(0);
        QCOMPARE(browserGroups(), QStringList{app->typeAndName()});
        m.centralTabWidget()->setCurrentIndex(1);
        QCOMPARE(browserGroups(), QStringList{play->typeAndName()});

        // The docks refill on request too (the window asks when one is shown).
        m.browser()->clear();
        m.updateSheets(true);
        QCOMPARE(browserGroups(), QStringList{play->typeAndName()});

        // The Kit Management page has no view: the docks stay empty.
        KitManagementUi::setMessageHook(
            [](QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
                return int(QMessageBox::Ok);
            });
        m.openKitManagementView();
        QVERIFY(browserGroups().isEmpty());
        QCOMPARE(m.slotsSheet()->topLevelItemCount(), 0);
    }

    // Focusing a component on the sheet in front selects its block alone,
    // centres the view on it and flashes it; the roads that end there (going
    // to the parent, to a linked object) focus the block on the sheet they open.
    void focusSelectsCentresAndFlashes()
    {
        QVERIFY(open());
        QVERIFY(showSheets());
        DeviceMediator& m = *m_mediator;
        QVERIFY(loadTree());
        m.onComponentActivated(10);
        WireSheet::WireSheetView* view = frontSheet();
        IComponent* play = m.deviceData()->component(10);
        QVERIFY(rendered(view, play->childComponents().size()));
        QVERIFY(view->sheetScene()->selectComponent(12));

        m.focusComponent(13);
        WireSheet::ComponentItem* item = view->sheetScene()->componentItem(13);
        QVERIFY(item);
        QCOMPARE(view->sheetScene()->componentIds(true), QList<quint16>{13});
        QVERIFY(item->isFlashing());
        const QPointF centre = view->mapToScene(view->viewport()->rect().center());
        QVERIFY2(view->sceneRect().contains(item->sceneBoundingRect().center())
                     && (centre - item->sceneBoundingRect().center()).manhattanLength() < 2 + view->viewport()->width(),
                 "the block is not centred");
        QVERIFY(view->viewport()->rect().contains(view->mapFromScene(item->sceneBoundingRect().center())));
        // The docks show the focused block.
        QCOMPARE(browserGroups(), QStringList{m.deviceData()->component(13)->typeAndName()});
        // A component that is not on the sheet changes nothing.
        m.focusComponent(1);
        QCOMPARE(view->sheetScene()->componentIds(true), QList<quint16>{13});

        // To the parent of a child: the parent's sheet, focused on the child.
        m.onComponentActivated(0);
        m.onOpenParentComp(13);
        view = frontSheet();
        QVERIFY(view && view->component() == play);
        QTRY_COMPARE_WITH_TIMEOUT(view->sheetScene()->componentIds(true), QList<quint16>{13}, 10000);
        QVERIFY(view->sheetScene()->componentItem(13)->isFlashing());

        // To a linked object from the application's sheet.
        m.onComponentActivated(0);
        m.onActivateLinkedComp(10, 12);
        view = frontSheet();
        QVERIFY(view && view->component() == play);
        QTRY_COMPARE_WITH_TIMEOUT(view->sheetScene()->componentIds(true), QList<quint16>{12}, 10000);
    }

    // The sheet's status texts reach the window's status bar; its request to
    // open a component arrives on the next turn and opens that component.
    void sceneSignalsReachTheWindow()
    {
        QVERIFY(open());
        DeviceMediator& m = *m_mediator;
        QVERIFY(loadTree());
        IComponent* app = m.deviceData()->appComponent();
        m.openMainView(app);
        WireSheet::WireSheetView* view = frontSheet();
        QVERIFY(view && view->sheetScene());
        emit view->sheetScene()->updateStatusMessage(QStringLiteral("linking ..."), 3000);
        QCOMPARE(m_window->statusTexts.last(), QStringLiteral("linking ..."));
        QCOMPARE(m_window->statusTimeouts.last(), 3000);

        IComponent* folder = m.deviceData()->component(10);
        QVERIFY(folder);
        emit view->sheetScene()->componentActivated(folder);
        QCOMPARE(m.currentView()->component(), m.deviceData()->appComponent());
        QTRY_COMPARE(m.currentView()->component(), folder);
    }

    // A sheet whose component went meanwhile fills nothing and does not
    // crash; a sheet that outlives its workspace calls nothing of it.
    void goneComponentsAndHosts()
    {
        QVERIFY(open());
        QVERIFY(showSheets());
        DeviceMediator& m = *m_mediator;
        QVERIFY(loadTree());
        {
            // A new sheet comes to the front before it has its component;
            // nothing of it is gone then.
            LogCapture log;
            m.onComponentActivated(10);
            QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("the component of the sheet is gone")), 0);
        }
        QPointer<WireSheet::WireSheetView> view = frontSheet();
        QVERIFY(view);
        // Taken out of its tab (as a replaced page is) before its component goes.
        m.onComponentActivated(0);
        QVERIFY(view);
        QVERIFY(m.deviceData()->removeComponents({10}));
        QVERIFY(!view->component());
        {
            LogCapture log;
            view->updateSheets(true);
            QCOMPARE(log.count(Logging::WarnLevel, QStringLiteral("the component of the sheet is gone")), 1);
        }
        QVERIFY(view->shownComponents().isEmpty());

        // The workspace goes first; a late signal of the sheet reaches a view
        // whose host is gone.
        m.onComponentActivated(1);
        QPointer<WireSheet::WireSheetView> late = frontSheet();
        QVERIFY(late);
        m.setViewState(QStringLiteral("wiresheet/component/lastComponent"), 4);
        m.getProxy()->close();
        delete m_mediator;
        QVERIFY(late);
        emit late->sheetScene()->layoutRenderDone();
        late->updateSheets(true);
        {
            std::unique_ptr<QMenu> menu(late->buildContextMenu(QPoint(1, 1)));
            QVERIFY(menu);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!late);
    }

    void kitManagementOpens()
    {
        // The page reads the controller's files at once; its messages are
        // answered here so that none can block.
        KitManagementUi::setMessageHook(
            [](QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons) {
                return int(QMessageBox::Ok);
            });
        QVERIFY(open());
        DeviceMediator& m = *m_mediator;
        m.openMainView(m.deviceData()->appComponent());
        m.openKitManagementView();
        QCOMPARE(m.centralTabWidget()->count(), 2);
        QCOMPARE(m.centralTabWidget()->tabText(1), QStringLiteral("Kit Management"));
        QVERIFY(m.centralTabWidget()->widget(1)->findChild<KitManagementContainer*>());
        m.openKitManagementView();
        QCOMPARE(m.centralTabWidget()->count(), 2);
    }

    // The wire sheet palettes are the kit box and the composite box, the
    // link sheet is the wire sheet's own.
    void palettesAreTheWireSheetOnes()
    {
        QVERIFY(open());
        DeviceMediator& m = *m_mediator;
        QWidget* page = m.palettes()->findChild<QWidget*>(QStringLiteral("wiresheetBoxes"));
        QVERIFY(page);
        auto* kits = page->findChild<KitBox*>(QStringLiteral("kitBox"));
        QVERIFY(kits);
        QCOMPARE(kits->topLevelItemCount(), m.deviceData()->schema()->kits().size());
        QVERIFY(page->findChild<CompositeBox*>(QStringLiteral("compositeBox")));
        auto* tabs = page->findChild<QTabWidget*>();
        QCOMPARE(tabs->tabText(0), QStringLiteral("Kits"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("User_Libs"));
        QVERIFY(qobject_cast<LinkSheet*>(m.links()));
    }

    // The value-binding dialog's library palette offers the import and the
    // dashboard widget management, as the device's palette does.
    void bindingDialogLibraryMenu()
    {
        QVERIFY(open());
        ValueBindingDialog dialog(m_mediator->deviceData(), QPoint(5, 5));
        auto* box = qobject_cast<GraphicUserLibBox*>(dialog.userLibBox());
        QVERIFY(box);
        // The menu as the user opens it, read while it is shown.
        QStringList texts;
        QTimer::singleShot(0, &dialog, [&texts] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    texts << a->text();
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), box->viewport()->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(box->viewport(), &event);
        QVERIFY2(texts.contains(QStringLiteral("Dashboard Widget Management ...")), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(QStringLiteral("Import Graphic UserLib ...")), qPrintable(texts.join('|')));
    }
};

QTEST_MAIN(TestWorkspaceWiring)
#include "tst_workspace_wiring.moc"
