/*
 * Draws one slot of a component as a row and turns mouse drags from it and onto it into link
 * requests. A drag starts in mouseMoveEvent, which packs the output point and the two ids into
 * mime data and adds a key of the device. The row under the pointer judges that data in
 * canAcceptDrop on enter, on move and again on drop, then links two slots through the scene or
 * emits createLinkRequested. The component sits behind a guarded pointer, so the accessors give
 * null once it is gone. Hover and drag events share m_current, which points at one of the row's
 * three brushes and is what paint fills with.
 */
#include "slot_item.h"

#include "asking.h"

#include "component_item.h"
#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "logger.h"
#include "manifest/slot_manifest.h"
#include "sedona_proxy.h"
#include "slot.h"
#include "undo_commands.h"
#include "value.h"
#include "wiresheet_view_data.h"
#include "wiresheetscene.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDataStream>
#include <QDrag>
#include <QPointer>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QIODevice>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace WireSheet {

bool hasMimeFormat(const QString& format, QGraphicsSceneDragDropEvent* event)
{
    return event && event->mimeData() && event->mimeData()->hasFormat(format);
}

QByteArray slotDragPayload(const QPoint& outputPoint, quint16 compId, quint8 slotId)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The ids go out as signed types and are cast back on reading, which keeps their bits:
    // component id 40000 is written as -25536 and read as 40000 again.
    out << qint32(outputPoint.x()) << qint32(outputPoint.y()) << qint16(compId) << qint8(slotId);
    return bytes;
}

bool readSlotDragPayload(const QByteArray& payload, QPoint* point, quint16* compId, quint8* slotId)
{
    QDataStream in(payload);
    qint32 x = 0;
    qint32 y = 0;
    qint16 id = 0;
    qint8 slot = 0;
    in >> x >> y >> id >> slot;
    // A payload that is too short sets the stream's status. It is tested before any output is
    // written, so on failure the caller's variables keep their values.
    if (in.status() != QDataStream::Ok)
        return false;
    // Each output may be null when the caller has no use for it; canAcceptDrop passes null for the
    // point.
    if (point)
        *point = QPoint(x, y);
    if (compId)
        *compId = quint16(id);
    if (slotId)
        *slotId = quint8(slot);
    return true;
}

bool readObjectDragPayload(const QByteArray& payload, quint16* compId)
{
    bool ok = false;
    // Empty, negative or non-decimal text leaves ok false. The range test comes before the cast
    // because 65536 would otherwise wrap to component 0.
    const uint id = QString::fromUtf8(payload).trimmed().toUInt(&ok);
    if (!ok || id > 0xFFFF)
        return false;
    if (compId)
        *compId = quint16(id);
    return true;
}

namespace {
const QString DeviceFormat = QStringLiteral("application/x-zel-device");

QByteArray deviceKey(const QObject* deviceData)
{
    // An address identifies a device object only inside one process, so the process id goes in
    // front: process 4242 with the object at 0x1f00 gives "4242:1f00".
    return QByteArray::number(QCoreApplication::applicationPid()) + ':'
        + QByteArray::number(quintptr(deviceData), 16);
}
} // namespace

QString dragDeviceFormat()
{
    return DeviceFormat;
}

void markDragDevice(QMimeData* mime, const QObject* deviceData)
{
    // With no device object no key is written, and isDragOfDevice then refuses the drag.
    if (mime && deviceData)
        mime->setData(DeviceFormat, deviceKey(deviceData));
}

bool isDragOfDevice(const QMimeData* mime, const QObject* deviceData)
{
    return mime && deviceData && mime->hasFormat(DeviceFormat) && mime->data(DeviceFormat) == deviceKey(deviceData);
}

SlotItem::SlotItem(IComponent* component, int slotId, QGraphicsItem* parent)
    : QGraphicsObject(parent)
    , m_component(component)
    , m_slotId(slotId)
    , m_metrics(QFont())
    , m_current(&m_solid)
{
    connect(WiresheetViewData::instance(), &WiresheetViewData::dataChanged, this, &SlotItem::onViewDataChanged);
    // QFont takes no pixel size below 1, hence the lower bound. The metrics are taken again
    // afterwards, since the initializer could only measure a default font.
    m_font.setPixelSize(std::max(1, WiresheetViewData::instance()->fontSize()));
    m_metrics = QFontMetrics(m_font);
    setFlag(ItemIsSelectable);
    setAcceptHoverEvents(true);
    setAcceptDrops(true);
    makeBrushes();
}

SlotItem::~SlotItem() = default;

