/*
 * Keeps a tree of nodes in which each node owns its children and values are stored by role, then
 * column. Attaching a child sets its parent pointer, and deleting a node deletes its whole
 * subtree. The loading hooks here describe a node whose children are all present; subclasses
 * override them to load later.
 */
#include "tree_item.h"

#include <algorithm>

// The constructors record the parent but do not add the node to its children; that takes
// appendChild or insertChild.
TreeItem::TreeItem(TreeItem* parent)
    : m_parent(parent)
{
}

TreeItem::TreeItem(const QList<QVariant>& columns, TreeItem* parent)
    : m_parent(parent)
{
    setItemData(columns);
}

TreeItem::TreeItem(const QStringList& columns, TreeItem* parent)
    : m_parent(parent)
{
    QList<QVariant> values;
    values.reserve(columns.size());
    for (const QString& c : columns)
        values << QVariant(c);
    setItemData(values);
}

TreeItem::~TreeItem()
{
    qDeleteAll(m_children);
    m_children.clear();
}

TreeItem* TreeItem::child(int row)
{
    return row >= 0 && row < childCount() ? m_children.at(row) : nullptr;
}

int TreeItem::childCount() const
{
    return m_children.size();
}

bool TreeItem::hasChildren() const
{
    return childCount() > 0;
}

int TreeItem::columnCount() const
{
    // Counts the columns that have display values, so columns should be filled from 0 up without
    // gaps: a value in column 3 alone counts as one column.
    return m_itemData.value(Qt::DisplayRole).size();
}

QVariant TreeItem::data(int role, int column) const
{
    const QVariant value = m_itemData.value(role).value(column);
    // An editor starts with the shown text when no separate edit value was set. The lookups use
    // value(), so reading adds no empty entries to the hashes.
    if (role == Qt::EditRole && value.isNull())
        return m_itemData.value(Qt::DisplayRole).value(column);
    return value;
}

void TreeItem::setData(int role, const QVariant& value, int column)
{
    m_itemData[role][column] = value;
}

bool TreeItem::canFetchMore() const
{
    return false;
}

QList<TreeItem*> TreeItem::fetchMore()
{
    return {};
}

bool TreeItem::childrenReady() const
{
    return true;
}

void TreeItem::clearChildren()
{
    qDeleteAll(m_children);
    m_children.clear();
}

QList<TreeItem*> TreeItem::allDescendants() const
{
    QList<TreeItem*> result;
    for (TreeItem* c : m_children) {
        // Each child comes directly before its own descendants: children A (with A1) and B give A,
        // A1, B.
        result << c;
        result << c->allDescendants();
    }
    return result;
}

void TreeItem::setModified(bool modified)
{
    m_modified = modified;
}

void TreeItem::sortChildren(int column, Qt::SortOrder order, bool numeric)
{
    auto less = [column, numeric](const TreeItem* a, const TreeItem* b) {
        const QVariant ka = a->data(Qt::DisplayRole, column);
        const QVariant kb = b->data(Qt::DisplayRole, column);
        // Text that is no whole number counts as 0. As numbers 9 sorts before 10; as text "10"
        // sorts before "9".
        if (numeric)
            return ka.toLongLong() < kb.toLongLong();
        return ka.toString() < kb.toString();
    };
    std::sort(m_children.begin(), m_children.end(), [&](const TreeItem* a, const TreeItem* b) {
        if (!a || !b)
            return false;
        // Descending order swaps the arguments instead of negating the result: for equal keys both
        // directions must give false, as std::sort requires. The order of equal items is not kept.
        return order == Qt::AscendingOrder ? less(a, b) : less(b, a);
    });
}

void TreeItem::setItemData(const QList<QVariant>& values)
{
    QHash<int, QVariant>& display = m_itemData[Qt::DisplayRole];
    // Columns beyond the given list keep the values they had.
    for (int i = 0; i < values.size(); ++i)
        display[i] = values.at(i);
}

void TreeItem::appendChild(TreeItem* child)
{
    m_children.append(child);
    // The child is not taken out of a former parent's list. Detach it there with takeChild first,
    // or two nodes would own and delete it.
    if (child)
        child->m_parent = this;
}

void TreeItem::insertChild(int row, TreeItem* child)
{
    // A row equal to the child count appends. For a row out of range nothing is inserted and the
    // child still belongs to the caller.
    if (row < 0 || row > childCount())
        return;
    m_children.insert(row, child);
    if (child)
        child->m_parent = this;
}

void TreeItem::moveChild(int from, int to)
{
    const int n = childCount();
    if (from < 0 || from >= n || to < 0 || to >= n)
        return;
    m_children.move(from, to);
}

void TreeItem::removeChild(int row)
{
    if (row < 0 || row >= childCount())
        return;
    delete m_children.takeAt(row);
}

TreeItem* TreeItem::takeChild(int row)
{
    if (row < 0 || row >= childCount())
        return nullptr;
    // Ownership passes to the caller. The child's parent pointer is unchanged until it is attached
    // again.
    return m_children.takeAt(row);
}

int TreeItem::row() const
{
    if (!m_parent)
        return 0;
    // Searches the parent's list, so the cost grows with the number of siblings. A node that has a
    // parent but was not attached to it gets -1; one without a parent gets 0.
    return m_parent->m_children.indexOf(const_cast<TreeItem*>(this));
}
