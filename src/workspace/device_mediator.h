#pragma once

#include "controller_files.h"
#include "device_info.h"
#include "mediator_base.h"
#include "wiresheet_find_panel.h"

#include <QHash>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

class AppTreeModel;
class AppTreeView;
class BrowserItem;
class GraphicScene;
class ComponentIdentity;
class IComponent;
class ICustomView;
class IGraphicsHost;
class ISedonaData;
class NoteSheet;
class Property;
class QGraphicsView;
class QImage;
class QRect;
class QMenu;
class QPoint;
class QPrinter;
class QRectF;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class QUndoStack;
class SedonaProxy;
class TreePropertyBrowser;
class VariantEditorFactory;
class VariantPropertyManager;
class WireSheetHostAdapter;
class IWireSheetHost;
class CompositeBox;
class Slot;

namespace WireSheet {
class WireSheetScene;
}
class FtpDeployer;
class GraphicsUploadDialog;
class ProgressDialog;
class QDateTime;
class QDialog;

// The workspace of one open device: owns its connection and dock pages,
// shows its main views in the central tabs and carries the main window's
// commands to the view in front.
class DeviceMediator : public MediatorBase
{
    Q_OBJECT

public:
    // Makes the built-in main view of a component (the wire sheet) when no
    // plug-in serves its type; parent is the central tab widget. The wire
    // sheet registers itself here.
    using DefaultViewFactory = std::function<ICustomView*(DeviceMediator* mediator, IComponent* component,
                                                          VariantPropertyManager* manager,
                                                          TreePropertyBrowser* browser, QWidget* parent)>;
    static void setDefaultViewFactory(DefaultViewFactory factory);
    // Makes the "Graphics" view of a page file (the graphics editor registers it).
    using GraphicViewFactory = std::function<ICustomView*(DeviceMediator* mediator, const QString& path,
                                                          VariantPropertyManager* manager,
                                                          TreePropertyBrowser* browser, QWidget* parent)>;
    static void setGraphicViewFactory(GraphicViewFactory factory);
    // Makes the Kit Management page over the device data (kit management
    // registers it); a KitManagementContainer has its restart and status
    // signals connected.
    using KitManagementFactory = std::function<QWidget*(ISedonaData* data, QWidget* parent)>;
    static void setKitManagementFactory(KitManagementFactory factory);

    // The pages of the central tabs, in their order, and the one in front.
    using OpenPage = DevicePage;
    QList<OpenPage> openPages(int* current) const;
    // For a session opened again after a restart: opens these pages once
    // the application is read, a component's page as its part of the tree
    // arrives, in their order; the current one comes to the front. A
    // component no longer in the application is left out.
    void reopenPages(const QList<OpenPage>& pages, int current);
    void openPagesToReopen();

    explicit DeviceMediator(IWorkspaceWindow* mainWindow);
    // Registers the argument types of the workspace's queued connections.
    static void registerQueuedTypes();
    ~DeviceMediator() override;

    IWorkspaceWindow* mainWindow() const override { return m_mainWindow; }

