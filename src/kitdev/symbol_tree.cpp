/*
 * Shows the symbols of a code folder as a tree of files, classes and methods, and keeps it in step
 * with the disk. SymbolTreeModel asks SymbolBuilder for the tags of a path, either on
 * setCodePath() or when a watched folder or file changes, and buildSymbolTreeItems() later merges
 * the result into the existing rows. The work is asynchronous, so symbolsAboutToBeUpdated and
 * symbolsUpdated bracket the row changes. SymbolTreeView::saveExpandState() has to run before
 * those changes and restoreExpandState() after them; they recognise rows by string keys because
 * indexes do not survive a rebuild.
 */
#include "symbol_tree.h"

#include "file_tree.h"
#include "logger.h"
#include "utils.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QSet>

#include <algorithm>

namespace {

bool isClassKind(const QString& kind)
{
    return kind.compare(QLatin1String("class"), Qt::CaseInsensitive) == 0;
}

// File paths are compared as strings throughout the model, so both sides need this form. Symbolic
// links are not resolved.
QString cleanAbsolutePath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

// ---------------------------------------------------------------------------
// SymbolTreeItem

SymbolTreeItem::SymbolTreeItem(const TagRowData& tag, TreeItem* parent)
    : TreeItem(parent)
    , m_tag(tag)
{
    for (const TagRowData& child : tag.children)
        appendChild(new SymbolTreeItem(child, this));
}

QVariant SymbolTreeItem::data(int role, int column) const
{
    switch (role) {
    case Qt::DisplayRole:
        return m_tag.name;
    case Qt::DecorationRole:
        return QIcon(isClassKind(m_tag.kind) ? QStringLiteral("images/icons/x16/kit_dev/code-class.ico")
                                             : QStringLiteral("images/icons/x16/kit_dev/code-function.ico"));
    // The whole tag, by whose type SymbolTreeView::onItemActivated() tells a symbol from a file.
    case Qt::UserRole:
        return QVariant::fromValue(m_tag);
    case SymbolExpandStateRole:
        // The line number is left out on purpose of the key's use: "/kit/A.sedona+run" still
        // matches after edits above the symbol have moved it.
        return QStringLiteral("%1+%2").arg(m_tag.file, m_tag.name);
    default:
        return TreeItem::data(role, column);
    }
}

bool SymbolTreeItem::hasChildren() const
{
    return !m_tag.children.isEmpty();
}

int SymbolTreeItem::columnCount() const
{
    return 1;
}

// ---------------------------------------------------------------------------
// SymbolFileTreeItem

SymbolFileTreeItem::SymbolFileTreeItem(const QString& filePath, const QList<TagRowData>& tags, TreeItem* parent)
    : TreeItem(parent)
    , m_fileInfo(cleanAbsolutePath(filePath))
{
    const QList<TreeItem*> children = buildChildren(tags);
    for (TreeItem* child : children)
        appendChild(child);
}

QVariant SymbolFileTreeItem::data(int role, int column) const
{
    switch (role) {
    case Qt::DisplayRole:
        return m_fileInfo.fileName();
    case Qt::DecorationRole:
        return fileIconProvider()->icon(m_fileInfo);
    // A plain path string for both roles, so activating a file row toggles it but opens nothing.
    case Qt::UserRole:
    case SymbolExpandStateRole:
        return m_fileInfo.absoluteFilePath();
    default:
        return TreeItem::data(role, column);
    }
}

int SymbolFileTreeItem::columnCount() const
{
    return 1;
}

// Groups a flat list by position: tags after a class belong to it until the next class. The
// sequence f, class A, m1, m2, class B, m3 gives the items f, A with m1 and m2, and B with m3. The
// items come back without a parent, and the caller has to attach them.
QList<TreeItem*> SymbolFileTreeItem::buildChildren(const QList<TagRowData>& tags)
{
    QList<TreeItem*> items;
    bool hasClass = false;
    TagRowData currentClass;
    for (const TagRowData& tag : tags) {
        if (!isClassKind(tag.kind)) {
            if (hasClass)
                currentClass.children << tag;
            else
                items << new SymbolTreeItem(tag);
            continue;
        }
        // A class becomes an item only once its children are complete, because the SymbolTreeItem
        // constructor builds the child items from the tag it is given.
        if (hasClass)
            items << new SymbolTreeItem(currentClass);
        currentClass = tag;
        currentClass.children.clear();
        hasClass = true;
    }
    // No further class follows to close the last one, so it is added here.
    if (hasClass)
        items << new SymbolTreeItem(currentClass);
    return items;
}

// ---------------------------------------------------------------------------
// SymbolTreeModel

SymbolTreeModel::SymbolTreeModel(QObject* parent)
    : BaseDataModel(parent)
    , m_builder(new SymbolBuilder(this))
{
    setRootItem(new TreeItem(QStringList{tr("Symbols")}));
    connect(m_builder, &SymbolBuilder::tagsReady, this, &SymbolTreeModel::buildSymbolTreeItems);
}

void SymbolTreeModel::setCodePath(const QString& path)
{
    if (path == m_codePath)
        return;
    // Set before the new request: a run of the previous folder may still be going on, and
    // buildSymbolTreeItems() uses this path to drop its files when they arrive.
    m_codePath = path;
    clear();
    // Requests and folders of the previous kit must not feed this tree.
    m_builder->clearPendingRequests();
    if (m_watcher) {
        const QStringList watched = m_watcher->directories() + m_watcher->files();
        if (!watched.isEmpty())
            m_watcher->removePaths(watched);
    }
    updateSymbols(path);
    watchFolder(path);
}

// Returns before the tags exist; they arrive through buildSymbolTreeItems(). The flag tells that
// method that the change has been announced. If two updates are requested in a row, the first
// result clears the flag and the second one announces itself, so a listener can save its state
// again.
void SymbolTreeModel::updateSymbols(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        LOG_WARN() << "failed to build symbols for invalid path: " << path;
        return;
    }
    m_aboutToUpdate = true;
    emit symbolsAboutToBeUpdated();
    m_builder->generateTags(path);
}

