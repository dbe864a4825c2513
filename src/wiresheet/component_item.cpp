/*
 * Draws one component as a block on the wire sheet and turns mouse, hover and drag events on it
 * into selection, drags and link requests. buildComponentItem makes the slot rows and connects the
 * component's signals; layoutChildren places the rows and settles the height, from which bounding
 * rectangle, outline and hit zones are worked out. Arriving values are queued with the sheet by
 * onValuesArrived and shown by showValues, while updatePosition moves the block to the cell the
 * sheet shows it in. Code that shows or hides rows has to call layoutChildren afterwards, since
 * the height follows the last layout.
 */
#include "component_item.h"

#include "asking.h"

#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "manifest/slot_manifest.h"
#include "sedona_proxy.h"
#include "slot.h"
#include "slot_item.h"
#include "wiresheet_view_data.h"
#include "wiresheetscene.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsScene>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QMimeData>
#include <QPainter>
#include <QSettings>
#include <QStyleOptionGraphicsItem>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace WireSheet {

namespace {
const QColor FillColour(217, 218, 174);

// Reads the setting as text and takes it only as a whole number from 10 to 600000: "500" gives
// 500, while "5", "-1" and "fast" give 2000.
int flashTimeSetting()
{
    bool ok = false;
    const uint ms = QSettings().value(QStringLiteral("UI/Wiresheet/flashTimeInMS"), 2000u).toString().toUInt(&ok);
    return ok && ms >= 10 && ms <= 600000 ? int(ms) : 2000;
}
} // namespace

GraphicsToggleButton::GraphicsToggleButton(ComponentItem* owner)
    : QGraphicsPixmapItem(owner)
    , m_owner(owner)
    , m_down(QStringLiteral("images/icons/x16/doubleArrowDown.png"))
    , m_up(QStringLiteral("images/icons/x16/doubleArrowUp.png"))
{
    setPixmap(m_down);
    setAcceptDrops(true);
}

// The arrow keeps its own state: m_expanded records the last toggle, not whether rows are hidden,
// so calling the owner's expand or collapse directly leaves arrow and flag as they were.
void GraphicsToggleButton::toggle()
{
    if (m_expanded) {
        m_owner->collapse();
        setPixmap(m_down);
        m_expanded = false;
    } else {
        m_owner->expand();
        setPixmap(m_up);
        m_expanded = true;
    }
}

// ---------------------------------------------------------------------------

ComponentItem::ComponentItem(IComponent* component, QGraphicsItem* parent)
    : QGraphicsObject(parent)
    , m_component(component)
    , m_brush(FillColour)
    , m_selectionPen(Qt::red, 1)
    , m_metrics(QFont())
{
    m_font.setPixelSize(std::max(1, WiresheetViewData::instance()->fontSize()));
    m_metrics = QFontMetrics(m_font);
    connect(WiresheetViewData::instance(), &WiresheetViewData::dataChanged, this,
            &ComponentItem::onViewDataChanged);
    // ItemSendsGeometryChanges makes Qt report position changes to itemChange, which snaps them to
    // the grid; without it blocks could stand between cells.
    setFlags(ItemIsSelectable | ItemIsFocusable | ItemSendsGeometryChanges);
    setAcceptDrops(true);
    setAcceptHoverEvents(true);
    buildComponentItem();
}

ComponentItem::~ComponentItem()
{
    // The sheet is told while scene() still answers, because the base class destructor takes the
    // item out of the scene.
    if (auto* sheet = qobject_cast<WireSheetScene*>(scene()))
        sheet->blocksChanged();
}

IComponent* ComponentItem::component() const
{
    return m_component.data();
}

bool tooSmallForText(const QStyleOptionGraphicsItem* option, const QPainter* painter)
{
    // Text a quarter of its size or less (the mini-map, a sheet zoomed far
    // out) is not readable: blocks and rows are drawn without it.
    return option && painter && option->levelOfDetailFromTransform(painter->worldTransform()) <= 0.25;
}

int ComponentItem::flashTime()
{
    return flashTimeSetting();
}

