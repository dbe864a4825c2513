/*
 * Draws the top-level rows of a tree as push buttons with an expand mark and a shortened title,
 * and leaves deeper rows to the base delegate. The drawing goes through the view's own style, in
 * the order button, mark, text, so that each part lies on top of the one before.
 */
#include "sheet_delegate.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTreeWidget>

SheetDelegate::SheetDelegate(QTreeWidget* view, QObject* parent)
    : QItemDelegate(parent)
    , m_view(view)
{
}

void SheetDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.parent().isValid() || !m_view) {
        QItemDelegate::paint(painter, option, index);
        return;
    }
    QStyle* style = m_view->style();
    const QRect r = option.rect;

    QStyleOptionButton button;
    // Without the focus flag the style draws no focus frame on the button.
    button.state = option.state & ~QStyle::State_HasFocus;
    button.rect = r;
    button.palette = option.palette;
    button.features = QStyleOptionButton::None;
    style->drawControl(QStyle::CE_PushButton, &button, painter, m_view);

    QStyleOption branch;
    // The mark is 9 pixels square and centred in height: a row 25 high puts it 8 below the top. It
    // ends 13 from the left, before the text at 18.
    branch.rect = QRect(r.left() + 4, r.top() + (r.height() - 9) / 2, 9, 9);
    branch.palette = option.palette;
    branch.state = QStyle::State_Children;
    if (m_view->isExpanded(index))
        branch.state |= QStyle::State_Open;
    style->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, m_view);

    // The width loses 18 on the left and 4 on the right, so a row 200 wide leaves 178 for the
    // title. A longer one is cut in the middle, keeping both ends.
    const QRect textRect(r.left() + 18, r.top(), r.width() - 22, r.height());
    const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                       Qt::ElideMiddle, textRect.width());
    style->drawItemText(painter, textRect, Qt::AlignCenter, option.palette, m_view->isEnabled(), text);
}

QSize SheetDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QItemDelegate::sizeHint(option, index) + QSize(2, 2);
}
