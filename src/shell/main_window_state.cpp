// The main window's action state: which actions and tool bars are enabled for
// the current device and its view in front, the view tool button of a
// device's central area, and the action lists other windows and menus reuse.
#include "main_window.h"

#include "app_paths.h"
#include "device_mediator.h"
#include "i_custom_view.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "main_view_history.h"
#include "plugin_manager.h"
#include "shell_utils.h"
#include "utils.h"

#include <QAction>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

// Cut goes in right after copy, so with withCut set the order is copy, cut, paste, delete, select
// all. These are the window's own action objects, so the enabling done in updateActions shows
// wherever the list is used.
QList<QAction*> MainWindow::editActions(bool withCut)
{
    QList<QAction*> list{m_copyAct};
    if (withCut)
        list << m_cutAct;
    list << m_pasteAct << m_deleteAct << m_selectAllAct;
    return list;
}

QList<QAction*> MainWindow::undoRedoActions()
{
    return {m_undoAct, m_redoAct};
}

QList<QAction*> MainWindow::wireSheetActions()
{
    return {m_createCompositeAct, m_makeLinkAct, m_arrangeVAct, m_arrangeHAct};
}

QList<QAction*> MainWindow::graphicWidgetActions()
{
    return {m_createGxUserLibAct, m_groupAct, m_ungroupAct, m_lockAct, m_unlockAct, m_renameAct};
}

// The null entry parts the widget actions from the deployment ones. It is not an action, so code
// walking this list must test each entry before using it.
QList<QAction*> MainWindow::graphicsActions()
{
    return graphicWidgetActions()
           + QList<QAction*>{nullptr, m_deployAct, m_fullDeployAct, m_previewAct, m_downloadAct, m_backupAct};
}

// Takes one snapshot of the current mediator, so that updateActions works from a single set of
// answers. Without a mediator the default-constructed state goes back as it is.
MainWindow::DeviceState MainWindow::currentDeviceState() const
{
    DeviceState s;
    DeviceMediator* m = currentMediator();
    if (!m)
        return s;
    s.device = true;
    s.canCopy = m->canCopy();
    s.canPaste = m->canPaste();
    s.canDelete = m->canDelete();
    s.wireSheetView = m->isWireSheetView();
    // The device data may be null, and the platform then counts as not graphical.
    ISedonaData* data = m->deviceData();
    s.graphicsPlatform = data && isGraphicsPlatform(data->platformId());
    s.graphicView = m->isGraphicView();
    if (MainViewHistory* h = m->viewHistory()) {
        s.canGoBack = h->canGoBack();
        s.canGoForward = h->canGoForward();
    }
    return s;
}

// Sets the actions and tool bars from one DeviceState. Nothing here listens for changes, so it has
// to be called again whenever the device, the view in front or the selection changes.
void MainWindow::updateActions()
{
    const DeviceState s = currentDeviceState();
    const bool d = s.device;
    for (QAction* a : {m_newTabAct, m_saveAct, m_saveAllAct, m_closeAct, m_selectAllAct, m_kitManagementAct,
                       m_makeLinkAct, m_arrangeHAct, m_arrangeVAct, m_miniViewAct, m_screenShotAct,
                       m_selectionScreenShotAct, m_zoomInAct, m_zoomOriginalAct, m_zoomOutAct, m_printAct,
                       m_dataFolderComboAct, m_gotoParentAct})
        a->setEnabled(d);
    for (QAction* a : {m_copyAct, m_cutAct, m_createCompositeAct})
        a->setEnabled(s.canCopy);
    // qAsConst keeps the loop from detaching the shared container.
    for (QAction* a : qAsConst(m_alignActs))
        a->setEnabled(s.canCopy);
    m_pasteAct->setEnabled(s.canPaste);
    m_deleteAct->setEnabled(s.canDelete);
    m_findAct->setEnabled(s.wireSheetView);
    m_wireSheetToolBar->setEnabled(s.wireSheetView);
    // Both conditions are needed: a graphic view on a device of another platform leaves the
    // graphics tool bar off, and so does a wire sheet on a graphics platform.
    const bool gv = s.graphicsPlatform && s.graphicView;
    m_graphicsToolBar->setEnabled(gv);
    for (QAction* a : {m_previewAct, m_importGxAct, m_dashboardAct})
        a->setEnabled(gv);
    for (QAction* a : {m_createGxUserLibAct, m_groupAct, m_ungroupAct, m_lockAct, m_unlockAct, m_renameAct})
        a->setEnabled(gv && s.canCopy);
    // Unlike the group above, these depend on the platform alone and stay enabled while a wire
    // sheet is in front.
    for (QAction* a : {m_deployAct, m_fullDeployAct, m_downloadAct, m_backupAct, m_diagnoseAct})
        a->setEnabled(s.graphicsPlatform);
    m_graphicsUtilityToolBar->setEnabled(s.graphicsPlatform);
    // Independent of the device: the program is looked up on disk at each update, so the action
    // follows a simulator that is installed or removed while the window is open.
    m_simulatorAct->setEnabled(QFileInfo(simulatorProgramPath()).isExecutable());
    m_backAct->setEnabled(d && s.canGoBack);
    m_forwardAct->setEnabled(d && s.canGoForward);
    if (d)
        updateSwitchViewButton();
}