void SymbolTreeModel::watchFolder(const QString& path)
{
    // Created once and then reused, so that its signals are not connected twice.
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SymbolTreeModel::onDirectoryChanged);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &SymbolTreeModel::onFileChanged);
    }
    watchFolderTree(m_watcher, path);
    // The sources themselves too: a file written in place changes no folder.
    const QStringList files = m_watcher->files();
    const QSet<QString> watched(files.cbegin(), files.cend());
    QStringList added;
    // Goes through all watched folders, not just the given one, and adds only sources not watched
    // yet, which makes repeated calls harmless.
    for (const QString& folder : m_watcher->directories()) {
        for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.sedona")}, QDir::Files)) {
            const QString filePath = cleanAbsolutePath(file.absoluteFilePath());
            if (!watched.contains(filePath))
                added << filePath;
        }
    }
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

void SymbolTreeModel::onFileChanged(const QString& path)
{
    if (!QFileInfo(path).isFile() || !isInsideCodePath(cleanAbsolutePath(path)))
        return; // a file gone is taken out at its folder's change
    updateSymbols(path);
    // A file replaced by a rename is no longer watched under its name.
    if (m_watcher && !m_watcher->files().contains(path))
        m_watcher->addPath(path);
}

QStringList SymbolTreeModel::watchedFolders() const
{
    return m_watcher ? m_watcher->directories() : QStringList();
}

void SymbolTreeModel::onFileModificationChanged(const QString& filePath, bool modified)
{
    // Acts when a file loses its modified state, since the tags are read from the disk and not
    // from the editor's unsaved text.
    if (!modified && QFileInfo(filePath).isFile())
        updateSymbols(filePath);
}

void SymbolTreeModel::onDirectoryChanged(const QString& path)
{
    updateSymbols(path);
    TreeItem* root = rootItem();
    // Removed at once and not left to the tag run: if the folder itself is gone, updateSymbols()
    // starts no run that could drop its files. Going backwards keeps the rows still to be visited
    // at their numbers.
    for (int row = root->childCount() - 1; row >= 0; --row) {
        auto* file = dynamic_cast<SymbolFileTreeItem*>(root->child(row));
        if (file && !QFileInfo::exists(file->filePath()))
            removeRows(row, 1);
    }
    // Repeated after each change, so that new subfolders and sources are watched as well.
    watchFolder(path);
}

bool SymbolTreeModel::isInsideCodePath(const QString& filePath) const
{
    if (m_codePath.isEmpty())
        return true;
    const QString root = cleanAbsolutePath(m_codePath);
    // The added slash keeps "/kits/ab/X.sedona" out of the root "/kits/a".
    return filePath == root || filePath.startsWith(root + QLatin1Char('/'));
}