void SlotItem::makeBrushes()
{
    const qreal w = WiresheetViewData::instance()->itemWidth();
    const QColor c1(175, 180, 136, 255);
    const QColor c2(175, 180, 136, 100);
    QLinearGradient solid(0, 0, w, 0);
    solid.setColorAt(0, c1);
    solid.setColorAt(1, c1);
    QLinearGradient left(0, 0, w, 0);
    left.setColorAt(0, c2);
    left.setColorAt(1, c1);
    QLinearGradient right(0, 0, w, 0);
    right.setColorAt(0, c1);
    right.setColorAt(1, c2);
    // The brushes are replaced in place and m_current stays on the same one, so a row under the
    // pointer keeps its fade when the width changes.
    const bool wasLeft = m_current == &m_fadedLeft;
    const bool wasRight = m_current == &m_fadedRight;
    m_solid = QBrush(solid);
    m_fadedLeft = QBrush(left);
    m_fadedRight = QBrush(right);
    m_current = wasLeft ? &m_fadedLeft : wasRight ? &m_fadedRight : &m_solid;
}

QRectF SlotItem::boundingRect() const
{
    WiresheetViewData* d = WiresheetViewData::instance();
    return QRectF(0, 0, d->itemWidth() - 1, d->gridUnitValue());
}

IComponent* SlotItem::component() const
{
    return m_component.data();
}

Slot* SlotItem::slot() const
{
    return m_component ? m_component->slot(quint8(m_slotId)) : nullptr;
}

Value* SlotItem::value() const
{
    return m_component ? m_component->value(quint8(m_slotId)) : nullptr;
}

QPointF SlotItem::inputAnchor(QGraphicsItem* item) const
{
    if (!item)
        return QPointF(0, 0);
    // The anchors lie one unit outside the row at half height. With an item width of 100 and a
    // grid unit of 20 the rectangle is 99 wide, so the input anchor is (-1, 10) and the output
    // anchor (100, 10) in row coordinates.
    const QRectF r = boundingRect();
    return mapToItem(item, QPointF(r.left() - 1, r.height() / 2));
}

QPointF SlotItem::outputAnchor(QGraphicsItem* item) const
{
    if (!item)
        return QPointF(0, 0);
    const QRectF r = boundingRect();
    return mapToItem(item, QPointF(r.left() + r.width() + 1, r.height() / 2));
}

void SlotItem::updateVisibility()
{
    Slot* s = slot();
    if (!s || !s->manifest())
        return;
    // A summary slot is shown whether linked or not; another slot shows only while the scene has
    // link items for it. Without a manifest the visibility stays as it was.
    if (s->manifest()->isSummary()) {
        setVisible(true);
        return;
    }
    auto* sheet = qobject_cast<WireSheetScene*>(scene());
    setVisible(sheet && !sheet->linkItemsOf(this).isEmpty());
}

QString SlotItem::rawValueText() const
{
    Value* v = value();
    return v ? v->toString(-1) : QString();
}

bool SlotItem::waitsForDevice() const
{
    auto* sheet = qobject_cast<WireSheetScene*>(scene());
    SedonaProxy* proxy = sheet ? sheet->proxy() : nullptr;
    return proxy && m_component && proxy->isWriteUnanswered(m_component->id(), quint8(m_slotId));
}

QString SlotItem::displayText() const
{
    QString text = rawValueText();
    Slot* s = slot();
    // Masking works on the raw text, one star for each character. Other text has its line breaks
    // and runs of blanks reduced to single blanks, so it can be drawn on one line.
    if (s && s->manifest() && s->manifest()->isPassword())
        text = QString(text.size(), QLatin1Char('*'));
    else
        text = text.simplified();
    // Not shown as the device's value: the device has not taken it yet.
    if (waitsForDevice())
        text = tr("%1 (waiting)").arg(text);
    return text;
}

void SlotItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    const QRectF r = boundingRect();
    painter->setPen(Qt::black);
    painter->fillRect(r, *m_current);
    painter->drawLine(QPointF(r.x(), r.top()), QPointF(r.x() + r.width(), r.top()));
    painter->drawLine(QPointF(r.x(), r.bottom()), QPointF(r.x() + r.width(), r.bottom()));
    // Read once and kept, because the font, the tool tip and the value's drawing below must agree
    // on the same state.
    m_shownWaiting = waitsForDevice();
    if (tooSmallForText(option, painter)) {
        m_shownValueText = rawValueText();
        return;
    }
    QFont font = m_font;
    font.setItalic(m_shownWaiting);
    painter->setFont(font);
    QRectF t = r.adjusted(3, 0, -3, 0);
    Slot* s = slot();
    const QString name = s ? s->name() : QString();
    painter->drawText(t, Qt::AlignLeft | Qt::AlignVCenter, name);
    // The value gets what the name leaves over. In a row 99 wide with a name of 40, the text area
    // runs from 3 to 96 and the value from 46 to 96, which is 50 wide.
    t.setLeft(t.left() + QFontMetrics(font).horizontalAdvance(name) + 3);
    m_shownValueText = rawValueText();
    // The tool tip is made from the shown text, so a password never appears in it.
    const QString text = displayText();
    if (m_shownWaiting)
        setToolTip(tr("%1=%2: sent to the device, which has not answered yet").arg(name, text));
    // A value that does not fit is drawn from its start and given in full in the tool tip. One
    // that fits is drawn at the right edge, and a tool tip left by an earlier long or waiting
    // value is removed.
    if (QFontMetrics(font).horizontalAdvance(text) > t.width()) {
        painter->drawText(t, Qt::AlignLeft | Qt::AlignVCenter, text);
        if (!m_shownWaiting)
            setToolTip(QStringLiteral("%1=%2").arg(name, text));
    } else {
        painter->drawText(t, Qt::AlignRight | Qt::AlignVCenter, text);
        if (!m_shownWaiting && !toolTip().isEmpty())
            setToolTip(QString());
    }
}

