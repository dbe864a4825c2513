#pragma once

#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QGraphicsObject>
#include <QGraphicsPixmapItem>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPoint>
#include <QPointer>

class IComponent;
class QPainter;
class QStyleOptionGraphicsItem;

namespace WireSheet {

class ComponentItem;
class SlotItem;

// Whether the painter draws so small that blocks and rows leave out their text.
bool tooSmallForText(const QStyleOptionGraphicsItem* option, const QPainter* painter);

// The expand/collapse arrow in a block's bottom row.
class GraphicsToggleButton : public QGraphicsPixmapItem
{
public:
    explicit GraphicsToggleButton(ComponentItem* owner);
    void toggle();
    bool isExpanded() const { return m_expanded; }

private:
    ComponentItem* m_owner;
    bool m_expanded = false;
    QPixmap m_down;
    QPixmap m_up;
};

// The block of one child component: a header with icon, name and type, one
// row per shown slot and a bottom row with the expand/collapse arrow.
class ComponentItem : public QGraphicsObject
{
    Q_OBJECT

public:
    enum { Type = UserType + 1 };
    enum HitZone { Outside = 0, Header = 1, Slots = 2, Bottom = 3 };

    explicit ComponentItem(IComponent* component, QGraphicsItem* parent = nullptr);
    ~ComponentItem() override;

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    IComponent* component() const;
    void refresh();
    void flash();
    bool isFlashing() const { return m_flashing; }
    void ensureSlotVisible(SlotItem* item);
    SlotItem* slotItem(int slotId) const;
    QList<SlotItem*> slotItems() const;
    QList<SlotItem*> visibleSlotItems() const;
    QList<SlotItem*> hiddenSlotItems() const;
    void collapse();
    void expand();
    int hitTest(const QPointF& pos) const;
    GraphicsToggleButton* toggleButton() const { return m_toggle; }
    QPainterPath outline() const;
    // The header's two lines as painted: the name (with the id while Alt is
    // held) and the type, each elided to the room the header leaves; a cut
    // line puts both in full into the block's tool tip.
    QStringList titleLines();
    // The flash time setting "UI/Wiresheet/flashTimeInMS" within 10..600000, else 2000.
    static int flashTime();

signals:
    void componentActivated(IComponent* component);
    void posChanged(const WireSheet::ComponentItem* item, QPointF oldPos, QPointF newPos);
    void createLinkRequested(int srcCompId, QString dstRefPath);

public slots:
    void buildComponentItem();
    void updateWholeRegion();
    void updateValueRegion();
    // Value events: the rows show the new values at the sheet's next frame.
    void onValuesArrived();
    // A write of one of the block's slots was sent or answered: the row
    // shows whether it waits for the device.
    void onWriteWaitChanged(quint16 compId, quint8 slotId);
    void showValues();
    void updateAutoExpandState(const QPointF& pos);
    void showToggleButton();
    void onViewDataChanged();
    void restoreBackground();

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;

private:
    void layoutChildren();
    void updatePosition();
    void bringToFront();
    qreal blockHeight() const;

    QPointer<IComponent> m_component;
    QBrush m_brush;
    QPen m_selectionPen;
    QFont m_font;
    QFontMetrics m_metrics;
    QPointF m_pressPos;
    GraphicsToggleButton* m_toggle = nullptr;
    QPixmap m_icon;
    bool m_iconLoaded = false;
    mutable QPainterPath m_outline;
    bool m_flashing = false;
    // The slot rows made by buildComponentItem, and how many of them were
    // shown at the last layout (the block's height, asked for at every
    // look-up of the scene's index, follows the layout, not each row).
    QList<QPointer<SlotItem>> m_rows;
    int m_shownRows = 0;
    bool m_valuesWaiting = false;
    // The stored cell the block was last placed from.
    QPoint m_placedFrom;
};

} // namespace WireSheet
