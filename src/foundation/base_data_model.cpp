/*
 * Presents a tree of nodes to Qt item views. A valid index carries its node's pointer, so
 * itemFromIndex gets from index to node without a search, while an invalid index stands for the
 * root. Reads go through that lookup and then ask the node. Changes to the tree's structure are
 * wrapped in Qt's begin and end calls, so that views and persistent indexes follow them; a node
 * deleted outside these calls would leave indexes pointing at freed memory.
 */
#include "base_data_model.h"

BaseDataModel::BaseDataModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

BaseDataModel::~BaseDataModel()
{
    delete m_root;
}

void BaseDataModel::setRootItem(TreeItem* root)
{
    // The reset makes views drop their indexes, which hold pointers into the tree that is deleted
    // next.
    beginResetModel();
    delete m_root;
    m_root = root;
    endResetModel();
}

TreeItem* BaseDataModel::itemFromIndex(const QModelIndex& index) const
{
    // Without a root this yields null, so callers test the result before using it.
    if (index.row() < 0 || index.column() < 0 || !index.model())
        return m_root;
    return static_cast<TreeItem*>(index.internalPointer());
}

QModelIndex BaseDataModel::index(int row, int column, const QModelIndex& parent) const
{
    // Tests row and column against the parent's rowCount and columnCount: under a parent with 3
    // rows, row 3 gives an invalid index.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    TreeItem* parentItem = itemFromIndex(parent);
    TreeItem* child = parentItem ? parentItem->child(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex BaseDataModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    TreeItem* item = itemFromIndex(index);
    TreeItem* parentItem = item ? item->parent() : nullptr;
    // Top-level nodes have the root as parent, and the root has no index of its own.
    if (!parentItem || parentItem == m_root)
        return QModelIndex();
    // The parent index is put in column 0, the only column that rowCount gives children.
    return createIndex(parentItem->row(), 0, parentItem);
}

int BaseDataModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    TreeItem* item = itemFromIndex(parent);
    return item ? item->childCount() : 0;
}

int BaseDataModel::columnCount(const QModelIndex& parent) const
{
    TreeItem* item = itemFromIndex(parent);
    return item ? item->columnCount() : 0;
}

QVariant BaseDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    TreeItem* item = itemFromIndex(index);
    return item ? item->data(role, index.column()) : QVariant();
}

bool BaseDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    TreeItem* item = itemFromIndex(index);
    if (!item)
        return false;
    item->setData(role, value, index.column());
    // No role list is passed, which Qt reads as a change to all roles of this cell.
    emit dataChanged(index, index);
    return true;
}

QVariant BaseDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_root)
        return m_root->data(Qt::DisplayRole, section);
    return QVariant();
}

Qt::ItemFlags BaseDataModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the root, which is no item of its own.
    if (!index.isValid())
        return QAbstractItemModel::flags(index);
    return QAbstractItemModel::flags(index) | Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool BaseDataModel::insertRows(int row, int count, const QModelIndex& parent)
{
    TreeItem* parentItem = itemFromIndex(parent);
    // A row equal to the row count is allowed and appends: with 3 rows, row 3 passes and row 4 is
    // refused.
    if (!parentItem || count < 1 || row < 0 || row > rowCount(parent))
        return false;
    // The last row is inclusive: 2 rows inserted at row 3 are announced as 3 to 4.
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i)
        parentItem->insertChild(row + i, new TreeItem(parentItem));
    endInsertRows();
    return true;
}

bool BaseDataModel::removeRows(int row, int count, const QModelIndex& parent)
{
    TreeItem* parentItem = itemFromIndex(parent);
    // Subtracting count keeps a huge value from overflowing row + count. With 5 rows and a count
    // of 2, row 3 is the last one accepted.
    if (!parentItem || count < 1 || row < 0 || row > rowCount(parent) - count)
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // The same row is removed each time because the later ones move up: 2 rows from row 1 takes
    // the former rows 1 and 2.
    for (int i = 0; i < count; ++i)
        parentItem->removeChild(row);
    endRemoveRows();
    return true;
}

void BaseDataModel::clear()
{
    if (!m_root || m_root->childCount() == 0)
        return;
    beginRemoveRows(QModelIndex(), 0, m_root->childCount() - 1);
    m_root->clearChildren();
    endRemoveRows();
}

bool BaseDataModel::appendItems(QList<TreeItem*> items, const QModelIndex& parent)
{
    TreeItem* parentItem = itemFromIndex(parent);
    if (!parentItem || items.isEmpty() || parent.column() > 0)
        return false;
    const int first = rowCount(parent);
    // The count is read before the first append, so 3 items added to 4 rows are announced as 4 to
    // 6.
    beginInsertRows(parent, first, first + items.size() - 1);
    for (TreeItem* item : qAsConst(items))
        parentItem->appendChild(item);
    endInsertRows();
    return true;
}

// Searches depth first: a valid start is tested before its children, and the first match ends the
// search. An invalid start searches the whole tree. Below the start only column 0 is compared.
QModelIndex BaseDataModel::findIndex(const QModelIndex& start, int role, const QVariant& value)
{
    if (start.isValid()) {
        const QVariant d = data(start, role);
        if (d == value)
            return start;
        // Two strings also match when they differ only in case; other types must compare equal
        // above.
        if (d.metaType().id() == QMetaType::QString && value.metaType().id() == QMetaType::QString
            && d.toString().compare(value.toString(), Qt::CaseInsensitive) == 0)
            return start;
    }
    const int rows = rowCount(start);
    for (int i = 0; i < rows; ++i) {
        const QModelIndex found = findIndex(index(i, 0, start), role, value);
        if (found.isValid())
            return found;
    }
    return QModelIndex();
}

void BaseDataModel::clearChildren(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    TreeItem* item = itemFromIndex(index);
    if (!item)
        return;
    if (item->childCount() > 0) {
        beginRemoveRows(index, 0, item->childCount() - 1);
        item->clearChildren();
        endRemoveRows();
    }
    // Sent even when there were no children to remove, so the row itself is refreshed either way.
    emit dataChanged(index, index);
}
