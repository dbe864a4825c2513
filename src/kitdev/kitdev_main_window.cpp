/*
 * Runs the kit development window: it holds a list of workspaces and shows one of them at a time.
 * Each workspace contributes a file tree as a navigation tab, a symbol tree in the library stack
 * and a set of view tabs in the central stack; the navigation tab that is current decides which of
 * the others are shown and where the menu actions go. Kits are opened from the project panel or
 * the recent menu, are remembered in QSettings and end up in a workspace. Closing a workspace or
 * the window first settles unsaved changes, and those questions run the event loop, so the state
 * is read again after each answer.
 */
#include "kitdev_main_window.h"

#include "app_paths.h"
#include "asking.h"
#include "build_output_view.h"
#include "code_editor_widget.h"
#include "file_tree.h"
#include "find_replace_dialog.h"
#include "i_custom_view.h"
#include "kit_project_panel.h"
#include "kitbuilder_pages.h"
#include "kitdev_config_dialog.h"
#include "kitdev_mediator.h"
#include "kit_dev_window_factory.h"
#include "logger.h"
#include "project_widgets.h"
#include "startup_page.h"
#include "symbol_tree.h"
#include "utils.h"

#include <QAction>
#include <QPointer>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileInfo>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

#include <utility>
#include <QToolButton>
#include <QUndoGroup>

#include <algorithm>

