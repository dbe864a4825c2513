#include "file_tree.h"
#include "asking.h"

#include "app_paths.h"
#include "file_utils.h"
#include "kitdev_file_dialogs.h"
#include "logger.h"
#include "utils.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemWatcher>
#include <QFont>
#include <QIcon>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

QString cleanAbsolutePath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The dialog of a new or changed name, without minimize, maximize and
// context-help buttons; "" when cancelled.
QString askName(QWidget* parent, const QString& title, const QString& label, const QString& text)
{
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("fileNameDialog"));
    dialog.setWindowFlags(dialog.windowFlags()
                          & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                              | Qt::WindowContextHelpButtonHint));
    dialog.resize(320, 200);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.textValue();
}

} // namespace

void watchFolderTree(QFileSystemWatcher* watcher, const QString& path)
{
    const QFileInfo info(path);
    if (info.fileName().startsWith(QLatin1Char('_')))
        return;
    const QString folder = cleanAbsolutePath(path);
    if (!info.isDir()) {
        if (watcher->directories().contains(folder))
            watcher->removePath(folder);
        return;
    }
    if (!watcher->directories().contains(folder))
        watcher->addPath(folder);
    const QFileInfoList subFolders = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& sub : subFolders) {
        // A link may lead out of the kit or back up into it.
        if (!sub.isSymLink())
            watchFolderTree(watcher, sub.absoluteFilePath());
    }
}

// ---------------------------------------------------------------------------
// FileTreeItem

FileTreeItem::FileTreeItem(const QString& path, TreeItem* parent)
    : TreeItem(parent)
    , m_fileInfo(cleanAbsolutePath(path))
{
}

int FileTreeItem::columnCount() const
{
    return 1;
}

QVariant FileTreeItem::data(int role, int column) const
{
    switch (role) {
    case Qt::DisplayRole:
        return isModified() ? m_fileInfo.fileName() + QStringLiteral(" *") : m_fileInfo.fileName();
    case Qt::DecorationRole:
        return fileIconProvider()->icon(m_fileInfo);
    case Qt::FontRole: {
        if (column != 0)
            return TreeItem::data(role, column);
        QFont font;
        font.setWeight(TreeItem::data(FileCurrentKitRole, 0).toBool() ? QFont::Bold : QFont::Normal);
        font.setItalic(TreeItem::data(FileCurrentFileRole, 0).toBool());
        return font;
    }
    case Qt::UserRole:
        return m_fileInfo.absoluteFilePath();
    default:
        return TreeItem::data(role, column);
    }
}

QFileInfoList FileTreeItem::entries() const
{
    if (!m_fileInfo.isDir())
        return {};
    QFileInfoList list = QDir(m_fileInfo.absoluteFilePath()).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const QFileInfo& e) { return e.isHidden() || e.fileName().startsWith(QLatin1Char('.')); }),
               list.end());
    std::sort(list.begin(), list.end(), [](const QFileInfo& a, const QFileInfo& b) {
        if (a.isDir() != b.isDir())
            return a.isDir();
        return a.fileName().compare(b.fileName(), Qt::CaseSensitive) < 0;
    });
    return list;
}

bool FileTreeItem::hasChildren() const
{
    return childCount() > 0 || !entries().isEmpty();
}

bool FileTreeItem::canFetchMore() const
{
    QSet<QString> loaded;
    for (TreeItem* child : children())
        loaded.insert(static_cast<FileTreeItem*>(child)->path());
    const QFileInfoList list = entries();
    for (const QFileInfo& e : list) {
        if (!loaded.contains(e.absoluteFilePath()))
            return true;
    }
    return false;
}

QList<TreeItem*> FileTreeItem::fetchMore()
{
    QSet<QString> loaded;
    for (TreeItem* child : children())
        loaded.insert(static_cast<FileTreeItem*>(child)->path());
    QList<TreeItem*> items;
    const QFileInfoList list = entries();
    for (const QFileInfo& e : list) {
        if (!loaded.contains(e.absoluteFilePath()))
            items << new FileTreeItem(e.absoluteFilePath());
    }
    return items;
}

// ---------------------------------------------------------------------------
// FileTreeModel

FileTreeModel::FileTreeModel(QObject* parent)
    : BaseDataModel(parent)
{
    setRootItem(new TreeItem(QStringList{tr("Files")}));
}

void FileTreeModel::addRootFolder(const QString& path)
{
    appendItems({new FileTreeItem(path)});
    watchFolder(path);
}

void FileTreeModel::watchFolder(const QString& path)
{
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FileTreeModel::onDirectoryChanged);
    }
    watchFolderTree(m_watcher, path);
}

QStringList FileTreeModel::watchedFolders() const
{
    return m_watcher ? m_watcher->directories() : QStringList();
}