void SlotItem::onComponentPropertyUpdated()
{
    const QString text = rawValueText();
    const bool waiting = waitsForDevice();
    // The waiting state is compared too: an answer from the device can change the mark while the
    // value text stays equal.
    if (text == m_askedValueText && waiting == m_askedWaiting)
        return;
    m_askedValueText = text;
    m_askedWaiting = waiting;
    const QRectF r = boundingRect();
    Slot* s = slot();
    const qreal nameWidth = m_metrics.horizontalAdvance(s ? s->name() : QString());
    // Only the value area is redrawn, with the same offsets as in paint: a name of 40 in a row 99
    // wide gives 46 as the left edge and 50 as the width. A change to the spacing there must be
    // made here too.
    update(QRectF(r.x() + nameWidth + 6, r.y(), r.width() - 3 - (nameWidth + 6), r.height()));
}

void SlotItem::onViewDataChanged()
{
    prepareGeometryChange();
    m_font.setPixelSize(std::max(1, WiresheetViewData::instance()->fontSize()));
    m_metrics = QFontMetrics(m_font);
    // The gradients span the item width, so they have to follow a change of it.
    makeBrushes();
}

const QBrush& SlotItem::brushFor(qreal x) const
{
    // The exact middle counts as left: at a width of 99, x = 49.5 gives the left fade and x = 50
    // the right one.
    return 2 * x <= boundingRect().width() ? m_fadedLeft : m_fadedRight;
}

void SlotItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    event->accept();
    m_current = &brushFor(event->pos().x());
    setCursor(Qt::OpenHandCursor);
    update();
}

void SlotItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    event->accept();
    const QBrush* b = &brushFor(event->pos().x());
    // brushFor returns one of the row's own members, so comparing addresses is enough, and a
    // repaint is asked for only when the pointer crosses the middle.
    if (b != m_current) {
        m_current = b;
        update();
    }
}

void SlotItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    event->accept();
    m_current = &m_solid;
    setCursor(Qt::ArrowCursor);
    update();
}

void SlotItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // mouseMoveEvent measures the drag distance from this point.
    if (event->button() == Qt::LeftButton)
        m_pressPos = event->pos();
    QGraphicsObject::mousePressEvent(event);
    QGraphicsItem* block = parentItem();
    if (!block)
        return;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // The row passes selection on to its block. Ctrl on a selected block takes it out, Ctrl on an
    // unselected one adds it, and a plain click makes it the only selected item.
    if (block->isSelected() && ctrl) {
        block->setSelected(false);
        return;
    }
    if (scene() && (block->isSelected() || !ctrl))
        scene()->clearSelection();
    block->setSelected(true);
}

QByteArray SlotItem::setupDragData() const
{
    if (!m_component)
        return QByteArray();
    const QRectF r = boundingRect();
    const QPointF out = mapToScene(QPointF(r.left() + r.width() + 1, r.height() / 2));
    return slotDragPayload(out.toPoint(), m_component->id(), quint8(m_slotId));
}

void SlotItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // The distance is the sum of both axes: with a start distance of 10, moving from (20, 8) to
    // (26, 12) gives 6 + 4 and starts the drag.
    if ((event->buttons() & Qt::LeftButton) && m_component
        && int((event->pos() - m_pressPos).manhattanLength()) >= QApplication::startDragDistance()) {
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("application/x-component-slot"), setupDragData());
        if (auto* sheet = qobject_cast<WireSheetScene*>(scene()))
            markDragDevice(mime, sheet->deviceData());
        auto* drag = new QDrag(event->widget());
        drag->setMimeData(mime);
        // The row, its block and sheet may go while the drag runs.
        QPointer<SlotItem> self(this);
        Ask::drag(this, drag, Qt::LinkAction);
        // Even the base class handler must not run on a deleted row.
        if (!self)
            return;
    }
    QGraphicsObject::mouseMoveEvent(event);
}

// The base handler would alter the selection again on release. Leaving it out keeps what
// mousePressEvent chose.
void SlotItem::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
}