namespace {
const QString GeometryKey = QStringLiteral("KitDevMainWindow/geometry");
const QString ProjectsGroup = QStringLiteral("KitDev/Projects");
const QString RecentGroup = QStringLiteral("KitDev/Projects/Recent");

QIcon icon(const QString& name)
{
    return QIcon(QStringLiteral("images/icons/x16/") + name);
}

// Reads the array "kits" below the group. A group without that array gives a count of 0 and so an
// empty list. The stored paths are relative to the program, as updateRecentKits() writes them, and
// are converted back here.
QList<KitInfo> readKits(const QString& settingGroup)
{
    QList<KitInfo> kits;
    QSettings settings;
    settings.beginGroup(settingGroup);
    const int count = settings.beginReadArray(QStringLiteral("kits"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        kits << KitInfo{fromAppRelativePath(settings.value(QStringLiteral("srcDir")).toString()),
                        fromAppRelativePath(settings.value(QStringLiteral("dataDir")).toString())};
    }
    settings.endArray();
    settings.endGroup();
    return kits;
}
} // namespace

KitDevMainWindow::KitDevMainWindow(QWidget* parent)
    : MainWindowBase(parent)
{
    // Closing destroys the window, so nobody may use a pointer to it after an accepted close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Kit Development"));
    setWindowIcon(icon(QStringLiteral("kit_dev/workspace.png")));
    statusBar()->showMessage(tr("Ready"), 3000);

    // The order matters: the menus and tool bars use the actions and the recent menu made by
    // createActions(), the docks fill the sidebar menu made by createToolBars(), and
    // updateActions() needs the workspace tabs made with the docks.
    createActions();
    createMenus();
    createToolBars();
    createDockWindows();
    createCentralWidget();
    updateActions();
    loadSettings();
}

KitDevMainWindow::~KitDevMainWindow()
{
    LOG_TRACE() << "destructor";
    // The member list is emptied before anything is deleted, so that a slot running during the
    // deletion finds no half-destroyed workspace in it.
    const QList<KitDevMediator*> workspaces = m_workspaces;
    m_workspaces.clear();
    qDeleteAll(workspaces);
    KitDevProjectPanel::clearProjectModels();
}

void KitDevMainWindow::createActions()
{
    // One undo group serves the whole window. Its undo and redo actions work on whichever stack is
    // active in the group, so changing the view only has to change the active stack, not the
    // actions.
    m_undoGroup = new QUndoGroup(this);
    // The window is the parent of each action made here and so deletes it. An empty tip leaves the
    // status tip unset.
    const auto make = [this](const QString& iconName, const QString& text, const QString& tip) {
        auto* action = new QAction(icon(iconName), text, this);
        if (!tip.isEmpty())
            action->setStatusTip(tip);
        return action;
    };
    m_newFileAct = make(QStringLiteral("kit_dev/new-file.png"), tr("New File ..."), tr("Create a new file"));
    m_newFileAct->setShortcut(QKeySequence::New);
    connect(m_newFileAct, &QAction::triggered, this, &KitDevMainWindow::onNewFile);
    m_openKitAct = make(QStringLiteral("open.png"), tr("Open Kit"), tr("Open a existing kit"));
    m_openKitAct->setShortcut(QKeySequence::Open);
    connect(m_openKitAct, &QAction::triggered, this, &KitDevMainWindow::openProjectManagement);
    m_saveAct = make(QStringLiteral("save.png"), tr("&Save"), tr("Save Workspace"));
    m_saveAct->setShortcut(QKeySequence::Save);
    connect(m_saveAct, &QAction::triggered, this, &KitDevMainWindow::saveWorkspace);
    m_closeAct = make(QStringLiteral("close.png"), tr("&Close"), tr("Close Window"));
    m_closeAct->setShortcut(QKeySequence::Close);
    connect(m_closeAct, &QAction::triggered, this, &QWidget::close);
    m_newTabAct = make(QStringLiteral("new_tab.png"), tr("&New Tab"), tr("Create New Tab"));
    m_newTabAct->setShortcut(QKeySequence::AddTab);
    connect(m_newTabAct, &QAction::triggered, this, [this] { newDefaultCentralTab(); });

    m_undoAct = m_undoGroup->createUndoAction(this, QString());
    m_undoAct->setIcon(icon(QStringLiteral("undo.png")));
    m_undoAct->setShortcut(QKeySequence::Undo);
    m_redoAct = m_undoGroup->createRedoAction(this, QString());
    m_redoAct->setIcon(icon(QStringLiteral("redo.png")));
    m_redoAct->setShortcut(QKeySequence::Redo);

    m_buildAct = make(QStringLiteral("kit_dev/build.ico"), tr("Build"), tr("Build kit"));
    m_buildAct->setShortcut(QKeySequence(tr("F5")));
    connect(m_buildAct, &QAction::triggered, this, &KitDevMainWindow::buildKit);
    m_buildAllAct = make(QStringLiteral("kit_dev/build-all.ico"), tr("Build All"), tr("Build all kits"));
    m_buildAllAct->setShortcut(QKeySequence(tr("Alt+F5")));
    connect(m_buildAllAct, &QAction::triggered, this, &KitDevMainWindow::buildAllKits);
    m_installKitAct = make(QStringLiteral("kit_dev/install.png"), tr("Install Kit"), tr("Install kit"));
    m_installKitAct->setShortcut(QKeySequence(tr("F6")));
    connect(m_installKitAct, &QAction::triggered, this, &KitDevMainWindow::installKit);
    m_installAllAct = make(QStringLiteral("kit_dev/install-all.png"), tr("Install All ..."), tr("Install all kits"));
    m_installAllAct->setShortcut(QKeySequence(tr("Alt+F6")));
    connect(m_installAllAct, &QAction::triggered, this, &KitDevMainWindow::installAllKits);

    // These two actions are not connected to a slot themselves. The switch button of each
    // workspace offers them through the shared menu below, and its triggered() signal leads to
    // switchViewType().
    m_codeEditorViewAct = make(QStringLiteral("kit_dev/workspace.png"), tr("CodeEditor View"), QString());
    m_customViewAct = make(QStringLiteral("custom_view.png"), tr("Custom View"), QString());
    m_viewTypeMenu = new QMenu(this);
    m_viewTypeMenu->addAction(m_codeEditorViewAct);
    m_viewTypeMenu->addAction(m_customViewAct);
    // createMainViewToolBar() reads this default, so the switch button of a new workspace starts
    // on the code editor.
    m_viewTypeMenu->setDefaultAction(m_codeEditorViewAct);

    m_findAct = make(QStringLiteral("kit_dev/edit-find.ico"), tr("Find ..."), tr("Find text"));
    m_findAct->setShortcut(QKeySequence(tr("Ctrl+F")));
    connect(m_findAct, &QAction::triggered, this, &KitDevMainWindow::find);
    m_zoomInAct = make(QStringLiteral("kit_dev/zoom-in.ico"), tr("Zoom in"), tr("Zoom in"));
    m_zoomInAct->setShortcut(QKeySequence(tr("Ctrl+=")));
    connect(m_zoomInAct, &QAction::triggered, this, &KitDevMainWindow::zoomIn);
    m_zoomOriginalAct = make(QStringLiteral("kit_dev/zoom-original.ico"), tr("Zoom original"), tr("Zoom original"));
    m_zoomOriginalAct->setShortcut(QKeySequence(tr("Ctrl+0")));
    connect(m_zoomOriginalAct, &QAction::triggered, this, &KitDevMainWindow::zoomOriginal);
    m_zoomOutAct = make(QStringLiteral("kit_dev/zoom-out.ico"), tr("Zoom out"), tr("Zoom out"));
    m_zoomOutAct->setShortcut(QKeySequence(tr("Ctrl+-")));
    connect(m_zoomOutAct, &QAction::triggered, this, &KitDevMainWindow::zoomOut);
    m_optionsAct = make(QStringLiteral("folder_edit.png"), tr("Kit Builder Options ..."), tr("Change Options"));
    connect(m_optionsAct, &QAction::triggered, this, &KitDevMainWindow::showOptionsDialog);

    // Creates m_recentMenu, which createMenus() and createToolBars() then insert; it must
    // therefore exist before they run.
    updateRecentProjectMenu();
}

// The actions that need a workspace to work on; updateActions() switches them together. Opening a
// kit, closing the window and the options are left out because they work without one.
QList<QAction*> KitDevMainWindow::workspaceActions() const
{
    return {m_newFileAct,  m_saveAct,         m_undoAct,   m_redoAct,  m_findAct,       m_zoomInAct,
            m_zoomOriginalAct, m_zoomOutAct, m_buildAct, m_buildAllAct, m_installKitAct, m_installAllAct};
}

void KitDevMainWindow::createMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(m_newFileAct);
    file->addAction(m_openKitAct);
    file->addMenu(m_recentMenu);
    file->addSeparator();
    file->addAction(m_saveAct);
    file->addSeparator();
    file->addAction(m_closeAct);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(m_findAct);
    edit->addSeparator();
    edit->addAction(m_zoomInAct);
    edit->addAction(m_zoomOriginalAct);
    edit->addAction(m_zoomOutAct);

    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    tools->addAction(m_optionsAct);

    QMenu* build = menuBar()->addMenu(tr("&Build"));
    build->addAction(m_buildAct);
    build->addAction(m_buildAllAct);
    build->addSeparator();
    build->addAction(m_installKitAct);
    build->addAction(m_installAllAct);
}