    void openDevice(const DeviceInfo& info);
    QString deviceName() const;
    QString deviceFullName() const;
    const DeviceInfo& info() const { return deviceInfo; }
    // How long to wait before opening the device again after a restart (or
    // reboot) asked of it.
    int restartWaitMs() const;
    SedonaProxy* getProxy() const;
    ISedonaData* deviceData() const;
    bool isModified() const;
    bool saveApp();
    bool saveAll();
    // How messages name the device: its name with host and port.
    QString deviceLabel() const;
    // Saves like saveAll, but the application counts as saved only once the
    // device confirmed its save: `done` gets an empty text then, otherwise
    // what was not saved, naming the device. Runs from the event loop.
    void saveAllConfirmed(std::function<void(const QString& error)> done);
    // Why the application save of the last saveAllConfirmed was not sent
    // (held back by files staged on the device, or the device not
    // answering the read before it); empty once it was sent.
    QString confirmedSaveWithheld() const { return m_confirmedSaveWithheld; }
    // The device's sentence that stands in the status line until the work
    // it names ends (a save that waits for the device); empty for none.
    QString standingNotice() const { return m_lastEditNoticeStands ? m_lastEditNotice : QString(); }
    // The labels of the views with edits that are not saved (pages are
    // local files and survive the device).
    QStringList unsavedViewLabels() const;
    // Saves the edited views; the labels of those that failed, with why.
    QStringList saveViews();
    // Saves those of the given pages that are still open and edited; the
    // labels of those that failed, with why.
    QStringList saveViews(const QList<QPointer<QWidget>>& pages);
    // The application changed since the device last saved it.
    bool isAppModified() const;
    // Among those changes are some the device had not saved when the
    // connection of its previous session was lost (it timed out).
    bool hasChangesFromLostConnection() const { return m_unsavedBeforeLoss && isAppModified(); }
    // The session through which the device's application was changed and
    // not saved: this tab's, or another open tab's of the same device; null
    // when none has such changes.
    SedonaProxy* unsavedChangesSession() const;
    // Whether the device lets this user save its application: the rights
    // it reported for the application component hold the right to invoke
    // the application's "save" action (true when it reported none).
    bool maySaveApplication() const;
    // Its docks' pages and its deployment's workers and dialogs are its
    // own as well.
    bool ownsObject(const QObject* object) const override;
    QString ownerLabel() const override { return tr("device %1").arg(deviceLabel()); }
    // The device is closing (its close was asked for and its saves run) or
    // has gone: auto-save leaves it alone. Cleared when the user keeps it open.
    void setClosing(bool closing) { m_closing = closing; }
    bool isClosing() const { return m_closing; }
    void loadAllData();
    bool isAllDataRequested() const { return allDataRequested; }
    void loadWindowState();
    void saveWindowState();

    // Dock pages, built once when the device is shown.
    QWidget* createNavTree();
    QStackedWidget* createPaletteStack();
    TreePropertyBrowser* createPropertyBrowser();
    QTreeWidget* createLinkSheet();
    QTreeWidget* createSlotSheet();
    NoteSheet* createNoteSheet();
    AppTreeView* navTree() const;
    AppTreeModel* navModel() const { return navTreeModel; }
    QStackedWidget* palettes() const;
    TreePropertyBrowser* browser() const;
    VariantPropertyManager* manager() const { return propertyManager; }
    QTreeWidget* links() const;
    QTreeWidget* slotsSheet() const;
    NoteSheet* notes() const;

    void updateLibraryTabs(ICustomView* view);
    void updatePaletteTreeBy(const QString& filter, QTabWidget* tabs);
    void loadComposites();
    void loadGraphicUserLibs();
    void updateSheets(bool reset);

    // Main views and navigation.
    void createMainViewForComponent(IComponent* component, bool useNewTab, bool addToHistory, bool useCustomView);
    void createMainViewForComponent(quint16 compId, bool useNewTab, bool addToHistory, bool useCustomView);
    void createMainViewForGraphic(const QString& path, bool useNewTab, bool addToHistory);
    void openGraphicView(const QString& path, bool useNewTab);
    void navigateToParent();
    void navigateTab(bool back);
    void switchViewType(bool wireSheet);
    void focusComponent(int compId);
    void focusGraphicWidget(const QString& widgetName);
    void zoomIn();
    void zoomOut();
    void zoomOriginal();
    void scaleCanvas(double factor, QGraphicsView* view = nullptr);
    void initCanvasScale(QGraphicsView* view);
    QWidget* currentWireSheetView() const;
    // What the wire sheets and the composite palette ask of this device.
    IWireSheetHost* wireSheetHost() const;
    ICustomView* currentGraphicView() const;
    QUndoStack* currentUndoStack() const;
    QList<ICustomView*> graphicViews() const;
    bool isWireSheetView() const;
    QVariant viewState(const QString& key) const { return viewStates.value(key); }
    void removeViewState(const QString& key) { viewStates.remove(key); }
    void setViewState(const QString& key, const QVariant& value) { viewStates.insert(key, value); }

    // The scene of the wire sheet in front; null without one.
    WireSheet::WireSheetScene* currentWireSheetScene() const;