// Two grid units of header, one per shown row and one for the bottom: with a unit of 10 and 4 rows
// the block is 70 high. m_shownRows is the count of the last layoutChildren, so a row shown since
// then does not count yet.
qreal ComponentItem::blockHeight() const
{
    const int g = WiresheetViewData::instance()->gridUnitValue();
    return g * (m_shownRows + 3);
}

QRectF ComponentItem::boundingRect() const
{
    return QRectF(0, 0, WiresheetViewData::instance()->itemWidth() + 1, blockHeight() + 1);
}

QPainterPath ComponentItem::outline() const
{
    // The path is kept until layoutChildren or onViewDataChanged empties it; whatever else changes
    // width, height or grid unit has to empty it as well.
    if (!m_outline.isEmpty())
        return m_outline;
    const int g = WiresheetViewData::instance()->gridUnitValue();
    const qreal w = WiresheetViewData::instance()->itemWidth();
    const qreal h = blockHeight();
    // The division is between whole numbers, so a grid unit of 10 gives corners of radius 3; the
    // top right corner has the full unit, 10, as its radius.
    const qreal r = g / 3;
    QPainterPath p;
    p.moveTo(0, r);
    p.lineTo(0, h - r);
    p.arcTo(QRectF(0, h - 2 * r, 2 * r, 2 * r), 180, 90);
    p.lineTo(w - r, h);
    p.arcTo(QRectF(w - 2 * r, h - 2 * r, 2 * r, 2 * r), 270, 90);
    p.lineTo(w, g);
    p.arcTo(QRectF(w - 2 * g, 0, 2 * g, 2 * g), 0, 90);
    p.lineTo(r, 0);
    p.arcTo(QRectF(0, 0, 2 * r, 2 * r), 90, 90);
    m_outline = p;
    return m_outline;
}

QPainterPath ComponentItem::shape() const
{
    QPainterPath p;
    p.addRect(boundingRect());
    return p;
}

int ComponentItem::hitTest(const QPointF& pos) const
{
    const int g = WiresheetViewData::instance()->gridUnitValue();
    const qreal w = WiresheetViewData::instance()->itemWidth();
    const qreal h = blockHeight();
    // The border is pulled in by 0.1, so a point exactly on the edge is Outside. With a unit of 10
    // and 4 rows, y 15 is Header, 45 is Slots and 65 is Bottom.
    if (!QRectF(0.1, 0.1, w - 0.2, h - 0.2).contains(pos))
        return Outside;
    if (QRectF(0, 0, w, 2 * g).contains(pos))
        return Header;
    if (pos.y() >= h - g)
        return Bottom;
    return Slots;
}

void ComponentItem::buildComponentItem()
{
    if (!m_component)
        return;
    const QVector<Slot*> slotList = m_component->getSlots();
    for (Slot* slot : slotList) {
        if (!slot || !slot->manifest() || !slot->manifest()->visible() || (slot->flags() & SlotManifest::action))
            continue;
        auto* row = new SlotItem(m_component, slot->id() & 0xFF, this);
        row->setData(1, slot->id() & 0xFF);
        m_rows << row;
        // Decides whether the row starts out shown, so it has to run before the layoutChildren
        // below, which counts the shown rows.
        row->updateVisibility();
        connect(row, &SlotItem::dragLeaved, this, &ComponentItem::updateAutoExpandState);
        connect(row, &SlotItem::dragEntered, this, &ComponentItem::showToggleButton);
        connect(row, &SlotItem::createLinkRequested, this, &ComponentItem::createLinkRequested);
        // The first arrival of the values is painted as every later one.
        connect(m_component, &IComponent::componentPropertyLoaded, row, &SlotItem::onComponentPropertyUpdated);
    }
    delete m_toggle;
    m_toggle = new GraphicsToggleButton(this);
    m_toggle->hide();
    layoutChildren();
    bringToFront();
    updatePosition();
    connect(m_component, &IComponent::componentPropertyLoaded, this, &ComponentItem::updateValueRegion);
    // Value events are shown once per frame of the sheet, however many arrive.
    connect(m_component, &IComponent::componentPropertyUpdated, this, &ComponentItem::onValuesArrived);
    connect(m_component, &IComponent::componentTreeUpdated, this, &ComponentItem::updateWholeRegion);
}