void KitDevMainWindow::createToolBars()
{
    QToolBar* general = addToolBar(tr("General"));
    general->setObjectName(QStringLiteral("generalToolBar"));
    general->addAction(m_newFileAct);
    // A click on the button itself opens the project management, while its arrow shows the recent
    // kits.
    auto* recentButton = new QToolButton(general);
    recentButton->setMenu(m_recentMenu);
    recentButton->setDefaultAction(m_openKitAct);
    recentButton->setPopupMode(QToolButton::MenuButtonPopup);
    general->addWidget(recentButton);
    general->addAction(m_saveAct);

    QToolBar* sidebar = addToolBar(tr("Sidebar"));
    sidebar->setObjectName(QStringLiteral("sidebarToolBar"));
    // Still empty here: createDockWindows() adds the show and hide action of each dock.
    m_sidebarMenu = new QMenu(this);
    auto* sidebarButton = new QToolButton(sidebar);
    sidebarButton->setIcon(icon(QStringLiteral("sidebar.png")));
    sidebarButton->setMenu(m_sidebarMenu);
    sidebarButton->setPopupMode(QToolButton::InstantPopup);
    sidebar->addWidget(sidebarButton);

    QToolBar* editBar = addToolBar(tr("Edit"));
    editBar->setObjectName(QStringLiteral("editToolBar"));
    editBar->addAction(m_findAct);
    editBar->addSeparator();
    editBar->addAction(m_zoomInAct);
    editBar->addAction(m_zoomOriginalAct);
    editBar->addAction(m_zoomOutAct);
    editBar->addSeparator();

    QToolBar* buildBar = addToolBar(tr("Build"));
    buildBar->setObjectName(QStringLiteral("buildToolBar"));
    buildBar->addAction(m_buildAct);
    buildBar->addAction(m_buildAllAct);
    buildBar->addAction(m_installKitAct);
    buildBar->addAction(m_installAllAct);

    QToolBar* undoRedo = addToolBar(tr("UndoRedo"));
    undoRedo->setObjectName(QStringLiteral("undoRedoToolBar"));
    undoRedo->addAction(m_undoAct);
    undoRedo->addAction(m_redoAct);
}

void KitDevMainWindow::createDockWindows()
{
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
    // The side docks own the bottom corners, so the build output lies between them instead of
    // running below them across the full width.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    auto* nav = new QDockWidget(tr("Navigation"), this);
    nav->setObjectName(QStringLiteral("navDock"));
    nav->setAllowedAreas(Qt::LeftDockWidgetArea);
    m_workspaceTabs = new QTabWidget(nav);
    m_workspaceTabs->setObjectName(QStringLiteral("workspaceTabs"));
    m_workspaceTabs->setTabsClosable(true);
    nav->setWidget(m_workspaceTabs);
    addDockWidget(Qt::LeftDockWidgetArea, nav);

    auto* library = new QDockWidget(tr("Library"), this);
    library->setObjectName(QStringLiteral("libraryDock"));
    library->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    m_libraryStack = new QStackedWidget(library);
    m_libraryStack->setObjectName(QStringLiteral("libraryStack"));
    // Page 0 stands for "no workspace".
    m_libraryStack->addWidget(new QWidget(m_libraryStack));
    // Measured once, at construction, with integer division: a contents height of 480 gives a
    // minimum of 240, and later resizing of the window does not change it.
    m_libraryStack->setMinimumHeight(contentsRect().height() / 2);
    library->setWidget(m_libraryStack);
    addDockWidget(Qt::LeftDockWidgetArea, library);

    auto* build = new QDockWidget(tr("Build"), this);
    // onBuildStarted() looks the dock up by this name, so both places must change together.
    build->setObjectName(QStringLiteral("BuildDock"));
    build->setAllowedAreas(Qt::BottomDockWidgetArea);
    m_buildOutputView = new BuildOutputView(build);
    m_buildOutputView->setReadOnly(true);
    build->setWidget(m_buildOutputView);
    addDockWidget(Qt::BottomDockWidgetArea, build);

    m_sidebarMenu->addAction(nav->toggleViewAction());
    m_sidebarMenu->addAction(library->toggleViewAction());
    m_sidebarMenu->addAction(build->toggleViewAction());

    // For a tab change the slots run in the order connected: first the pages and the undo stack
    // are switched, then the actions are refreshed for the new workspace.
    connect(m_workspaceTabs, &QTabWidget::tabCloseRequested, this, &KitDevMainWindow::onWorkspaceTabClose);
    connect(m_workspaceTabs, &QTabWidget::currentChanged, this, &KitDevMainWindow::onActiveWorkspaceChanged);
    connect(m_workspaceTabs, &QTabWidget::currentChanged, this, &KitDevMainWindow::updateActions);
    connect(this, &KitDevMainWindow::buildOutput, m_buildOutputView, &BuildOutputView::addOutput);
    connect(m_buildOutputView, &BuildOutputView::fileActivated, this, &KitDevMainWindow::onFileActivated);
}

void KitDevMainWindow::createCentralWidget()
{
    m_centralStack = new QStackedWidget(this);
    m_centralStack->setObjectName(QStringLiteral("centralStack"));
    m_centralStack->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // openProjectManagement() finds this panel by its object name to keep its tabs in step with
    // those of the management dialog.
    auto* panel = new KitDevProjectPanel(nullptr);
    panel->setObjectName(QStringLiteral("kitDevProjectPanel"));
    auto* startPage = new StartupPageV2(panel, m_centralStack);
    // The start page becomes page 0 of the central stack, which stands for "no workspace"; the
    // tabs of workspaces are added behind it.
    m_centralStack->addWidget(startPage);
    setCentralWidget(m_centralStack);

    connect(panel, &KitDevProjectPanel::kitOpenRequested, this, &KitDevMainWindow::openKit);
    connect(panel, &KitDevProjectPanel::workspaceOpenRequested, this, &KitDevMainWindow::openWorkspace);
    connect(panel, &BaseProjectPanel::projectChanged, this, &KitDevMainWindow::updateRecentProjectMenu);
    // Queued, because openKit() may be running from an action of a recent submenu. Rebuilding the
    // menu at once would delete that submenu and its action while the action's signal is still
    // being delivered.
    connect(this, &KitDevMainWindow::newKitOpened, this, &KitDevMainWindow::updateRecentProjectMenu,
            Qt::QueuedConnection);
    hideDockWindows();
}