QModelIndex FileTreeModel::indexOfPath(const QString& path)
{
    if (path.isEmpty())
        return QModelIndex();
    // Paths are told apart by letter case, as the file system does here.
    const QString wanted = cleanAbsolutePath(path);
    const std::function<QModelIndex(const QModelIndex&)> search = [&](const QModelIndex& parent) {
        const int rows = rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex child = index(row, 0, parent);
            const QString childPath = child.data(Qt::UserRole).toString();
            if (childPath == wanted)
                return child;
            if (wanted.startsWith(childPath + QLatin1Char('/'))) {
                const QModelIndex found = search(child);
                if (found.isValid())
                    return found;
            }
        }
        return QModelIndex();
    };
    return search(QModelIndex());
}

QModelIndex FileTreeModel::fetchPath(const QString& path)
{
    const QString target = cleanAbsolutePath(path);
    QModelIndex parent;
    for (;;) {
        QModelIndex next;
        const int rows = rowCount(parent);
        for (int row = 0; row < rows && !next.isValid(); ++row) {
            const QModelIndex child = index(row, 0, parent);
            const QString childPath = child.data(Qt::UserRole).toString();
            if (childPath == target)
                return child;
            if (target.startsWith(childPath + QLatin1Char('/')))
                next = child;
        }
        if (!next.isValid()) {
            // The entry may not be loaded yet.
            if (parent.isValid() && canFetchMore(parent)) {
                fetchMore(parent);
                if (rowCount(parent) > rows)
                    continue;
            }
            return QModelIndex();
        }
        parent = next;
        if (rowCount(parent) == 0 && canFetchMore(parent))
            fetchMore(parent);
    }
}

QModelIndex FileTreeModel::currentKitIndex()
{
    return findIndex(QModelIndex(), FileCurrentKitRole, true);
}

void FileTreeModel::setCurrentKit(const QModelIndex& index)
{
    setExclusiveFlag(index, true, FileCurrentKitRole);
}

void FileTreeModel::setCurrentFile(const QString& path)
{
    setExclusiveFlag(indexOfPath(path), true, FileCurrentFileRole);
}

void FileTreeModel::setExclusiveFlag(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return;
    const QModelIndex old = findIndex(QModelIndex(), role, value);
    if (old.isValid())
        setData(old, QVariant(), role);
    setData(index, value, role);
}

QStringList FileTreeModel::rootFolderPaths() const
{
    return childPaths(QModelIndex());
}

QStringList FileTreeModel::childPaths(const QModelIndex& parent) const
{
    QStringList paths;
    const int rows = rowCount(parent);
    for (int row = 0; row < rows; ++row)
        paths << index(row, 0, parent).data(Qt::UserRole).toString();
    return paths;
}

QModelIndex FileTreeModel::topLevelIndexOf(const QString& path)
{
    QModelIndex index = indexOfPath(path);
    while (index.isValid() && index.parent().isValid())
        index = index.parent();
    return index;
}

bool FileTreeModel::hasChildren(const QModelIndex& parent) const
{
    TreeItem* item = itemFromIndex(parent);
    return item && item->hasChildren();
}

bool FileTreeModel::canFetchMore(const QModelIndex& parent) const
{
    TreeItem* item = itemFromIndex(parent);
    return item && item->canFetchMore();
}

void FileTreeModel::fetchMore(const QModelIndex& parent)
{
    TreeItem* item = itemFromIndex(parent);
    if (!item)
        return;
    const QList<TreeItem*> items = item->fetchMore();
    if (!items.isEmpty())
        appendItems(items, parent);
}

void FileTreeModel::setFileModified(const QString& path, bool modified)
{
    const QModelIndex index = indexOfPath(path);
    if (!index.isValid())
        return;
    itemFromIndex(index)->setModified(modified);
    emit dataChanged(index, index);
}

void FileTreeModel::onDirectoryChanged(const QString& path)
{
    const QModelIndex index = indexOfPath(path);
    if (index.isValid())
        refreshFolder(index);
    watchFolder(path);
}