// Rows are held by QPointer, so one deleted elsewhere reads as null and is left out, as is a row
// that has been given another parent. The layout and the look-ups go through here.
QList<SlotItem*> ComponentItem::slotItems() const
{
    QList<SlotItem*> rows;
    rows.reserve(m_rows.size());
    for (const QPointer<SlotItem>& row : m_rows) {
        if (row && row->parentItem() == this)
            rows << row.data();
    }
    return rows;
}

QList<SlotItem*> ComponentItem::visibleSlotItems() const
{
    QList<SlotItem*> rows = slotItems();
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](SlotItem* s) { return !s->isVisible(); }), rows.end());
    return rows;
}

// Qt calls a row invisible also while its block is hidden, so for a hidden block this lists every
// row.
QList<SlotItem*> ComponentItem::hiddenSlotItems() const
{
    QList<SlotItem*> rows = slotItems();
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](SlotItem* s) { return s->isVisible(); }), rows.end());
    return rows;
}

SlotItem* ComponentItem::slotItem(int slotId) const
{
    const QList<SlotItem*> rows = slotItems();
    for (SlotItem* row : rows) {
        if (row->slotId() == slotId)
            return row;
    }
    return nullptr;
}

void ComponentItem::layoutChildren()
{
    const QRectF before = sceneBoundingRect();
    const int rowsBefore = m_shownRows;
    // Qt requires this call before boundingRect changes; without it the scene's index would go on
    // using the old size.
    prepareGeometryChange();
    m_outline = QPainterPath();
    const int g = WiresheetViewData::instance()->gridUnitValue();
    const qreal w = WiresheetViewData::instance()->itemWidth();
    int n = 0;
    const QList<SlotItem*> rows = slotItems();
    for (SlotItem* row : rows) {
        if (!row->isVisible())
            continue;
        // Rows close up over hidden ones: with a unit of 10 the third shown row, n = 2, lands at y
        // 40. After the loop n is the number of shown rows and gives the arrow its place below the
        // last one.
        row->setPos(1, 2 * g + n * g);
        ++n;
    }
    m_shownRows = n;
    if (m_toggle) {
        m_toggle->setPos(1, 2 * g + n * g);
        m_toggle->setOffset(int((w - m_toggle->pixmap().width()) / 2), 0);
    }
    update();
    // Links that passed by the block may lie across it now, or have a
    // shorter way.
    if (n != rowsBefore) {
        if (auto* sheet = qobject_cast<WireSheetScene*>(scene()))
            sheet->blockResized(this, before);
    }
}

// stackBefore works among siblings only, so overlapping items with the same parent are put behind
// this one, and the block's own rows are passed over. Without a scene there is nothing to stack
// against.
void ComponentItem::bringToFront()
{
    if (!scene())
        return;
    const QList<QGraphicsItem*> colliding = collidingItems(Qt::IntersectsItemShape);
    for (int i = colliding.size() - 1; i >= 0; --i) {
        QGraphicsItem* other = colliding.at(i);
        if (other->parentItem() == parentItem())
            other->stackBefore(this);
    }
}

void ComponentItem::updatePosition()
{
    if (!m_component)
        return;
    WiresheetViewData* d = WiresheetViewData::instance();
    const int g = d->gridUnitValue();
    // The last cell still has to fit on the sheet: with a length of 2000 and a unit of 10
    // coordinates stop at 1990, and a cell of 300 ends there instead of at 3000. The max keeps the
    // upper limit from falling below 0, where std::clamp would be undefined.
    const int last = std::max(0, d->sceneLength() - g);
    auto* sheet = qobject_cast<WireSheetScene*>(scene());
    // Noted ahead of the early return below, since showValues compares the stored cell with it and
    // not the cell the sheet shows.
    m_placedFrom = m_component->position();
    const QPoint cell = sheet ? sheet->shownCell(m_component) : m_placedFrom;
    const QPointF target(std::clamp(cell.x() * g, 0, last), std::clamp(cell.y() * g, 0, last));
    if (target.toPoint() == pos().toPoint())
        return;
    const QPointF old = pos();
    setPos(target);
    emit posChanged(this, old, pos());
}