// A workspace is recognised by its file tree, the very widget used as its navigation tab. The
// search goes by widget and not by position, so it gives null for a page whose workspace has
// already left the list.
KitDevMediator* KitDevMainWindow::workspaceOfPage(QWidget* page) const
{
    if (!page)
        return nullptr;
    for (KitDevMediator* workspace : m_workspaces) {
        if (workspace && workspace->fileTreeView() == page)
            return workspace;
    }
    return nullptr;
}

KitDevMediator* KitDevMainWindow::currentWorkspace() const
{
    // The tabs do not exist until createDockWindows() has run, and without an open tab the current
    // widget is null; both cases give null.
    return m_workspaceTabs ? workspaceOfPage(m_workspaceTabs->currentWidget()) : nullptr;
}

CodeEditorWidget* KitDevMainWindow::currentEditor() const
{
    KitDevMediator* workspace = currentWorkspace();
    return workspace ? workspace->currentEditor() : nullptr;
}

void KitDevMainWindow::showStatusMsg(const QString& text, int timeoutMs)
{
    statusBar()->showMessage(text, timeoutMs);
}

// Brings the view switch button and the workspace actions in line with the current workspace. The
// button is found by the object names given in createMainViewToolBar().
void KitDevMainWindow::updateActions()
{
    KitDevMediator* workspace = currentWorkspace();
    if (workspace && workspace->centralTabWidget()) {
        auto* bar = workspace->centralTabWidget()->findChild<QToolBar*>(QStringLiteral("viewToolBar"));
        auto* button = bar ? bar->findChild<QToolButton*>(QStringLiteral("SwitchViewToolBtn")) : nullptr;
        if (button) {
            // Only a kit.xml view can be switched between the text editor and the custom view. The
            // button then shows the kind in use, told by the view's name; a missing view counts as
            // custom.
            if (workspace->isCurrentViewKitXml()) {
                button->setEnabled(true);
                ICustomView* view = workspace->currentView();
                const bool editor = view && view->name() == QLatin1String("KitDevEditor");
                button->setDefaultAction(editor ? m_codeEditorViewAct : m_customViewAct);
            } else {
                button->setEnabled(false);
            }
        }
    }
    for (QAction* action : workspaceActions())
        action->setEnabled(workspace != nullptr);
}

// Brings the output into sight if the dock was hidden and disables the four build and install
// actions. onBuildDone() enables them again whatever the result, as it does not read its argument.
void KitDevMainWindow::onBuildStarted()
{
    if (auto* dock = findChild<QDockWidget*>(QStringLiteral("BuildDock")); dock && dock->isHidden())
        dock->show();
    for (QAction* action : {m_buildAct, m_buildAllAct, m_installKitAct, m_installAllAct})
        action->setEnabled(false);
}

void KitDevMainWindow::onBuildDone(bool)
{
    for (QAction* action : {m_buildAct, m_buildAllAct, m_installKitAct, m_installAllAct})
        action->setEnabled(true);
}

// The type of the saved page decides what is reloaded, and the reload reaches all open workspaces,
// not just the current one. A page of another type, such as the snippet page, matches no branch
// and changes nothing here.
void KitDevMainWindow::onConfigPageSaved(Page* pPage)
{
    if (qobject_cast<KitBuilderEditorConfigurationPage*>(pPage)) {
        for (KitDevMediator* workspace : qAsConst(m_workspaces))
            workspace->reloadEditorSettings();
    }
    if (qobject_cast<KitBuilderKeybindingConfigurationPage*>(pPage)) {
        for (KitDevMediator* workspace : qAsConst(m_workspaces))
            workspace->reloadKeybinding();
    }
    if (qobject_cast<KitBuilderThemeConfigurationPage*>(pPage)) {
        for (KitDevMediator* workspace : qAsConst(m_workspaces))
            workspace->reloadTheme();
    }
}

// A null argument means the current workspace, which is what the New Tab action uses; without a
// workspace nothing happens.
void KitDevMainWindow::newDefaultCentralTab(KitDevMediator* pMediator)
{
    KitDevMediator* workspace = pMediator ? pMediator : currentWorkspace();
    if (workspace)
        workspace->newDefaultTab();
}

// Despite the name, only the current view is saved; closing is what goes through trySaveAll().
void KitDevMainWindow::saveWorkspace()
{
    if (KitDevMediator* workspace = currentWorkspace())
        workspace->saveCurrentView();
}

void KitDevMainWindow::openWorkspace(QString settingGroup)
{
    createWorkspace(settingGroup, readKits(settingGroup));
}

