#pragma once

#include <QGraphicsPathItem>
#include <QObject>
#include <QPen>
#include <QPointer>

#include "slot_item.h"

class ISedonaData;

namespace WireSheet {

class SlotItem;
class WireSheetScene;

// One link of the application drawn between the output point of its from
// slot row and the input point of its to slot row; an end outside the sheet
// is drawn as a stub.
class LinkItem : public QObject, public QGraphicsPathItem
{
    Q_OBJECT

public:
    enum { Type = UserType + 3 };

    explicit LinkItem(QObject* sedonaData, QGraphicsItem* parent = nullptr);
    ~LinkItem() override;

    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    int type() const override { return Type; }

    void linkSlots(quint32 fromRef, quint32 toRef);
    // Binds each end drawn as a stub whose block is on the sheet now (a
    // block drawn after the link, such as one another session added);
    // true when one was bound.
    bool bindShownEnds();
    void flash();
    bool isFlashing() const { return m_flashMode; }
    bool isLinkBetween(quint32 endA, quint32 endB) const;
    QString compSlotName(quint32 ref) const;
    QString toString() const;
    void updateToolTip();

    quint32 fromRef() const;
    quint32 toRef() const;
    SlotItem* fromSlotItem() const { return m_fromSlot.data(); }
    SlotItem* toSlotItem() const { return m_toSlot.data(); }

signals:
    void activateLinkedComp(quint16 parentCompId, quint16 linkedCompId);
    void linkLayoutChanged();

public slots:
    void updateLink();
    void deleteLink();
    void restoreFlashMode();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void bindEnd(SlotItem* slot);
    ISedonaData* data() const;

    QPointer<QObject> m_data;
    QPointer<SlotItem> m_fromSlot;
    QPointer<SlotItem> m_toSlot;
    quint16 m_fromComp = 0;
    quint8 m_fromSlotId = 0;
    quint16 m_toComp = 0;
    quint8 m_toSlotId = 0;
    QPointer<WireSheetScene> m_scene;
    QPen m_normalPen;
    QPen m_selectedPen;
    QPen m_flashPen;
    bool m_toolTipReady = false;
    bool m_flashMode = false;
};

} // namespace WireSheet
