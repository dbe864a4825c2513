#pragma once

#include "device_info.h"
#include "main_window_base.h"
#include "wiresheet_find_panel.h"
#include "workspace_window.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>

#include <QList>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QString>

#include <memory>

class AppProjectPanel;
class DeviceMediator;
class IComponent;
class ISedonaData;
class ProgressDialog;
class SedonaProxy;
class Page;
class QAction;
class QActionGroup;
class QComboBox;
class QMenu;
class QMessageBox;
class QSettings;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class StartupPageV2;

// The program's one top-level window: actions, menus, tool bars, docks, the
// central stack with the start page, and the commands that need no device.
// The device road (opening, switching and closing devices) plugs in through
// `openDevice`, `currentDeviceState` and the device-side command slots.
class MainWindow : public MainWindowBase, public IWorkspaceWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QList<QAction*> editActions(bool withCut) override;
    QList<QAction*> undoRedoActions() override;
    QList<QAction*> wireSheetActions() override;
    QList<QAction*> graphicsActions() override;

    // What a device workspace needs of its window.
    QMainWindow* hostWindow() override { return this; }
    void addUndoStack(QUndoStack* stack) override { MainWindowBase::addUndoStack(stack); }
    void setActiveUndoStack(QUndoStack* stack) override { MainWindowBase::setActiveUndoStack(stack); }
    void removeUndoStack(QUndoStack* stack) override { MainWindowBase::removeUndoStack(stack); }
    void showDockWindows() override { MainWindowBase::showDockWindows(); }
    QList<QAction*> graphicWidgetActions() override;
    // Closes the device and opens it again with the record (the device's own
    // when null) after delayMs, counting the wait down.
    void requestReconnect(DeviceMediator* mediator, const DeviceInfo* info, int delayMs) override;
    // A device waits to be opened again (a restart asked for it), or the
    // wait before connecting is shown.
    bool hasPendingReconnect() const;

    // The open devices: the current one (whose navigation tree is in front),
    // the one of a navigation page or of a connection, and all of them.
    DeviceMediator* currentMediator() const;
    DeviceMediator* mediatorForNavPage(QWidget* page) const;
    DeviceMediator* mediatorForProxy(SedonaProxy* proxy) const;
    QList<DeviceMediator*> deviceMediators() const { return m_mediators; }

    // The state of the current device and its view from which `updateActions`
    // enables the actions. Without a device every flag is false.
    struct DeviceState
    {
        bool device = false;        // a current device
        bool canCopy = false;
        bool canPaste = false;
        bool canDelete = false;
        bool wireSheetView = false;
        bool graphicsPlatform = false;
        bool graphicView = false;
        bool canGoBack = false;
        bool canGoForward = false;
    };

    // Whether the work the window leaves for after its start is done (the
    // start page's projects are all there).
    bool isStartupWorkDone() const;

    // The host-entry menu of one project (one action per stored entry, read
    // when the menu first opens).
    QMenu* createHostsMenu(const QString& settingGroup);

    QMenu* recentAppMenu() const { return m_recentAppMenu; }
    QComboBox* dataFolderCombo() const { return m_dataFolderCombo; }
    QTimer* autoSaveTimer() const { return m_autoSaveTimer; }
    // The process id of the simulator this window started, 0 when none runs.
    qint64 simulatorPid() const;

signals:
    void newAppOpened();
    // A device's session has closed; the identity of its connection.
    void deviceClosed(quint64 deviceSessionId);

