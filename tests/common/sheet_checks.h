#pragma once

// What a wire sheet shows that the engineer cannot read: blocks lying on
// one another, links drawn across a block they do not join.

#include "component_item.h"
#include "icomponent.h"
#include "link_item.h"
#include "undo_commands.h"
#include "wiresheetscene.h"

#include <QPainterPath>
#include <QString>

namespace SheetChecks {

inline QString blockName(WireSheet::ComponentItem* block)
{
    return block->component() ? block->component()->name() : QString::number(block->data(1).toUInt());
}

// "a on b" for the first two blocks of the sheet that meet; empty when no
// two do.
inline QString blocksOnEachOther(WireSheet::WireSheetScene* sheet)
{
    const QList<WireSheet::ComponentItem*> blocks = sheet->componentItems();
    for (WireSheet::ComponentItem* block : blocks) {
        for (WireSheet::ComponentItem* other : blocks) {
            if (other != block && other->sceneBoundingRect().intersects(block->sceneBoundingRect()))
                return blockName(block) + QStringLiteral(" on ") + blockName(other);
        }
    }
    return QString();
}

// "link behind block" for the first link of the sheet that is drawn over a
// block it does not join; empty when none is.
inline QString linkBehindABlock(WireSheet::WireSheetScene* sheet)
{
    const QList<WireSheet::ComponentItem*> blocks = sheet->componentItems();
    for (WireSheet::LinkItem* link : sheet->linkItems()) {
        const QPainterPath path = link->path();
        for (WireSheet::ComponentItem* block : blocks) {
            const quint16 id = quint16(block->data(1).toUInt());
            if (id == refCompId(link->fromRef()) || id == refCompId(link->toRef()))
                continue;
            const QRectF inside = block->sceneBoundingRect().adjusted(1, 1, -1, -1);
            for (int step = 0; step <= 400; ++step) {
                if (inside.contains(path.pointAtPercent(step / 400.0)))
                    return link->toString() + QStringLiteral(" behind ") + blockName(block);
            }
        }
    }
    return QString();
}

} // namespace SheetChecks