// Brings the loaded rows of a folder in line with the disk: rows of entries
// that are gone are removed and new entries are inserted in their place of
// the order; the rows that stay keep their marks, flags, expansion and
// selection. A folder that has not been loaded stays so.
void FileTreeModel::refreshFolder(const QModelIndex& index)
{
    auto* folder = dynamic_cast<FileTreeItem*>(itemFromIndex(index));
    if (!folder)
        return;
    if (folder->childCount() > 0) {
        QStringList wanted;
        const QFileInfoList list = folder->entries();
        for (const QFileInfo& e : list)
            wanted << cleanAbsolutePath(e.absoluteFilePath());
        const auto pathAt = [folder](int row) { return static_cast<FileTreeItem*>(folder->child(row))->path(); };
        // A row whose entry is gone, or that now sorts elsewhere (a file
        // that became a folder), goes; it comes back below when it exists.
        QStringList kept;
        for (int row = 0; row < folder->childCount(); ++row) {
            if (wanted.contains(pathAt(row)))
                kept << pathAt(row);
        }
        for (int row = folder->childCount() - 1; row >= 0; --row) {
            const qsizetype at = kept.indexOf(pathAt(row));
            bool inOrder = at >= 0;
            if (inOrder) {
                // The kept rows must follow the order of the listing.
                const qsizetype wantedAt = wanted.indexOf(pathAt(row));
                for (qsizetype next = at + 1; next < kept.size() && inOrder; ++next)
                    inOrder = wanted.indexOf(kept.at(next)) > wantedAt;
            }
            if (!inOrder) {
                if (at >= 0)
                    kept.removeAt(at);
                beginRemoveRows(index, row, row);
                folder->removeChild(row);
                endRemoveRows();
            }
        }
        for (int row = 0; row < wanted.size(); ++row) {
            if (row < folder->childCount() && pathAt(row) == wanted.at(row))
                continue;
            beginInsertRows(index, row, row);
            folder->insertChild(row, new FileTreeItem(wanted.at(row)));
            endInsertRows();
        }
    }
    emit dataChanged(index, index);
}

// ---------------------------------------------------------------------------
// FileTreeView

FileTreeView::FileTreeView(QObject* workspace, QWidget* parent)
    : QTreeView(parent)
    , m_workspace(workspace)
{
    connect(this, &QTreeView::activated, this, &FileTreeView::onItemActivated);
}

bool FileTreeView::isValidFolderName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[-0-9a-zA-Z_]{1,32}$"));
    return pattern.match(name).hasMatch();
}

bool FileTreeView::isValidFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[-0-9a-zA-Z_.]{1,32}$"));
    return name != QLatin1String(".") && name != QLatin1String("..") && pattern.match(name).hasMatch();
}

QString FileTreeView::actionPath() const
{
    auto* action = qobject_cast<QAction*>(sender());
    return action ? action->data().toString() : QString();
}

