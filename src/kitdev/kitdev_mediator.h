#pragma once

// One workspace of the kit development window: its kits, the file and symbol
// trees, the editor views of its central tab widget, the kit builder, and the
// installation of built kits on devices open in the main window.

#include "kit_builder.h"
#include "kit_info.h"
#include "mediator_base.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class CodeEditorView;
class CodeEditorWidget;
class DeviceMediator;
class FileTreeModel;
class FileTreeView;
class KitDevMainWindow;
class SymbolTreeModel;
class SymbolTreeView;

class KitDevMediator : public MediatorBase
{
    Q_OBJECT

public:
    explicit KitDevMediator(KitDevMainWindow* mainWindow);
    ~KitDevMediator() override;

    IWorkspaceWindow* mainWindow() const override;
    KitDevMainWindow* kitDevWindow() const { return m_mainWindow; }

    void addKit(const KitInfo& info);
    void addKits(const QList<KitInfo>& kits);
    // An empty kit path stands for the current kit.
    void buildKit(const QString& kitPath = QString());
    void buildAllKits();
    void installKit(const QString& kitPath = QString());
    void installAllKits();
    void saveCurrentView();
    void saveAll();
    // Saves every view that holds edits; false when one of them failed (its
    // warning was shown) or the user kept a file changed outside from being
    // replaced. Views without edits whose file changed on disk show it anew.
    bool trySaveAll();
    void saveWindowState();
    void restoreWindowState();
    QWidget* createSymbolTree();
    FileTreeView* fileTreeView() const;
    SymbolTreeView* symbolTreeView() const;
    FileTreeModel* fileTreeModel() const { return m_fileTreeModel; }
    SymbolTreeModel* symbolTreeModel() const { return m_symbolTreeModel; }
    CodeEditorWidget* currentEditor() const;
    CodeEditorView* currentCodeEditorView() const;
    QString currentKitPath() const;
    QString currentKitDataDir() const;
    bool isCurrentViewKitXml() const;
    void switchView(bool codeEditor);
    void newFile();
    void reloadEditorSettings();
    void reloadKeybinding();
    void reloadTheme();
    void openFile(const QString& path, bool newTab);
    QHash<QString, KitInfo> kitInfos() const { return m_kitInfos; }
    KitBuilder* kitBuilder() const { return m_builder; }
    // The kit file this workspace's builder wrote for the kit; empty before a build.
    QString kitFilePath(const QString& kitPath) const;
    // The open devices of the main program window that use the kit's data folder.
    QList<DeviceMediator*> findDeviceMediators(const KitInfo& info) const;

    static bool isKitXml(const QString& path);

public slots:
    void onFileActivated(QString filePath, int lineNum, int colNum);
    void onFileActivated(QString filePath, int lineNum);
    void onFileActivated(QString filePath);
    // A file renamed in the tree: open views follow it to the new path.
    void onFileRenamed(QString oldPath, QString newPath);

protected slots:
    void onMainViewChanged() override;

private slots:
    void onBuildKitDone(QString kitSrcPath, bool success, QString error);
    void onBuildDone(bool success);

protected:
    // A file changed on disk under the view's edits is replaced only when
    // the user says so, as Build and Save ask.
    bool confirmSave(ICustomView* view) override;

private:
    void selectKit(const QString& srcDir);
    void openView(const QString& path, bool newTab, bool addHistory, bool customViewAllowed);
    void openDefaultFile();
    void buildKits(const QList<KitInfo>& kits);
    // The kits that may be built: a kit whose name a kit of its data folder
    // already has replaces that kit only after an explicit Yes (asked once
    // per project); the others are reported in the Build dock.
    struct SkippedKit
    {
        QString name;
        QString srcDir;
        QString reason;
    };
    QList<KitInfo> kitsAllowedToBuild(const QList<KitInfo>& kits, QList<SkippedKit>* kept);
    // After a build of several projects that did not build them all: one
    // box counts them, each by kit name (built, failed with its first error,
    // kept at Replace Kit, refused before the build).
    void showBuildSummary();
    // A build that does not start says why in the Build dock.
    void reportBuildNotStarted(const QString& kitSrcPath, const QString& reason);
    void updateBuildErrors();
    void installKitsOnApp(DeviceMediator* device, const QStringList& kitFiles);
    QString kitPathOf(const QString& filePath) const;
    QString viewFilePath(ICustomView* view) const;
    // The view holds edits and its file changed on disk since it was read.
    bool fileChangedUnderEdits(ICustomView* view) const;
    // Asks whether the edits may replace the file that changed on disk.
    bool confirmOverwrite(ICustomView* view);
    QWidget* dialogParentWidget() const;

    KitDevMainWindow* m_mainWindow;
    QHash<QString, KitInfo> m_kitInfos;
    FileTreeModel* m_fileTreeModel = nullptr;
    QPointer<FileTreeView> m_fileTreeView;
    KitBuilder* m_builder = nullptr;
    // The run of the builder: how many projects it was asked for, those it
    // did not give the builder, and the kits built.
    int m_runRequested = 0;
    QList<SkippedKit> m_runSkipped;
    QStringList m_runBuilt;
    QPointer<SymbolTreeView> m_symbolTreeView;
    SymbolTreeModel* m_symbolTreeModel = nullptr;
};
