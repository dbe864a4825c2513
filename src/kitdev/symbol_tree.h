#pragma once

#include "base_data_model.h"
#include "symbol_builder.h"
#include "tree_item.h"

#include <QFileInfo>
#include <QStringList>
#include <QTreeView>

class QFileSystemWatcher;
class SymbolBuilder;

// Role whose value identifies a node across rebuilds of the symbol tree.
constexpr int SymbolExpandStateRole = Qt::UserRole + 1;

// One symbol; a class holds its members as children.
class SymbolTreeItem : public TreeItem
{
public:
    explicit SymbolTreeItem(const TagRowData& tag, TreeItem* parent = nullptr);

    QVariant data(int role, int column) const override;
    bool hasChildren() const override;
    int columnCount() const override;
    const TagRowData& tag() const { return m_tag; }

private:
    TagRowData m_tag;
};

// One source file; its children are the tags before its first class, then
// its classes with their members.
class SymbolFileTreeItem : public TreeItem
{
public:
    SymbolFileTreeItem(const QString& filePath, const QList<TagRowData>& tags, TreeItem* parent = nullptr);

    QVariant data(int role, int column) const override;
    int columnCount() const override;
    QString filePath() const { return m_fileInfo.absoluteFilePath(); }

    // Groups the tags, in the program's order, into top-level items.
    static QList<TreeItem*> buildChildren(const QList<TagRowData>& tags);

private:
    QFileInfo m_fileInfo;
};

// The symbols of the current kit, rebuilt from the tags program's output.
class SymbolTreeModel : public BaseDataModel
{
    Q_OBJECT
public:
    explicit SymbolTreeModel(QObject* parent = nullptr);

    QString codePath() const { return m_codePath; }
    void setCodePath(const QString& path);
    void updateSymbols(const QString& path);
    void watchFolder(const QString& path);
    QStringList watchedFolders() const;
    SymbolBuilder* builder() const { return m_builder; }

signals:
    void symbolsAboutToBeUpdated();
    void symbolsUpdated(bool isEmptyBefore);

public slots:
    void onFileModificationChanged(const QString& filePath, bool modified);
    void buildSymbolTreeItems(QHash<QString, QList<TagRowData>> tagRowDatas);
    void onDirectoryChanged(const QString& path);
    // A source file changed on disk (written in place by another program,
    // or replaced): its symbols are read again.
    void onFileChanged(const QString& path);

private:
    bool isInsideCodePath(const QString& filePath) const;

    QString m_codePath;
    SymbolBuilder* m_builder = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    // A rebuild is announced once, at the request or else right before it.
    bool m_aboutToUpdate = false;
};

// The symbol tree; activating a symbol asks to open its file at its line.
class SymbolTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit SymbolTreeView(QWidget* parent = nullptr);

    QStringList expandedKeys() const { return m_expandedKeys; }

signals:
    void fileActivated(const QString& filePath, int lineNum, int colNum = 1);

public slots:
    void saveExpandState();
    void restoreExpandState(bool isEmptyBefore);
    void onItemActivated(const QModelIndex& index);

private:
    void collectExpanded(const QModelIndex& parent);
    QModelIndex findKey(const QModelIndex& parent, const QString& key) const;

    QStringList m_expandedKeys;
};
