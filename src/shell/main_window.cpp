#include "main_window.h"

#include "asking.h"

#include "action_shortcut_guard.h"
#include "app_paths.h"
#include "build_info.h"
#include "config_dialog.h"
#include "crash_report_dialog.h"
#include "app_tree_view.h"
#include "device_mediator.h"
#include "note_sheet.h"
#include "tree_property_browser.h"
#include "data_folder_list.h"
#include "data_folders.h"
#include "file_utils.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "main_view_history.h"
#include "missing_kits.h"
#include "move_component_helper.h"
#include "logger.h"
#include "project_panel.h"
#include "reporter.h"
#include "progress_dialog.h"
#include "sab2sax_convert_dialog.h"
#include "project_widgets.h"
#include "sedona_proxy.h"
#include "settings.h"
#include "shell_utils.h"
#include "startup_page.h"
#include "utils.h"
#include "wait_dialog.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoGroup>
#include <QUndoStack>

#include <csignal>
#include <sys/types.h>
#include <vector>

namespace {

const QString ConnectionClosedBoxName = QStringLiteral("ConnectionClosedBox");
const QString ReconnectWaitName = QStringLiteral("ReconnectWait");

// Read when first drawn: the window starts without opening the files of its
// many actions, and the icons of those only in menus wait for the menu.
QIcon actionIcon(const QString& name)
{
    return fileIconOnUse(QStringLiteral("images/icons/x16/") + name);
}

// The reason a simulator that ended at once gave: the last line of its
// error output that it wrote itself ("Simvex: ..."), else its last line.
QString simulatorReason(const QByteArray& errorOutput)
{
    const QStringList lines = QString::fromLocal8Bit(errorOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString prefix = QStringLiteral("Simvex: ");
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->startsWith(prefix))
            return it->mid(prefix.size()).trimmed();
    }
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : MainWindowBase(parent)
    , m_settingsHeld(std::make_unique<QSettings>())
{
    m_title = QStringLiteral("%1 %2%3").arg(QLatin1String(BuildInfo::ProductName),
                                             QLatin1String(BuildInfo::Version),
                                             QLatin1String(BuildInfo::BuildTypeSuffix));
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(m_title);
    setWindowIcon(fileIconOnUse(QStringLiteral(":/images/icons/logo.ico")));
    statusBar()->showMessage(tr("Ready"), 3000);

    createActions();
    createMenus();
    createToolBars();
    createDockWindows();
    createCentralArea();

    updateActions();
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &MainWindow::updateActions);

    loadSettings();
    updateAutoSaveTimer();
}

MainWindow::~MainWindow()
{
    LOG_TRACE() << "destructor";
    // The base class closes a window that is still shown, which hides the
    // docks; their signals must not reach this part of the window any more.
    for (QDockWidget* dock : findChildren<QDockWidget*>())
        disconnect(dock, nullptr, this, nullptr);
    stopSimulator();
    // The mediators go first, while the docks and views they use still exist:
    // the open ones and those closed but not yet deleted through the event loop.
    m_mediators.clear();
    const QList<DeviceMediator*> mediators = findChildren<DeviceMediator*>(QString(), Qt::FindDirectChildrenOnly);
    for (DeviceMediator* m : mediators)
        delete m;
    qDeleteAll(m_recentSubMenus);
    m_recentSubMenus.clear();
}

QAction* MainWindow::makeAction(const QString& text, const QString& icon, const QString& tip)
{
    auto* action = new QAction(icon.isEmpty() ? QIcon() : actionIcon(icon), text, this);
    if (!tip.isEmpty())
        action->setStatusTip(tip);
    return action;
}

QToolButton* MainWindow::makeMenuButton(QMenu* menu, QAction* defaultAction)
{
    auto* button = new QToolButton;
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    button->setDefaultAction(defaultAction);
    return button;
}

void MainWindow::createActions()
{
    // File and application
    m_openAppAct = makeAction(tr("&Open App ..."), QStringLiteral("open.png"), tr("Open Sedona App"), &MainWindow::openProjectManagement);
    m_openAppAct->setShortcut(QKeySequence::Open);
    m_newTabAct = makeAction(tr("&New Tab"), QStringLiteral("new_tab.png"), tr("Create New Tab"), &MainWindow::newDefaultCentralTab);
    m_newTabAct->setShortcut(QKeySequence::AddTab);
    m_saveAct = makeAction(tr("&Save"), QStringLiteral("save.png"), tr("Save"), &MainWindow::saveSedonaApp);
    m_saveAct->setShortcut(QKeySequence::Save);
    m_saveAllAct = makeAction(tr("&Save All"), QStringLiteral("save_all.png"), tr("Save All"), &MainWindow::saveAll);
    m_printAct = makeAction(tr("Print ..."), QStringLiteral("print.png"), tr("Print ..."), &MainWindow::onPrint);
    m_printAct->setShortcut(QKeySequence::Print);
    m_closeAct = makeAction(tr("&Close"), QStringLiteral("close.png"), tr("Close Window"), &MainWindow::doClose);
    m_closeAct->setShortcut(QKeySequence::Close);
    // Exit goes through the window's close, so open devices get their save
    // offer and the window geometry is kept.
    m_exitAct = makeAction(tr("&Exit"), QStringLiteral("exit.png"), tr("Exit Application"), &MainWindow::close);
    m_exitAct->setShortcut(QKeySequence::Quit);

    // Edit
    m_copyAct = makeAction(tr("&Copy"), QStringLiteral("copy.png"), tr("Copy"), &MainWindow::doCopy);
    m_copyAct->setShortcut(QKeySequence::Copy);
    m_cutAct = makeAction(tr("&Cut"), QStringLiteral("cut.png"), tr("Cut"), &MainWindow::doCut);
    m_cutAct->setShortcut(QKeySequence::Cut);
    m_pasteAct = makeAction(tr("&Paste"), QStringLiteral("paste.png"), tr("Paste"), &MainWindow::doPaste);
    m_pasteAct->setShortcut(QKeySequence::Paste);
    m_deleteAct = makeAction(tr("&Delete"), QStringLiteral("delete.png"), tr("Delete Object"), &MainWindow::doDelete);
    m_deleteAct->setShortcut(QKeySequence::Delete);
    m_selectAllAct = makeAction(tr("&Select All"), QStringLiteral("selectAll.png"), tr("Select All Objects"), &MainWindow::doSelectAll);
    m_selectAllAct->setShortcut(QKeySequence::SelectAll);
    m_findAct = makeAction(tr("Search Object"), QStringLiteral("find.png"), tr("Search objects matching selected criterias"), &MainWindow::doFind);
    m_findAct->setShortcut(QKeySequence::Find);

    m_undoGroup = new QUndoGroup(this);
    m_defaultUndoStack = new QUndoStack(this);
    addUndoStack(m_defaultUndoStack);
    m_undoAct = m_undoGroup->createUndoAction(this, QString());
    m_undoAct->setIcon(actionIcon(QStringLiteral("undo.png")));
    m_undoAct->setShortcut(QKeySequence::Undo);
    m_redoAct = m_undoGroup->createRedoAction(this, QString());
    m_redoAct->setIcon(actionIcon(QStringLiteral("redo.png")));
    m_redoAct->setShortcut(QKeySequence::Redo);

    // Wire sheet
    m_createCompositeAct = makeAction(tr("Create User_Lib ..."), QStringLiteral("composite.png"), tr("Create a user_lib using selected objects"), &MainWindow::doCreateComposite);
    m_createCompositeAct->setShortcut(QKeySequence(tr("Alt+C")));
    m_makeLinkAct = makeAction(tr("&Make Link ..."), QStringLiteral("link.png"), tr("Make Link Between Objects"), &MainWindow::doMakeLink);
    m_makeLinkAct->setShortcut(QKeySequence(tr("Ctrl+L")));
    m_arrangeVAct = makeAction(tr("&Arrange Objects Vertically"), QStringLiteral("object_arrangement.png"), tr("Arrange Objects Vertically"), &MainWindow::doArrangeObjectsV);
    m_arrangeVAct->setShortcut(QKeySequence(tr("Ctrl+G")));
    m_arrangeHAct = makeAction(tr("&Arrange Objects Horizontally"), QStringLiteral("object_arrangement.png"), tr("Arrange Objects Horizontally"), &MainWindow::doArrangeObjectsH);
    m_arrangeHAct->setShortcut(QKeySequence(tr("Shift+Ctrl+G")));
    m_miniViewAct = makeAction(tr("MiniView"), QStringLiteral("thumbnail.png"), tr("Show or hide miniview"), &MainWindow::doShowHideThumbView);
    m_miniViewAct->setCheckable(true);
    const bool thumbVisible = QSettings().value(QStringLiteral("Wiresheet/Thumbview/visible"), true).toBool();
    m_miniViewAct->setChecked(thumbVisible);
    m_miniViewAct->setText(thumbVisible ? tr("Hide Miniview") : tr("Show Miniview"));

    struct AlignDef { const char* text; const char* icon; const char* tip; Qt::Alignment flag; };
    const AlignDef aligns[] = {
        {QT_TR_NOOP("Align &Top"), "shape_align_top.png", QT_TR_NOOP("Align Top"), Qt::AlignTop},
        {QT_TR_NOOP("Align &Middle"), "shape_align_vcenter.png", QT_TR_NOOP("Align Middle"), Qt::AlignVCenter},
        {QT_TR_NOOP("Align &Bottom"), "shape_align_bottom.png", QT_TR_NOOP("Align Bottom"), Qt::AlignBottom},
        {QT_TR_NOOP("Align &Left"), "shape_align_left.png", QT_TR_NOOP("Align Left"), Qt::AlignLeft},
        {QT_TR_NOOP("Align &Center"), "shape_align_hcenter.png", QT_TR_NOOP("Align Center"), Qt::AlignHCenter},
        {QT_TR_NOOP("Align &Right"), "shape_align_right.png", QT_TR_NOOP("Align Right"), Qt::AlignRight},
    };
    for (const AlignDef& a : aligns) {
        QAction* action = makeAction(tr(a.text), QLatin1String(a.icon), tr(a.tip), &MainWindow::doAlignment);
        action->setData(int(a.flag));
        m_alignActs << action;
    }

    // Graphics
    m_createGxUserLibAct = makeAction(tr("Create Graphic User_Lib ..."), QStringLiteral("composite.png"), tr("Create a user_lib using selected objects"), &MainWindow::doCreateGraphicUserLib);
    m_createGxUserLibAct->setShortcut(QKeySequence(tr("Alt+Shift+C")));
    m_groupAct = makeAction(tr("Make Group"), QStringLiteral("group.png"), tr("Make selected widgets as a group"), &MainWindow::onGroupSelectedGraphicWidgets);
    m_ungroupAct = makeAction(tr("Ungroup"), QStringLiteral("ungroup.png"), tr("Ungroup selected widgets"), &MainWindow::onUngroupSelectedGraphicWidgets);
    m_lockAct = makeAction(tr("Lock"), QStringLiteral("widgets/lock.png"), tr("Lock selected widgets"), &MainWindow::onLockSelectedGraphicWidgets);
    m_unlockAct = makeAction(tr("Unlock"), QStringLiteral("widgets/unlock.png"), tr("Unlock selected widgets"), &MainWindow::onUnlockSelectedGraphicWidgets);
    m_renameAct = makeAction(tr("Rename"), QStringLiteral("edit.png"), tr("Rename Graphic widget"), &MainWindow::onRenameGraphicWidget);
    m_deployAct = makeAction(tr("Deploy ..."), QStringLiteral("arrowRefresh.png"), tr("Deploy changes to device"), &MainWindow::onGraphicsDeltaDeploy);
    m_deployAct->setShortcut(QKeySequence(Qt::Key_F5));
    m_fullDeployAct = makeAction(tr("Full Deploy ..."), QStringLiteral("arrowUp.png"), tr("Deploy all files to device"), &MainWindow::onGraphicsFullDeploy);
    m_fullDeployAct->setShortcut(QKeySequence(tr("Alt+F5")));
    m_previewAct = makeAction(tr("Preview ..."), QStringLiteral("flag_blue.png"), tr("Preview graphics in default browser"), &MainWindow::onGraphicsPreview);
    m_previewAct->setShortcut(QKeySequence(Qt::Key_F6));
    m_downloadAct = makeAction(tr("Download ..."), QStringLiteral("arrowDown.png"), tr("Download Graphics from controller"), &MainWindow::onGraphicsDownload);
    m_downloadAct->setShortcut(QKeySequence(Qt::Key_F7));
    m_backupAct = makeAction(tr("Backup Management ..."), QStringLiteral("settings.png"), tr("Manage Graphics backups on controller"), &MainWindow::onManageGraphicsBackup);
    m_backupAct->setShortcut(QKeySequence(Qt::Key_F8));
    m_dashboardAct = makeAction(tr("Dashboard Widget Management ..."), QStringLiteral("widgets/widget_management.png"), tr("Manage Dashboard widget converted from graphic UserLib"), &MainWindow::onManageDashboardWidget);
    m_importGxAct = makeAction(tr("Import Graphic UserLib ..."), QStringLiteral("package.png"), tr("Import Graphic UserLib ..."), &MainWindow::onImportGxUserLib);

    // Tools
    const QString product = QLatin1String(BuildInfo::ProductName);
    m_kitManagementAct = makeAction(tr("&Kit Management ..."), QStringLiteral("modules.png"), tr("Manage Kits"), &MainWindow::manageSedonaKit);
    m_kitManagementAct->setShortcut(QKeySequence(tr("Ctrl+M")));
    m_developKitAct = makeAction(tr("&Develop Kit ..."), QStringLiteral("kit_dev/workspace.png"), tr("Open Kit Development Window"), &MainWindow::openKitDevWindow);
    m_developKitAct->setShortcut(QKeySequence(tr("F2")));
    keepShortcutInWindow(m_developKitAct, this);
    m_optionsAct = makeAction(tr("Options ..."), QStringLiteral("folder_edit.png"), tr("Change Options"), &MainWindow::showOptionsDialog);
    m_openAppFolderAct = makeAction(tr("Open %1 Folder").arg(product), QStringLiteral("open.png"), tr("Open %1' folder in the file manager").arg(product), &MainWindow::openZelToolsFolder);
    m_manageDataFoldersAct = makeAction(tr("Manage Sedona Data Folders ..."), QStringLiteral("folder_edit.png"), tr("Manage(add, modify, delete) sedona data folders"), &MainWindow::manageSedonaDataFolders);
    m_manageDataFoldersAct->setShortcut(QKeySequence(tr("Ctrl+D")));
    m_openDataFolderAct = makeAction(tr("Open Sedona Data Folder"), QStringLiteral("open.png"), tr("Open current sedona data folder in the file manager"), &MainWindow::openSedonaDataFolder);
    m_convertAct = makeAction(tr("Convert Sab/Sax..."), QStringLiteral("convert.png"), tr("Convert selected sab/sax to sax/sab file"), &MainWindow::convertSab2Sax);
    m_diagnoseAct = makeAction(tr("Diagnose Device ..."), QStringLiteral("wrench.png"), tr("Diagnose device"), &MainWindow::onDiagnoseDevice);
    m_diagnoseAct->setShortcut(QKeySequence(tr("Alt+F7")));
    m_simulatorAct = makeAction(tr("Program Simulator ..."), QStringLiteral("simulator.png"), tr("Program Simulator"), &MainWindow::startSimulator);
    m_loadAllDataAct = makeAction(tr("Load All Data"), QStringLiteral("wrench.png"), tr("Load All Component Data"), &MainWindow::onLoadAllData);

    // View and navigation
    m_backAct = makeAction(tr("Back"), QStringLiteral("arrowLeft.png"), tr("Go back"), &MainWindow::goBack);
    m_backAct->setShortcut(QKeySequence::Back);
    m_forwardAct = makeAction(tr("Forward"), QStringLiteral("arrowRight.png"), tr("Go forward"), &MainWindow::goForward);
    m_forwardAct->setShortcut(QKeySequence::Forward);
    m_gotoParentAct = makeAction(tr("Go To Parent"), QStringLiteral("arrowUp.png"), tr("Go to parent"), &MainWindow::gotoParent);
    m_zoomInAct = makeAction(tr("Zoom in"), QStringLiteral("kit_dev/zoom-in.ico"), tr("Zoom in"), &MainWindow::zoomIn);
    m_zoomInAct->setShortcut(QKeySequence(tr("Ctrl+=")));
    m_zoomOriginalAct = makeAction(tr("Zoom original"), QStringLiteral("kit_dev/zoom-original.ico"), tr("Zoom original"), &MainWindow::zoomOriginal);
    m_zoomOriginalAct->setShortcut(QKeySequence(tr("Ctrl+0")));
    m_zoomOutAct = makeAction(tr("Zoom out"), QStringLiteral("kit_dev/zoom-out.ico"), tr("Zoom out"), &MainWindow::zoomOut);
    m_zoomOutAct->setShortcut(QKeySequence(tr("Ctrl+-")));
    m_screenShotAct = makeAction(tr("Take ScreenShot"), QStringLiteral("screenshot.png"), tr("Take a screenshot of all items on the canvas"), &MainWindow::takeScreenShot);
    m_selectionScreenShotAct = makeAction(tr("Take ScreenShot of Selection"), QStringLiteral("screenshot.png"), tr("Take a screenshot of the selected canvas area"), &MainWindow::takeSelectionScreenShot);
    m_wireSheetViewAct = makeAction(tr("WireSheet View"), QStringLiteral("wiresheet.png"), QString());
    m_customViewAct = makeAction(tr("Custom View"), QStringLiteral("custom_view.png"), QString());

    // Help
    m_helpAct = makeAction(tr("Help Document"), QStringLiteral("help.png"), tr("Display online help document"));
    m_helpAct->setShortcut(QKeySequence::HelpContents);
    m_helpAct->setEnabled(false);
    m_aboutAct = makeAction(tr("About"), QString(), tr("Display about information"), &MainWindow::showAbout);
    m_reportIssueAct = makeAction(tr("Report Issue"), QString(), tr("Show how to report issues to us"), &MainWindow::reportIssue);

    // Tool-button menus
    m_arrangeMenu = new QMenu(this);
    m_arrangeMenu->addAction(m_arrangeVAct);
    m_arrangeMenu->addAction(m_arrangeHAct);
    m_arrangeMenu->setDefaultAction(m_arrangeVAct);
    m_viewTypeMenu = new QMenu(this);
    m_viewTypeMenu->addAction(m_wireSheetViewAct);
    m_viewTypeMenu->addAction(m_customViewAct);
    m_viewTypeMenu->setDefaultAction(m_wireSheetViewAct);
    m_alignMenu = new QMenu(this);
    m_alignMenu->addAction(m_alignActs.at(3));
    m_alignMenu->addAction(m_alignActs.at(4));
    m_alignMenu->addAction(m_alignActs.at(5));
    m_alignMenu->addSeparator();
    m_alignMenu->addAction(m_alignActs.at(0));
    m_alignMenu->addAction(m_alignActs.at(1));
    m_alignMenu->addAction(m_alignActs.at(2));
    m_alignMenu->setDefaultAction(m_alignActs.at(3));
    m_deployMenu = new QMenu(this);
    m_deployMenu->addAction(m_deployAct);
    m_deployMenu->addAction(m_fullDeployAct);
    m_deployMenu->setDefaultAction(m_deployAct);
    m_screenShotMenu = new QMenu(this);
    m_screenShotMenu->addAction(m_screenShotAct);
    m_screenShotMenu->addAction(m_selectionScreenShotAct);
    m_screenShotMenu->setDefaultAction(m_screenShotAct);

    updateRecentAppMenu();
}