    // Context-menu pieces: the "Add ..." entries for a parent component
    // (false, nothing added, without a menu or device schema), the
    // "&Actions" submenu of a component and the "Go to linked object ..."
    // menu of a component or one of its slots (null when there is nothing
    // to offer; the caller owns the menus).
    bool addComponentObjectMenu(QMenu* menu, int parentCompId);
    QMenu* createActionsMenu(QWidget* parent, IComponent* component);
    // Says that `what` was not done because the component it was chosen for
    // is no longer on the device (deleted, or its id taken by another), or
    // is there under another name now.
    void tellComponentGone(const QString& what, const ComponentIdentity& identity);
    // The same for a link of a sheet's menu, named by its text.
    void tellLinkGone(const QString& what, const QString& link);
    QMenu* createLinkedObjectsMenu(QWidget* parent, IComponent* component, Slot* slot = nullptr);
    // Asks for the argument of an action; a null value means cancelled.
    QVariant getActionParameter(IComponent* component, Slot* slot);

    // Edit commands of the view in front, through its clipboard.
    void doCopy();
    void doCut();
    void doPaste();
    void doDelete();
    void doSelectAll();
    bool canCopy() const;
    bool canDelete() const;
    bool canPaste() const;
    bool isGraphicView() const;
    void doAlignment(int alignment);
    void doArrangeObjects(bool vertical);

    // Find over the components of the sheet in front (by id, backwards when
    // forward is false) or over every cached component of the device.
    QList<FindResult> findComponents(const QString& filter, FindByType findBy, bool caseSensitive, bool globalSearch,
                                     bool forward);
    QList<FindResult> doFind(const QList<IComponent*>& candidates, const QString& filter, FindByType findBy,
                             bool caseSensitive) const;
    static bool isMatched(const QString& filter, const QHash<QString, QString>& fields, const QString& defaultKey,
                          bool caseSensitive);


    // Graphics pages: the "Add Object ..." menus of a page's context menu,
    // widgets and user libraries on the current page, and the commands that
    // the main window forwards to the current page.
    bool addWidgetObjectMenu(QMenu* menu, int componentId);
    void createWidgetObject(const QString& dataTypeId, int parentCompId);
    void doCreateGraphicUserLib();
    void importGxUserLibRequested();
    QWidget* findGraphicUserLibBox() const;
    void groupSelectedGraphicWidgets();
    void ungroupSelectedGraphicWidgets();
    void lockSelectedGraphicWidgets();
    void unlockSelectedGraphicWidgets();
    void renameGraphicWidget();
    void previewGraphics();
    void renameGraphicTopNode();
    // The page view's link to this workspace.
    IGraphicsHost* graphicsHost();

    // A page or folder name is one plain entry of a folder: not empty, no
    // separator, not "." or "..", not only dots and blanks.
    static bool isPlainGraphicName(const QString& name);
    // Whether path lies inside (or is, with allowRoot) the device's
    // graphics folder.
    bool isInsideGraphicsFolder(const QString& path, bool allowRoot) const;

    // Test seams of the graphics commands' dialogs: the text prompt answers
    // true with the text when accepted; the file prompt gives the chosen
    // path or empty.
    using TextPrompt = std::function<bool(const QString& title, const QString& label, QString* text)>;
    using FilePrompt = std::function<QString(const QString& title, const QString& start, const QString& filter)>;
    static void setGraphicsPromptsForTesting(TextPrompt text, FilePrompt file);

