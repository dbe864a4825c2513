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
#include "plugin_manager.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "sox_server.h"
#include "tab_widget.h"
#include "wiresheet_host_adapter.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"

#include <QStackedWidget>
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

    bool open()
    {
        m_mediator = new DeviceMediator(m_window.get());
        if (!openWithDockPages(m_mediator, simulatorDeviceInfo(m_server->port(), DataDir)))
            return false;
        return true;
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
        QVERIFY(!host->thumbViewToggleSource()); // the test window has no mini-map toggle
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
};

QTEST_MAIN(TestWorkspaceWiring)
#include "tst_workspace_wiring.moc"