void ComponentItem::refresh()
{
    updatePosition();
    layoutChildren();
}

QVariant ComponentItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // The sheet keeps the list of its blocks for the link router.
    if (change == ItemSceneChange) {
        // At ItemSceneChange scene() is still the scene being left; at ItemSceneHasChanged the
        // value holds the one entered, or null when the block was taken out.
        if (auto* sheet = qobject_cast<WireSheetScene*>(scene()))
            sheet->blocksChanged();
    } else if (change == ItemSceneHasChanged) {
        if (auto* sheet = qobject_cast<WireSheetScene*>(value.value<QGraphicsScene*>())) {
            sheet->blocksChanged();
            // Qt::UniqueConnection keeps a block that enters the same sheet again from answering
            // each signal twice.
            if (SedonaProxy* proxy = sheet->proxy())
                connect(proxy, &SedonaProxy::writeWaitChanged, this, &ComponentItem::onWriteWaitChanged,
                        Qt::UniqueConnection);
        }
    }
    if (change == ItemPositionChange && scene()) {
        const qreal g = WiresheetViewData::instance()->gridUnitValue();
        const QPointF p = value.toPointF();
        // Rounds to the nearest grid line, halves upwards: with g = 10, 14 goes to 10, 15 to 20
        // and -15 to -10. The value returned here takes the place of the one asked for.
        return QPointF(g * std::floor(p.x() / g + 0.5), g * std::floor(p.y() / g + 0.5));
    }
    return QGraphicsObject::itemChange(change, value);
}

void ComponentItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    if (!m_component)
        return;
    if (tooSmallForText(option, painter)) {
        painter->setPen(isSelected() ? m_selectionPen : QPen(Qt::black));
        painter->setBrush(m_brush);
        painter->drawPath(outline());
        return;
    }
    // Loaded at the first paint that is large enough for text, so a block seen only far zoomed out
    // loads no icon.
    if (!m_iconLoaded) {
        m_icon = QPixmap(m_component->iconPath());
        m_iconLoaded = true;
    }
    const int g = WiresheetViewData::instance()->gridUnitValue();
    const qreal w = WiresheetViewData::instance()->itemWidth();
    painter->setPen(Qt::black);
    painter->setBrush(m_brush);
    painter->drawPath(outline());
    QFont font = m_font;
    if (isSelected()) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(m_selectionPen);
        painter->drawPath(outline());
        font.setWeight(QFont::Bold);
    } else {
        font.setWeight(QFont::Normal);
    }
    painter->setFont(font);
    painter->setPen(Qt::black);
    const qreal x0 = m_icon.width() + 6;
    const QStringList lines = titleLines();
    painter->drawText(QRectF(x0, 0, w - x0, g), Qt::AlignLeft | Qt::AlignVCenter, lines.at(0));
    painter->drawText(QRectF(x0, g, w - x0, g), Qt::AlignLeft | Qt::AlignVCenter, lines.at(1));
    if (!m_icon.isNull())
        painter->drawPixmap(QPointF(3, (2 * g - m_icon.height()) / 2), m_icon);
}

QStringList ComponentItem::titleLines()
{
    if (!m_component)
        return {QString(), QString()};
    const int g = WiresheetViewData::instance()->gridUnitValue();
    const qreal w = WiresheetViewData::instance()->itemWidth();
    QFont font = m_font;
    font.setWeight(isSelected() ? QFont::Bold : QFont::Normal);
    const QFontMetrics fm(font);
    // The icon's column is 16 pixels until the icon is loaded at the first paint.
    const qreal x0 = (m_iconLoaded ? m_icon.width() : 16) + 6;
    // The name row ends where the rounded top-right corner begins.
    const int nameRoom = int(w - x0 - g / 2);
    // With w = 120, a unit of 10 and an icon 16 wide, the text starts at 22, the name has 93
    // pixels and the type 96.
    const int typeRoom = int(w - x0 - 2);
    const QString name = m_component->name();
    QString shown = name;
    if (QApplication::keyboardModifiers() & Qt::AltModifier)
        shown += QStringLiteral(" [%1]").arg(m_component->id());
    const ComponentType* type = m_component->componentType();
    const QString typeName = type ? type->qualifiedName() : QString();
    // A type that does not fit drops its kit name first, then is elided.
    QString typeShown = typeName;
    if (type && fm.horizontalAdvance(typeShown) > typeRoom)
        typeShown = fm.elidedText(type->name(), Qt::ElideRight, typeRoom);
    const QString nameShown = fm.elidedText(shown, Qt::ElideRight, nameRoom);
    if (nameShown != shown || typeShown != typeName)
        setToolTip(QStringLiteral("%1 [%2 %3]").arg(name, typeName, QString::number(m_component->id())));
    else
        setToolTip(QString());
    return {nameShown, typeShown};
}