    // Printing and screenshots of the canvas in front (a wire sheet or a
    // graphics page), or of the whole main window for any other view.
    void doPrint();
    void takeScreenShot();
    void takeSelectionScreenShot();
    void takeCanvasScreenShot(QGraphicsView* view, const QRectF& area);
    // The screenshot file the user chose; empty when cancelled.
    QString askScreenShotFileName();
    // Test seams: the print dialog answers whether to print (it may set up
    // the printer, e.g. to a PDF file); the screenshot prompt gives the
    // chosen file or empty. Null restores the real dialogs.
    using PrintPrompt = std::function<bool(QPrinter* printer, const QString& title)>;
    static void setPrintPromptForTesting(PrintPrompt prompt);
    static void setScreenShotPromptForTesting(FilePrompt prompt);
    // A screenshot area framed on the canvas grid: at least one unit beyond
    // the area on every side, on grid lines, clipped to 0..side x unit.
    static QRect frameOnGrid(const QRectF& area, int unit, int sideInUnits);
    // Graphics deployment: the firmware check through the controller's
    // "utils.php", the pre-checks and the deployer jobs.
    void downloadUtilsPhpFile();
    // The version date of a "utils.php"; invalid when the file cannot be read
    // or names an impossible date.
    static QDateTime extractDateTimeFromFile(const QString& path);
    void doGraphicsDeployment(bool fullDeployment);
    bool checkGraphicsDeployment();
    // The pre-checks on device data: true when graphics can be deployed,
    // else false with the warning's title and text (both empty when there is
    // no device data).
    static bool checkGraphicsDeployment(ISedonaData* data, QString* title, QString* text);
    // The graphics kit of a platform.
    static QString graphicsKitName(const QString& platformId);
    // The dashboard widget management dialog (the graphics editor's
    // dashboard part registers it).
    using DashboardDialogFactory = std::function<QDialog*(QWidget* parent)>;
    static void setDashboardWidgetDialogFactory(DashboardDialogFactory factory);
    FtpDeployer* ftpDeployer();
    void attachProgressDialog(FtpDeployer* deployer);
    ProgressDialog* progressDialog() const { return m_progressDialog; }

public slots:
    void onAutoSaveRequested();
    void onPageSaveFinished(const QString& error);
    void onWireSheetReady();
    // After a restart that followed a restore, upload or apply: once the
    // whole application is read, whether the device runs what it was sent.
    void onAppLoadedAfterRestart();
    void checkSentApplication();
    void openLastComponent();
    void toggleNavTreeAtStart();
    void openMainView(IComponent* pComponent, bool useNewTab = false, bool useCustomView = true);
    void deferCreateGraphicView();
    void openKitManagementView();
    void onComponentActivated(int compId);
    void onGraphicsActivated(const QString& path, const QString& widgetName = QString());
    void onOpenParentComp(quint16 childCompId);
    void onPaletteFilterChanged(const QString& filterString);
    void onPaletteFilterCleared();

    // Selection and property editing.
    void onSceneSelectionChanged();
    // The status line tells the current view's selection (nothing for a
    // view without one), as the view's own selection changes do.
    void showSelectionStatus();
    void onTreeItemSelected(const QList<int>& compIds, const QStringList& gxWidgetNames);
    void onPropertyStartEdit(BrowserItem* pItem);
    void showPropertyContextMenu(BrowserItem* pItem, const QPoint& pos);
    void onValueChanged(Property* pProperty, const QVariant& value);
    void onPropertyDestroyed(Property* pProperty);
    void onDeleteLinkRequested(quint16 fromCompId, quint8 fromSlotId, quint16 toCompId, quint8 toSlotId);
    void onLinkItemClicked(quint16 fromCompId, quint8 fromSlotId, quint16 toCompId, quint8 toSlotId);
    void onActivateLinkedComp(quint16 parentCompId, quint16 linkedCompId);
    void onGotoExternalLinkedComponent();

    // Component actions.
    void onComponentActionTriggered();
    void beforeActionInvoked(quint16 compId, quint8 slotId);
    void onActionInvoked(quint16 compId, quint8 slotId);
    void onAppRestarting(int waitMSBeforeConnect);
    void onAppRestarting();