void MainWindow::createMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(m_newTabAct);
    file->addAction(m_openAppAct);
    file->addMenu(m_recentAppMenu);
    file->addAction(m_saveAct);
    file->addAction(m_saveAllAct);
    file->addSeparator();
    file->addAction(m_printAct);
    file->addSeparator();
    file->addAction(m_closeAct);
    file->addAction(m_exitAct);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addActions(editActions(true));
    edit->addSeparator();
    edit->addActions(undoRedoActions());

    m_toolsMenu = menuBar()->addMenu(tr("&Tools"));
    QMenu* tools = m_toolsMenu;
    tools->addActions(wireSheetActions());
    tools->addSeparator();
    tools->addAction(m_miniViewAct);
    tools->addSeparator();
    tools->addActions({m_optionsAct, m_openAppFolderAct, m_manageDataFoldersAct, m_openDataFolderAct, m_convertAct});
    tools->addSeparator();
    tools->addActions({m_createGxUserLibAct, m_groupAct, m_ungroupAct, m_lockAct, m_unlockAct, m_renameAct});
    tools->addSeparator();
    tools->addActions({m_deployAct, m_fullDeployAct, m_previewAct, m_downloadAct, m_backupAct, m_dashboardAct, m_importGxAct});
    tools->addSeparator();
    tools->addActions({m_diagnoseAct, m_simulatorAct});
    tools->addSeparator();

    // UI Language
    const QString lang = QSettings().value(QStringLiteral("lang")).toString();
    auto* langMenu = new QMenu(tr("UI Language"), tools);
    langMenu->setObjectName(QStringLiteral("uiLanguageMenu"));
    auto* group = new QActionGroup(langMenu);
    group->setExclusive(true);
    QAction* autoDetect = langMenu->addAction(tr("Auto Detect"));
    autoDetect->setCheckable(true);
    group->addAction(autoDetect);
    connect(autoDetect, &QAction::triggered, this, &MainWindow::changeUILang);

    QStringList codes{QStringLiteral("en")};
    const QDir langs(appDir().absoluteFilePath(QStringLiteral("langs")));
    const QStringList qmFiles = langs.entryList({QStringLiteral("zel_*.qm")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : qmFiles)
        codes << QFileInfo(name).completeBaseName().mid(4);
    static const QHash<QString, QString> nativeNames{
        {QStringLiteral("zh_CN"), QStringLiteral("简体中文")}, {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},       {QStringLiteral("nl"), QStringLiteral("Nederlands")},
        {QStringLiteral("fr"), QStringLiteral("Français")},     {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")}};
    bool matched = false;
    for (const QString& code : qAsConst(codes)) {
        QAction* action = langMenu->addAction(nativeNames.value(code, code));
        action->setCheckable(true);
        action->setData(code);
        group->addAction(action);
        connect(action, &QAction::triggered, this, &MainWindow::changeUILang);
        if (!matched && code.compare(lang, Qt::CaseInsensitive) == 0) {
            action->setChecked(true);
            matched = true;
        }
    }
    if (!matched)
        autoDetect->setChecked(true);
    tools->addMenu(langMenu);

    QMenu* window = menuBar()->addMenu(tr("&Window"));
    window->addActions({m_zoomInAct, m_zoomOriginalAct, m_zoomOutAct});
    window->addSeparator();
    window->addActions({m_screenShotAct, m_selectionScreenShotAct});

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(m_helpAct);
    help->addAction(m_aboutAct);
    help->addSeparator();
    help->addAction(m_reportIssueAct);
}

void MainWindow::createToolBars()
{
    QToolBar* sidebar = addToolBar(tr("Sidebar"));
    sidebar->setObjectName(QStringLiteral("sidebarToolBar"));
    m_sidebarMenu = new QMenu(this);
    auto* sidebarButton = new QToolButton;
    sidebarButton->setIcon(actionIcon(QStringLiteral("sidebar.png")));
    sidebarButton->setMenu(m_sidebarMenu);
    sidebarButton->setPopupMode(QToolButton::InstantPopup);
    sidebar->addWidget(sidebarButton);

    QToolBar* nav = addToolBar(tr("Navigation"));
    nav->setObjectName(QStringLiteral("navToolBar"));
    nav->addAction(m_backAct);
    nav->addAction(m_forwardAct);

    QToolBar* general = addToolBar(tr("General"));
    general->setObjectName(QStringLiteral("generalToolBar"));
    general->addWidget(makeMenuButton(m_recentAppMenu, m_openAppAct));
    general->addActions({m_newTabAct, m_saveAct, m_saveAllAct});
    general->addSeparator();
    general->addActions({m_kitManagementAct, m_developKitAct, m_simulatorAct});
    general->addSeparator();
    general->addAction(m_printAct);

    QToolBar* edit = addToolBar(tr("Edit"));
    edit->setObjectName(QStringLiteral("editToolBar"));
    edit->addActions({m_copyAct, m_pasteAct, m_cutAct, m_deleteAct, m_selectAllAct, m_findAct});
    edit->addSeparator();
    QToolButton* alignButton = makeMenuButton(m_alignMenu, m_alignActs.at(3));
    alignButton->setObjectName(QStringLiteral("AlignmentToolBtn"));
    edit->addWidget(alignButton);

    QToolBar* window = addToolBar(tr("Window"));
    window->setObjectName(QStringLiteral("windowToolBar"));
    window->addActions({m_zoomInAct, m_zoomOriginalAct, m_zoomOutAct});
    window->addSeparator();
    window->addWidget(makeMenuButton(m_screenShotMenu, m_screenShotAct));

    // The tool bars take two rows, so that every button shows on a small
    // screen (1366 x 768) without folding into the extension menu.
    addToolBarBreak();

    m_wireSheetToolBar = addToolBar(tr("WireSheet"));
    m_wireSheetToolBar->setObjectName(QStringLiteral("wiresheetToolBar"));
    m_wireSheetToolBar->addActions({m_createCompositeAct, m_makeLinkAct});
    m_wireSheetToolBar->addWidget(makeMenuButton(m_arrangeMenu, m_arrangeVAct));
    m_wireSheetToolBar->addSeparator();

    QToolBar* undoRedo = addToolBar(tr("UndoRedo"));
    undoRedo->setObjectName(QStringLiteral("undoRedoToolBar"));
    undoRedo->addActions({m_undoAct, m_redoAct});

    QToolBar* dataFolders = addToolBar(tr("Sedona Data Folders"));
    dataFolders->setObjectName(QStringLiteral("sedonaDataFolders"));
    m_dataFolderCombo = new QComboBox;
    m_dataFolderCombo->setObjectName(QStringLiteral("dataFolderCombo"));
    m_dataFolderCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    populateDataFoldersComboBox();
    connect(m_dataFolderCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::onDataFolderChanged);
    // One list: a change made anywhere (the management dialog, a host
    // entry, Convert, kit development) shows here at once.
    connect(DataFolderList::instance(), &DataFolderList::changed, this, &MainWindow::populateDataFoldersComboBox);
    m_dataFolderComboAct = dataFolders->addWidget(m_dataFolderCombo);
    auto* dataFolderMenu = new QMenu(this);
    dataFolderMenu->addAction(m_manageDataFoldersAct);
    dataFolderMenu->addAction(m_openDataFolderAct);
    dataFolders->addWidget(makeMenuButton(dataFolderMenu, m_manageDataFoldersAct));

    const QString word = QLatin1String(BuildInfo::ProductWord);
    m_graphicsToolBar = addToolBar(tr("%1 Graphics").arg(word));
    m_graphicsToolBar->setObjectName(QStringLiteral("zelGraphics"));
    m_graphicsToolBar->addWidget(makeMenuButton(m_deployMenu, m_deployAct));
    m_graphicsToolBar->addActions({m_previewAct, m_createGxUserLibAct});
    m_graphicsToolBar->addSeparator();

    m_graphicsUtilityToolBar = addToolBar(tr("%1 Graphics Utility").arg(word));
    m_graphicsUtilityToolBar->setObjectName(QStringLiteral("zelGraphicsUtility"));
    m_graphicsUtilityToolBar->addActions({m_backupAct, m_downloadAct, m_dashboardAct, m_importGxAct});
}

void MainWindow::createDockWindows()
{
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);

    auto* navDock = new QDockWidget(tr("Navigation"), this);
    navDock->setObjectName(QStringLiteral("navDock"));
    navDock->setAllowedAreas(Qt::LeftDockWidgetArea);
    m_navTabs = new QTabWidget(this);
    m_navTabs->setTabsClosable(true);
    connect(m_navTabs, &QTabWidget::tabCloseRequested, this, &MainWindow::onDeviceTabClose);
    navDock->setWidget(m_navTabs);
    addDockWidget(Qt::LeftDockWidgetArea, navDock);
    connect(m_navTabs, &QTabWidget::currentChanged, this, &MainWindow::onActiveDeviceChanged);
    connect(m_navTabs, &QTabWidget::currentChanged, this, &MainWindow::updateActions);
    m_sidebarMenu->addAction(navDock->toggleViewAction());

    auto* libraryDock = new QDockWidget(tr("Library"), this);
    libraryDock->setObjectName(QStringLiteral("libraryDock"));
    libraryDock->setAllowedAreas(Qt::LeftDockWidgetArea);
    m_libraryStack = new QStackedWidget(libraryDock);
    m_libraryStack->setMinimumHeight(contentsRect().height() / 2);
    libraryDock->setWidget(m_libraryStack);
    addDockWidget(Qt::LeftDockWidgetArea, libraryDock);
    m_sidebarMenu->addAction(libraryDock->toggleViewAction());

    struct SheetDock { const char* title; const char* name; QStackedWidget** stack; };
    const SheetDock sheets[] = {
        {QT_TR_NOOP("Properties"), "propertiesDock", &m_propertiesStack},
        {QT_TR_NOOP("Links"), "linkDock", &m_linksStack},
        {QT_TR_NOOP("Slots"), "slotsDock", &m_slotsStack},
        {QT_TR_NOOP("Notes"), "notesDock", &m_notesStack},
    };
    QList<QDockWidget*> sheetDocks;
    for (const SheetDock& s : sheets) {
        auto* dock = new QDockWidget(tr(s.title), this);
        dock->setObjectName(QLatin1String(s.name));
        dock->setAllowedAreas(Qt::RightDockWidgetArea);
        *s.stack = new QStackedWidget;
        dock->setWidget(*s.stack);
        addDockWidget(Qt::RightDockWidgetArea, dock);
        connect(dock, &QDockWidget::visibilityChanged, this, &MainWindow::sheetDockVisibilityChanged);
        m_sidebarMenu->addAction(dock->toggleViewAction());
        sheetDocks << dock;
    }
    tabifyDockWidget(sheetDocks.at(0), sheetDocks.at(1));
    tabifyDockWidget(sheetDocks.at(1), sheetDocks.at(2));
}

void MainWindow::createCentralArea()
{
    m_centralStack = new QStackedWidget(this);
    m_centralStack->setObjectName(QStringLiteral("centralStack"));
    m_centralStack->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setCentralWidget(m_centralStack);

    m_projectPanel = new AppProjectPanel(QStringList(), nullptr);
    m_projectPanel->setObjectName(QStringLiteral("appProjectPanel"));
    m_startPage = new StartupPageV2(m_projectPanel, this);
    connect(m_projectPanel, &AppProjectPanel::appOpenRequested, this, &MainWindow::openDevice);
    connect(m_projectPanel, &BaseProjectPanel::projectChanged, this, &MainWindow::updateRecentAppMenu);
    connect(this, &MainWindow::newAppOpened, m_projectPanel, &BaseProjectPanel::onNewAppOpened);
    m_centralStack->addWidget(m_startPage);
    hideDockWindows();
}

bool MainWindow::isStartupWorkDone() const
{
    return !m_projectPanel || !m_projectPanel->hasPendingPages();
}

QStringList MainWindow::openDeviceNames() const
{
    QStringList names;
    for (DeviceMediator* m : m_mediators)
        names << m->deviceFullName();
    return names;
}

QObject* MainWindow::currentDeviceData() const
{
    DeviceMediator* m = currentMediator();
    return m ? m->deviceData() : nullptr;
}

QString MainWindow::currentDeviceDataFolder() const
{
    DeviceMediator* m = currentMediator();
    ISedonaData* data = m ? m->deviceData() : nullptr;
    return data ? data->sedonaDataDir().absolutePath() : QString();
}

void MainWindow::showStatusMsg(const QString& msg, int timeout)
{
    m_statusLine = msg;
    m_statusLineUntil = timeout > 0 ? QDeadlineTimer(timeout) : QDeadlineTimer(QDeadlineTimer::Forever);
    if (msg.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(msg, timeout);
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() != QEvent::StatusTip)
        return MainWindowBase::event(event);
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    const QString shown = statusBar()->currentMessage();
    // The line comes back for the rest of its time, unless something else
    // than a tip replaced it meanwhile.
    if (tip.isEmpty() && !m_statusLine.isEmpty() && !m_statusLineUntil.hasExpired()
        && (shown.isEmpty() || shown == m_statusLine || shown == m_statusTip)) {
        m_statusTip.clear();
        const qint64 left = m_statusLineUntil.isForever() ? 0 : qMax<qint64>(1, m_statusLineUntil.remainingTime());
        statusBar()->showMessage(m_statusLine, int(left));
        return true;
    }
    m_statusTip = tip;
    return MainWindowBase::event(event);
}

void MainWindow::sheetDockVisibilityChanged(bool visible)
{
    // A side sheet that comes into view shows the current view's selection.
    if (!visible)
        return;
    if (DeviceMediator* mediator = currentMediator())
        mediator->updateSheets(true);
}

void MainWindow::loadSettings()
{
    QSettings settings;
    const QByteArray geometry = settings.value(QStringLiteral("MainWindow/geometry")).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry))
        placeFirstWindow(this);
    if (settings.value(QStringLiteral("dev/openLastApp"), false).toBool())
        QTimer::singleShot(300, this, &MainWindow::openLastApp);
    LOG_INFO() << "settings loaded!";
}

