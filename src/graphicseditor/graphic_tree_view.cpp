/*
 * Fills an item model with the folders and pages below one folder on disk, and lets a tree view
 * find and select an entry by its path. Each item stores its path relative to that folder under
 * kPathRole, the key for lookups in both directions. The view reaches its model through
 * IGraphicTreeModel alone, so another model offering that interface works as well.
 */
#include "graphic_tree_view.h"
#include "asking.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>

namespace {
constexpr int kPathRole = Qt::UserRole + 1;
// The graphics folder itself is depth 0. A folder 17 levels down still gets an item, but its
// contents are not read.
constexpr int kMaxDepth = 16;
} // namespace

GraphicFolderModel::GraphicFolderModel(const QString& folder, QObject* parent)
    : QStandardItemModel(parent)
    , m_folder(QDir::cleanPath(folder))
{
    auto* top = new QStandardItem(tr("Graphics"));
    // The top item has an empty path, so graphicPath() returns an empty string for it even when an
    // absolute path is wanted.
    top->setData(QString(), kPathRole);
    top->setEditable(false);
    appendRow(top);
    addEntries(top, m_folder, 0);
}

void GraphicFolderModel::addEntries(QStandardItem* parent, const QString& folder, int depth)
{
    if (depth > kMaxDepth)
        return;
    QDir dir(folder);
    // Links are left out, so a link to a parent folder cannot send the recursion round in circles.
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& info : folders) {
        auto* item = new QStandardItem(info.fileName());
        item->setEditable(false);
        item->setData(QDir(m_folder).relativeFilePath(info.absoluteFilePath()), kPathRole);
        parent->appendRow(item);
        addEntries(item, info.absoluteFilePath(), depth + 1);
    }
    const QFileInfoList pages = dir.entryInfoList({QStringLiteral("*.gr")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : pages) {
        auto* item = new QStandardItem(info.fileName());
        item->setEditable(false);
        item->setData(QDir(m_folder).relativeFilePath(info.absoluteFilePath()), kPathRole);
        parent->appendRow(item);
    }
}

QModelIndex GraphicFolderModel::graphicsTopIndex() const
{
    return index(0, 0);
}

QModelIndex GraphicFolderModel::indexOfGraphic(const QString& relativePath) const
{
    const QModelIndexList found =
        match(graphicsTopIndex(), kPathRole, relativePath, 1, Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchCaseSensitive);
    return found.isEmpty() ? QModelIndex() : found.first();
}

QString GraphicFolderModel::graphicPath(const QModelIndex& index, bool relative) const
{
    if (!index.isValid())
        return QString();
    const QString path = index.data(kPathRole).toString();
    if (relative || path.isEmpty())
        return path;
    return QDir(m_folder).filePath(path);
}

GraphicTreeView::GraphicTreeView(QWidget* parent)
    : QTreeView(parent)
{
    header()->hide();
}

void GraphicTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    emit itemSelected(current);
    QTreeView::currentChanged(current, previous);
}

bool GraphicTreeView::selectGraphic(const QString& path)
{
    auto* graphics = dynamic_cast<IGraphicTreeModel*>(model());
    if (!graphics)
        return false;
    const QModelIndex top = graphics->graphicsTopIndex();
    expand(top);
    // A model that loads its rows on demand must have the first level before paths are looked up
    // in it.
    if (model()->canFetchMore(top))
        model()->fetchMore(top);
    if (path.isEmpty())
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    bool found = false;
    // For "a/b/page.gr" this looks up "a", "a/b" and then the whole path, expanding on the way. A
    // missing prefix is skipped; only the whole path decides the result.
    for (int i = 1; i <= parts.size(); ++i) {
        const QModelIndex index = graphics->indexOfGraphic(parts.mid(0, i).join(QLatin1Char('/')));
        if (!index.isValid())
            continue;
        scrollTo(index, QAbstractItemView::PositionAtCenter);
        if (model()->hasChildren(index))
            expand(index);
        if (i == parts.size()) {
            setCurrentIndex(index);
            found = true;
        }
    }
    if (!found)
        Ask::warning(this, this, tr("Warning"), tr("The link(%1) is broken.").arg(path));
    return found;
}
