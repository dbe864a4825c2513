/*
 * Packs wire-sheet positions into the meta integer and back, and decides which components a
 * subscription request has to name. The selection also changes the components' counts, so it must
 * run once per request.
 */
#include "isox_commander.h"

#include "icomponent.h"
#include "value.h"

#include <algorithm>

IFileTransfer::IFileTransfer(QObject* parent)
    : QObject(parent)
{
}

IFileTransfer::~IFileTransfer() = default;

ISoxCommander::ISoxCommander(QObject* parent)
    : QObject(parent)
{
}

ISoxCommander::~ISoxCommander() = default;

quint32 ISoxCommander::buildMeta(int x, int y)
{
    // Each coordinate has 8 bits: out-of-range values are clamped rather than
    // wrapped, and y can never spill into the bits of x.
    const quint32 cx = static_cast<quint32>(std::clamp(x, 0, 255));
    const quint32 cy = static_cast<quint32>(std::clamp(y, 0, 255));
    // For x = 10 and y = 20 this gives 0x0A14 in the high half and 0x0A140001 in all; parseMeta
    // ignores the low half.
    return (((cx << 8) | cy) << 16) | 1u;
}

quint32 ISoxCommander::buildMeta(const QPoint& point)
{
    return buildMeta(point.x(), point.y());
}

QPoint ISoxCommander::parseMeta(quint32 meta)
{
    return QPoint(static_cast<int>(meta >> 24), static_cast<int>((meta >> 16) & 0xFF));
}

QPoint ISoxCommander::parseMeta(Value* value)
{
    auto* intValue = dynamic_cast<IntValue*>(value);
    if (!intValue)
        return QPoint(0, 0);
    // An x of 128 or more makes the stored int negative; the cast to unsigned keeps the shift from
    // dragging the sign along.
    return parseMeta(static_cast<quint32>(intValue->toInt()));
}

QList<quint16> ISoxCommander::selectForSubscription(const QList<IComponent*>& components, quint8 whatMask,
                                                    bool subscribing)
{
    QList<quint16> ids;
    for (IComponent* c : components) {
        if (!c)
            continue;
        if (subscribing) {
            // The count is tested before it changes, so a component listed twice is picked once.
            if (c->subscriptionCount(whatMask) == 0)
                ids.append(c->id());
            c->addSubscription(whatMask);
        } else {
            if (c->subscriptionCount(whatMask) == 1)
                ids.append(c->id());
            c->removeSubscription(whatMask);
        }
    }
    return ids;
}