void MainWindow::saveSettings()
{
    QSettings().setValue(QStringLiteral("MainWindow/geometry"), saveGeometry());
    LOG_INFO() << "settings saved!";
}

void MainWindow::updateAutoSaveTimer()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("General/AutoSave"));
    const bool enabled = settings.value(QStringLiteral("Enabled"), true).toBool();
    bool ok = false;
    int minutes = settings.value(QStringLiteral("IntervalInMin"), 15).toInt(&ok);
    // An interval edited by hand outside the page's range would fire a save
    // storm (or never): keep it within 1 to 120 minutes.
    if (!ok)
        minutes = 15;
    minutes = qBound(1, minutes, 120);
    const int interval = minutes * 60000;
    if (enabled) {
        if (!m_autoSaveTimer) {
            m_autoSaveTimer = new QTimer(this);
            connect(m_autoSaveTimer, &QTimer::timeout, this, &MainWindowBase::autoSaveRequested);
        }
        if (m_autoSaveTimer->isActive() && m_autoSaveTimer->interval() == interval)
            return;
        m_autoSaveTimer->setSingleShot(false);
        m_autoSaveTimer->start(interval);
    } else if (m_autoSaveTimer && m_autoSaveTimer->isActive()) {
        m_autoSaveTimer->stop();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A quit asks every question first, of every device and of kit
    // development; Cancel at any of them keeps every window, device and
    // page open, and nothing is saved or dropped. Until every device has
    // had what was answered for it, auto-save leaves them all alone.
    std::vector<std::unique_ptr<MediatorBase::QuestionHold>> holds;
    for (DeviceMediator* m : std::as_const(m_mediators))
        holds.push_back(std::make_unique<MediatorBase::QuestionHold>(m));
    if (!m_quitRequested) {
        if (!askEveryWindowBeforeQuit()) {
            event->ignore();
            return;
        }
        m_quitRequested = true;
        // Nothing is opened again once the user confirmed the quit: a
        // reconnection a restart asked for, and its wait, end here.
        endPendingReconnects();
        // Kit development closes first: a save of its own that fails and
        // that the user keeps stops the quit before any device closes.
        QWidget* kitDev = findTopLevelWidget(QStringLiteral("kitDevMainWindow"));
        if (kitDev && !kitDev->close()) {
            endQuit();
            event->ignore();
            return;
        }
    }
    closeAllDevices();
    // A save before closing failed on the way: the quit was stopped there.
    if (!m_quitRequested) {
        event->ignore();
        return;
    }
    // A device whose save is under way closes the window when it is done.
    if (!m_mediators.isEmpty()) {
        if (m_savingBeforeClose.isEmpty())
            endQuit();
        event->ignore();
        return;
    }
    // Devices still releasing their subscriptions close first (each within
    // its bounded wait); the window closes again when the last has.
    bool releasing = false;
    for (SedonaProxy* proxy : findChildren<SedonaProxy*>()) {
        if (!proxy->isClosing())
            continue;
        releasing = true;
        connect(proxy, &SedonaProxy::closeFinished, this, &MainWindow::continueQuit,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    if (releasing) {
        event->ignore();
        return;
    }
    endQuit();
    saveSettings();
    // A reconnection asked for while the devices closed goes with the window.
    endPendingReconnects();
    m_windowClosed = true;
    QMainWindow::closeEvent(event);
}

void MainWindow::endPendingReconnects()
{
    if (!m_reconnectInfos.isEmpty())
        LOG_INFO() << "reconnection of" << m_reconnectInfos.size() << "device(s) given up: the program quits";
    m_reconnectInfos.clear();
    m_reconnectPages.clear();
    m_reconnectDelayMs = 0;
    disconnect(this, &MainWindow::deviceClosed, this, &MainWindow::reconnectDevice);
    // The wait before connecting ends as if cancelled.
    for (QDialog* d : findChildren<QDialog*>()) {
        if (d->objectName() == ReconnectWaitName)
            d->reject();
    }
}

bool MainWindow::hasPendingReconnect() const
{
    if (!m_reconnectInfos.isEmpty())
        return true;
    const QList<QDialog*> dialogs = findChildren<QDialog*>();
    return std::any_of(dialogs.cbegin(), dialogs.cend(),
                       [](QDialog* d) { return d->objectName() == ReconnectWaitName && d->isVisible(); });
}

bool MainWindow::askEveryWindowBeforeQuit()
{
    // A device closed while the questions are open (a restart) is opened
    // again only once the quit is refused.
    m_quitAsking = true;
    bool asked = false;
    const auto askedOrNot = qScopeGuard([this, &asked] {
        m_quitAsking = false;
        if (!asked)
            resumeReconnects();
    });
    m_quitAnswers.clear();
    auto* kitDev = qobject_cast<MainWindowBase*>(findTopLevelWidget(QStringLiteral("kitDevMainWindow")));
    const QList<QPointer<DeviceMediator>> mediators(m_mediators.cbegin(), m_mediators.cend());
    // A device that closed while its question was open needs no answer: the
    // quit goes on with the others.
    const auto gone = [this](const QPointer<DeviceMediator>& m) { return !m || !m_mediators.contains(m.data()); };
    for (const QPointer<DeviceMediator>& m : mediators) {
        if (!m || !m_mediators.contains(m.data()) || m_savingBeforeClose.contains(m.data()))
            continue;
        if (!m->isModified()) {
            if (!askAboutUnanswered(m) && !gone(m)) {
                m_quitAnswers.clear();
                return false;
            }
            continue;
        }
        CloseAnswer answer;
        if (!askBeforeClose(m, &answer)) {
            if (gone(m))
                continue;
            m_quitAnswers.clear();
            return false;
        }
        if (m)
            m_quitAnswers.insert(m.data(), answer);
    }
    if (kitDev && !kitDev->askBeforeQuit()) {
        m_quitAnswers.clear();
        return false;
    }
    asked = true;
    return true;
}

void MainWindow::resumeReconnects()
{
    // The devices already closed are opened again, as their closing would
    // have done.
    for (const quint64 id : m_reconnectInfos.keys()) {
        const bool open = std::any_of(m_mediators.cbegin(), m_mediators.cend(),
                                      [id](DeviceMediator* m) { return identityOf(m->getProxy()) == id; });
        if (!open)
            QMetaObject::invokeMethod(this, [this, id] { reconnectDevice(id); }, Qt::QueuedConnection);
    }
}

bool MainWindow::takeTimeoutReport(DeviceMediator* m)
{
    SedonaProxy* proxy = m ? m->getProxy() : nullptr;
    return proxy && !proxy->timeoutReport().isEmpty()
        && Reporter::instance().withdraw(Reporter::DeviceTimeout, proxy->timeoutReport());
}

void MainWindow::continueQuit()
{
    // Only a quit still under way: closing a device never quits by itself.
    if (m_quitRequested && m_savingBeforeClose.isEmpty())
        close();
}

QString MainWindow::stopQuit()
{
    if (!m_quitRequested)
        return QString();
    endQuit();
    return QStringLiteral("\n\n") + tr("The quit was stopped: Zel Tools stays open.");
}

void MainWindow::endQuit()
{
    m_quitRequested = false;
    m_quitAnswers.clear();
    if (auto* kitDev = qobject_cast<MainWindowBase*>(findTopLevelWidget(QStringLiteral("kitDevMainWindow"))))
        kitDev->forgetQuitAnswers();
}

void MainWindow::onConfigPageSaved(Page*)
{
    updateAutoSaveTimer();
}

// Tools, simulator and About box

void MainWindow::startSimulator()
{
    const QString program = simulatorProgramPath();
    const QString workingDir = simulatorWorkingDir();
    LOG_INFO() << "program: " << program << "; workingDir: " << workingDir;
    if (!QFileInfo::exists(program)) {
        LOG_INFO() << "No ProgramSimulator!";
        return;
    }
    if (m_simulator) {
        LOG_INFO() << "simulator already runs, pid" << m_simulator->processId();
        return;
    }
    QString lang = QSettings().value(QStringLiteral("lang")).toString();
    if (lang.isEmpty())
        lang = QLocale::system().name();
    const QString arg = lang.compare(QLatin1String("zh_CN"), Qt::CaseInsensitive) == 0 ? QStringLiteral("zh-CN")
                                                                                      : QStringLiteral("en-US");
    // The simulator runs as this window's child, so that a start that fails
    // (its port taken, its application unreadable) is told with the
    // simulator's own reason. It is ready once it says it listens; ending
    // before that is a failed start.
    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments({arg});
    process->setWorkingDirectory(workingDir);
    struct Start
    {
        bool ready = false;
        QByteArray output;
        QByteArray errors;
    };
    auto start = std::make_shared<Start>();
    connect(process, &QProcess::readyReadStandardOutput, this, [process, start] {
        const QByteArray out = process->readAllStandardOutput();
        if (start->ready)
            return;
        start->output += out;
        start->ready = start->output.contains("listening on");
        if (start->ready)
            LOG_INFO() << "simulator ready:" << start->output.trimmed();
        start->output = start->output.right(1024);
    });
    connect(process, &QProcess::readyReadStandardError, this, [process, start] {
        start->errors += process->readAllStandardError();
        start->errors = start->errors.right(4096);
    });
    auto failed = [this, process](const QString& text) {
        LOG_WARN() << text;
        process->disconnect(this);
        process->deleteLater();
        m_simulator = nullptr;
        Ask::warning(nullptr, this, tr("Program Simulator"), text);
    };
    connect(process, &QProcess::errorOccurred, this, [process, failed, program](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failed(tr("The program simulator %1 could not be started: %2.").arg(program, process->errorString()));
    });
    connect(process, &QProcess::finished, this, [this, process, start, failed](int exitCode, QProcess::ExitStatus status) {
        start->errors += process->readAllStandardError();
        LOG_INFO() << "simulator ended, exit code" << exitCode << "ready:" << start->ready;
        if (start->ready) {
            process->disconnect(this);
            process->deleteLater();
            m_simulator = nullptr;
            return;
        }
        const QString reason = simulatorReason(start->errors);
        if (!reason.isEmpty())
            failed(tr("The program simulator did not start: %1.").arg(reason));
        else if (status == QProcess::CrashExit)
            failed(tr("The program simulator crashed as it started."));
        else
            failed(tr("The program simulator ended as it started, with exit code %1.").arg(exitCode));
    });
    m_simulator = process;
    process->start();
    LOG_INFO() << "result: " << (process->state() != QProcess::NotRunning) << ", lang: " << lang;
}

qint64 MainWindow::simulatorPid() const
{
    return m_simulator ? m_simulator->processId() : 0;
}

void MainWindow::stopSimulator()
{
    // Only the simulator this window started is ended: its own child process.
    QProcess* process = m_simulator;
    m_simulator = nullptr;
    if (!process)
        return;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        const qint64 pid = process->processId();
        process->terminate();
        if (process->waitForFinished(3000)) {
            LOG_DEBUG() << "simulator ended, pid" << pid;
        } else {
            process->kill();
            process->waitForFinished(3000);
            LOG_DEBUG() << "simulator killed, pid" << pid;
        }
    }
    process->deleteLater();
}

void MainWindow::changeUILang()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    QString lang = action->data().toString();
    if (lang.isEmpty())
        lang = QLocale::system().name();
    QSettings().setValue(QStringLiteral("lang"), lang);
    QMessageBox::information(this, tr("Information"),
                             tr("Restart %1 to apply new UI language.").arg(QLatin1String(BuildInfo::ProductName)),
                             QMessageBox::Ok);
}

