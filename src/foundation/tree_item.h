#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>

// A node of the tree item models: owns its children, keeps display and user
// data by role and column, and offers hooks for lazily loaded children.
class TreeItem
{
public:
    explicit TreeItem(TreeItem* parent = nullptr);
    TreeItem(const QList<QVariant>& columns, TreeItem* parent = nullptr);
    TreeItem(const QStringList& columns, TreeItem* parent = nullptr);
    virtual ~TreeItem();

    TreeItem(const TreeItem&) = delete;
    TreeItem& operator=(const TreeItem&) = delete;

    virtual TreeItem* child(int row);
    virtual int childCount() const;
    virtual bool hasChildren() const;
    virtual int columnCount() const;
    virtual QVariant data(int role, int column) const;
    virtual void setData(int role, const QVariant& value, int column);
    virtual bool canFetchMore() const;
    // Creates the lazily loaded children and returns them, not attached.
    virtual QList<TreeItem*> fetchMore();
    virtual bool childrenReady() const;
    virtual void clearChildren();
    virtual QList<TreeItem*> allDescendants() const;
    virtual void setModified(bool modified);
    virtual void sortChildren(int column, Qt::SortOrder order, bool numeric);

    void setItemData(const QList<QVariant>& values);
    void appendChild(TreeItem* child);
    void insertChild(int row, TreeItem* child);
    void moveChild(int from, int to);
    void removeChild(int row);
    TreeItem* takeChild(int row);
    TreeItem* parent() const { return m_parent; }
    int row() const;
    bool isModified() const { return m_modified; }
    const QList<TreeItem*>& children() const { return m_children; }

protected:
    void setParent(TreeItem* parent) { m_parent = parent; }

private:
    QList<TreeItem*> m_children;
    QHash<int, QHash<int, QVariant>> m_itemData;
    TreeItem* m_parent;
    bool m_modified = false;
};
