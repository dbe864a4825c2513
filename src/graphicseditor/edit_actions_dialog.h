/*
 * The model works on a copy taken in its constructor, and the dialog gives access to it through
 * model(). After the dialog is accepted, actions() returns the edited list in row order.
 */
#pragma once

// The menu actions of one widget as a flat two-column model (shown flag and
// "path.slot", label), with drag-and-drop reordering, and the dialog that
// edits them.

#include "gx_value_event.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QHash>
#include <QVector>

class GxWidget;
class QTreeView;

class MenuActionsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Drops without this format are refused, and mimeData() writes no other.
    static constexpr const char* kMimeType = "application/x-gx-menu-action";

    explicit MenuActionsModel(GxWidget* widget, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Builds the action from the row's cells at each call, so it reflects the latest edits.
    GxMenuAction actionAt(int row) const;
    QList<GxMenuAction> actions() const;

public slots:
    void selectAll();
    void unselectAll();

private:
    using Cell = QHash<int, QVariant>;
    // cells[0] holds the "path.slot" text, the check state and, under Qt::UserRole, the type name;
    // cells[1] holds the label. Each cell maps an item role to its value.
    struct Row
    {
        Cell cells[2];
    };
    QVector<Row> m_rows;
};

class EditActionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit EditActionsDialog(GxWidget* widget, QWidget* parent = nullptr);
    MenuActionsModel* model() const { return m_model; }

protected slots:
    void onAccept();

private:
    // A child of the dialog, so it is gone once the dialog is destroyed.
    MenuActionsModel* m_model = nullptr;
    QTreeView* m_view = nullptr;
};