void MainWindow::openZelToolsFolder()
{
    openLocalPath(appDir().absolutePath());
}

void MainWindow::openKitDevWindow()
{
    QWidget* window = findTopLevelWidget(QStringLiteral("kitDevMainWindow"));
    if (!window) {
        window = createKitDevWindow();
        if (!window) {
            LOG_WARN() << "no kit development window in this build";
            return;
        }
        window->setObjectName(QStringLiteral("kitDevMainWindow"));
    }
    window->show();
    window->raise();
}

void MainWindow::showOptionsDialog()
{
    ConfigDialog dialog(this);
    dialog.setupUI();
    connect(&dialog, &ConfigDialog::configPageSaved, this, &MainWindow::onConfigPageSaved);
    if (auto* kitDev = qobject_cast<MainWindowBase*>(findTopLevelWidget(QStringLiteral("kitDevMainWindow"))))
        connect(&dialog, &ConfigDialog::configPageSaved, kitDev, &MainWindowBase::onConfigPageSaved);
    if (dialog.exec() == QDialog::Accepted)
        reloadDeviceSettings();
}

void MainWindow::openProjectManagement()
{
    auto* panel = new AppProjectPanel(openDeviceNames(), nullptr);
    ProjectManagementDialog dialog(panel, this);
    connect(panel, &BaseProjectPanel::projectChanged, this, &MainWindow::updateRecentAppMenu);
    connect(panel, &AppProjectPanel::appOpenRequested, this, &MainWindow::openDevice);
    connect(panel, &AppProjectPanel::appOpenRequested, &dialog, &QDialog::accept);
    auto* startPanel = findChild<AppProjectPanel*>(QStringLiteral("appProjectPanel"));
    if (startPanel) {
        connect(panel, &BaseProjectPanel::projectAdded, startPanel, &BaseProjectPanel::addTab);
        connect(panel, &BaseProjectPanel::projectRenamed, startPanel, &BaseProjectPanel::renameTab);
        connect(panel, &BaseProjectPanel::projectRemoved, startPanel, &BaseProjectPanel::removeTab);
        dialog.exec();
        startPanel->refreshHostInfoEditor();
    } else {
        dialog.exec();
    }
}