    // Adding components, edit commands, find and linking.
    void onCreateComponentObject();
    void createComponentObject(int kitId, int compTypeId, int parentCompId);
    void onWillNewComponentBeAdded(int kitId, int compTypeId);
    void doCreateComposite();
    void onCreateUserLib();
    void onInvalidCompositeData(QStringList errors);
    void onMoveComponentCompositeToNavTree(int dstCompId, bool keepSrc);
    void doMakeLink(const QString& srcRefPath, const QString& dstRefPath = QString());
    void onDeleteComponent(QList<quint16> compIds);
    // Says in the status line when another session deleted what the user
    // works on (the sheet's selection, an open view's component).
    void tellDeletedByOthers(const QList<quint16>& compIds);
    // What the user typed in the property panel's open editor (a value or
    // the name) of one of the components, in words: it goes with them,
    // unsent.
    QStringList typedButNotSent(const QSet<quint16>& compIds) const;
    // "The value ... typed for <entry> was not sent." (a password as ****).
    static QString typedValueText(Property* property, const QVariant& value);
    void setDateTimeObject();

    // Graphics deployment and backup.
    void fullDeployGraphics();
    void deltaDeployGraphics();
    void diagnoseDevice();
    void downloadGraphicRequested();
    void manageBackupRequested();
    void manageDashboardWidgetRequested();
    void onRemoteRestoreDone();
    bool saveGraphicsNav();

signals:
    void invokeComponentAction(quint16 compId, quint8 slotId, const QVariant& value);
    void createCompositeRequested(const QString& compositeXml, const QString& defaultCategory);
    void createGraphicUserLibRequested(const QString& graphicUserLibXml, const QString& defaultCategory);
    void appRestartRequested(int waitMSBeforeConnect);
    void paletteContentFiltered(const QTreeWidget* pTreeWidget);
    // Components selected on a sheet, or widgets selected on the page of
    // the file pagePath.
    void itemSelectionChanged(const QList<int>& compIds, const QStringList& gxWidgetNames,
                              const QString& pagePath = QString());

protected slots:
    void onMainViewChanged() override;
    void createGraphic(const QString dirPath, const QByteArray compositeData);
    void createGraphicFolder(const QString& dirPath);
    void renameGraphic(const QString& oldPath);
    void deleteGraphicRequested(const QString& oldPath);
    void onGraphicFileMoved(const QString& oldPath, const QString& newPath);

private slots:
    void destroyViewsForComponent(IComponent* pComponent);
    void updateWindowActions();
    void relayStatusMessage(const QString& text, int timeoutMs);
    void onCreateWidgetObject();
    void onCreateGraphicUserLib();
    void onUtilsPhpFileDownload();
    void onDeploymentDone(const QString& error);
    void onGraphicsDeployed(const QStringList& sentFiles, const QStringList& deletedLeftovers,
                            const QStringList& goneFiles);
    void printCanvas(QPrinter* printer, const QRectF& area);
    void printCanvas(QPrinter* printer);

private:
    QWidget* createPalettePage(const QString& objectName, const QList<QPair<QString, QWidget*>>& tabs);
    void switchToTab(int index);
    static void notAvailable(const char* method);
    QString recentSettingKey() const;
    QStringList readRecentComponents() const;
    void writeRecentComponents(const QStringList& entries);
    void goToLinkedComponent(quint16 parentCompId, quint16 linkedCompId);
    // Points the open pages at oldPath (a page, or a folder and everything
    // in it) to the same place under newPath.
    void followMovedGraphics(const QString& oldPath, const QString& newPath);
    // Saves a screenshot; a failure is logged and reported in a box.
    bool saveScreenShot(const QImage& image, const QString& fileName);

