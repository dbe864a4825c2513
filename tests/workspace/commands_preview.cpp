// A device window on the simulator with the "play" sheet, its context menu
// open on a block (the "Add ..." entries and the "&Actions" submenu) and the
// parameter dialog of an action; for looking at them by eye (run under
// xvfb-run and take a screenshot).

#include "component_loader.h"
#include "device_mediator.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "sox_server.h"
#include "tab_widget.h"
#include "wiresheet_host_adapter.h"
#include "wiresheetscene.h"
#include "wiresheetview.h"
#include "workspace_test_support.h"

#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

namespace {
// Runs the event loop until the condition holds or the time is up. The condition is tested before
// the clock, so one that already holds returns true without handling events, even with a limit of
// 0. One round handles events for at most about 20 ms before the condition is tested again.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QCoreApplication::setOrganizationName(QStringLiteral("ZelPreview"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // QSettings uses this path only for objects created afterwards, so the redirection comes
    // before the window and the mediator. Preview runs then write their settings to the temporary
    // folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    registerBuiltInWorkspaceViews();

    QTemporaryDir controller;
    const QString sax = controller.filePath(QStringLiteral("app.sax"));
    QFile::copy(QStringLiteral(ZEL_APP_DIR "/Simvex/app.sax"), sax);
    QFile::setPermissions(sax, QFile::ReadOwner | QFile::WriteOwner);
    SoxServer server(QDir(controller.path()), QDir(QStringLiteral(ZEL_APP_DIR "/sedona")));
    QString error;
    // The exit codes 1 to 4 follow the steps: simulator, application component, component 19,
    // sheet with its 6 links.
    if (!server.loadApp(sax, &error) || !server.listen(0))
        return 1;

    // Declared after the server and so destroyed before it.
    TestWindow window;
    auto* mediator = new DeviceMediator(&window);
    DeviceInfo info;
    info.address = QHostAddress::LocalHost;
    info.host = QStringLiteral("127.0.0.1");
    info.port = server.port();
    info.user = info.password = QStringLiteral("admin");
    info.dataDir = QStringLiteral(ZEL_APP_DIR "/sedona");
    info.desc = QStringLiteral("sim");
    mediator->openDevice(info);
    if (!waitFor([&] { return mediator->deviceData() && mediator->deviceData()->appComponent(); }, 10000))
        return 2;
    window.setCentralWidget(mediator->createCentralTabWidget());
    auto* nav = new QDockWidget(QStringLiteral("Navigation"), &window);
    nav->setWidget(mediator->createNavTree());
    window.addDockWidget(Qt::LeftDockWidgetArea, nav);
    mediator->createPaletteStack();
    mediator->createPropertyBrowser();
    mediator->createLinkSheet();
    mediator->createSlotSheet();
    mediator->createNoteSheet();
    mediator->loadAllData();
    if (!waitFor([&] { return mediator->deviceData()->component(19); }, 10000))
        return 3;
    window.resize(1100, 700);
    window.show();
    mediator->onComponentActivated(10);
    WireSheet::WireSheetScene* scene = mediator->currentWireSheetScene();
    if (!scene || !waitFor([&] { return scene->linkItems().size() == 6; }, 10000))
        return 4;
    mediator->onTreeItemSelected({12, 13}, {});

    const QString what = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("menu");
    // Delayed so that it runs inside app.exec(), with the window already shown. Capturing by
    // reference works because the locals of main live until exec returns.
    QTimer::singleShot(500, [&] {
        auto* menu = new QMenu(&window);
        mediator->addComponentObjectMenu(menu, 10);
        // A null menu is left out instead of added as an empty entry.
        if (QMenu* actions = mediator->createActionsMenu(menu, mediator->deviceData()->component(12)))
            menu->addMenu(actions);
        if (QMenu* linked = mediator->createLinkedObjectsMenu(menu, mediator->deviceData()->component(16)))
            menu->addMenu(linked);
        // In this mode the menu is built but not shown; the dialog is for slot 3 of component 12.
        if (what == QLatin1String("dialog")) {
            IComponent* setpoint = mediator->deviceData()->component(12);
            mediator->getActionParameter(setpoint, setpoint->slot(3));
        } else {
            // popup returns at once, where exec would block, so the lines after it can open the
            // submenu while the menu is up.
            menu->popup(window.geometry().center());
            if (what == QLatin1String("add")) {
                // The "Add ..." submenu is expected as the second entry. value(1) gives null when
                // the menu has fewer than two entries, and nothing more is opened then.
                QMenu* add = menu->actions().value(1) ? menu->actions().value(1)->menu() : nullptr;
                if (add) {
                    menu->setActiveAction(menu->actions().value(1));
                    // The menu has its place on the screen only after the popup above, so its
                    // geometry is read here and not earlier.
                    add->popup(menu->geometry().topRight());
                }
            }
        }
    });
    // Ends an unattended run: the screenshot has to be taken after the first half second and
    // before 20 seconds are over.
    QTimer::singleShot(20000, &app, &QApplication::quit);
    return app.exec();
}