bool SlotItem::canAcceptDrop(QGraphicsSceneDragDropEvent* event)
{
    Slot* s = slot();
    if (!m_component || !s)
        return false;
    // Links enter on the left, so only the left half of the row takes a drop.
    QRectF left = boundingRect();
    left.setWidth(left.width() / 2);
    if (!left.contains(event->pos()))
        return false;

    auto* sheet = qobject_cast<WireSheetScene*>(scene());
    if (!sheet) {
        LOG_ERROR() << "WireSheetScene is null";
        return false;
    }
    ISedonaData* data = sheet->deviceData();
    if (!data)
        return false;
    // Ids of another device's drag name unrelated components here.
    if (!isDragOfDevice(event->mimeData(), data))
        return false;
    bool slotDrag = false;
    quint16 srcCompId = 0;
    quint8 srcSlotId = 0;
    // The slot format wins if both are present. An object drag counts only when its source allows
    // a link action.
    if (hasMimeFormat(QStringLiteral("application/x-component-slot"), event)) {
        if (!readSlotDragPayload(event->mimeData()->data(QStringLiteral("application/x-component-slot")), nullptr,
                                 &srcCompId, &srcSlotId))
            return false;
        slotDrag = true;
    } else if (hasMimeFormat(QStringLiteral("application/x-component-object"), event)
               && (event->possibleActions() & Qt::LinkAction)) {
        if (!readObjectDragPayload(event->mimeData()->data(QStringLiteral("application/x-component-object")),
                                   &srcCompId))
            return false;
    } else {
        return false;
    }
    // Only the very same slot is refused here; another slot of the same component gets past this
    // test.
    if (slotDrag && srcCompId == m_component->id() && srcSlotId == quint8(m_slotId))
        return false;
    if (m_component->hasLinkTo(s)) {
        LOG_DEBUG() << "dst slot has been linked: " << s->toString();
        return false;
    }
    if (s->manifest() && s->manifest()->isReadonly()) {
        LOG_DEBUG() << "dst slot is readonly: " << s->toString();
        return false;
    }
    IComponent* source = data->component(srcCompId);
    if (!source) {
        LOG_ERROR() << "can not find component: " << srcCompId;
        return false;
    }
    // An object drag names no source slot, so there is no value to test for compatibility yet.
    if (!slotDrag)
        return true;
    Value* srcValue = source->value(srcSlotId);
    if (!srcValue) {
        LOG_ERROR() << QStringLiteral("can not find component(%1) slot(%2)")
            .arg(QString::number(srcCompId), QString::number(srcSlotId));
        return false;
    }
    Value* own = value();
    return own && srcValue->canLink(own);
}

void SlotItem::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    // Kept for dragLeaveEvent, which resets the brush only if this row had changed it.
    m_dropAcceptable = canAcceptDrop(event);
    if (m_dropAcceptable) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
        m_current = &brushFor(event->pos().x());
    } else {
        event->ignore();
    }
    update();
    // Sent for refused drags as well.
    emit dragEntered(event->scenePos());
}

void SlotItem::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    // Judged anew on each move, since sliding from the left half to the right turns an accepted
    // drag into a refused one.
    event->setAccepted(canAcceptDrop(event));
}

void SlotItem::dragLeaveEvent(QGraphicsSceneDragDropEvent* event)
{
    if (m_dropAcceptable)
        m_current = &m_solid;
    m_dropAcceptable = false;
    update();
    emit dragLeaved(event->scenePos());
}

void SlotItem::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    // Done before the check so that a refused drop does not leave the row highlighted.
    m_current = &m_solid;
    update();
    if (!m_component || !canAcceptDrop(event)) {
        QGraphicsObject::dropEvent(event);
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
    if (hasMimeFormat(QStringLiteral("application/x-component-slot"), event)) {
        quint16 srcCompId = 0;
        quint8 srcSlotId = 0;
        // canAcceptDrop has just read the same payload with success, so the result is not tested
        // again.
        readSlotDragPayload(event->mimeData()->data(QStringLiteral("application/x-component-slot")), nullptr,
                            &srcCompId, &srcSlotId);
        if (auto* sheet = qobject_cast<WireSheetScene*>(scene()))
            sheet->linkComponents(slotRef(srcCompId, srcSlotId), slotRef(m_component->id(), quint8(m_slotId)));
        return;
    }
    quint16 srcCompId = 0;
    readObjectDragPayload(event->mimeData()->data(QStringLiteral("application/x-component-object")), &srcCompId);
    Slot* s = slot();
    const QString dstPath = s ? s->qualifiedName(m_component->relativePath()) : QString();
    // The request may open a dialog: this row may be gone when it returns,
    // so nothing of it is used after the signal.
    emit createLinkRequested(srcCompId, dstPath);
}

} // namespace WireSheet