    IWorkspaceWindow* m_mainWindow;
    QPointer<SedonaProxy> proxy;
    // The dock pages live in the window's docks: guarded, so that a window
    // that goes first leaves no dangling pointer here.
    QPointer<AppTreeView> navTreeView;
    AppTreeModel* navTreeModel = nullptr;
    QPointer<QStackedWidget> paletteStack;
    VariantPropertyManager* propertyManager = nullptr;
    VariantEditorFactory* editorFactory = nullptr;
    QPointer<TreePropertyBrowser> propertyBrowser;
    QPointer<QTreeWidget> linkSheet;
    QPointer<QTreeWidget> slotSheet;
    QPointer<NoteSheet> noteSheet;
    DeviceInfo deviceInfo;
    QHash<QString, QString> paletteNames;
    QString pendingGraphicPath;
    bool allDataRequested = false;
    // Opened again after a restart; what the flow before it sent, to compare.
    bool m_reopenedAfterRestart = false;
    ControllerFiles::SabApplication m_sentApplication;
    QList<OpenPage> m_pagesToReopen;
    int m_currentToReopen = -1;
    // Tabs the pages opened so far take, and the tab of the page in front.
    int m_reopenedTabs = 0;
    int m_reopenedCurrentTab = -1;
    // The failures of the last save, said once by auto-save.
    QString m_lastSaveFailure;
    QString m_confirmedSaveWithheld;
    // Opened after a time-out that left changes unsaved on the device.
    bool m_unsavedBeforeLoss = false;
    // The session timed out: unsaved changes are remembered for the next
    // open and named in the time-out report.
    void noteUnsavedAtTimeout(SedonaProxy* timedOut);
    // The registered pages with unsaved edits (not those a question is
    // about, with skipAsked).
    QList<QPointer<QWidget>> modifiedPages(bool skipAsked) const;
    // "The application was not saved ...: user ... has no right to save it."
    QString applicationNotSavedNote() const;
    // Why the save of the application is not sent to the device now (this
    // user may not save it, or a staging of Kit Management holds saves
    // back), in one sentence; empty when it is sent.
    QString applicationSaveWithheld() const;
    // Asks the device to save its application (File > Save, Save All); a
    // save the read before it holds back is said in a box.
    void saveAppAsked();
    // Adds why a save was withheld to the report of the session's time-out
    // while that is still to come or on screen; false otherwise.
    bool saidWithTimeout(const QString& withheld);
    // The device's latest sentence in the status line, and the one it
    // covered (shown again for StatusBackMs when it is taken back).
    QString m_lastEditNotice;
    bool m_lastEditNoticeStands = false;
    QString m_coveredNotice;
    static constexpr int StatusBackMs = 5000;
    // Says the pages that failed to save (with the note of what else was
    // not done); a repeated save says the same failures once.
    void sayFailures(const QStringList& failures, const QString& note, bool repeated);
    // The sheet's last selection of components.
    QList<quint16> m_lastSelectedIds;
    // A page's selection change waits for the next turn of the event loop:
    // a command on thousands of objects changes it once per object.
    bool m_pageSelectionQueued = false;
    void pageSelectionChanged(GraphicScene* scene);
    // A changed value whose panel row went in this turn of the event loop.
    QString m_droppedEdit;
    // The edit actions of an open menu greyed in this turn.
    QStringList m_greyedInMenu;
    bool m_closing = false;
    // Said once the page saved in the background by Save is written: the
    // part of the command that was not done.
    QHash<QWidget*, QString> m_saveNotes;
    bool fullDeployment = false;
    QHash<QString, QVariant> viewStates;
    std::unique_ptr<WireSheetHostAdapter> wireSheetHostAdapter;
    QPointer<CompositeBox> compositeBox;
    // User libraries added from the tree into a component whose sheet is not
    // in front: their commands live here until the device closes.
    QUndoStack* m_treeAdditions = nullptr;
    std::unique_ptr<IGraphicsHost> m_graphicsHost;
    // The largest reconnect delay asked for since the last reconnection
    // request, so that a reboot's longer wait is not shortened.
    int pendingReconnectMs = 0;
    void releaseDeployment();
    QPointer<GraphicsUploadDialog> m_ftpLoginDialog;
    QPointer<FtpDeployer> m_ftpDeployer;
    ProgressDialog* m_progressDialog = nullptr;
    QMetaObject::Connection m_utilsPhpConnection;
    QMetaObject::Connection m_utilsPhpDoneConnection;
    // Reads what the deployment pre-checks look at (the application's
    // folders and the children of "service") when the device has not read
    // it yet, then runs the pre-checks and the deployment.
    void deployWhenLoaded(bool fullDeploy, int loads);
    // The read under way for a deployment; null when none.
    QPointer<QObject> m_deploymentLoad;
    // The backup dialog while it is open: it says the controller's late
    // answers itself.
    QPointer<QDialog> m_backupDialog;
};
