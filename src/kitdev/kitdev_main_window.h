#pragma once

// The kit development window: a start page with the kit projects, one tab
// per open workspace with its file tree, symbol tree and editor views, the
// build output, and the actions that reach the current workspace.

#include "kit_info.h"
#include "main_window_base.h"
#include "workspace_window.h"

#include <QList>
#include <QPointer>
#include <QString>

class BuildOutputView;
class CodeEditorWidget;
class KitDevMediator;
class Page;
class QAction;
class QMenu;
class QStackedWidget;
class QTabWidget;
class QToolButton;

class KitDevMainWindow : public MainWindowBase, public IWorkspaceWindow
{
    Q_OBJECT

public:
    explicit KitDevMainWindow(QWidget* parent = nullptr);
    ~KitDevMainWindow() override;

    KitDevMediator* currentWorkspace() const;
    CodeEditorWidget* currentEditor() const;
    QList<KitDevMediator*> workspaces() const { return m_workspaces; }
    QTabWidget* workspaceTabs() const { return m_workspaceTabs; }
    QStackedWidget* centralStack() const { return m_centralStack; }
    QStackedWidget* libraryStack() const { return m_libraryStack; }
    BuildOutputView* buildOutputView() const { return m_buildOutputView; }
    QMenu* recentMenu() const { return m_recentMenu; }
    QMenu* viewTypeMenu() const { return m_viewTypeMenu; }
    QAction* codeEditorViewAction() const { return m_codeEditorViewAct; }
    QAction* customViewAction() const { return m_customViewAct; }
    // The actions that need a workspace, in the order of the window's table.
    QList<QAction*> workspaceActions() const;

    // What a workspace needs of its window.
    QMainWindow* hostWindow() override { return this; }
    void addUndoStack(QUndoStack* stack) override { MainWindowBase::addUndoStack(stack); }
    void setActiveUndoStack(QUndoStack* stack) override { MainWindowBase::setActiveUndoStack(stack); }
    void removeUndoStack(QUndoStack* stack) override { MainWindowBase::removeUndoStack(stack); }
    void showDockWindows() override { MainWindowBase::showDockWindows(); }
    void showStatusMsg(const QString& text, int timeoutMs) override;
    void requestReconnect(DeviceMediator*, const DeviceInfo*, int) override {}
    QList<QAction*> editActions(bool) override { return {}; }
    QList<QAction*> graphicWidgetActions() override { return {}; }

signals:
    void newKitOpened();
    void buildOutput(QString kitSrcPath, QString text);

public slots:
    void updateActions() override;
    void onBuildStarted();
    void onBuildDone(bool success);
    void onConfigPageSaved(Page* pPage) override;
    void newDefaultCentralTab(KitDevMediator* pMediator = nullptr);
    void saveWorkspace();
    void openWorkspace(QString settingGroup);
    // False when the user kept the workspace open after a failed save.
    bool closeWorkspace(KitDevMediator* pMediator, bool ignoreChanges = false);
    void openKit(QString settingGroup, KitInfo info);
    void updateRecentProjectMenu();
    void onOpenKitActTriggered();
    void openProjectManagement();
    void onNewFile();
    void onWorkspaceTabClose(int tabIndex);
    void buildKit();
    void buildAllKits();
    void installKit();
    void installAllKits();
    void onFileActivated(QString filePath, int lineNum, int colNum);
    void onActiveWorkspaceChanged(int currentIndex);
    void switchViewType(QAction* pAction);
    void find();
    void zoomIn();
    void zoomOriginal();
    void zoomOut();
    void showOptionsDialog();

    bool askBeforeQuit() override;
    void forgetQuitAnswers() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createToolBars();
    void createDockWindows();
    void createCentralWidget();
    void createWorkspace(const QString& settingGroup, const QList<KitInfo>& kits);
    void createMainViewToolBar(KitDevMediator* workspace);
    void updateRecentKits(const QString& settingGroup, const KitInfo& info);
    QMenu* buildKitMenu(const QString& settingGroup);
    KitDevMediator* workspaceOfPage(QWidget* page) const;
    // After a failed save: whether the user lets the unsaved changes go.
    bool confirmDiscard();
    // The names of the files with unsaved edits, of one workspace or of all.
    QStringList unsavedFiles(KitDevMediator* workspace = nullptr) const;
    // Asks whether to save them; Yes, No, or anything else for Cancel.
    int askSave(const QStringList& files, bool cancel, bool quitting);
    void saveSettings();
    void loadSettings();

    QTabWidget* m_workspaceTabs = nullptr;
    QStackedWidget* m_centralStack = nullptr;
    QStackedWidget* m_libraryStack = nullptr;
    BuildOutputView* m_buildOutputView = nullptr;
    QList<KitDevMediator*> m_workspaces;
    // The answer given for the whole program's quit, kept for the next close.
    int m_quitAnswer = 0;
    bool m_quitAnswered = false;
    QMenu* m_recentMenu = nullptr;
    QList<QMenu*> m_recentSubMenus;
    QMenu* m_viewTypeMenu = nullptr;
    QMenu* m_sidebarMenu = nullptr;

    QAction* m_newFileAct = nullptr;
    QAction* m_openKitAct = nullptr;
    QAction* m_saveAct = nullptr;
    QAction* m_closeAct = nullptr;
    QAction* m_newTabAct = nullptr;
    QAction* m_undoAct = nullptr;
    QAction* m_redoAct = nullptr;
    QAction* m_buildAct = nullptr;
    QAction* m_buildAllAct = nullptr;
    QAction* m_installKitAct = nullptr;
    QAction* m_installAllAct = nullptr;
    QAction* m_codeEditorViewAct = nullptr;
    QAction* m_customViewAct = nullptr;
    QAction* m_findAct = nullptr;
    QAction* m_zoomInAct = nullptr;
    QAction* m_zoomOriginalAct = nullptr;
    QAction* m_zoomOutAct = nullptr;
    QAction* m_optionsAct = nullptr;
};

// Lets the program's main window open this window from its Develop Kit action.
void registerKitDevWindow();