// Opens the kits in a workspace named after the setting group. If a tab already bears that name,
// its workspace receives the kits and comes to the front, and no second one is made. An empty
// group, or one without a stored name, is called "Workspace".
void KitDevMainWindow::createWorkspace(const QString& settingGroup, const QList<KitInfo>& kits)
{
    const QString name = settingGroup.isEmpty()
        ? tr("Workspace")
        : QSettings().value(settingGroup + QStringLiteral("/name"), tr("Workspace")).toString();
    int found = -1;
    for (int i = 0; i < m_workspaceTabs->count(); ++i) {
        if (m_workspaceTabs->tabText(i) == name)
            found = i;
    }
    if (found >= 0) {
        // The tab index also serves as index into m_workspaces: with the tabs "Workspace" and
        // "Acme", opening "Acme" finds 1 and takes m_workspaces.at(1). This holds as long as tabs
        // and list are appended to and removed from together and the tabs are not reordered; the
        // size check guards the access.
        if (found >= m_workspaces.size()) {
            LOG_ERROR() << "can not create workspace '" + name + "'";
            return;
        }
        m_workspaces.at(found)->addKits(kits);
        m_workspaceTabs->setCurrentIndex(found);
        return;
    }
    auto* workspace = new KitDevMediator(this);
    // Must precede addTab(): the first tab becomes current immediately, and the slots called by
    // that look the workspace up in this list.
    m_workspaces << workspace;
    // Creates the central tabs of the workspace before any kit is added to it.
    createMainViewToolBar(workspace);
    workspace->addKits(kits);
    m_workspaceTabs->addTab(workspace->fileTreeView(), name);
    m_libraryStack->addWidget(workspace->createSymbolTree());
    workspace->restoreWindowState();
    m_workspaceTabs->setCurrentWidget(workspace->fileTreeView());
    // The first tab was current as soon as it was added, before its symbol
    // tree existed: show the pages again.
    onActiveWorkspaceChanged(m_workspaceTabs->currentIndex());
    updateActions();
}

// Gives the workspace its central tabs, with a small tool bar in their corner, and shows them at
// once. Each workspace has its own switch button, but all of these share one menu and its two
// actions.
void KitDevMainWindow::createMainViewToolBar(KitDevMediator* workspace)
{
    QTabWidget* tabs = workspace->createCentralTabWidget();
    auto* bar = new QToolBar(tabs);
    // updateActions() and switchViewType() reach the bar and the button by their object names,
    // since no member holds them.
    bar->setObjectName(QStringLiteral("viewToolBar"));
    auto* switchButton = new QToolButton(bar);
    switchButton->setObjectName(QStringLiteral("SwitchViewToolBtn"));
    switchButton->setMenu(m_viewTypeMenu);
    switchButton->setPopupMode(QToolButton::MenuButtonPopup);
    switchButton->setDefaultAction(m_viewTypeMenu->defaultAction());
    // QToolButton emits triggered() for the actions of its menu as well as for its default action,
    // so one connection covers both choices.
    connect(switchButton, &QToolButton::triggered, this, &KitDevMainWindow::switchViewType);
    bar->addWidget(switchButton);
    auto* newTabButton = new QToolButton(bar);
    newTabButton->setDefaultAction(m_newTabAct);
    bar->addWidget(newTabButton);
    tabs->setCornerWidget(bar, Qt::TopRightCorner);
    m_centralStack->addWidget(tabs);
    m_centralStack->setCurrentWidget(tabs);
}

// Makes the library, the central area and the undo group follow the current navigation tab.
void KitDevMainWindow::onActiveWorkspaceChanged(int currentIndex)
{
    KitDevMediator* workspace = currentWorkspace();
    if (workspace) {
        // The symbol tree may still be missing: createWorkspace() adds the tab first and calls
        // this slot again once the tree exists.
        if (workspace->symbolTreeView())
            m_libraryStack->setCurrentWidget(workspace->symbolTreeView());
        if (workspace->centralTabWidget())
            m_centralStack->setCurrentWidget(workspace->centralTabWidget());
        setActiveUndoStack(workspace->undoStackOf(workspace->currentWidget()));
        return;
    }
    // When the last tab goes, the index is -1. The stacks need no change here then:
    // closeWorkspace() goes on to take the workspace's own widgets out of them, which leaves page
    // 0.
    if (currentIndex != 0) {
        hideDockWindows();
        LOG_INFO() << "invalid currentIndex: " << currentIndex;
        return;
    }
    m_libraryStack->setCurrentIndex(0);
    m_centralStack->setCurrentIndex(0);
}

// Handles a choice from the switch button's menu. The default action is set first so that the
// button shows the chosen kind; switchView() takes true for the text editor and false for the
// custom view.
void KitDevMainWindow::switchViewType(QAction* pAction)
{
    KitDevMediator* workspace = currentWorkspace();
    if (!pAction || !workspace || !workspace->centralTabWidget())
        return;
    auto* bar = workspace->centralTabWidget()->findChild<QToolBar*>(QStringLiteral("viewToolBar"));
    auto* button = bar ? bar->findChild<QToolButton*>(QStringLiteral("SwitchViewToolBtn")) : nullptr;
    if (!button)
        return;
    if (pAction == m_codeEditorViewAct) {
        button->setDefaultAction(m_codeEditorViewAct);
        workspace->switchView(true);
    } else if (pAction == m_customViewAct) {
        button->setDefaultAction(m_customViewAct);
        workspace->switchView(false);
    } else {
        LOG_ERROR() << "can not switch view";
    }
}

void KitDevMainWindow::onWorkspaceTabClose(int tabIndex)
{
    // The workspace of the tab as it is now: the tabs may change during the
    // question.
    QPointer<KitDevMediator> workspace = workspaceOfPage(m_workspaceTabs->widget(tabIndex));
    if (Ask::question(this, this, tr("Workspace Close Confirmation "), tr("Are you sure to close this workspace?"))
        != QMessageBox::Yes)
        return;
    // Both checks are needed: the pointer turns null once the workspace is deleted, but a closed
    // workspace that still waits for deleteLater() is only recognised by its absence from the
    // list. closeWorkspace() then asks about unsaved changes separately.
    if (workspace && m_workspaces.contains(workspace.data()))
        closeWorkspace(workspace, false);
}