void ComponentItem::ensureSlotVisible(SlotItem* item)
{
    if (!item || item->isVisible())
        return;
    if (item->parentItem() == this) {
        item->show();
        layoutChildren();
        return;
    }
    LOG_ERROR() << "SlotItem does not belong to this component item(" << (m_component ? m_component->toString() : QString())
                << "), ignore it";
}

void ComponentItem::collapse()
{
    // Taken while the block still has its old height, so that the strip it gives up is repainted
    // after the layout.
    const QRectF old = sceneBoundingRect();
    const QList<SlotItem*> rows = slotItems();
    for (SlotItem* row : rows)
        row->updateVisibility();
    layoutChildren();
    if (scene())
        scene()->update(old);
}

void ComponentItem::expand()
{
    const QList<SlotItem*> rows = hiddenSlotItems();
    for (SlotItem* row : rows)
        row->show();
    layoutChildren();
}

void ComponentItem::flash()
{
    m_brush.setColor(Qt::cyan);
    m_flashing = true;
    update();
    // The timer is bound to this block, so nothing is called if the block is deleted while it
    // flashes.
    QTimer::singleShot(flashTimeSetting(), this, &ComponentItem::restoreBackground);
}

void ComponentItem::restoreBackground()
{
    m_brush.setColor(FillColour);
    m_flashing = false;
    updatePosition();
    layoutChildren();
}

void ComponentItem::updateWholeRegion()
{
    update();
}

void ComponentItem::onValuesArrived()
{
    auto* sheet = qobject_cast<WireSheetScene*>(scene());
    if (!sheet) {
        showValues();
        return;
    }
    // Events that come while one is queued add nothing: showValues clears the flag and goes
    // through all rows anyway.
    if (m_valuesWaiting)
        return;
    m_valuesWaiting = true;
    sheet->showValuesAtNextFrame(this);
}

void ComponentItem::onWriteWaitChanged(quint16 compId, quint8 slotId)
{
    // The signal is the proxy's and not the component's, so it also comes for slots of other
    // blocks.
    if (!m_component || m_component->id() != compId)
        return;
    if (SlotItem* row = slotItem(slotId))
        row->onComponentPropertyUpdated();
}

void ComponentItem::showValues()
{
    // Cleared before the rows are updated, so a value event raised meanwhile queues a new frame
    // and is not lost.
    m_valuesWaiting = false;
    for (SlotItem* row : slotItems())
        row->onComponentPropertyUpdated();
    // Placed again only when its own cell changed: a block whose move
    // changes where others are shown has them all placed again.
    if (m_component && m_component->position() != m_placedFrom)
        updatePosition();
}

void ComponentItem::updateValueRegion()
{
    if (m_component)
        updatePosition();
}

// A drag that leaves a row may still be over the block, so the arrow goes only when the point,
// given in scene coordinates, is outside the whole block.
void ComponentItem::updateAutoExpandState(const QPointF& scenePos)
{
    const bool inside = hitTest(mapFromScene(scenePos)) != Outside;
    if (!inside && m_toggle)
        m_toggle->hide();
}

void ComponentItem::showToggleButton()
{
    if (m_toggle)
        m_toggle->show();
}

void ComponentItem::onViewDataChanged()
{
    m_font.setPixelSize(std::max(1, WiresheetViewData::instance()->fontSize()));
    m_metrics = QFontMetrics(m_font);
    m_outline = QPainterPath();
}

void ComponentItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // A right click on a selected block keeps the whole selection, while one on an unselected
    // block replaces it. The event is then ignored so that Qt offers it to the next item under the
    // pointer.
    if (event->buttons() & Qt::RightButton) {
        if (!isSelected() && scene()) {
            scene()->clearSelection();
            setSelected(true);
        }
        event->ignore();
        return;
    }
    if (event->button() == Qt::LeftButton)
        m_pressPos = event->scenePos();
    QGraphicsObject::mousePressEvent(event);
}

void ComponentItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QGraphicsObject::mouseMoveEvent(event);
        return;
    }
    // With a drag distance of 10, a move by 6 and 4 is enough to start, one by 6 and 3 is not.
    // Left button moves are not passed to the base class: moving a block is a drag and drop, not
    // Qt's own item dragging.
    if (int((event->scenePos() - m_pressPos).manhattanLength()) < QApplication::startDragDistance())
        return;
    auto* sheet = qobject_cast<WireSheetScene*>(scene());
    if (!sheet)
        return;
    QHash<QString, QString> props;
    props.insert(QStringLiteral("cursorPt"),
                 QStringLiteral("%1_%2")
                     .arg(QString::number(qRound(m_pressPos.x())), QString::number(qRound(m_pressPos.y()))));
    const QString xml = sheet->createCompositeXml(false, props);
    if (xml.isEmpty())
        return;
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-composite-components"), xml.toUtf8());
    // A move names its device: another device's tree refuses it.
    markDragDevice(mime, sheet->deviceData());
    auto* drag = new QDrag(event->widget());
    drag->setMimeData(mime);
    Ask::drag(this, drag, Qt::MoveAction);
}

void ComponentItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // The whole bottom row acts as the arrow, not just its pixmap.
    if (hitTest(event->pos()) == Bottom && m_toggle)
        m_toggle->toggle();
    QGraphicsObject::mouseReleaseEvent(event);
}

void ComponentItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    emit componentActivated(m_component.data());
    QGraphicsObject::mouseDoubleClickEvent(event);
}

void ComponentItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    showToggleButton();
    QGraphicsObject::hoverEnterEvent(event);
}

void ComponentItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    updateAutoExpandState(event->scenePos());
    if (m_toggle)
        m_toggle->hide();
    QGraphicsObject::hoverLeaveEvent(event);
}

void ComponentItem::focusInEvent(QFocusEvent* event)
{
    bringToFront();
    QGraphicsObject::focusInEvent(event);
}

void ComponentItem::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    // Entering accepts any drag, so that the move events follow; dragMoveEvent then decides
    // whether a drop is possible.
    showToggleButton();
    event->accept();
}

namespace {
// The component of an object drag of this block's device that may be linked
// to the block; false for any other drag.
bool linkableObject(QGraphicsItem* item, QGraphicsSceneDragDropEvent* event, quint16* srcCompId)
{
    // The payload is read last, after format, link action and device have been accepted, so a drag
    // that fails one of those leaves srcCompId untouched.
    if (!hasMimeFormat(QStringLiteral("application/x-component-object"), event)
        || !(event->possibleActions() & Qt::LinkAction))
        return false;
    auto* sheet = qobject_cast<WireSheetScene*>(item->scene());
    if (!sheet || !isDragOfDevice(event->mimeData(), sheet->deviceData()))
        return false;
    return readObjectDragPayload(event->mimeData()->data(QStringLiteral("application/x-component-object")), srcCompId);
}
} // namespace

void ComponentItem::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    // The id is not needed yet, hence the null pointer; dropEvent runs the same test and takes the
    // id from it.
    event->setAccepted(linkableObject(this, event, nullptr));
}

void ComponentItem::dragLeaveEvent(QGraphicsSceneDragDropEvent* event)
{
    updateAutoExpandState(event->scenePos());
}

void ComponentItem::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    quint16 id = 0;
    if (!m_component || !linkableObject(this, event, &id)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
    // The request may open a dialog: nothing of this block is used after it.
    emit createLinkRequested(id, m_component->relativePath());
}

} // namespace WireSheet