QMenu* FileTreeView::createContextMenu(const QModelIndex& index)
{
    const QString path = index.data(Qt::UserRole).toString();
    if (path.isEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    auto add = [this, menu, &path](const QString& icon, const QString& text, void (FileTreeView::*slot)()) {
        QAction* action = menu->addAction(QIcon(icon), text);
        action->setData(path);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    const QFileInfo info(path);
    if (info.isDir()) {
        add(QStringLiteral("images/icons/x16/kit_dev/new-file.png"), tr("New File..."), &FileTreeView::onNewFile);
        add(QStringLiteral("images/icons/x16/kit_dev/new-folder.png"), tr("New Folder..."), &FileTreeView::onNewFolder);
        if (index.parent().isValid()) {
            add(QStringLiteral("images/icons/x16/kit_dev/rename.png"), tr("Rename Folder..."), &FileTreeView::onRename);
            QAction* del = add(QStringLiteral("images/icons/x16/delete.png"), tr("Delete Folder..."),
                               &FileTreeView::onDeleteFolder);
            // The file of the current editor cannot go with its folder.
            if (auto* m = qobject_cast<FileTreeModel*>(model())) {
                const QModelIndex current = m->findIndex(QModelIndex(), FileCurrentFileRole, true);
                const QString currentPath = current.data(Qt::UserRole).toString();
                del->setEnabled(currentPath.isEmpty() || !currentPath.startsWith(path + QLatin1Char('/')));
            }
        }
    } else {
        add(QStringLiteral("images/icons/x16/kit_dev/rename.png"), tr("Rename File..."), &FileTreeView::onRename);
        QAction* del = add(QStringLiteral("images/icons/x16/delete.png"), tr("Delete File..."), &FileTreeView::onDeleteFile);
        del->setEnabled(!index.data(FileCurrentFileRole).toBool());
    }
    return menu;
}

void FileTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    QMenu* menu = createContextMenu(index);
    if (!menu) {
        QTreeView::contextMenuEvent(event);
        return;
    }
    menu->exec(event->globalPos());
    delete menu;
    event->accept();
}

void FileTreeView::onItemActivated(const QModelIndex& index)
{
    if (!model()) {
        LOG_ERROR() << "file tree model is null!";
        return;
    }
    const QString path = index.data(Qt::UserRole).toString();
    if (path.isEmpty())
        return;
    if (QFileInfo(path).isDir()) {
        setExpanded(index, !isExpanded(index));
        return;
    }
    emit fileActivated(path);
}

void FileTreeView::onNewFile()
{
    const QString folder = actionPath();
    if (!folder.isEmpty())
        newFile(folder);
}

void FileTreeView::newFile(const QString& folder)
{
    QString path = KitDevFileDialogs::getSaveFileName(this, tr("New File Path"), folder,
                                                      tr("Sedona files (*.sedona);;C files (*.c *.h);;Other files (*.*)"));
    if (path.isEmpty())
        return;
    QFileInfo info(path);
    QString suffix = info.suffix();
    if (suffix.isEmpty()) {
        suffix = QStringLiteral("sedona");
        path += QStringLiteral(".sedona");
        info.setFile(path);
    }
    if (!info.exists() || info.size() == 0) {
        const QDir templates = makeSubDirs(QStringLiteral("default_config/KitDev/Template"), appDataDir());
        const QString templatePath = templates.filePath(QStringLiteral("default.") + suffix);
        if (QFileInfo::exists(templatePath)) {
            QFile templateFile(templatePath);
            if (!templateFile.open(QIODevice::ReadOnly)) {
                LOG_ERROR() << "failed to open file:" << templatePath;
            } else {
                QString compName = info.fileName().section(QLatin1Char('.'), 0, 0);
                if (!compName.isEmpty())
                    compName[0] = compName.at(0).toUpper();
                const QString text = QString::fromUtf8(templateFile.readAll())
                                         .replace(QStringLiteral("<% CompName %>"), compName);
                QSaveFile out(path);
                if (!out.open(QIODevice::WriteOnly)) {
                    LOG_ERROR() << "failed to open file:" << path;
                } else {
                    out.write(text.toUtf8());
                    if (!out.commit())
                        LOG_ERROR() << "failed to write file:" << path << out.errorString();
                }
            }
        }
    }
    touchFile(path);
    m_recentAddedPath = cleanAbsolutePath(path);
    QTimer::singleShot(50, this, &FileTreeView::openRecentAddedFileFolder);
}

void FileTreeView::openRecentAddedFileFolder()
{
    auto* m = qobject_cast<FileTreeModel*>(model());
    if (m_recentAddedPath.isEmpty() || !m)
        return;
    // The watcher may not have told the tree about the new file yet.
    const QModelIndex index = m->fetchPath(m_recentAddedPath);
    if (!index.isValid())
        return;
    m_recentAddedPath.clear();
    scrollTo(index);
    setCurrentIndex(index);
    emit activated(index);
}

void FileTreeView::onNewFolder()
{
    const QString folder = actionPath();
    if (folder.isEmpty())
        return;
    const QString name = askName(this, tr("New Folder"), tr("New Folder Name"), QString());
    if (name.isEmpty())
        return;
    if (!isValidFolderName(name)) {
        QMessageBox::warning(this, tr("Add New Folder Failed"), tr("Invalid folder name '%1'").arg(name));
        return;
    }
    QDir(folder).mkdir(name);
}

void FileTreeView::onRename()
{
    const QString path = actionPath();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    const bool isFile = info.isFile();
    if (!isFile && !info.isDir())
        return;
    const QString title = isFile ? tr("New File Name") : tr("New Folder Name");
    const QString name = askName(this, title, title, info.fileName());
    if (name.isEmpty() || name == info.fileName())
        return;
    if (isFile ? !isValidFileName(name) : !isValidFolderName(name)) {
        QMessageBox::warning(this, tr("Rename Failed"), tr("Invalid new name '%1'").arg(name));
        return;
    }
    QDir parentDir = info.absoluteDir();
    const QString newPath = cleanAbsolutePath(parentDir.filePath(name));
    // A rename over an existing (empty) folder would replace it.
    if (QFileInfo::exists(newPath) || !parentDir.rename(info.fileName(), name)) {
        QMessageBox::warning(this, tr("Rename Failed"), tr("Please make sure file/folder '%1' not exist.").arg(name));
        return;
    }
    emit pathRenamed(cleanAbsolutePath(path), newPath);
}

void FileTreeView::onDeleteFile()
{
    const QString path = actionPath();
    if (path.isEmpty())
        return;
    if (Ask::question(this, this, tr("Delete File"), tr("Are you sure to delete file '%1' ?").arg(path),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QFile::remove(path);
}

void FileTreeView::onDeleteFolder()
{
    const QString path = actionPath();
    if (path.isEmpty())
        return;
    if (Ask::question(this, this, tr("Delete Folder"), tr("Are you sure to delete folder '%1' ?").arg(path),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // A link to a folder goes itself; what it points to stays.
    if (QFileInfo(path).isSymLink())
        QFile::remove(path);
    else
        removeDirRecursively(path);
}
