/*
 * Draws one link as a routed path and keeps it in step with the two slot rows it joins. linkSlots
 * stores both ends as ids and binds those whose block is on the sheet; bindShownEnds can bind the
 * others later. A move of a bound slot or of its block leads to updateLink, which takes the
 * anchors, has LinkLayoutUtil route between them and sets the path. When a bound slot is destroyed
 * the link deletes itself. The item must be in its scene before linkSlots, which looks the scene
 * up.
 */
#include "link_item.h"

#include "component_item.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "link_layout_util.h"
#include "logger.h"
#include "slot.h"
#include "slot_item.h"
#include "undo_commands.h"
#include "utils.h"
#include "wiresheetscene.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QStyleOptionGraphicsItem>
#include <QTimer>

namespace WireSheet {

LinkItem::LinkItem(QObject* sedonaData, QGraphicsItem* parent)
    : QObject(nullptr)
    , QGraphicsPathItem(parent)
    , m_data(sedonaData)
    , m_normalPen(QBrush(Qt::gray), 3, Qt::SolidLine)
    , m_selectedPen(QBrush(Qt::darkRed), 4, Qt::SolidLine)
{
    m_flashPen.setWidth(3);
    m_flashPen.setColor(Qt::cyan);
    setPen(m_normalPen);
    setFlags(ItemIsSelectable | ItemIsFocusable);
    setAcceptHoverEvents(true);
}

LinkItem::~LinkItem() = default;

// Null once the data object is destroyed, or if it does not implement the interface; callers check
// for that.
ISedonaData* LinkItem::data() const
{
    return qobject_cast<ISedonaData*>(m_data.data());
}

quint32 LinkItem::fromRef() const
{
    return slotRef(m_fromComp, m_fromSlotId);
}

quint32 LinkItem::toRef() const
{
    return slotRef(m_toComp, m_toSlotId);
}

// The slot's parent item must be a ComponentItem, as the cast is unchecked. Both items are watched
// because x and y are relative to the parent: moving the block moves the slot in the scene without
// changing the slot's own x and y.
void LinkItem::bindEnd(SlotItem* slot)
{
    auto* block = static_cast<ComponentItem*>(slot->parentItem());
    block->ensureSlotVisible(slot);
    connect(slot, &QGraphicsObject::xChanged, this, &LinkItem::updateLink);
    connect(slot, &QGraphicsObject::yChanged, this, &LinkItem::updateLink);
    connect(block, &QGraphicsObject::xChanged, this, &LinkItem::updateLink);
    connect(block, &QGraphicsObject::yChanged, this, &LinkItem::updateLink);
    connect(slot, &QObject::destroyed, this, &LinkItem::deleteLink);
}

void LinkItem::linkSlots(quint32 fromRef, quint32 toRef)
{
    m_fromComp = refCompId(fromRef);
    m_fromSlotId = refSlotId(fromRef);
    m_toComp = refCompId(toRef);
    m_toSlotId = refSlotId(toRef);
    if (!m_scene)
        m_scene = qobject_cast<WireSheetScene*>(scene());
    const quint16 comps[2] = {m_fromComp, m_toComp};
    const quint8 slotIds[2] = {m_fromSlotId, m_toSlotId};
    for (int end = 0; end < 2; ++end) {
        ComponentItem* block = m_scene ? m_scene->componentItem(comps[end]) : nullptr;
        // An end whose block is not on the sheet stays unbound; updateLink then draws the other
        // end as a stub.
        if (!block)
            continue;
        SlotItem* slot = block->slotItem(slotIds[end]);
        if (!slot) {
            LOG_ERROR() << "fromSlot or toSlot is NULL:"
                        << QStringLiteral("(fromComp:%1fromSlot:%2), (toComp:%3toSlot:%4)")
                               .arg(QString::number(m_fromComp), QString::number(m_fromSlotId),
                                    QString::number(m_toComp),
                                    QString::number(m_toSlotId));
            // Leaves before the path and tooltip are set.
            return;
        }
        bindEnd(slot);
        (end == 0 ? m_fromSlot : m_toSlot) = slot;
    }
    // Puts the link behind siblings that have the default z of 0.
    setZValue(-1);
    updateLink();
    updateToolTip();
}

bool LinkItem::bindShownEnds()
{
    if (!m_scene)
        return false;
    bool bound = false;
    const quint16 comps[2] = {m_fromComp, m_toComp};
    const quint8 slotIds[2] = {m_fromSlotId, m_toSlotId};
    for (int end = 0; end < 2; ++end) {
        QPointer<SlotItem>& held = end == 0 ? m_fromSlot : m_toSlot;
        // Skipping a held end also keeps bindEnd from connecting the same signals twice.
        if (held)
            continue;
        ComponentItem* block = m_scene->componentItem(comps[end]);
        SlotItem* slot = block ? block->slotItem(slotIds[end]) : nullptr;
        if (!slot)
            continue;
        bindEnd(slot);
        held = slot;
        bound = true;
    }
    if (bound) {
        updateLink();
        updateToolTip();
    }
    return bound;
}

// An unbound end is passed as (0, 0), which routeLink takes as the mark of a missing end.
void LinkItem::updateLink()
{
    const QPointF from = m_fromSlot ? m_fromSlot->outputAnchor(this) : QPointF(0, 0);
    const QPointF to = m_toSlot ? m_toSlot->inputAnchor(this) : QPointF(0, 0);
    setPath(LinkLayoutUtil::routeLink(from, to, scene()));
    // A route around a block at the sheet's edge leaves the sheet's square:
    // the scene grows to hold it, so the view never clips a link.
    if (QGraphicsScene* s = scene()) {
        // United with the old rectangle, so the scene only grows here and does not shrink when the
        // link gets shorter.
        const QRectF grown = s->sceneRect().united(mapRectToScene(boundingRect()));
        if (grown != s->sceneRect())
            s->setSceneRect(grown);
    }
    update();
}

// Deletion waits for the event loop because this runs from the slot's destroyed signal, while that
// object is still being torn down.
void LinkItem::deleteLink()
{
    deleteLater();
}

// Only the stroked line counts as the shape, so the area a bent link encloses does not catch
// clicks. It is 4 wider than the pen: 7 for the normal pen, 8 for the selected one.
QPainterPath LinkItem::shape() const
{
    const QPainterPath p = path();
    if (p.isEmpty())
        return p;
    QPainterPathStroker stroker;
    const QPen pen = this->pen();
    stroker.setCapStyle(pen.capStyle());
    stroker.setJoinStyle(pen.joinStyle());
    stroker.setMiterLimit(pen.miterLimit());
    // The stroker needs a width above zero, so a cosmetic pen of width 0 gets a tiny one.
    stroker.setWidth(pen.widthF() <= 0 ? 1e-8 : pen.widthF() + 4);
    return stroker.createStroke(p);
}

void LinkItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    // Flashing wins over selection. The pen is stored in the item, not just given to the painter,
    // because shape() and the bounding rectangle depend on its width.
    if (m_flashMode)
        setPen(m_flashPen);
    else if (option->state & QStyle::State_Selected)
        setPen(m_selectedPen);
    else
        setPen(m_normalPen);
    painter->setPen(pen());
    painter->setBrush(brush());
    painter->drawPath(path());
}

