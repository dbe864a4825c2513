#pragma once

#include "tree_item.h"

#include <QAbstractItemModel>

// The item model over a tree of TreeItem nodes. A derived model creates the
// root (its DisplayRole columns are the header texts) before use.
class BaseDataModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit BaseDataModel(QObject* parent = nullptr);
    ~BaseDataModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Rows outside the parent's rows (or a count below 1) are refused with
    // false, and nothing is announced.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    virtual TreeItem* itemFromIndex(const QModelIndex& index) const;
    virtual void clear();
    // Appends new nodes under parent; an empty list is refused with false.
    virtual bool appendItems(QList<TreeItem*> items, const QModelIndex& parent = QModelIndex());
    virtual QModelIndex findIndex(const QModelIndex& start, int role, const QVariant& value);
    virtual void clearChildren(const QModelIndex& index);

    TreeItem* rootItem() const { return m_root; }

protected:
    // Takes ownership of the root (and deletes a previous one).
    void setRootItem(TreeItem* root);

private:
    TreeItem* m_root = nullptr;
};