// Merges one run into the tree: files already shown keep their row and get new children, files
// without tags in the refreshed path go, and new files are appended last.
void SymbolTreeModel::buildSymbolTreeItems(QHash<QString, QList<TagRowData>> tagRowDatas)
{
    TreeItem* root = rootItem();
    // Read before any change; it tells the view whether this is a first fill.
    const bool isEmptyBefore = root->childCount() == 0;
    if (!m_aboutToUpdate)
        emit symbolsAboutToBeUpdated();
    m_aboutToUpdate = false;

    // These row numbers stay valid through the loop below because it changes only the children of
    // file rows. Adding or removing file rows there would break them, so both wait until after it.
    QHash<QString, int> rowOfFile;
    for (int row = 0; row < root->childCount(); ++row) {
        if (auto* file = dynamic_cast<SymbolFileTreeItem*>(root->child(row)))
            rowOfFile.insert(file->filePath(), row);
    }

    QStringList files = tagRowDatas.keys();
    // Hash keys come in no fixed order; sorting gives the new files of this run a stable one.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QSet<QString> delivered;
    QList<TreeItem*> newItems;
    for (const QString& key : qAsConst(files)) {
        const QString path = cleanAbsolutePath(key);
        if (!isInsideCodePath(path))
            continue;
        delivered.insert(path);
        const auto found = rowOfFile.constFind(path);
        if (found == rowOfFile.constEnd()) {
            newItems << new SymbolFileTreeItem(path, tagRowDatas.value(key));
            continue;
        }
        const QModelIndex fileIndex = index(*found, 0);
        clearChildren(fileIndex);
        const QList<TreeItem*> children = SymbolFileTreeItem::buildChildren(tagRowDatas.value(key));
        if (!children.isEmpty())
            appendItems(children, fileIndex);
    }

    // Files of the refreshed path that no longer have a tag lose their entry,
    // as they would never have got one in a fresh build.
    const QString runPath = m_builder->runPath();
    if (!runPath.isEmpty()) {
        for (int row = root->childCount() - 1; row >= 0; --row) {
            auto* file = dynamic_cast<SymbolFileTreeItem*>(root->child(row));
            if (!file)
                continue;
            const QString path = file->filePath();
            // A run over one file can thus remove only that file's row, while a run over a folder
            // covers everything below it.
            const bool refreshed = path == runPath || path.startsWith(runPath + QLatin1Char('/'));
            if (refreshed && !delivered.contains(path))
                removeRows(row, 1);
        }
    }

    if (!newItems.isEmpty())
        appendItems(newItems);
    emit symbolsUpdated(isEmptyBefore);
}

// ---------------------------------------------------------------------------
// SymbolTreeView

SymbolTreeView::SymbolTreeView(QWidget* parent)
    : QTreeView(parent)
{
    // onItemActivated() does the toggling; with both active, a double click could expand a row and
    // collapse it again.
    setExpandsOnDoubleClick(false);
    connect(this, &QTreeView::activated, this, &SymbolTreeView::onItemActivated);
}

void SymbolTreeView::collectExpanded(const QModelIndex& parent)
{
    const int rows = model()->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = model()->index(row, 0, parent);
        if (isExpanded(child))
            m_expandedKeys << child.data(SymbolExpandStateRole).toString();
        // Descends into collapsed rows too, so an expanded class inside a collapsed file is
        // remembered.
        collectExpanded(child);
    }
}

void SymbolTreeView::saveExpandState()
{
    m_expandedKeys.clear();
    if (!qobject_cast<SymbolTreeModel*>(model()))
        return;
    collectExpanded(QModelIndex());
}

// Searches depth first, a row before its children, and returns an invalid index when the symbol no
// longer exists.
QModelIndex SymbolTreeView::findKey(const QModelIndex& parent, const QString& key) const
{
    const int rows = model()->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = model()->index(row, 0, parent);
        if (child.data(SymbolExpandStateRole).toString() == key)
            return child;
        const QModelIndex found = findKey(child, key);
        if (found.isValid())
            return found;
    }
    return QModelIndex();
}

void SymbolTreeView::restoreExpandState(bool isEmptyBefore)
{
    if (qobject_cast<SymbolTreeModel*>(model())) {
        if (isEmptyBefore) {
            // There was nothing to remember on a first fill, so the whole tree is opened.
            expandAll();
        } else {
            // Painting is held back so that the view is redrawn once and not for each expanded
            // row.
            setUpdatesEnabled(false);
            for (const QString& key : qAsConst(m_expandedKeys)) {
                const QModelIndex index = findKey(QModelIndex(), key);
                if (index.isValid())
                    expand(index);
            }
            setUpdatesEnabled(true);
        }
    }
    // The keys serve a single restore; the next update needs a new saveExpandState().
    m_expandedKeys.clear();
}

void SymbolTreeView::onItemActivated(const QModelIndex& index)
{
    if (!model()) {
        LOG_ERROR() << "symbol tree model is null!";
        return;
    }
    setExpanded(index, !isExpanded(index));
    const QVariant value = index.data(Qt::UserRole);
    // File rows carry a string here and stop at the toggle. For symbols the signal passes the
    // tag's line, counted from 1, and column 1.
    if (value.metaType() == QMetaType::fromType<TagRowData>()) {
        const TagRowData tag = value.value<TagRowData>();
        emit fileActivated(tag.file, tag.line, 1);
    }
}