// Direction does not matter: a link from A to B also matches when asked for B and A.
bool LinkItem::isLinkBetween(quint32 endA, quint32 endB) const
{
    const quint32 from = fromRef();
    const quint32 to = toRef();
    return (from == endA && to == endB) || (from == endB && to == endA);
}

// Falls back to numbers for what cannot be found: component 7 slot 3 gives "7.3" if the component
// is unknown, or its path and ".3" if only the slot is.
QString LinkItem::compSlotName(quint32 ref) const
{
    ISedonaData* d = data();
    if (!d)
        return QString();
    const quint16 compId = refCompId(ref);
    const quint8 slotId = refSlotId(ref);
    IComponent* c = d->component(compId);
    if (!c)
        return QStringLiteral("%1.%2").arg(QString::number(compId), QString::number(slotId));
    Slot* s = c->slot(slotId);
    return componentDisplayPath(c) + QLatin1Char('.') + (s ? s->name() : QString::number(slotId));
}

QString LinkItem::toString() const
{
    return QStringLiteral("%1 -> %2").arg(compSlotName(fromRef()), compSlotName(toRef()));
}

void LinkItem::updateToolTip()
{
    ISedonaData* d = data();
    if (m_toolTipReady || !d)
        return;
    setToolTip(toString());
    // Until both components are known the text is built again on each call, such as on hover;
    // after that it stays as it is.
    m_toolTipReady = d->component(m_fromComp) && d->component(m_toComp);
}

void LinkItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    updateToolTip();
    QGraphicsPathItem::hoverEnterEvent(event);
}

// Leads to the end the user cannot see or is farther from. With the from slot 20 away and the to
// slot 300 away, the to component is chosen; a tie also goes to it. An unbound end comes first,
// and the from end if neither is bound.
void LinkItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    if (ISedonaData* d = data()) {
        quint16 chosen = 0;
        if (!m_fromSlot) {
            chosen = m_fromComp;
        } else if (!m_toSlot) {
            chosen = m_toComp;
        } else {
            const qreal fromDist = (m_fromSlot->scenePos() - event->scenePos()).manhattanLength();
            const qreal toDist = (m_toSlot->scenePos() - event->scenePos()).manhattanLength();
            chosen = fromDist <= toDist ? m_toComp : m_fromComp;
        }
        if (IComponent* c = d->component(chosen)) {
            bool ok = false;
            const quint16 parentId = c->parentId(&ok);
            emit activateLinkedComp(parentId, c->id());
        }
    }
    QGraphicsPathItem::mouseDoubleClickEvent(event);
}

void LinkItem::focusInEvent(QFocusEvent* event)
{
    const QList<QGraphicsItem*> colliding = collidingItems(Qt::IntersectsItemShape);
    for (int i = colliding.size() - 1; i >= 0; --i) {
        // stackBefore works only among siblings, so items under another parent are left out.
        if (colliding.at(i)->parentItem() == parentItem())
            colliding.at(i)->stackBefore(this);
    }
    QGraphicsPathItem::focusInEvent(event);
}

void LinkItem::flash()
{
    m_flashMode = true;
    update();
    // With this as context the timer does not fire on a deleted link. Each call starts its own
    // timer, and the first to run out ends the flash.
    QTimer::singleShot(ComponentItem::flashTime(), this, &LinkItem::restoreFlashMode);
}

void LinkItem::restoreFlashMode()
{
    m_flashMode = false;
    update();
}

} // namespace WireSheet