public slots:
    void updateActions() override;
    void showStatusMsg(const QString& msg, int timeout = 0) override;
    void autoSaveBegun(DeviceMediator* mediator) override;
    void autoSaveEnded(DeviceMediator* mediator, bool confirmed) override;

    // Opens a host entry of a project. The device workspace plugs in here
    // (password prompt, host lookup, the device's mediator).
    virtual void openDevice(const QString& settingGroup, const QString& deviceDesc);
    void doOpenDevice(DeviceInfo info);
    void onDeviceReady(SedonaProxy* pSedona);
    void addSedonaNavTab(ISedonaData* pData);
    void closeDevice(DeviceMediator* pMediator, bool closedOnError = false);
    void onDeviceClosed(SedonaProxy* pSedona, QString reason);
    void onDeviceServerClosed(SedonaProxy* pSedona, QString reason);
    void onDeviceTimeout(SedonaProxy* pSedona);
    void reconnectDevice(quint64 deviceSessionId);
    void openLastView();
    void onSoxCommandStarted();
    void onAllSoxCommandDone();

    // Tools, simulator and About box.
    void startSimulator();
    void stopSimulator();
    void changeUILang();
    void openZelToolsFolder();
    void openKitDevWindow();
    void showOptionsDialog();
    void openProjectManagement();
    void updateRecentAppMenu();
    void reportIssue();
    void convertSab2Sax();
    void showAbout();

    // Sedona data folders.
    void manageSedonaDataFolders();
    void populateDataFoldersComboBox();
    void onDataFolderChanged(int index);
    void openSedonaDataFolder();

    void onConfigPageSaved(Page* page) override;
    void onOpenSedonaAppActTriggered();
    void openLastApp();

    // Commands on the current device; they do nothing without one.
    void newDefaultCentralTab();
    void doClose();
    void saveSedonaApp();
    void onPrint();
    void doCopy();
    void doCut();
    void doPaste();
    void doDelete();
    void doSelectAll();
    void doFind();
    void onFindNext(const QString& filter, FindByType findBy, bool caseSensitive, bool globalSearch);
    void onFindPrev(const QString& filter, FindByType findBy, bool caseSensitive, bool globalSearch);
    void onFocusComponent(int compId);
    void onActivateComponent(int compId);
    void doCreateComposite();
    void doMakeLink();
    void doArrangeObjectsV();
    void doArrangeObjectsH();
    void doShowHideThumbView();
    void doAlignment();
    void doCreateGraphicUserLib();
    void onGroupSelectedGraphicWidgets();
    void onUngroupSelectedGraphicWidgets();
    void onLockSelectedGraphicWidgets();
    void onUnlockSelectedGraphicWidgets();
    void onRenameGraphicWidget();
    void onGraphicsDeltaDeploy();
    void onGraphicsFullDeploy();
    void onGraphicsPreview();
    void onGraphicsDownload();
    void onManageGraphicsBackup();
    void onManageDashboardWidget();
    void onImportGxUserLib();
    void manageSedonaKit();
    void onDiagnoseDevice();
    void onLoadAllData();
    void goBack();
    void goForward();
    void gotoParent();
    void zoomIn();
    void zoomOriginal();
    void zoomOut();
    void takeScreenShot();
    void takeSelectionScreenShot();
    // Commands that reach every open device.
    void saveAll();
    void loadComposites() override;
    void loadGraphicUserLibs() override;
    void switchViewType(QAction* action);
    void sheetDockVisibilityChanged(bool visible);
    void onDeviceTabClose(int tabIndex);
    void onActiveDeviceChanged(int currentIndex);

    // Enables the view tool button of the current device's central area
    // when its view has a custom view to switch to.
    void updateSwitchViewButton();

protected:
    void closeEvent(QCloseEvent* event) override;
    // A menu's passing status tips do not wipe the status line: it comes
    // back once the menu has none to show.
    bool event(QEvent* event) override;

    // The current device's state; the device workspace overrides this.
    virtual DeviceState currentDeviceState() const;
    // The names ("<project>/<desc>") of the open devices.
    virtual QStringList openDeviceNames() const;
    // The data folder of the current device, "" without one.
    virtual QString currentDeviceDataFolder() const;
    // The device data of the current device, null without one or once gone.
    virtual QObject* currentDeviceData() const;
    // Creates the kit development window when none exists; null until the
    // kit development environment provides one.
    virtual QWidget* createKitDevWindow();
    // Closes every open device (with its save offer) when the window closes.
    virtual void closeAllDevices();
    // After the options were accepted: every open device reloads its
    // communication settings.
    virtual void reloadDeviceSettings();

    void saveSettings();
    void loadSettings();
    void updateAutoSaveTimer();

