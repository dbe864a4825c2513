/*
 * Fits a tree view's columns to their contents within the viewport width, and shows the full text
 * of cut-off cells as tool tips; the two parts share no state. Fitting measures the visible
 * columns, searches for one common width cap and only then resizes. The tool tips come from an
 * event filter on the viewport, which asks a cell's delegate how wide the cell would have to be.
 */
#include "item_view_fit.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <QTreeView>
#include <QVector>

#include <algorithm>

void fitColumnsToContents(QTreeView* view, bool keepWider)
{
    if (!view || !view->model())
        return;
    QHeaderView* header = view->header();
    const int count = header->count();
    QVector<int> wanted(count, 0);
    QVector<int> floor(count, 0);
    for (int i = 0; i < count; ++i) {
        if (header->isSectionHidden(i))
            continue;
        const int current = header->sectionSize(i);
        const int label = header->isHidden() ? 0 : header->sectionSizeHint(i);
        // QTreeView makes sizeHintForColumn protected, so the call goes through the base class,
        // where it is public; being virtual, it still runs the tree's version.
        const int contents = std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(i), label);
        wanted[i] = keepWider ? std::max(current, contents) : contents;
        floor[i] = std::min(label, wanted[i]);
    }
    // A view not shown yet has no room to speak of: its columns only widen.
    const int room = view->isVisible() ? view->viewport()->width() : 0;
    // Total width when each column is cut to level but not below its floor. With wanted widths
    // 300, 100 and 50 and no floors, level 150 gives 150 + 100 + 50 = 300.
    auto widthAt = [&](int level) {
        int sum = 0;
        for (int i = 0; i < count; ++i)
            sum += std::min(wanted[i], std::max(level, floor[i]));
        return sum;
    };
    // The highest common cap on the widths that still fits the room.
    int level = *std::max_element(wanted.constBegin(), wanted.constEnd());
    if (room > 0 && widthAt(level) > room) {
        int low = 0;
        int high = level;
        while (low < high) {
            // Rounds up so that low = mid always moves on: with low 4 and high 5, rounding down
            // would give 4 again and never end. If even the floors exceed the room, low ends at 0
            // and each column gets its floor.
            const int mid = (low + high + 1) / 2;
            if (widthAt(mid) <= room)
                low = mid;
            else
                high = mid - 1;
        }
        level = low;
    }
    for (int i = 0; i < count; ++i) {
        if (!header->isSectionHidden(i))
            header->resizeSection(i, std::min(wanted[i], std::max(level, floor[i])));
    }
}

namespace {

class ElidedTextToolTips : public QObject
{
public:
    explicit ElidedTextToolTips(QAbstractItemView* view)
        : QObject(view)
        , m_view(view)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || watched != m_view->viewport())
            return false;
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = m_view->indexAt(help->pos());
        // Returning false passes the event on, so the view shows the model's own tip.
        if (!index.isValid() || !index.data(Qt::ToolTipRole).toString().isEmpty())
            return false;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect cell = m_view->visualRect(index);
        QStyleOptionViewItem option;
        option.initFrom(m_view->viewport());
        option.font = m_view->font();
        option.rect = cell;
        option.features |= QStyleOptionViewItem::HasDisplay;
        if (!index.data(Qt::DecorationRole).isNull())
            option.features |= QStyleOptionViewItem::HasDecoration;
        option.decorationSize = m_view->iconSize().isValid() ? m_view->iconSize() : QSize(16, 16);
        QAbstractItemDelegate* delegate = m_view->itemDelegateForIndex(index);
        // Without a delegate the needed width is 0, so no tip appears.
        const int needed = delegate ? delegate->sizeHint(option, index).width() : 0;
        if (text.isEmpty() || needed <= cell.width()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(help->globalPos(), text, m_view->viewport(), cell);
        return true;
    }

private:
    QAbstractItemView* m_view;
};

} // namespace

void showElidedTextInToolTips(QAbstractItemView* view)
{
    if (view)
        view->viewport()->installEventFilter(new ElidedTextToolTips(view));
}