QMenu* MainWindow::createHostsMenu(const QString& settingGroup)
{
    auto* menu = new QMenu;
    // The entries are read when the menu first opens: a store of many
    // projects costs nothing while the window starts.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, settingGroup] {
        if (menu->property("hostsRead").toBool())
            return;
        menu->setProperty("hostsRead", true);
        QSettings settings;
        settings.beginGroup(settingGroup);
        const int size = settings.beginReadArray(QStringLiteral("hosts"));
        for (int i = 0; i < size; ++i) {
            settings.setArrayIndex(i);
            const QString desc = settings.value(QStringLiteral("desc")).toString();
            const QString text = QStringLiteral("%1 (%2://%3:%4)")
                                     .arg(desc, settings.value(QStringLiteral("protocol")).toString(),
                                          settings.value(QStringLiteral("host")).toString(),
                                          settings.value(QStringLiteral("port")).toString())
                                     .trimmed();
            // Shown as typed: an "&" in a description is no mnemonic.
            QAction* action = menu->addAction(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
            action->setStatusTip(tr("Open Sedona App %1").arg(text));
            action->setData(QStringList{settingGroup, desc});
            connect(action, &QAction::triggered, this, &MainWindow::onOpenSedonaAppActTriggered);
        }
        settings.endArray();
        settings.endGroup();
    });
    return menu;
}

void MainWindow::onOpenSedonaAppActTriggered()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const QStringList data = action->data().toStringList();
    if (data.size() == 2)
        openDevice(data.at(0), data.at(1));
}

void MainWindow::openLastApp()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Projects/Recent"));
    const int size = settings.beginReadArray(QStringLiteral("hosts"));
    QString desc;
    if (size > 0) {
        settings.setArrayIndex(0);
        desc = settings.value(QStringLiteral("desc")).toString();
    }
    settings.endArray();
    settings.endGroup();
    if (!desc.isEmpty())
        openDevice(QStringLiteral("Projects/Recent"), desc);
}

void MainWindow::updateRecentAppMenu()
{
    if (!m_recentAppMenu) {
        m_recentAppMenu = new QMenu(tr("Open Recent App ..."), this);
        m_recentAppMenu->setIcon(actionIcon(QStringLiteral("open.png")));
        // The projects are listed when the menu opens: a store of many
        // projects costs nothing while the window starts.
        connect(m_recentAppMenu, &QMenu::aboutToShow, this, &MainWindow::fillRecentAppMenu);
    }
    m_recentAppMenuFilled = false;
    if (m_recentAppMenu->isVisible())
        fillRecentAppMenu();
}

void MainWindow::fillRecentAppMenu()
{
    if (m_recentAppMenuFilled)
        return;
    m_recentAppMenuFilled = true;
    m_recentAppMenu->clear();
    qDeleteAll(m_recentSubMenus);
    m_recentSubMenus.clear();

    QMenu* recent = createHostsMenu(QStringLiteral("Projects/Recent"));
    recent->setTitle(tr("Recent"));
    m_recentAppMenu->addMenu(recent);
    m_recentSubMenus << recent;

    QSettings settings;
    settings.beginGroup(QStringLiteral("Projects"));
    const QStringList keys = settings.childGroups();
    for (const QString& key : keys) {
        if (QStringLiteral("Projects/%1").arg(key) == QLatin1String("Projects/Recent"))
            continue;
        QMenu* menu = createHostsMenu(QStringLiteral("Projects/%1").arg(key));
        menu->setTitle(settings.value(QStringLiteral("%1/name").arg(key), QStringLiteral("Project"))
                           .toString()
                           .replace(QLatin1Char('&'), QLatin1String("&&")));
        m_recentAppMenu->addMenu(menu);
        m_recentSubMenus << menu;
    }
    settings.endGroup();
}

void MainWindow::reportIssue()
{
    CrashReportDialog dialog(QString(), nullptr);
    dialog.exec();
}

void MainWindow::convertSab2Sax()
{
    Sab2SaxConvertDialog dialog(currentDeviceData(), this);
    dialog.exec();
}

void MainWindow::showAbout()
{
    const QString product = QLatin1String(BuildInfo::ProductName);
    const QString text =
        tr("<h3>%1 %2 | %3</h3>"
           "<p>Built at %4</p>"
           "<p>This application is made possible by the open-source tools and projects Qt and Sedona.</p>"
           "<p>Sedona Framework is a trademark of its owner.</p>")
            .arg(product.toHtmlEscaped(), QLatin1String(BuildInfo::Version), webAppVersionText().toHtmlEscaped(),
                 QLatin1String(BuildInfo::BuildTimestamp));
    QMessageBox::about(this, tr("About %1").arg(product), text);
}

// Sedona data folders

void MainWindow::manageSedonaDataFolders()
{
    DataFolderManagementDialog dialog(currentDeviceDataFolder(), this);
    dialog.exec();
}