// Asked after a save has failed. Cancel is the default button, and anything but an explicit
// Discard returns false, so that the changes are kept.
bool KitDevMainWindow::confirmDiscard()
{
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Save Changes"),
                                tr("Some changes could not be saved. Discard them and close?"),
                                QMessageBox::Discard | QMessageBox::Cancel, this);
    box->setDefaultButton(QMessageBox::Cancel);
    return Ask::box(this, box) == QMessageBox::Discard;
}

// Collects the second member of each unsaved view's pair for the text of the question. A null
// workspace means all workspaces, as needed before the window closes.
QStringList KitDevMainWindow::unsavedFiles(KitDevMediator* workspace) const
{
    QStringList files;
    for (KitDevMediator* w : m_workspaces) {
        if (workspace && w != workspace)
            continue;
        for (const auto& view : w->unsavedViews())
            files << view.second;
    }
    return files;
}

// Returns the button chosen. With the files a.sedona and b.sedona and quitting set, the text reads
// "Save changes of a.sedona, b.sedona before quit ?". An empty list is replaced by general words,
// since a workspace can report itself modified without naming a view.
int KitDevMainWindow::askSave(const QStringList& files, bool cancel, bool quitting)
{
    const QString names = files.isEmpty() ? tr("the open files") : files.join(QStringLiteral(", "));
    auto* box = new QMessageBox(QMessageBox::Question, tr("Save Changes"),
                                quitting ? tr("Save changes of %1 before quit ?").arg(names)
                                         : tr("Save changes of %1 before closing the workspace ?").arg(names),
                                QMessageBox::Yes | QMessageBox::No | (cancel ? QMessageBox::Cancel : QMessageBox::NoButton),
                                this);
    box->setDefaultButton(QMessageBox::Yes);
    // NoButton when the box was closed without an answer or this window went.
    return Ask::box(this, box);
}

// Asks ahead of the actual close and stores the answer for closeEvent(), which uses it instead of
// asking again. Any older answer is dropped first, so a cancelled question leaves none behind.
// With nothing modified no box appears and No is stored. A false return means that the quit must
// not go on.
bool KitDevMainWindow::askBeforeQuit()
{
    m_quitAnswered = false;
    const bool modified = std::any_of(m_workspaces.cbegin(), m_workspaces.cend(),
                                      [](KitDevMediator* workspace) { return workspace->isModified(); });
    const int answer = modified ? askSave(unsavedFiles(), true, true) : int(QMessageBox::No);
    // Only an explicit Yes or No answers; Cancel or a closed box ends the quit.
    const bool answered = answer == QMessageBox::Yes || answer == QMessageBox::No;
    if (!answered)
        return false;
    m_quitAnswer = answer;
    m_quitAnswered = true;
    return true;
}

// Drops a stored answer that was not used, so that the next close of this window asks afresh.
void KitDevMainWindow::forgetQuitAnswers()
{
    m_quitAnswered = false;
}

// Takes the workspace out of the window and returns true, or returns false with the workspace
// still open when the user does not agree. With ignoreChanges set no question is asked, which is
// for callers that have already settled the unsaved changes.
bool KitDevMainWindow::closeWorkspace(KitDevMediator* pMediator, bool ignoreChanges)
{
    if (!pMediator) {
        LOG_WARN() << "invalid kit workspace: NULL pointer";
        return false;
    }
    if (!ignoreChanges && pMediator->isModified()) {
        // The question runs the event loop: the workspace may go meanwhile.
        QPointer<KitDevMediator> workspace(pMediator);
        const int answer = askSave(unsavedFiles(pMediator), true, false);
        // Not answered, or this window went: nothing more is touched.
        const bool answered = answer == QMessageBox::Yes || answer == QMessageBox::No;
        if (!answered || !workspace || !m_workspaces.contains(pMediator))
            return false;
        // A save that fails leaves the choice between dropping the changes
        // and keeping the workspace open.
        if (answer == QMessageBox::Yes && !pMediator->trySaveAll() && !confirmDiscard())
            return false;
    }
    // Done while the workspace's widgets are still in the window.
    pMediator->saveWindowState();
    const int tab = m_workspaceTabs->indexOf(pMediator->fileTreeView());
    // The list is changed before the tab is removed, because removeTab() can emit currentChanged()
    // at once, and its slots must no longer find the closing workspace.
    m_workspaces.removeAll(pMediator);
    if (tab >= 0)
        m_workspaceTabs->removeTab(tab);
    if (pMediator->centralTabWidget())
        m_centralStack->removeWidget(pMediator->centralTabWidget());
    if (pMediator->symbolTreeView())
        m_libraryStack->removeWidget(pMediator->symbolTreeView());
    // Deleted later, so that callers further up the stack, which may still hold the pointer, can
    // return first.
    pMediator->deleteLater();
    return true;
}

