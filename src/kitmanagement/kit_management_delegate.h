#pragma once

#include <QStyledItemDelegate>

// The item delegate of the kit tree: the "Manage" column edits the row's kit
// part with a combo box whose drop-down lists version action, checksum and
// file time of every candidate.
class KitManagementDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit KitManagementDelegate(QObject* parent = nullptr);
    ~KitManagementDelegate() override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private slots:
    void onCurrentIndexChanged(int index);
};
