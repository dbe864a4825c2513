#pragma once

#include "base_data_model.h"
#include "tree_item.h"

#include <QFileInfo>
#include <QFileInfoList>
#include <QTreeView>

class QFileSystemWatcher;
class QMenu;

// Watches the folder and every folder below it, leaving out folders whose
// name begins with "_" (and all below them), hidden folders and links; a
// folder that no longer exists is dropped from the watcher.
void watchFolderTree(QFileSystemWatcher* watcher, const QString& path);

// Roles of the file tree beyond the user role (the absolute path).
constexpr int FileCurrentKitRole = Qt::UserRole + 1;
constexpr int FileCurrentFileRole = Qt::UserRole + 2;

// One file or folder of a kit's source tree; a folder lists its entries
// only when asked.
class FileTreeItem : public TreeItem
{
public:
    explicit FileTreeItem(const QString& path, TreeItem* parent = nullptr);

    QVariant data(int role, int column) const override;
    int columnCount() const override;
    bool hasChildren() const override;
    bool canFetchMore() const override;
    QList<TreeItem*> fetchMore() override;

    QString path() const { return m_fileInfo.absoluteFilePath(); }
    bool isDir() const { return m_fileInfo.isDir(); }
    // The folder's sub-folders, then its files, each sorted by name; hidden
    // entries and names beginning with "." are left out.
    QFileInfoList entries() const;

private:
    QFileInfo m_fileInfo;
};

// The source folders of a workspace's open kits, loaded lazily and followed
// on disk through a file-system watcher.
class FileTreeModel : public BaseDataModel
{
    Q_OBJECT
public:
    explicit FileTreeModel(QObject* parent = nullptr);

    void addRootFolder(const QString& path);
    void watchFolder(const QString& path);
    QStringList watchedFolders() const;
    QModelIndex indexOfPath(const QString& path);
    // Loads the folders that lead to the path and returns its index.
    QModelIndex fetchPath(const QString& path);
    QModelIndex currentKitIndex();
    void setCurrentKit(const QModelIndex& index);
    void setCurrentFile(const QString& path);
    void setExclusiveFlag(const QModelIndex& index, const QVariant& value, int role);
    QStringList rootFolderPaths() const;
    QStringList childPaths(const QModelIndex& index) const;
    QModelIndex topLevelIndexOf(const QString& path);

    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

public slots:
    void setFileModified(const QString& path, bool modified);
    void onDirectoryChanged(const QString& path);

private:
    void refreshFolder(const QModelIndex& index);

    QFileSystemWatcher* m_watcher = nullptr;
};

// The workspace's file tree with the file operations of its context menu.
class FileTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit FileTreeView(QObject* workspace, QWidget* parent = nullptr);

    void newFile(const QString& folder);
    QString recentAddedPath() const { return m_recentAddedPath; }
    // The menu the context-menu event shows for an index (null for none);
    // the caller owns it.
    QMenu* createContextMenu(const QModelIndex& index);

    // Name rules of new folders, renamed folders and renamed files.
    static bool isValidFolderName(const QString& name);
    static bool isValidFileName(const QString& name);

signals:
    void fileActivated(const QString& filePath);
    // A file or folder was renamed on disk; editors of files at or below
    // oldPath move to the same place below newPath.
    void pathRenamed(const QString& oldPath, const QString& newPath);

public slots:
    void onItemActivated(const QModelIndex& index);
    void onNewFile();
    void onNewFolder();
    void onRename();
    void onDeleteFile();
    void onDeleteFolder();
    void openRecentAddedFileFolder();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString actionPath() const;

    [[maybe_unused]] QObject* m_workspace = nullptr;
    QString m_recentAddedPath;
};