// Settles unsaved changes, closes the workspaces, stores the geometry and lets the window go. An
// ignored event leaves the window open with its workspaces. The answer stored by askBeforeQuit()
// is taken and cleared in one step, so it serves for a single close.
void KitDevMainWindow::closeEvent(QCloseEvent* event)
{
    const bool modified = std::any_of(m_workspaces.cbegin(), m_workspaces.cend(),
                                      [](KitDevMediator* workspace) { return workspace->isModified(); });
    // The program's quit asked already, together with every other window.
    const bool answered = std::exchange(m_quitAnswered, false);
    if (modified) {
        const int answer = answered ? m_quitAnswer : askSave(unsavedFiles(), true, true);
        // Yes saves, No drops the changes; Cancel, or a box closed without
        // an answer, keeps the window open.
        const bool save = answer == QMessageBox::Yes;
        const bool drop = answer == QMessageBox::No;
        if (!save && !drop) {
            event->ignore();
            return;
        }
        if (save) {
            // The workspaces as they are now: the question ran the event loop.
            const QList<KitDevMediator*> workspaces = m_workspaces;
            bool failed = false;
            // trySaveAll() stands on the left of the || so that it runs for each workspace even
            // after an earlier one failed; the other way round, the first failure would skip the
            // rest.
            for (KitDevMediator* workspace : workspaces)
                failed = !workspace->trySaveAll() || failed;
            // Unsaved changes go only when the user says so; otherwise the
            // window stays open with every workspace.
            if (failed && !confirmDiscard()) {
                event->ignore();
                return;
            }
        }
    }
    // Iterates over a copy because closeWorkspace() removes entries from m_workspaces. Passing
    // "modified" as ignoreChanges avoids a second question: if there were changes, they have been
    // dealt with above, and if there were none, there is nothing to ask.
    const QList<KitDevMediator*> workspaces = m_workspaces;
    for (KitDevMediator* workspace : workspaces)
        closeWorkspace(workspace, modified);
    saveSettings();
    MainWindowBase::closeEvent(event);
    // Comes after the base class, so the event ends up accepted whatever the base class decided.
    event->accept();
}

void KitDevMainWindow::saveSettings()
{
    QSettings().setValue(GeometryKey, saveGeometry());
    LOG_INFO() << "kit dev window settings saved!";
}

// Restores the stored geometry; on a first start, without the key, placeFirstWindow() positions
// the window instead.
void KitDevMainWindow::loadSettings()
{
    QSettings settings;
    if (settings.contains(GeometryKey))
        restoreGeometry(settings.value(GeometryKey).toByteArray());
    else
        placeFirstWindow(this);
    LOG_INFO() << "kit dev window settings loaded!";
}

// Opens one kit. A source folder that does not exist is refused before anything is recorded. The
// current workspace takes the kit whichever group it comes from; a new workspace, named after the
// group, is made only when none is open.
void KitDevMainWindow::openKit(QString settingGroup, KitInfo info)
{
    if (!QFileInfo(info.srcDir).isDir()) {
        QMessageBox::warning(this, tr("Warning"), tr("Can not open path '%1'.").arg(info.srcDir), QMessageBox::Ok);
        return;
    }
    updateRecentKits(settingGroup, info);
    emit newKitOpened();
    if (KitDevMediator* workspace = currentWorkspace())
        workspace->addKit(info);
    else
        createWorkspace(settingGroup, {info});
}

// Moves the kit to the front of the group's list: A, B, C becomes C, A, B when C is opened. An
// empty group stands for the general recent list. Two entries are the same only if source and data
// folder both match, so one source with two data folders keeps two entries.
void KitDevMainWindow::updateRecentKits(const QString& settingGroup, const KitInfo& info)
{
    const QString group = settingGroup.isEmpty() ? RecentGroup : settingGroup;
    QList<KitInfo> kits = readKits(group);
    kits.erase(std::remove_if(kits.begin(), kits.end(),
                              [&info](const KitInfo& k) { return k.srcDir == info.srcDir && k.dataDir == info.dataDir; }),
               kits.end());
    kits.prepend(info);
    QSettings settings;
    settings.beginGroup(group);
    // The old array goes first, so that no entries beyond the new size stay behind in the
    // settings.
    settings.remove(QStringLiteral("kits"));
    settings.beginWriteArray(QStringLiteral("kits"), int(kits.size()));
    for (int i = 0; i < kits.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("srcDir"), toAppRelativePath(kits.at(i).srcDir));
        settings.setValue(QStringLiteral("dataDir"), toAppRelativePath(kits.at(i).dataDir));
    }
    settings.endArray();
    settings.endGroup();
}

// Rebuilds the entries inside one lasting menu. The menu object itself must stay the same, because
// the File menu and the tool button keep referring to it.
void KitDevMainWindow::updateRecentProjectMenu()
{
    if (!m_recentMenu) {
        m_recentMenu = new QMenu(tr("Open Recent Kit Project ..."), this);
        m_recentMenu->setIcon(icon(QStringLiteral("open.png")));
    }
    m_recentMenu->clear();
    // clear() does not delete the submenus, as they belong to the window; without this they would
    // pile up with each rebuild.
    qDeleteAll(m_recentSubMenus);
    m_recentSubMenus.clear();

    QMenu* recent = buildKitMenu(RecentGroup);
    recent->setTitle(tr("Recent"));
    m_recentMenu->addMenu(recent);
    m_recentSubMenus << recent;

    QSettings settings;
    settings.beginGroup(ProjectsGroup);
    const QStringList groups = settings.childGroups();
    // The recent list lives among the projects as the group "Recent" and already has its submenu,
    // so it is skipped here.
    for (const QString& g : groups) {
        if (g.compare(QLatin1String("Recent"), Qt::CaseInsensitive) == 0)
            continue;
        // buildKitMenu() opens its own settings and needs the full path, while the name below is
        // read relative to the open group: for a project "1" these are "KitDev/Projects/1" and
        // "1/name".
        QMenu* menu = buildKitMenu(ProjectsGroup + QLatin1Char('/') + g);
        menu->setTitle(settings.value(g + QStringLiteral("/name"), QStringLiteral("Project")).toString());
        m_recentMenu->addMenu(menu);
        m_recentSubMenus << menu;
    }
    settings.endGroup();
}

