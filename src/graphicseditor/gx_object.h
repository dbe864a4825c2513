#pragma once

// The graphics item that shows one widget of a page: keeps its position and
// size in step with the widget's rectangle, paints it with its selection
// outline and drag handles, resizes it with the handles and shows the
// widget's bindings as its tool tip.

#include <QBrush>
#include <QColor>
#include <QGraphicsObject>
#include <QPen>
#include <QPointer>
#include <QSize>
#include <QVector>

#include "gx_widget.h"

class GxObject : public QGraphicsObject
{
    Q_OBJECT

public:
    explicit GxObject(GxWidget* widget, QGraphicsItem* parent = nullptr);
    ~GxObject() override;

    GxWidget* widget() const { return m_widget; }
    QString name() const;
    QString label() const;
    void setLabel(const QString& label);
    bool isLocked() const;
    void setLocked(bool locked);
    void fitContent();
    void setObjectPos(const QPointF& pos, bool force);
    void setSize(const QSize& size);
    QSize size() const { return m_size; }
    QRect rect() const;
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The colour of the selection outline: the group's palette entry, or
    // the highlight colour without a group.
    QColor groupColor() const;
    static int groupColorIndex(const QString& groupName);
    // The square of a drag handle (0..7) in item coordinates.
    QRect handleRect(int index) const;
    int activeHandle() const { return m_activeHandle; }
    // Applies a handle drag to the mouse position p (item coordinates):
    // refuses a result narrower or lower than 1; true when applied.
    bool resizeWithHandle(int handle, const QPointF& itemPos);
    QString buildToolTip() const;

signals:
    void propertyChanged(const GxWidget* pWidget, const QString& propName);
    void dataChanged(const QString& name);

public slots:
    void onPropertyAboutToChange(const QString& propName);
    void onPropertyChanged(const QString& propName);
    void onValueEventChanged(const QString& propName);
    void onMenuActionChanged();

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    int handleAt(const QPointF& pos) const;
    // After a change of what the widget shows: refits an object that
    // fitted its content before.
    void followContent();

    QPointer<GxWidget> m_widget;
    QBrush m_backgroundBrush;
    QBrush m_hatchBrush;
    QSize m_size{-1, -1};
    // Sized to its content by the last size change (Fit Content, a new
    // object), or found the size of its content when that is about to
    // change: it keeps fitting its content as that changes.
    bool m_fitted = false;
    int m_activeHandle = -1;
    QPointF m_pressPos;
    QPointF m_pressScenePos;
};
