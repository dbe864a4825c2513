#include "sheet_places.h"

#include "icomponent.h"
#include "link.h"
#include "manifest/slot_manifest.h"
#include "slot.h"
#include "wiresheet_view_data.h"

#include <QHash>
#include <QObject>

#include <algorithm>

namespace SheetPlaces {

namespace {

struct RowPlace
{
    QPoint cell;
    int index = 0;
};
using Places = QHash<quint16, RowPlace>;

// The places of each composite's children, kept while the composite lives.
QHash<const IComponent*, Places>& allPlaces()
{
    static QHash<const IComponent*, Places> places;
    return places;
}

Places& placesOf(IComponent* composite)
{
    QHash<const IComponent*, Places>& all = allPlaces();
    auto it = all.find(composite);
    if (it == all.end()) {
        const IComponent* key = composite;
        QObject::connect(composite, &QObject::destroyed, [key] { allPlaces().remove(key); });
        it = all.insert(composite, Places());
    }
    return *it;
}

// The place in its row of a child, -1 when it has none for its stored cell.
int placeOf(const Places& places, IComponent* c)
{
    const auto it = places.constFind(c->id());
    return it != places.constEnd() && it->cell == c->position() ? it->index : -1;
}

QPoint placeCell(const QPoint& cell, int index)
{
    return index <= 0 ? cell : QPoint(cell.x() + index * rowStep(), cell.y());
}

} // namespace

QSize blockSize(IComponent* component)
{
    WiresheetViewData* d = WiresheetViewData::instance();
    const int g = std::max(1, d->gridUnitValue());
    const int columns = (d->itemWidth() + g - 1) / g;
    // A head of two rows, one row per shown slot, a bottom row; the slots
    // shown are those a collapsed block shows.
    int rows = 0;
    if (component) {
        QSet<quint8> linked;
        for (Link* l : component->links()) {
            if (l->from().first == component->id())
                linked.insert(l->from().second);
            if (l->to().first == component->id())
                linked.insert(l->to().second);
        }
        for (Slot* s : component->getSlots()) {
            const SlotManifest* m = s ? s->manifest() : nullptr;
            if (!m || !m->visible() || (s->flags() & SlotManifest::action))
                continue;
            if (m->isSummary() || linked.contains(quint8(s->id())))
                ++rows;
        }
    }
    return QSize(columns, rows + 3);
}

QRect blockCells(IComponent* component, const QPoint& at)
{
    // The block's border reaches one pixel into the next cell: the room
    // for links begins after that cell.
    const QSize size = blockSize(component);
    return QRect(at.x(), at.y(), size.width() + LinkRoomColumns, size.height() + LinkRoomRows);
}

int rowStep()
{
    WiresheetViewData* d = WiresheetViewData::instance();
    const int g = std::max(1, d->gridUnitValue());
    return (d->itemWidth() + g - 1) / g + LinkRoomColumns;
}

QPoint shownCell(IComponent* composite, IComponent* child)
{
    if (!child)
        return QPoint();
    const QPoint cell = child->position();
    if (!composite || !composite->hasChild(child->id()))
        return cell;
    Places& places = placesOf(composite);
    int index = placeOf(places, child);
    if (index >= 0)
        return placeCell(cell, index);

    // Places are handed out in child order to the children stored at this
    // cell that have none: each the first one free in the row that meets no
    // other block (the first place is the cell itself).
    const QList<IComponent*> kids = composite->childComponents();
    QSet<int> taken;
    QList<QRect> others;
    for (IComponent* sibling : kids) {
        if (!sibling)
            continue;
        const int place = placeOf(places, sibling);
        if (sibling->position() == cell) {
            if (place >= 0) {
                taken.insert(place);
                others << blockCells(sibling, placeCell(cell, place));
            }
        } else {
            others << blockCells(sibling, placeCell(sibling->position(), place));
        }
    }
    // The row ends at the sheet's side (and at the last cell a stored
    // position can name).
    const int limit = std::min(WiresheetViewData::instance()->sceneLengthInGrid(), 256);
    // Once no place of the row is free, none becomes free for the rest.
    bool rowFull = false;
    for (IComponent* sibling : kids) {
        if (!sibling || sibling->position() != cell || placeOf(places, sibling) >= 0)
            continue;
        const int width = blockSize(sibling).width();
        const auto inRow = [&](int k) { return k == 0 || placeCell(cell, k).x() + width <= limit; };
        const auto isFree = [&](int k) {
            if (taken.contains(k))
                return false;
            // The first place is the stored cell itself, except for the
            // sheet's first cell (where a component that was given no place
            // is stored) when another block lies there.
            if (k == 0 && cell != QPoint(0, 0))
                return true;
            const QRect r = blockCells(sibling, placeCell(cell, k));
            return std::none_of(others.cbegin(), others.cend(), [&r](const QRect& o) { return o.intersects(r); });
        };
        int k = 0;
        while (!rowFull && inRow(k) && !isFree(k))
            ++k;
        if (rowFull || !inRow(k)) {
            // The row is full: the first place no child of this cell has.
            rowFull = true;
            k = 0;
            while (taken.contains(k))
                ++k;
        }
        taken.insert(k);
        others << blockCells(sibling, placeCell(cell, k));
        places.insert(sibling->id(), RowPlace{cell, k});
        if (sibling == child)
            break;
    }
    return placeCell(cell, placeOf(places, child));
}

QList<QRect> shownBlocks(IComponent* composite, const QSet<quint16>& except)
{
    QList<QRect> blocks;
    if (!composite)
        return blocks;
    for (IComponent* child : composite->childComponents()) {
        if (child && !except.contains(child->id()))
            blocks << blockCells(child, shownCell(composite, child));
    }
    return blocks;
}

} // namespace SheetPlaces