// Makes one action per kit stored in the group; an empty group gives an empty menu. The caller
// sets the title and must delete the menu, which takes its actions with it.
QMenu* KitDevMainWindow::buildKitMenu(const QString& settingGroup)
{
    auto* menu = new QMenu(this);
    for (const KitInfo& kit : readKits(settingGroup)) {
        // For the folder /work/acme the text is "acme (/work/acme)". Both parts go into a single
        // arg() call, so a path that itself contains %2 is not expanded again.
        auto* action = menu->addAction(QStringLiteral("%1 (%2)").arg(QFileInfo(kit.srcDir).fileName(), kit.srcDir));
        action->setStatusTip(tr("Open kit %1").arg(kit.srcDir));
        // onOpenKitActTriggered() relies on exactly these three strings in this order.
        action->setData(QStringList{settingGroup, kit.srcDir, kit.dataDir});
        connect(action, &QAction::triggered, this, &KitDevMainWindow::onOpenKitActTriggered);
    }
    return menu;
}

// sender() is set only while a signal is being delivered, so a direct call of this slot does
// nothing. Data of another length is ignored.
void KitDevMainWindow::onOpenKitActTriggered()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const QStringList data = action->data().toStringList();
    if (data.size() != 3)
        return;
    openKit(data.at(0), KitInfo{data.at(1), data.at(2)});
}

// Runs the project panel in a modal dialog. While it is open, projects added, renamed or removed
// there are repeated on the start page's panel, so that both show the same tabs.
void KitDevMainWindow::openProjectManagement()
{
    auto* panel = new KitDevProjectPanel(nullptr);
    ProjectManagementDialog dialog(panel, this);
    connect(panel, &BaseProjectPanel::projectChanged, this, &KitDevMainWindow::updateRecentProjectMenu);
    connect(panel, &KitDevProjectPanel::kitOpenRequested, this, &KitDevMainWindow::openKit);
    // Connected after openKit(), so the kit is opened first and the dialog closes afterwards.
    connect(panel, &KitDevProjectPanel::kitOpenRequested, &dialog, &QDialog::accept);
    connect(panel, &KitDevProjectPanel::workspaceOpenRequested, this, &KitDevMainWindow::openWorkspace);
    connect(panel, &KitDevProjectPanel::workspaceOpenRequested, &dialog, &QDialog::accept);
    auto* startPanel = findChild<KitDevProjectPanel*>(QStringLiteral("kitDevProjectPanel"));
    if (startPanel) {
        connect(panel, &BaseProjectPanel::projectAdded, startPanel, &BaseProjectPanel::addTab);
        connect(panel, &BaseProjectPanel::projectRenamed, startPanel, &BaseProjectPanel::renameTab);
        connect(panel, &BaseProjectPanel::projectRemoved, startPanel, &BaseProjectPanel::removeTab);
    }
    dialog.exec();
    // Only once the dialog has ended does the start page read the kit details again.
    if (startPanel)
        startPanel->refreshKitInfoEditor();
}

void KitDevMainWindow::onNewFile()
{
    KitDevMediator* workspace = currentWorkspace();
    if (!workspace) {
        LOG_ERROR() << "KitDevMediator is NULL";
        return;
    }
    workspace->newFile();
}

void KitDevMainWindow::buildKit()
{
    if (KitDevMediator* workspace = currentWorkspace())
        workspace->buildKit();
}

void KitDevMainWindow::buildAllKits()
{
    if (KitDevMediator* workspace = currentWorkspace())
        workspace->buildAllKits();
}

void KitDevMainWindow::installKit()
{
    if (KitDevMediator* workspace = currentWorkspace())
        workspace->installKit();
}

void KitDevMainWindow::installAllKits()
{
    if (KitDevMediator* workspace = currentWorkspace())
        workspace->installAllKits();
}

// A place chosen in the build output goes to the workspace that is current at that moment; without
// one the request is dropped.
void KitDevMainWindow::onFileActivated(QString filePath, int lineNum, int colNum)
{
    if (KitDevMediator* workspace = currentWorkspace())
        workspace->onFileActivated(filePath, lineNum, colNum);
}

void KitDevMainWindow::find()
{
    // The dialog gets a function instead of an editor, so it can ask for the current editor
    // whenever it needs one and is not tied to the view open now. The function can return null.
    FindReplaceDialog* dialog = FindReplaceDialog::instance(this, [this] { return currentEditor(); });
    if (!dialog)
        return;
    dialog->setObjectName(QStringLiteral("findReplaceDialog"));
    dialog->show();
    dialog->raise();
}

// This and the two other zoom slots act on the current code editor alone and do nothing while the
// current view has none.
void KitDevMainWindow::zoomIn()
{
    if (CodeEditorWidget* editor = currentEditor())
        editor->zoomIn();
}

void KitDevMainWindow::zoomOriginal()
{
    if (CodeEditorWidget* editor = currentEditor())
        editor->zoomOriginal();
}

void KitDevMainWindow::zoomOut()
{
    if (CodeEditorWidget* editor = currentEditor())
        editor->zoomOut();
}

void KitDevMainWindow::showOptionsDialog()
{
    KitDevConfigDialog dialog(this);
    dialog.resize(960, 600);
    dialog.setupUI();
    // Connected before exec(), so a page saved while the dialog is open takes effect in the
    // workspaces straight away.
    connect(&dialog, &ConfigDialog::configPageSaved, this, &KitDevMainWindow::onConfigPageSaved);
    dialog.exec();
}


// Registers how to create this window, so that code using the factory needs only a QWidget. The
// window has no parent and deletes itself on close through WA_DeleteOnClose; the cast gives the
// lambda its return type.
void registerKitDevWindow()
{
    setKitDevWindowFactory([] { return static_cast<QWidget*>(new KitDevMainWindow(nullptr)); });
}