// The button belongs to the current device's tab widget and is found through the object names
// given in addDeviceCentralTabs, so the names must stay the same in both places. If any link of
// the chain is missing, nothing is changed.
void MainWindow::updateSwitchViewButton()
{
    DeviceMediator* m = currentMediator();
    QTabWidget* tabs = m ? m->centralTabWidget() : nullptr;
    auto* bar = tabs ? tabs->findChild<QToolBar*>(QStringLiteral("viewToolBar")) : nullptr;
    auto* button = bar ? bar->findChild<QToolButton*>(QStringLiteral("SwitchViewToolBtn")) : nullptr;
    if (!button)
        return;
    ICustomView* view = m->currentView();
    IComponent* component = view ? view->component() : nullptr;
    if (component && PluginManager::instance().hasPluginFor(component->componentType())) {
        button->setEnabled(true);
        // The button offers the view to go to, not the one in front: on the wire sheet it carries
        // the custom view action, on another view the wire sheet action.
        button->setDefaultAction(view->name() == QLatin1String("WireSheet") ? m_customViewAct : m_wireSheetViewAct);
    } else {
        button->setEnabled(false);
    }
}

void MainWindow::addDeviceCentralTabs(DeviceMediator* mediator)
{
    if (!mediator)
        return;
    QTabWidget* tabs = mediator->createCentralTabWidget();
    auto* bar = new QToolBar;
    bar->setObjectName(QStringLiteral("viewToolBar"));
    auto* viewButton = new QToolButton;
    viewButton->setObjectName(QStringLiteral("SwitchViewToolBtn"));
    viewButton->setMenu(m_viewTypeMenu);
    // In this mode a click on the button runs its default action, while the arrow beside it opens
    // the menu. Both arrive in switchViewType, which tells them apart by the action.
    viewButton->setPopupMode(QToolButton::MenuButtonPopup);
    viewButton->setDefaultAction(m_viewTypeMenu->defaultAction());
    bar->addWidget(viewButton);
    connect(viewButton, &QToolButton::triggered, this, &MainWindow::switchViewType);
    auto* newTabButton = new QToolButton;
    newTabButton->setDefaultAction(m_newTabAct);
    bar->addWidget(newTabButton);
    // Setting the corner widget makes the bar a child of the tab widget, which is what lets
    // findChild reach it later.
    tabs->setCornerWidget(bar, Qt::TopRightCorner);
    m_centralStack->addWidget(tabs);
}

// Compares the action by pointer with the two view actions; the flag passed on is true for the
// wire sheet and false for the custom view. Another action is logged and the view stays.
void MainWindow::switchViewType(QAction* action)
{
    DeviceMediator* m = currentMediator();
    QTabWidget* tabs = m ? m->centralTabWidget() : nullptr;
    auto* bar = tabs ? tabs->findChild<QToolBar*>(QStringLiteral("viewToolBar")) : nullptr;
    if (!action || !bar || !bar->findChild<QToolButton*>(QStringLiteral("SwitchViewToolBtn")))
        return;
    if (action == m_wireSheetViewAct)
        m->switchViewType(true);
    else if (action == m_customViewAct)
        m->switchViewType(false);
    else
        LOG_ERROR() << "can not switch view";
}
