#pragma once

#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsObject>
#include <QPointer>

class IComponent;
class QGraphicsSceneDragDropEvent;
class QMimeData;
class Slot;
class Value;

namespace WireSheet {

// True when the drag event's mime data has the format.
bool hasMimeFormat(const QString& format, QGraphicsSceneDragDropEvent* event);

// The 11-byte payload of a dragged slot: x and y of its output point, the
// component id and the slot id, big-endian.
QByteArray slotDragPayload(const QPoint& outputPoint, quint16 compId, quint8 slotId);
bool readSlotDragPayload(const QByteArray& payload, QPoint* point, quint16* compId, quint8* slotId);

// The component id of a dragged object (decimal text); false for anything
// that is no component id.
bool readObjectDragPayload(const QByteArray& payload, quint16* compId);

// Slot and object drags carry ids that mean something on one device only:
// the drag names that device beside its payload, and a drop is taken only
// from a drag of the same device.
QString dragDeviceFormat();
void markDragDevice(QMimeData* mime, const QObject* deviceData);
bool isDragOfDevice(const QMimeData* mime, const QObject* deviceData);

// One slot row inside a block: the slot's name and value, the source and
// target of slot drags that make links.
class SlotItem : public QGraphicsObject
{
    Q_OBJECT

public:
    enum { Type = UserType + 2 };

    SlotItem(IComponent* component, int slotId, QGraphicsItem* parent = nullptr);
    ~SlotItem() override;

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    IComponent* component() const;
    Slot* slot() const;
    Value* value() const;
    int slotId() const { return m_slotId; }
    QPointF inputAnchor(QGraphicsItem* item) const;
    QPointF outputAnchor(QGraphicsItem* item) const;
    void updateVisibility();
    bool canAcceptDrop(QGraphicsSceneDragDropEvent* event);
    // The value text as painted: masked for a password slot, and marked
    // while a write of the slot waits for the device's answer.
    QString displayText() const;
    QString shownValueText() const { return m_shownValueText; }
    QByteArray setupDragData() const;

signals:
    void dragEntered(QPointF scenePos);
    void dragLeaved(QPointF scenePos);
    void createLinkRequested(int srcCompId, QString dstRefPath);

public slots:
    void onComponentPropertyUpdated();
    void onViewDataChanged();

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    QString rawValueText() const;
    // Whether a write of the slot was sent and the device has not answered.
    bool waitsForDevice() const;
    const QBrush& brushFor(qreal x) const;
    void makeBrushes();

    QPointer<IComponent> m_component;
    int m_slotId;
    QFont m_font;
    QFontMetrics m_metrics;
    QBrush m_solid;
    QBrush m_fadedLeft;
    QBrush m_fadedRight;
    const QBrush* m_current;
    QPointF m_pressPos;
    QString m_shownValueText;
    bool m_shownWaiting = false;
    // What the row last asked the view to draw in its value area. Not what
    // a paint recorded: a paint for a neighbour's region (a link's, say)
    // runs this row's paint clipped to that region and leaves the value
    // text on screen as it was.
    QString m_askedValueText;
    bool m_askedWaiting = false;
    bool m_dropAcceptable = false;
};

} // namespace WireSheet
