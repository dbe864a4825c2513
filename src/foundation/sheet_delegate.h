#pragma once

#include <QItemDelegate>

class QTreeWidget;

// Paints the top-level rows of a palette tree as full-width category
// buttons with an expand indicator and a centred title.
class SheetDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    SheetDelegate(QTreeWidget* view, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QTreeWidget* m_view;
};