private:
    // Lists the projects in the recent-app menu, when it opens after a change.
    void fillRecentAppMenu();
    void createActions();
    void createMenus();
    void createToolBars();
    void createDockWindows();
    void createCentralArea();
    QAction* makeAction(const QString& text, const QString& icon, const QString& tip);
    template <typename Slot>
    QAction* makeAction(const QString& text, const QString& icon, const QString& tip, Slot slot)
    {
        QAction* action = makeAction(text, icon, tip);
        connect(action, &QAction::triggered, this, slot);
        return action;
    }
    QToolButton* makeMenuButton(QMenu* menu, QAction* defaultAction);

    // Says that an entry's data folder is gone and which one it opens with.
    void tellDataFolderGone(const QString& goneDataDir, const QString& usedDataDir, const QString& settingGroup,
                            const QString& desc);
    void openDeviceCommon(const QString& host, const QString& user, const QString& password, quint16 port,
                          const QString& dataDir, const QString& desc, const QString& settingGroup);
    void removeViews(DeviceMediator* m);
    // Closes the device's workspace and its connection, after its questions.
    void finishClose(DeviceMediator* m, bool closedOnError);
    // What the user answered about one device's unsaved work: save it all
    // (the application and every page), or only the pages listed.
    struct CloseAnswer
    {
        bool saveAll = false;
        QList<QPointer<QWidget>> pagesToSave;
    };
    // Asks about the device's unsaved work, naming it: the device (its
    // application and pages), then, after No, each page. False when the user
    // cancelled (or the device went while asked).
    bool askBeforeClose(DeviceMediator* m, CloseAnswer* answer);
    // The requests sent to the device that it has not answered (and the
    // edits held back for those answers), in words; empty when none.
    static QString unansweredNote(DeviceMediator* m);
    // Asks, before a quit, whether to close a device that has not answered
    // every request sent to it, naming them; true when there are none, when
    // they need no question, or on Yes.
    bool askAboutUnanswered(DeviceMediator* m);
    // Says that a device without unsaved changes is closed before it
    // answered every request sent to it, naming them; false when the device
    // went meanwhile.
    bool tellUnanswered(DeviceMediator* m);
    // Both of the above: asks when ask is set, else tells.
    bool settleUnanswered(DeviceMediator* m, bool ask);
    // Said when a device times out during a quit whose save of it was
    // answered Yes.
    QString quitSaveNotDone(DeviceMediator* m);
    // Closes the device on the answers given, without asking again.
    void closeDeviceAs(DeviceMediator* m, const CloseAnswer& answer, bool closedOnError);
    // The questions of a quit, of every device and of kit development,
    // before anything closes; false when one was cancelled.
    bool askEveryWindowBeforeQuit();
    // The quit ends: the window and what is still open stay.
    void endQuit();
    // A save the quit waited for did not happen: the quit ends, and the
    // sentence that says so (to add to the message of that failure) is
    // returned; empty when no quit was under way.
    QString stopQuit();
    // Closes the window again for the quit under way, once it waits for no
    // save; nothing when no quit is under way.
    void continueQuit();
    // Every reconnection asked for (a restart's) ends, with its wait: a
    // quit opens nothing again.
    void endPendingReconnects();
    // Opens again the devices closed for a reconnection while the questions
    // of a quit the user refused were open.
    void resumeReconnects();
    // The user closes the device: a reconnection asked for it ends.
    void forgetReconnect(DeviceMediator* mediator);
    // The time-out the device's session ended with, when its error box is
    // still to come: that box is dropped, and true tells the caller to say
    // the time-out in its own box (one box at a time).
    static bool takeTimeoutReport(DeviceMediator* m);
    // A device that went: a save that was waiting is said to have failed,
    // and pages with unsaved edits are offered for saving.
    void keepLocalWork(DeviceMediator* m, const QString& reason, bool wasSaving);
    // The words for a session the device ended by a restart this program
    // asked of it (naming the command), or empty.
    QString restartCause(SedonaProxy* proxy) const;
    // A session that ended, or an identity taken by a new session: no
    // restart record counts it any more.
    void forgetRestartSession(quint64 id);
    // Adds a line to the box naming the devices that closed sessions.
    void showServerClosed(const QString& text);
    // The device's central tab widget with its view tool bar, in the central stack.
    void addDeviceCentralTabs(DeviceMediator* mediator);
    void closeChildDialogs();
    static quint64 identityOf(SedonaProxy* proxy);
    // Keeps what opens the device again once its session closed.
    void rememberReconnect(DeviceMediator* mediator, const DeviceInfo& info, int delayMs);

    // Held while the window lives: the settings file, read once, stays read
    // for the many settings objects the window and its pages make (a large
    // file that none holds is read again by each). Qt still reads it again
    // when it changes on disk.
    std::unique_ptr<QSettings> m_settingsHeld;
    QList<DeviceMediator*> m_mediators;
    ProgressDialog* m_progressDialog = nullptr;
    FindDialog* m_findDialog = nullptr;
    // The device whose components the find dialog lists.
    QPointer<DeviceMediator> m_findDevice;
    // The components the listed results were found for, by id: a row follows
    // its component's renames and goes with it (also when its id went to
    // another component).
    QHash<quint16, QPointer<IComponent>> m_found;
    bool m_foundRefreshQueued = false;
    void showFindResults(DeviceMediator* m, const QList<FindResult>& results);
    void refreshFindResults();
    QElapsedTimer m_openTimer;
    QHash<quint64, DeviceInfo> m_reconnectInfos;
    // The pages each reconnected device had open, and the one in front.
    QHash<quint64, QPair<QList<DevicePage>, int>> m_reconnectPages;
    int m_reconnectDelayMs = 0;
    // The window closed for a quit: nothing is opened again after it.
    bool m_windowClosed = false;
    // The questions of a quit are open.
    bool m_quitAsking = false;
    // The box that says which devices closed their sessions, while it is
    // open, and what it says.
    QPointer<QMessageBox> m_serverClosedBox;
    QStringList m_serverClosedTexts;
    // Restarts this program asked of a device (by "address:port"): what
    // asked, the device it was asked from, and the other sessions of the
    // device open then (by identity), until each has ended. Those sessions
    // are told that the restart ended them, also when the end reaches one
    // after a new session of the device is ready.
    struct RestartAsked
    {
        QString command;
        QString askedFrom;
        QSet<quint64> sessions;
    };
    QHash<QString, RestartAsked> m_restartsAsked;
    // Why the device ended a session (by device identity), for the words of
    // its closing; and the sessions whose closing was said in a box of their
    // own (the pages' question), which "Connection Closed" leaves out.
    QHash<quint64, QString> m_serverClosedCauses;
    QSet<quint64> m_serverCloseTold;
    // Devices whose save the user asked for before closing; they close once
    // the device confirmed it.
    QSet<DeviceMediator*> m_savingBeforeClose;
    // The window closes once those saves are done.
    bool m_quitRequested = false;
    // The answers of the quit under way, per device.
    QHash<DeviceMediator*, CloseAnswer> m_quitAnswers;
    // The device being closed whose unanswered requests need no question:
    // the question before named them, or it is opened again at once (a
    // restart, another data folder).
    QPointer<DeviceMediator> m_unansweredSettled;
    // The devices of the auto-save under way whose save is not answered
    // yet, and whether one of that auto-save failed or went unconfirmed.
    QList<QPointer<DeviceMediator>> m_autoSaving;
    bool m_autoSaveFailed = false;

    QString m_title;
    QTabWidget* m_navTabs = nullptr;
    QStackedWidget* m_centralStack = nullptr;
    QStackedWidget* m_libraryStack = nullptr;
    QStackedWidget* m_propertiesStack = nullptr;
    QStackedWidget* m_linksStack = nullptr;
    QStackedWidget* m_slotsStack = nullptr;
    QStackedWidget* m_notesStack = nullptr;
    AppProjectPanel* m_projectPanel = nullptr;
    StartupPageV2* m_startPage = nullptr;

    // File
    QAction* m_openAppAct = nullptr;
    QAction* m_newTabAct = nullptr;
    QAction* m_saveAct = nullptr;
    QAction* m_saveAllAct = nullptr;
    QAction* m_printAct = nullptr;
    QAction* m_closeAct = nullptr;
    QAction* m_exitAct = nullptr;
    // Edit
    QAction* m_copyAct = nullptr;
    QAction* m_cutAct = nullptr;
    QAction* m_pasteAct = nullptr;
    QAction* m_deleteAct = nullptr;
    QAction* m_selectAllAct = nullptr;
    QAction* m_findAct = nullptr;
    QAction* m_undoAct = nullptr;
    QAction* m_redoAct = nullptr;
    // Wire sheet
    QAction* m_createCompositeAct = nullptr;
    QAction* m_makeLinkAct = nullptr;
    QAction* m_arrangeVAct = nullptr;
    QAction* m_arrangeHAct = nullptr;
    QAction* m_miniViewAct = nullptr;
    QList<QAction*> m_alignActs; // top, middle, bottom, left, center, right
    // Graphics
    QAction* m_createGxUserLibAct = nullptr;
    QAction* m_groupAct = nullptr;
    QAction* m_ungroupAct = nullptr;
    QAction* m_lockAct = nullptr;
    QAction* m_unlockAct = nullptr;
    QAction* m_renameAct = nullptr;
    QAction* m_deployAct = nullptr;
    QAction* m_fullDeployAct = nullptr;
    QAction* m_previewAct = nullptr;
    QAction* m_downloadAct = nullptr;
    QAction* m_backupAct = nullptr;
    QAction* m_dashboardAct = nullptr;
    QAction* m_importGxAct = nullptr;
    // Tools
    QAction* m_kitManagementAct = nullptr;
    QAction* m_developKitAct = nullptr;
    QAction* m_optionsAct = nullptr;
    QAction* m_openAppFolderAct = nullptr;
    QAction* m_manageDataFoldersAct = nullptr;
    QAction* m_openDataFolderAct = nullptr;
    QAction* m_convertAct = nullptr;
    QAction* m_diagnoseAct = nullptr;
    QAction* m_simulatorAct = nullptr;
    QAction* m_loadAllDataAct = nullptr;
    // View and navigation
    QAction* m_backAct = nullptr;
    QAction* m_forwardAct = nullptr;
    QAction* m_gotoParentAct = nullptr;
    QAction* m_zoomInAct = nullptr;
    QAction* m_zoomOriginalAct = nullptr;
    QAction* m_zoomOutAct = nullptr;
    QAction* m_screenShotAct = nullptr;
    QAction* m_selectionScreenShotAct = nullptr;
    QAction* m_wireSheetViewAct = nullptr;
    QAction* m_customViewAct = nullptr;
    // Help
    QAction* m_helpAct = nullptr;
    QAction* m_aboutAct = nullptr;
    QAction* m_reportIssueAct = nullptr;

    QMenu* m_arrangeMenu = nullptr;
    QMenu* m_viewTypeMenu = nullptr;
    QMenu* m_alignMenu = nullptr;
    QMenu* m_deployMenu = nullptr;
    QMenu* m_screenShotMenu = nullptr;
    QMenu* m_recentAppMenu = nullptr;
    QList<QMenu*> m_recentSubMenus;
    // Whether the recent-app menu lists the projects as stored.
    bool m_recentAppMenuFilled = false;
    QMenu* m_sidebarMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;

    QComboBox* m_dataFolderCombo = nullptr;
    QAction* m_dataFolderComboAct = nullptr;
    QToolBar* m_wireSheetToolBar = nullptr;
    QToolBar* m_graphicsToolBar = nullptr;
    QToolBar* m_graphicsUtilityToolBar = nullptr;

    QTimer* m_autoSaveTimer = nullptr;
    // The simulator this window started, while it runs.
    QPointer<QProcess> m_simulator;
    // The status line last shown, and until when (no time-out: until it is
    // replaced or cleared).
    QString m_statusLine;
    QDeadlineTimer m_statusLineUntil;
    // The status tip a menu or a tool shows over it now.
    QString m_statusTip;
};