void MainWindow::populateDataFoldersComboBox()
{
    if (!m_dataFolderCombo)
        return;
    // The entry shown follows the current device; without one it stays.
    const QString current =
        currentMediator() ? currentDeviceDataFolder() : m_dataFolderCombo->currentData(Qt::UserRole).toString();
    const QSignalBlocker blocker(m_dataFolderCombo);
    m_dataFolderCombo->clear();
    const QList<QPair<QString, QString>> folders = sedonaDataFolders();
    for (const auto& folder : folders)
        m_dataFolderCombo->addItem(folder.first, folder.second);
    m_dataFolderCombo->setCurrentIndex(current.isEmpty() ? -1 : m_dataFolderCombo->findData(current, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void MainWindow::onDataFolderChanged(int index)
{
    if (!currentDeviceState().device)
        return;
    const QString path = m_dataFolderCombo->itemData(index, Qt::UserRole).toString();
    if (path.isEmpty() || path == currentDeviceDataFolder())
        return;
    QPointer<DeviceMediator> m = currentMediator();
    QString question = tr("Are you sure to switch to %1 (device reconnection needed) ?").arg(path);
    // A folder without the kits the device uses cannot open it: the question
    // says which kits and where they are.
    ISedonaData* data = m ? m->deviceData() : nullptr;
    const QList<KitPart> lacked = data ? MissingKits::lackedIn(path, data->kits()) : QList<KitPart>();
    if (!lacked.isEmpty())
        question = tr("%1 lacks kits that %2 uses, and %2 can not be opened with it until they are added:\n%3\n\n%4")
                       .arg(QDir::toNativeSeparators(path), m->deviceName(), MissingKits::describe(path, lacked), question);
    const auto answer = Ask::question(m, this, tr("Switch Sedona Data Folder Confirmation"), question,
                                      QMessageBox::Yes | QMessageBox::No);
    // The device's own folder comes back when the switch is declined, or
    // when the device is still open after it (a refused close).
    auto showDeviceFolder = [this] {
        m_dataFolderCombo->setCurrentIndex(m_dataFolderCombo->findData(
            currentDeviceDataFolder(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
    };
    if (!m || m != currentMediator() || answer != QMessageBox::Yes) {
        showDeviceFolder();
        return;
    }
    // The device is closed and opened again, at once, with the new folder.
    DeviceInfo info = m->info();
    info.dataDir = path;
    const QString hostPath = info.settingGroup.isEmpty() ? QString() : m->deviceFullName();
    requestReconnect(m, &info, 0);
    if (m && m_mediators.contains(m.data())) {
        showDeviceFolder();
        return;
    }
    // The host entry keeps the folder for the device's next connection.
    if (hostPath.isEmpty())
        return;
    if (setHostSetting(hostPath, QStringLiteral("dataDir"), toAppRelativePath(path)))
        AppProjectPanel::takeEntryDataFolder(info.settingGroup, info.desc, path);
    else
        LOG_WARN() << "the host entry" << hostPath << "was not found; its data folder stays as it was";
}

void MainWindow::openSedonaDataFolder()
{
    const QString path = m_dataFolderCombo ? m_dataFolderCombo->currentData(Qt::UserRole).toString() : QString();
    // An empty path would open the root of the file system.
    if (!path.isEmpty())
        openLocalPath(path);
}
// ---- Opening, reconnecting and closing devices

void MainWindow::closeAllDevices()
{
    // Closing a device takes it out of the list, and its prompts run the
    // event loop: walk a copy and skip devices that went meanwhile.
    // A quit that ended on the way (a save that failed) closes no more.
    const QList<QPointer<DeviceMediator>> mediators(m_mediators.cbegin(), m_mediators.cend());
    for (const QPointer<DeviceMediator>& m : mediators) {
        if (!m_quitRequested)
            break;
        if (m && m_mediators.contains(m.data()))
            closeDevice(m, false);
    }
}

void MainWindow::reloadDeviceSettings()
{
    for (DeviceMediator* m : qAsConst(m_mediators)) {
        if (SedonaProxy* p = m->getProxy())
            p->loadSettings();
    }
}

quint64 MainWindow::identityOf(SedonaProxy* proxy)
{
    return quint64(reinterpret_cast<quintptr>(proxy));
}

DeviceMediator* MainWindow::mediatorForNavPage(QWidget* page) const
{
    for (DeviceMediator* m : m_mediators) {
        if (page && m->navTree() == page)
            return m;
    }
    return nullptr;
}

DeviceMediator* MainWindow::mediatorForProxy(SedonaProxy* proxy) const
{
    for (DeviceMediator* m : m_mediators) {
        if (proxy && m->getProxy() == proxy)
            return m;
    }
    return nullptr;
}

DeviceMediator* MainWindow::currentMediator() const
{
    return m_navTabs ? mediatorForNavPage(m_navTabs->currentWidget()) : nullptr;
}

void MainWindow::openDevice(const QString& settingGroup, const QString& deviceDesc)
{
    QString goneDataDir;
    const HostInfo host = readHostInfo(settingGroup, deviceDesc, &goneDataDir);
    if (!goneDataDir.isEmpty())
        tellDataFolderGone(goneDataDir, host.dataDir, settingGroup, host.desc);
    QString password = host.password;
    // A remembered password that the credential store cannot give back (no
    // secret service running) is asked for like one never remembered.
    if (!host.rememberPass || password.isEmpty()) {
        QInputDialog dialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        dialog.setFixedSize(320, 200);
        dialog.setWindowTitle(tr("Authentication"));
        dialog.setLabelText(tr("Password:"));
        dialog.setTextValue(QString());
        dialog.setTextEchoMode(QLineEdit::Password);
        dialog.setInputMethodHints(Qt::ImhNone);
        if (dialog.exec() != QDialog::Accepted)
            return;
        password = dialog.textValue();
    }
    openDeviceCommon(host.host, host.user, password, DeviceInfo::portFromText(host.port), host.dataDir, host.desc,
                     settingGroup);
}

void MainWindow::tellDataFolderGone(const QString& goneDataDir, const QString& usedDataDir,
                                    const QString& settingGroup, const QString& desc)
{
    // The device is opened all the same, with the folder said; the entry
    // keeps its own folder.
    LOG_WARN() << "the data folder" << goneDataDir << "of" << desc << "no longer exists; it is opened with"
               << usedDataDir;
    Ask::warning(nullptr, this, tr("Data Folder Gone"),
                 tr("The data folder %1 of %2 no longer exists, so %2 is opened with the data folder %3 instead.")
                     .arg(QDir::toNativeSeparators(goneDataDir), projectDisplayName(settingGroup, desc),
                          QDir::toNativeSeparators(usedDataDir)),
                 QMessageBox::Ok);
}

void MainWindow::openDeviceCommon(const QString& host, const QString& user, const QString& password, quint16 port,
                                  const QString& dataDir, const QString& desc, const QString& settingGroup)
{
    const QHostAddress address = lookupHost(host);
    if (address.isNull()) {
        LOG_ERROR() << "Can not find IP address for domain name: " + host;
        QMessageBox::warning(this, tr("Domain Lookup Failed"),
                             tr("Can not find IP address for domain name %1!").arg(host), QMessageBox::Close);
        return;
    }
    DeviceInfo info;
    info.address = address;
    info.host = host;
    info.port = port;
    info.user = user;
    info.password = password;
    info.dataDir = dataDir;
    info.desc = desc;
    info.settingGroup = settingGroup;
    doOpenDevice(info);
}

void MainWindow::doOpenDevice(DeviceInfo info)
{
    m_openTimer.restart();
    if (m_progressDialog)
        m_progressDialog->hide();
    else
        m_progressDialog = new ProgressDialog(this, this);
    m_progressDialog->setShowDelay(0);
    // A device that does not answer is given up by the user, not only by
    // the session's time-out.
    m_progressDialog->setCancelButtonDelay(0);
    disconnect(m_progressDialog, &ProgressDialog::canceled, this, nullptr);
    m_progressDialog->show(tr("Connecting to sedona app %1 ...").arg(info.desc));
    auto* mediator = new DeviceMediator(this);
    mediator->openDevice(info);
    QPointer<DeviceMediator> opening(mediator);
    connect(m_progressDialog, &ProgressDialog::canceled, this, [this, opening] {
        disconnect(m_progressDialog, &ProgressDialog::canceled, this, nullptr);
        // Not in the box's own signal: it goes with the box.
        QMetaObject::invokeMethod(
            this,
            [this, opening] {
                if (m_progressDialog)
                    m_progressDialog->hide();
                // Only the device the box was for, while it still connects.
                if (!opening || !m_mediators.contains(opening.data()) || opening->navTree())
                    return;
                LOG_INFO() << "opening of" << opening->deviceLabel() << "cancelled by the user";
                closeDevice(opening, true);
            },
            Qt::QueuedConnection);
    });
    m_mediators.append(mediator);
    SedonaProxy* proxy = mediator->getProxy();
    // Nothing said of a session before it (one at the same address), and
    // no restart asked before it ends it.
    m_serverClosedCauses.remove(identityOf(proxy));
    m_serverCloseTold.remove(identityOf(proxy));
    forgetRestartSession(identityOf(proxy));
    connect(proxy, &SedonaProxy::deviceReady, this, &MainWindow::onDeviceReady);
    connect(proxy, &SedonaProxy::deviceTimeout, this, &MainWindow::onDeviceTimeout, Qt::QueuedConnection);
    connect(proxy, &SedonaProxy::deviceClosed, this, &MainWindow::onDeviceClosed, Qt::QueuedConnection);
    // A restart sent from one tab ends the sessions of every tab of the
    // device: each is told what restarted it.
    connect(proxy, &SedonaProxy::restartAsked, this, [this](SedonaProxy* p) {
        RestartAsked asked{p->restartCommand(), p->deviceLabel(), {}};
        for (DeviceMediator* other : std::as_const(m_mediators)) {
            SedonaProxy* session = other ? other->getProxy() : nullptr;
            if (session && session != p && session->toString() == p->toString())
                asked.sessions.insert(identityOf(session));
        }
        if (asked.sessions.isEmpty())
            m_restartsAsked.remove(p->toString());
        else
            m_restartsAsked.insert(p->toString(), asked);
    });
    // Said from the event loop, by when the proxy may be gone (a device the
    // user closed goes once its connection has): it is named only while it
    // still exists.
    connect(proxy, &SedonaProxy::deviceServerClosed, this, [this](SedonaProxy* p, const QString& reason) {
        if (!p)
            return;
        // Taken now, while the restart is known: the words of the closing
        // (the pages' question) come from the event loop.
        const quint64 id = identityOf(p);
        const QString restart = restartCause(p);
        forgetRestartSession(id);
        m_serverClosedCauses.insert(id, restart.isEmpty() ? tr("the device closed the session: %1").arg(reason) : restart);
        // A restart this tool asked for ends the session on the controller:
        // expected, and the device is opened again.
        if (p->restartRequested()) {
            LOG_INFO() << p->toString() << "closed the session for the restart asked of it:" << reason;
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, p = QPointer<SedonaProxy>(p), id, reason, restart, label = p->deviceLabel()] {
                // Said already, in the question about its pages.
                if (m_serverCloseTold.remove(id))
                    return;
                if (restart.isEmpty())
                    onDeviceServerClosed(p.data(), reason);
                else
                    showServerClosed(tr("Connection to device %1 is closed: %2").arg(label, restart));
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::forgetRestartSession(quint64 id)
{
    for (auto it = m_restartsAsked.begin(); it != m_restartsAsked.end();) {
        it->sessions.remove(id);
        it = it->sessions.isEmpty() ? m_restartsAsked.erase(it) : std::next(it);
    }
}

QString MainWindow::restartCause(SedonaProxy* proxy) const
{
    if (proxy->restartRequested())
        return tr("the device restarted its application for the %1 asked of it").arg(proxy->restartCommand());
    const auto asked = m_restartsAsked.constFind(proxy->toString());
    if (asked == m_restartsAsked.cend() || !asked->sessions.contains(identityOf(proxy)))
        return QString();
    return tr("the device restarted its application for the %1 asked of it from %2")
        .arg(asked->command, asked->askedFrom);
}

void MainWindow::onDeviceReady(SedonaProxy* pSedona)
{
    if (m_progressDialog) {
        disconnect(m_progressDialog, &ProgressDialog::canceled, this, nullptr);
        m_progressDialog->hide();
    }
    if (DeviceMediator* m = mediatorForProxy(pSedona)) {
        LOG_INFO() << "[PERF] open device(" << m->deviceName() << ") in " << m_openTimer.elapsed() / 1000.0 << "seconds";
        m_openTimer.invalidate();
    }
    if (!pSedona)
        return;
    connect(pSedona->getData(), &ISedonaData::appComponentLoaded, this, &MainWindow::addSedonaNavTab);
    connect(pSedona->getData(), &ISedonaData::appComponentLoaded, this, &MainWindow::openLastView);
    connect(pSedona, &SedonaProxy::commandStarted, this, &MainWindow::onSoxCommandStarted);
    connect(pSedona, &SedonaProxy::allCommandDone, this, &MainWindow::onAllSoxCommandDone);
}

void MainWindow::addSedonaNavTab(ISedonaData* pData)
{
    DeviceMediator* m = pData ? mediatorForProxy(qobject_cast<SedonaProxy*>(pData->sedonaProxy())) : nullptr;
    if (!m)
        return;
    const QString platformId = pData->platformId();
    if (!isSupportedPlatform(platformId)) {
        if (platformId == QLatin1String("ondrix-ondrixm27-1.0.45.20"))
            QMessageBox::information(this, tr("Invalid Platform"),
                                     tr("Ondrix M27 is not supported anymore from v2.1, please use v2.0 or older "
                                        "version instead."),
                                     QMessageBox::Ok);
        closeDevice(m, true);
        return;
    }
    addDeviceCentralTabs(m);
    QWidget* navTree = m->createNavTree();
    m_libraryStack->addWidget(m->createPaletteStack());
    m_propertiesStack->addWidget(m->createPropertyBrowser());
    m_linksStack->addWidget(m->createLinkSheet());
    m_slotsStack->addWidget(m->createSlotSheet());
    m_notesStack->addWidget(m->createNoteSheet());
    // The navigation tab comes last: making it current shows the device's
    // pages in every stack, so they must all be there.
    const int tab = m_navTabs->addTab(navTree, m->deviceName());
    m_navTabs->setCurrentIndex(tab);
    m->openMainView(pData->appComponent(), false, true);
    m->loadWindowState();
    m->openPagesToReopen();
}

void MainWindow::onActiveDeviceChanged(int currentIndex)
{
    if (DeviceMediator* m = currentMediator()) {
        m_libraryStack->setCurrentWidget(m->palettes());
        m_centralStack->setCurrentWidget(m->centralTabWidget());
        m_propertiesStack->setCurrentWidget(m->browser());
        m_linksStack->setCurrentWidget(m->links());
        m_slotsStack->setCurrentWidget(m->slotsSheet());
        m_notesStack->setCurrentWidget(m->notes());
        ISedonaData* data = m->deviceData();
        const QString folder = data ? data->sedonaDataDir().absolutePath() : QString();
        m_dataFolderCombo->setCurrentIndex(
            m_dataFolderCombo->findData(folder, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
        setActiveUndoStack(m->currentUndoStack());
        m->showSelectionStatus();
    } else if (currentIndex != 0) {
        hideDockWindows();
        LOG_INFO() << "invalid currentIndex: " << currentIndex << " or device mediator list is wrong!";
    } else {
        for (QStackedWidget* s : {m_libraryStack, m_centralStack, m_propertiesStack, m_linksStack, m_slotsStack,
                                  m_notesStack})
            s->setCurrentIndex(0);
        showStatusMsg(QString(), 0);
    }
}

void MainWindow::closeDevice(DeviceMediator* pMediator, bool closedOnError)
{
    if (!pMediator) {
        LOG_WARN() << "invalid sedona device: NULL pointer";
        return;
    }
    // Its save is under way: it closes when the device confirmed it.
    if (m_savingBeforeClose.contains(pMediator))
        return;
    // A quit asked about it already.
    if (m_quitRequested && m_quitAnswers.contains(pMediator)) {
        closeDeviceAs(pMediator, m_quitAnswers.take(pMediator), closedOnError);
        return;
    }
    if (!pMediator->isModified()) {
        // A quit asked about it already; a device closed on an error says
        // nothing.
        if (!m_quitRequested && !closedOnError && !tellUnanswered(pMediator))
            return;
        finishClose(pMediator, closedOnError);
        return;
    }
    // The questions run the event loop: the device may close meanwhile.
    QPointer<DeviceMediator> mediator(pMediator);
    CloseAnswer answer;
    if (!askBeforeClose(pMediator, &answer)) {
        endQuit();
        return;
    }
    if (!mediator || !m_mediators.contains(pMediator))
        return;
    closeDeviceAs(pMediator, answer, closedOnError);
}

bool MainWindow::askBeforeClose(DeviceMediator* pMediator, CloseAnswer* answer)
{
    QPointer<DeviceMediator> mediator(pMediator);
    // Auto-save writes nothing of the device while it is asked about.
    MediatorBase::QuestionHold hold(pMediator);
    const QString label = pMediator->deviceLabel();
    const auto pages = pMediator->unsavedViews();
    QStringList pageNames;
    for (const auto& page : pages)
        pageNames << page.second;
    QStringList unsaved;
    if (pMediator->isAppModified())
        unsaved << tr("the application on the device (changed since the device last saved it)");
    if (pageNames.size() == 1)
        unsaved << tr("the page %1").arg(pageNames.first());
    else if (!pageNames.isEmpty())
        unsaved << tr("the pages %1").arg(pageNames.join(QStringLiteral(", ")));
    // Only No drops the changes; Cancel, or a box closed without an answer,
    // keeps the device open, edits and all.
    auto* box = new QMessageBox(QMessageBox::Question, tr("Save Changes"),
                                tr("Save changes of device %1 before closing it ?").arg(label),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box->setDefaultButton(QMessageBox::Yes);
    QStringList details;
    if (!unsaved.isEmpty()) {
        QString notSaved = tr("Not saved: %1.").arg(unsaved.join(tr(" and ")));
        if (pMediator->hasChangesFromLostConnection())
            notSaved += QLatin1Char(' ')
                + tr("Among them are changes that the device had not saved when the connection to it was lost; "
                     "they are only in its memory and are lost at its next restart unless they are saved.");
        if (!pageNames.isEmpty())
            notSaved += QLatin1Char(' ') + tr("Yes saves all of it; No asks about each page.");
        details << notSaved;
    }
    // Requests the device has not answered: it may still carry them out
    // (unless the question before this one named them).
    const QString unanswered = pMediator == m_unansweredSettled ? QString() : unansweredNote(pMediator);
    if (!unanswered.isEmpty())
        details << unanswered;
    if (!details.isEmpty())
        box->setInformativeText(details.join(QStringLiteral("\n\n")));
    const auto reply = Ask::box(pMediator, box);
    if (!mediator || !m_mediators.contains(pMediator))
        return false;
    if (reply == QMessageBox::Yes) {
        answer->saveAll = true;
        return true;
    }
    // Only an explicit No goes on to ask about the pages.
    const bool dropApplication = reply == QMessageBox::No;
    if (!dropApplication)
        return false;
    // The pages are files of this computer: each is asked about by name.
    for (const auto& page : pages) {
        if (!page.first)
            continue;
        const auto pageReply = Ask::question(
            pMediator, this, tr("Save Changes"),
            tr("Save changes of page %1 of device %2 before closing it ?").arg(page.second, label),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        if (!mediator || !m_mediators.contains(pMediator))
            return false;
        if (pageReply == QMessageBox::Yes)
            answer->pagesToSave << page.first;
        else if (pageReply == QMessageBox::No)
            continue;
        else
            return false;
    }
    return true;
}

void MainWindow::closeDeviceAs(DeviceMediator* pMediator, const CloseAnswer& answer, bool closedOnError)
{
    QPointer<DeviceMediator> mediator(pMediator);
    const QString label = pMediator->deviceLabel();
    if (!answer.saveAll) {
        // No to the device: its application's changes stay unsaved; the
        // pages the user chose are saved, and a failure is said.
        const QStringList failures = pMediator->saveViews(answer.pagesToSave);
        if (!mediator || !m_mediators.contains(pMediator))
            return;
        if (!failures.isEmpty()) {
            // A save before closing that failed ends a quit: the user
            // decides about this device, and quits again if so minded.
            const QString quit = stopQuit();
            MediatorBase::QuestionHold hold(pMediator);
            const auto again = Ask::question(
                pMediator, this, tr("Save Changes"),
                tr("%1\n\nDevice %2 is still open. Close it anyway and lose these changes ?")
                        .arg(tr("Not saved:") + QLatin1Char('\n') + failures.join(QLatin1Char('\n')), label)
                    + quit,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (!mediator || !m_mediators.contains(pMediator))
                return;
            if (again != QMessageBox::Yes)
                return;
        }
        finishClose(pMediator, closedOnError);
        return;
    }
    // The workspace stays open until the device confirmed the save; a save
    // that did not happen is said, and the user decides.
    m_savingBeforeClose.insert(pMediator);
    pMediator->setClosing(true);
    showStatusMsg(tr("Saving device %1 ...").arg(label), 0);
    pMediator->saveAllConfirmed([this, pMediator, mediator, closedOnError, label](const QString& error) {
        // A device that closed meanwhile has said its failure already.
        if (!m_savingBeforeClose.remove(pMediator) || !mediator || !m_mediators.contains(mediator.data()))
            return;
        showStatusMsg(QString(), 0);
        SedonaProxy* proxy = mediator->getProxy();
        // A save before closing that did not happen ends a quit.
        const QString quit = error.isEmpty() ? QString() : stopQuit();
        if (!error.isEmpty() && (!proxy || !proxy->connection())) {
            // The device went: its workspace closes with it; the pages
            // are offered for saving then. Not a child of the window:
            // closing the device's dialogs must not take it away. A
            // time-out of the session is said in this box.
            const QString timedOut = takeTimeoutReport(mediator) ? proxy->timeoutReport() + QLatin1Char('\n') : QString();
            Ask::warning(nullptr, nullptr, tr("Save Changes"), timedOut + error + quit);
            return;
        }
        if (!error.isEmpty()) {
            MediatorBase::QuestionHold hold(mediator);
            const auto again = Ask::question(
                mediator, this, tr("Save Changes"),
                tr("%1\n\nDevice %2 is still open. Close it anyway and lose these changes ?").arg(error, label)
                    + quit,
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (!mediator || !m_mediators.contains(mediator.data()))
                return;
            if (again != QMessageBox::Yes) {
                // Kept open: auto-save looks after it again.
                mediator->setClosing(false);
                return;
            }
        }
        finishClose(mediator, closedOnError);
    });
}

void MainWindow::finishClose(DeviceMediator* m, bool closedOnError)
{
    if (!closedOnError)
        m->saveWindowState();
    QPointer<SedonaProxy> proxy = m->getProxy();
    removeViews(m);
    if (proxy) {
        LOG_INFO() << "start to close device " + proxy->toString();
        proxy->close();
    }
    // A quit that waited for saves goes on once the last device closed.
    if (m_quitRequested && m_savingBeforeClose.isEmpty())
        QMetaObject::invokeMethod(this, &MainWindow::continueQuit, Qt::QueuedConnection);
}

void MainWindow::removeViews(DeviceMediator* m)
{
    if (!m)
        return;
    if (m->navTree())
        m_navTabs->removeTab(m_navTabs->indexOf(m->navTree()));
    for (auto pair : {qMakePair(m_libraryStack, (QWidget*)m->palettes()),
                      qMakePair(m_centralStack, (QWidget*)m->centralTabWidget()),
                      qMakePair(m_propertiesStack, (QWidget*)m->browser()),
                      qMakePair(m_linksStack, (QWidget*)m->links()), qMakePair(m_slotsStack, (QWidget*)m->slotsSheet()),
                      qMakePair(m_notesStack, (QWidget*)m->notes())}) {
        if (pair.second)
            pair.first->removeWidget(pair.second);
    }
    m_mediators.removeAll(m);
    // Undo and Redo go off at once, not when the workspace is deleted
    // (which waits while a message box is open).
    m->releaseUndoStacks();
    // A status text (a selection, an action completed) may be about the
    // device that went.
    statusBar()->clearMessage();
    m_savingBeforeClose.remove(m);
    // A device whose save waits (a quit saves them all) goes on saying so.
    QString standing;
    QList<DeviceMediator*> others{currentMediator()};
    others << m_mediators;
    for (DeviceMediator* other : std::as_const(others)) {
        if (other && standing.isEmpty())
            standing = other->standingNotice();
    }
    for (DeviceMediator* other : std::as_const(m_mediators)) {
        if (standing.isEmpty() && m_savingBeforeClose.contains(other))
            standing = tr("Saving device %1 ...").arg(other->deviceLabel());
    }
    if (!standing.isEmpty())
        showStatusMsg(standing, 0);
    // The find results of the device name components that are gone.
    if (m_findDialog && (m_findDevice == m || !m_findDevice)) {
        m_findDialog->clearFindResults();
        m_findDevice = nullptr;
    }
    closeChildDialogs();
    m->deleteLater();
}

void MainWindow::closeChildDialogs()
{
    for (QDialog* d : findChildren<QDialog*>()) {
        // The list of data folders is no device's: its edits stay open; so
        // does a question about a device still open, and the box naming the
        // devices that closed.
        if (d->objectName() == QLatin1String("ErrorMessageBox") || d->objectName() == ConnectionClosedBoxName
            || qobject_cast<DataFolderManagementDialog*>(d))
            continue;
        // The wait of a device to be opened again is no dialog of the
        // device that closes.
        if (d->objectName() == ReconnectWaitName)
            continue;
        QObject* about = Ask::contextOf(d);
        const bool otherDevice = std::any_of(m_mediators.cbegin(), m_mediators.cend(), [d, about](DeviceMediator* m) {
            return m->ownsObject(d) || (about && m->ownsObject(about));
        });
        if (!otherDevice)
            d->reject();
    }
}

void MainWindow::onDeviceClosed(SedonaProxy* pSedona, QString reason)
{
    if (m_progressDialog) {
        disconnect(m_progressDialog, &ProgressDialog::canceled, this, nullptr);
        m_progressDialog->hide();
    }
    QPointer<DeviceMediator> m(mediatorForProxy(pSedona));
    // The controller ended the session for the restart asked of it before
    // the reconnection was asked for: it is asked for now.
    if (m && pSedona->restartRequested() && !m_reconnectInfos.contains(identityOf(pSedona)) && !m_quitRequested
        && !m_windowClosed)
        rememberReconnect(m, m->info(), m->restartWaitMs());
    const quint64 id = identityOf(pSedona);
    const QString serverCause = m_serverClosedCauses.take(id);
    if (m) {
        const bool wasSaving = m_savingBeforeClose.remove(m.data());
        // Gone: auto-save leaves its pages to the user's answer.
        m->setClosing(true);
        keepLocalWork(m, serverCause.isEmpty() ? reason : serverCause, wasSaving);
        // The closing was said in a box of its own, or it was not: either
        // way "Connection Closed" has been decided on by now.
        m_serverCloseTold.remove(id);
        if (!m || !m_mediators.contains(m.data()))
            return;
    }
    removeViews(m);
    emit deviceClosed(identityOf(pSedona));
    LOG_TRACE() << "there are " << m_mediators.size() << " devices opened now.";
}

void MainWindow::keepLocalWork(DeviceMediator* mediator, const QString& reason, bool wasSaving)
{
    QPointer<DeviceMediator> m(mediator);
    const QString label = m->deviceLabel();
    // The session closes itself ("close() api") once the device stopped
    // answering; that is said in words.
    QString cause = reason.trimmed().isEmpty() || reason.trimmed() == QLatin1String("close() api")
        ? tr("the connection was lost (the device stopped answering)")
        : reason.trimmed();
    QString lost;
    // The save may have waited for the read of what is staged on the
    // device, and gone no further.
    const QString withheld = wasSaving ? m->confirmedSaveWithheld() : QString();
    if (wasSaving)
        lost = (withheld.isEmpty() ? tr("The save of the application was sent to the device, but the connection "
                                        "closed before an answer came: the device may still save it when it "
                                        "answers again.")
                                   : withheld)
            + stopQuit() + QLatin1Char('\n');
    // A time-out of the session is said here, in the one box, when this
    // says anything.
    SedonaProxy* proxy = m->getProxy();
    if ((!lost.isEmpty() || !m->unsavedViewLabels().isEmpty()) && takeTimeoutReport(m)) {
        cause = SedonaProxy::timeoutInWords(proxy->timeoutReason());
        const QString notAnswered = proxy->notAppliedText(QString()).trimmed();
        if (!notAnswered.isEmpty())
            lost.prepend(notAnswered + QLatin1Char('\n'));
        // What was added to the report taken here (a save answered Yes
        // before quitting, or one withheld) is said as well.
        for (const QString& line : proxy->timeoutReportAdditions()) {
            if (!lost.contains(line))
                lost += line + QLatin1Char('\n');
        }
    }
    MediatorBase::QuestionHold hold(m);
    // Pages are files of this computer: their edits are saved or dropped
    // only as the user says.
    for (;;) {
        const QStringList pages = m->unsavedViewLabels();
        if (pages.isEmpty())
            break;
        // The box says why the device closed: "Connection Closed" need not.
        if (proxy)
            m_serverCloseTold.insert(identityOf(proxy));
        const auto answer = Ask::question(
            m, this, tr("Device Closed"),
            tr("Device %1 closed: %2.\n%3These pages have unsaved edits:\n%4\n\nSave them ?")
                .arg(label, cause, lost, pages.join(QLatin1Char('\n'))),
            QMessageBox::Save | QMessageBox::Discard, QMessageBox::Save);
        if (!m)
            return;
        lost.clear();
        if (answer == QMessageBox::Discard)
            return;
        const QStringList failures = m->saveViews();
        if (!m)
            return;
        if (!failures.isEmpty())
            Ask::warning(m, this, tr("Failed to save"), failures.join(QLatin1Char('\n')));
        if (!m)
            return;
    }
    if (!lost.isEmpty()) {
        if (proxy)
            m_serverCloseTold.insert(identityOf(proxy));
        Ask::warning(m, this, tr("Device Closed"), tr("Device %1 closed: %2.\n%3").arg(label, cause, lost));
    }
}

void MainWindow::onDeviceServerClosed(SedonaProxy* pSedona, QString reason)
{
    showServerClosed(pSedona ? tr("Connection to device %1 is closed by the device: %2").arg(pSedona->deviceLabel(), reason)
                             : tr("Connection is closed by the device: %1").arg(reason));
}

void MainWindow::showServerClosed(const QString& text)
{
    // A controller that stops or restarts ends every session of its own at
    // once: the one box names each device closed.
    if (!m_serverClosedTexts.contains(text))
        m_serverClosedTexts << text;
    if (m_serverClosedBox) {
        m_serverClosedBox->setText(m_serverClosedTexts.join(QLatin1Char('\n')));
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Connection Closed"), text, QMessageBox::Ok, this);
    // Not closed with the dialogs of a device that goes: it is about them.
    box->setObjectName(ConnectionClosedBoxName);
    m_serverClosedBox = box;
    const QPointer<MainWindow> self(this);
    Ask::box(this, box);
    if (self)
        m_serverClosedTexts.clear();
}

void MainWindow::onDeviceTimeout(SedonaProxy* proxy)
{
    // A save answered Yes before quitting and not yet sent never will be:
    // the time-out's box says so, whatever question is still open.
    DeviceMediator* m = mediatorForProxy(proxy);
    if (!m || !m_quitAnswers.value(m).saveAll)
        return;
    proxy->addToTimeoutReport(quitSaveNotDone(m));
}

QString MainWindow::quitSaveNotDone(DeviceMediator* m)
{
    return tr("Not done: the save of the application on device %1, answered Yes before quitting; it was not sent.")
        .arg(m->deviceLabel());
}

void MainWindow::requestReconnect(DeviceMediator* mediator, const DeviceInfo* info, int delayMs)
{
    if (!mediator)
        mediator = currentMediator();
    // Closed already: the device ended its session for the restart first,
    // and its reconnection was asked for then.
    if (!mediator || !m_mediators.contains(mediator))
        return;
    // A quit under way closes the device and opens nothing again.
    if (m_quitRequested || m_windowClosed) {
        if (!m_quitRequested)
            closeDevice(mediator, false);
        return;
    }
    const quint64 id = identityOf(mediator->getProxy());
    rememberReconnect(mediator, info ? *info : mediator->info(), delayMs);
    QPointer<DeviceMediator> closing(mediator);
    const QPointer<DeviceMediator> settledBefore = std::exchange(m_unansweredSettled, mediator);
    closeDevice(mediator, false);
    m_unansweredSettled = settledBefore;
    // A close the user refused (after a failed save) reconnects nothing.
    if (closing && m_mediators.contains(closing.data()) && !m_savingBeforeClose.contains(closing.data())) {
        m_reconnectInfos.remove(id);
        m_reconnectPages.remove(id);
        m_reconnectDelayMs = 0;
    }
}

void MainWindow::forgetReconnect(DeviceMediator* mediator)
{
    // A reconnection asked for the device (a restart under way) ends with
    // the close the user asked for.
    if (SedonaProxy* proxy = mediator ? mediator->getProxy() : nullptr) {
        m_reconnectInfos.remove(identityOf(proxy));
        m_reconnectPages.remove(identityOf(proxy));
    }
}

void MainWindow::rememberReconnect(DeviceMediator* mediator, const DeviceInfo& info, int delayMs)
{
    const quint64 id = identityOf(mediator->getProxy());
    m_reconnectInfos.insert(id, info);
    // The new session opens the pages this one has open.
    int current = -1;
    const QList<DevicePage> pages = mediator->openPages(&current);
    m_reconnectPages.insert(id, qMakePair(pages, current));
    m_reconnectDelayMs = delayMs;
    connect(this, &MainWindow::deviceClosed, this, &MainWindow::reconnectDevice,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void MainWindow::reconnectDevice(quint64 deviceSessionId)
{
    // Another device that closed meanwhile (one the same controller ended,
    // say) leaves the reconnection waiting for its own device.
    // While the questions of a quit are open, it waits for their answer.
    if (!m_reconnectInfos.contains(deviceSessionId) || m_quitRequested || m_windowClosed || m_quitAsking)
        return;
    DeviceInfo info = m_reconnectInfos.take(deviceSessionId);
    const auto pages = m_reconnectPages.take(deviceSessionId);
    if (m_reconnectInfos.isEmpty())
        disconnect(this, &MainWindow::deviceClosed, this, &MainWindow::reconnectDevice);
    if (m_reconnectDelayMs > 0) {
        // On the heap and watched: the window may go while the wait runs,
        // and it takes its child dialogs with it.
        QPointer<MainWindow> self(this);
        QPointer<WaitDialog> wait = new WaitDialog(m_reconnectDelayMs, tr("Wait %1 seconds before connecting ..."), this);
        // Another device closing meanwhile leaves it open.
        wait->setObjectName(ReconnectWaitName);
        m_reconnectDelayMs = 0;
        wait->setOkButtonText(tr("Connect Now"));
        const int answer = wait->exec();
        if (!self)
            return;
        if (wait)
            wait->deleteLater();
        if (answer != QDialog::Accepted) {
            LOG_INFO() << "reconnection of" << info.desc << "cancelled by the user";
            return;
        }
    }
    // A quit confirmed while the wait ran opens nothing.
    if (m_quitRequested || m_windowClosed)
        return;
    // A folder deleted while the device was open: said as when the entry
    // is opened, and the program's own is used.
    if (!info.dataDir.isEmpty() && !QFileInfo(info.dataDir).isDir()) {
        const QString gone = info.dataDir;
        info.dataDir = appSedonaDir().absolutePath();
        tellDataFolderGone(gone, info.dataDir, info.settingGroup, info.desc);
    }
    doOpenDevice(info);
    if (!m_mediators.isEmpty())
        m_mediators.last()->reopenPages(pages.first, pages.second);
}

void MainWindow::openLastView()
{
    DeviceMediator* m = currentMediator();
    if (!m)
        return;
    const QString path = QSettings().value(QStringLiteral("dev/lastViewPath")).toString();
    if (!path.isEmpty() && QFileInfo(path).isFile())
        m->onGraphicsActivated(path, QString());
}

void MainWindow::onDeviceTabClose(int tabIndex)
{
    // The tabs may change while the question is open: the device is the one
    // whose tab was asked about, if it is still there.
    QPointer<QWidget> page(m_navTabs->widget(tabIndex));
    QPointer<DeviceMediator> m(mediatorForNavPage(page));
    const auto answer = [&] {
        MediatorBase::QuestionHold hold(m);
        auto* box = new QMessageBox(QMessageBox::Question, tr("Device Close Confirmation "),
                                    tr("Are you sure to close this device?"), QMessageBox::Yes | QMessageBox::No, this);
        // Requests the device has not answered are named: it may still
        // carry them out.
        box->setInformativeText(unansweredNote(m));
        return Ask::box(m, box);
    }();
    if (answer != QMessageBox::Yes || !page || !m)
        return;
    // Its unanswered requests were named in this question.
    forgetReconnect(m);
    const QPointer<DeviceMediator> settledBefore = std::exchange(m_unansweredSettled, m);
    closeDevice(m, false);
    m_unansweredSettled = settledBefore;
}

QString MainWindow::unansweredNote(DeviceMediator* m)
{
    SedonaProxy* proxy = m ? m->getProxy() : nullptr;
    if (!proxy)
        return QString();
    QString note = proxy->notAppliedText(QString()).trimmed();
    // A move or copy waiting on the device stops where it is: named too.
    QStringList moves;
    for (MoveComponentHelper* move : MoveComponentHelper::waitingOn(proxy))
        moves << move->waitingWork();
    if (!moves.isEmpty()) {
        if (!note.isEmpty())
            note += QLatin1Char('\n');
        note += tr("Waiting for the device's answers; closing it stops them where they are, and what the device "
                   "did of them is said:")
            + QLatin1Char('\n') + moves.join(QLatin1Char('\n'));
    }
    return note;
}

bool MainWindow::tellUnanswered(DeviceMediator* pMediator)
{
    return settleUnanswered(pMediator, false);
}

bool MainWindow::askAboutUnanswered(DeviceMediator* pMediator)
{
    return settleUnanswered(pMediator, true);
}

bool MainWindow::settleUnanswered(DeviceMediator* pMediator, bool ask)
{
    QPointer<DeviceMediator> mediator(pMediator);
    const QString note = unansweredNote(pMediator);
    if (note.isEmpty() || pMediator == m_unansweredSettled)
        return true;
    MediatorBase::QuestionHold hold(pMediator);
    const QString label = pMediator->deviceLabel();
    auto* box = ask ? new QMessageBox(QMessageBox::Question, tr("Device Close Confirmation "),
                                      tr("Device %1 has not answered every request sent to it. Close it anyway ?")
                                          .arg(label),
                                      QMessageBox::Yes | QMessageBox::No, this)
                    : new QMessageBox(QMessageBox::Information, tr("Device Closed"),
                                      tr("Device %1 is closed before it answered every request sent to it.")
                                          .arg(label),
                                      QMessageBox::Ok, this);
    if (ask)
        box->setDefaultButton(QMessageBox::No);
    box->setInformativeText(note);
    const int answer = Ask::box(pMediator, box);
    return (!ask || answer == QMessageBox::Yes) && mediator && m_mediators.contains(pMediator);
}

void MainWindow::onSoxCommandStarted()
{
    if (m_progressDialog)
        m_progressDialog->hide();
    else
        m_progressDialog = new ProgressDialog(this, this);
    m_progressDialog->setShowDelay(400);
    disconnect(m_progressDialog, &ProgressDialog::canceled, this, nullptr);
    m_progressDialog->setCancelButtonDelay(90000);
    m_progressDialog->show(tr("Please wait ..."));
}

void MainWindow::onAllSoxCommandDone()
{
    if (m_progressDialog)
        m_progressDialog->hide();
}

// "Auto Save Done" is said once every device of an auto-save confirmed its
// save, not at the timer's tick: a save may still be withheld, refused or
// left unanswered, and a device gone meanwhile ended its auto-save
// unconfirmed.
void MainWindow::autoSaveBegun(DeviceMediator* mediator)
{
    // The first device of an auto-save starts its record afresh.
    m_autoSaving.removeAll(QPointer<DeviceMediator>());
    if (m_autoSaving.isEmpty())
        m_autoSaveFailed = false;
    if (!m_autoSaving.contains(mediator))
        m_autoSaving.append(mediator);
}

void MainWindow::autoSaveEnded(DeviceMediator* mediator, bool confirmed)
{
    if (!m_autoSaving.removeAll(mediator))
        return;
    if (!confirmed)
        m_autoSaveFailed = true;
    const bool goneUnanswered = m_autoSaving.removeAll(QPointer<DeviceMediator>()) > 0;
    m_autoSaveFailed = m_autoSaveFailed || goneUnanswered;
    if (m_autoSaving.isEmpty() && !m_autoSaveFailed)
        showStatusMsg(tr("Auto Save Done"), 5000);
}
