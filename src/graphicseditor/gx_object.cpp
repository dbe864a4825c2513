#include "gx_object.h"

#include "graphic_scene.h"
#include "graphic_view_data.h"
#include "gx_widget.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

const QColor kHighlight(154, 19, 24);

const QVector<QColor>& palette()
{
    static const QVector<QColor> colors{
        {179, 37, 28},  {216, 102, 92}, {90, 21, 17},   {152, 56, 49},  {152, 56, 49},
        {179, 156, 18}, {51, 164, 180}, {77, 0, 133},   {78, 143, 0},   {217, 140, 0},
        {194, 75, 64},  {69, 79, 94},   {86, 196, 184}, {193, 246, 67}, {96, 62, 41},
        {207, 122, 99}, {70, 100, 103}, {53, 1, 47},    {101, 87, 64},  {232, 185, 61}};
    return colors;
}

} // namespace

GxObject::GxObject(GxWidget* widget, QGraphicsItem* parent)
    : QGraphicsObject(parent)
    , m_widget(widget)
    , m_hatchBrush(QColor(200, 200, 200, 200), Qt::BDiagPattern)
{
    setFlags(ItemIsSelectable | ItemIsFocusable | ItemSendsGeometryChanges);
    setAcceptDrops(true);
    setAcceptHoverEvents(true);
    if (!m_widget)
        return;
    setZValue(m_widget->zorder());
    const QRect r = m_widget->rect();
    setPos(r.topLeft());
    m_size = r.size();
    m_backgroundBrush = QBrush(m_widget->backgroundColor(), Qt::SolidPattern);
    // While the widget's values are at hand: the first paint of a large page
    // then does not go through every widget's stored values again.
    m_widget->decodeForPaint();
    connect(m_widget, &GxWidget::propertyAboutToChange, this, &GxObject::onPropertyAboutToChange);
    connect(m_widget, &GxWidget::propertyChanged, this, &GxObject::onPropertyChanged);
    connect(m_widget, &GxWidget::valueEventChanged, this, &GxObject::onValueEventChanged);
    connect(m_widget, &GxWidget::menuActionChanged, this, &GxObject::onMenuActionChanged);
    connect(m_widget, &GxWidget::dataChanged, this, &GxObject::dataChanged);
    setToolTip(buildToolTip());
}

GxObject::~GxObject()
{
    if (m_widget) {
        m_widget->disconnect(this);
        m_widget->deleteLater();
    }
}

QString GxObject::name() const
{
    return m_widget ? m_widget->name() : QString();
}

QString GxObject::label() const
{
    return m_widget ? m_widget->label() : QString();
}

void GxObject::setLabel(const QString& label)
{
    if (m_widget)
        m_widget->setLabel(label);
}

bool GxObject::isLocked() const
{
    return m_widget && m_widget->isLocked();
}

void GxObject::setLocked(bool locked)
{
    if (m_widget)
        m_widget->setLocked(locked);
}

void GxObject::fitContent()
{
    if (!m_widget)
        return;
    setSize(m_widget->preferredSize());
    m_fitted = true;
}

void GxObject::followContent()
{
    // A size the user chose stays; a fitted object grows or shrinks with
    // its text, so a renamed label is not clipped.
    if (m_fitted && m_widget && !m_widget->isLocked() && m_widget->preferredSize() != m_size)
        fitContent();
}

void GxObject::setObjectPos(const QPointF& pos, bool force)
{
    if (!m_widget || (!force && m_widget->isLocked()))
        return;
    QRect r = m_widget->rect();
    const QPoint topLeft = pos.toPoint();
    if (r.topLeft() != topLeft) {
        r.moveTopLeft(topLeft);
        m_widget->setRect(r);
    }
    setPos(pos);
}

void GxObject::setSize(const QSize& size)
{
    if (!m_widget)
        return;
    m_fitted = false;
    prepareGeometryChange();
    m_size = size;
    QRect r = m_widget->rect();
    if (r.size() != size) {
        r.setSize(size);
        m_widget->setRect(r);
    }
}

QRect GxObject::rect() const
{
    return QRect(QPoint(0, 0), m_size.isValid() ? m_size : QSize(0, 0));
}

QRectF GxObject::boundingRect() const
{
    const int half = GraphicViewData::instance()->dragHandleSize() / 2;
    return QRectF(rect()).adjusted(-half, -half, half, half);
}

int GxObject::groupColorIndex(const QString& groupName)
{
    const QByteArray bytes = groupName.toUtf8();
    qint32 sum = 0;
    for (char c : bytes)
        sum += static_cast<signed char>(c);
    return static_cast<int>(static_cast<quint32>(sum) % 20u);
}

QColor GxObject::groupColor() const
{
    if (!m_widget || m_widget->groupName().isEmpty())
        return kHighlight;
    return palette().at(groupColorIndex(m_widget->groupName()));
}

QRect GxObject::handleRect(int index) const
{
    const int w = m_size.width();
    const int h = m_size.height();
    QPoint c;
    switch (index) {
    case 0: c = QPoint((w - 1) / 2, 0); break;
    case 1: c = QPoint(w - 1, (h - 1) / 2); break;
    case 2: c = QPoint((w - 1) / 2, h - 1); break;
    case 3: c = QPoint(0, (h - 1) / 2); break;
    case 4: c = QPoint(0, 0); break;
    case 5: c = QPoint(w - 1, 0); break;
    case 6: c = QPoint(w - 1, h - 1); break;
    case 7: c = QPoint(0, h - 1); break;
    default: return QRect();
    }
    const int s = GraphicViewData::instance()->dragHandleSize();
    return QRect(c.x() - (s - 1) / 2, c.y() - (s - 1) / 2, s, s);
}

int GxObject::handleAt(const QPointF& pos) const
{
    const QPoint p = pos.toPoint();
    for (int i = 0; i < 8; ++i) {
        if (handleRect(i).contains(p))
            return i;
    }
    return -1;
}

void GxObject::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    Q_UNUSED(option)
    Q_UNUSED(widget)
    if (!m_widget)
        return;
    painter->save();
    if (!m_widget->isVisible())
        painter->setOpacity(0.4);
    const QRect r = rect();
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_backgroundBrush);
    // A clear background draws nothing: it is not drawn.
    if (m_backgroundBrush.color().alpha() != 0)
        painter->drawRect(r);
    if (GraphicViewData::instance()->showWidgetGrid()) {
        painter->setBrush(m_hatchBrush);
        painter->drawRect(r);
    }
    painter->setClipRect(r);
    m_widget->render(painter);
    painter->setClipping(false);
    if (isSelected()) {
        // Filled, not stroked: the frame and handles cover the pixels a
        // one-pixel pen would (a rectangle's right and bottom edge lines
        // included), and fills cost far less when thousands are selected.
        const QColor color = groupColor();
        const auto frame = [painter, &color](const QRect& f) {
            painter->fillRect(QRect(f.left(), f.top(), f.width() + 1, 1), color);
            painter->fillRect(QRect(f.left(), f.top() + f.height(), f.width() + 1, 1), color);
            painter->fillRect(QRect(f.left(), f.top() + 1, 1, f.height() - 1), color);
            painter->fillRect(QRect(f.left() + f.width(), f.top() + 1, 1, f.height() - 1), color);
        };
        frame(r);
        const bool locked = m_widget->isLocked();
        for (int i = 0; i < 8; ++i) {
            const QRect h = handleRect(i);
            if (locked) {
                painter->fillRect(h.adjusted(1, 1, 0, 0), Qt::lightGray);
                frame(h);
            } else {
                painter->fillRect(h.adjusted(0, 0, 1, 1), color);
            }
        }
    }
    painter->restore();
}

void GxObject::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    if (isSelected() && m_widget && !m_widget->isLocked()) {
        static const int pairs[4][2] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}};
        static const Qt::CursorShape shapes[4] = {Qt::SizeVerCursor, Qt::SizeHorCursor, Qt::SizeFDiagCursor,
                                                  Qt::SizeBDiagCursor};
        const QPoint p = event->pos().toPoint();
        bool found = false;
        for (int i = 0; i < 4 && !found; ++i) {
            if (handleRect(pairs[i][0]).contains(p) || handleRect(pairs[i][1]).contains(p)) {
                setCursor(shapes[i]);
                found = true;
            }
        }
        if (!found)
            unsetCursor();
    }
    QGraphicsObject::hoverMoveEvent(event);
}

void GxObject::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    unsetCursor();
    m_activeHandle = -1;
    QGraphicsObject::hoverLeaveEvent(event);
}

void GxObject::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->buttons() & Qt::RightButton) {
        if (!isSelected()) {
            if (scene())
                scene()->clearSelection();
            setSelected(true);
        }
        event->ignore();
        return;
    }
    if (event->buttons() & Qt::LeftButton) {
        m_activeHandle = handleAt(event->pos());
        m_pressPos = event->pos();
        m_pressScenePos = event->scenePos();
    }
    QGraphicsObject::mousePressEvent(event);
}

bool GxObject::resizeWithHandle(int handle, const QPointF& itemPos)
{
    if (handle < 0 || handle > 7 || !m_widget)
        return false;
    int left = 0, top = 0, right = m_size.width() - 1, bottom = m_size.height() - 1;
    const QPoint p = itemPos.toPoint();
    switch (handle) {
    case 0: top = p.y(); break;
    case 1: right = p.x(); break;
    case 2: bottom = p.y(); break;
    case 3: left = p.x(); break;
    case 4: left = p.x(); top = p.y(); break;
    case 5: right = p.x(); top = p.y(); break;
    case 6: right = p.x(); bottom = p.y(); break;
    case 7: left = p.x(); bottom = p.y(); break;
    }
    if (right < left || bottom < top)
        return false;
    setObjectPos(mapToScene(QPointF(left, top)), false);
    setSize(QSize(right - left + 1, bottom - top + 1));
    update();
    return true;
}

void GxObject::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if ((!m_widget || !m_widget->isLocked()) && (event->buttons() & Qt::LeftButton)) {
        if (m_activeHandle < 0) {
            if (int((event->pos() - m_pressPos).manhattanLength()) >= QApplication::startDragDistance()) {
                // The selection leaves as a page fragment: dropped on its
                // page it moves (one undo step), with the copy modifier it is
                // pasted, on the user-library palette it becomes a library.
                // The drop ends the press.
                if (auto* graphicScene = qobject_cast<GraphicScene*>(scene())) {
                    QPointer<GxObject> self(this);
                    graphicScene->startObjectDrag(event->widget(), m_pressScenePos);
                    // The drop may have deleted this object.
                    if (!self)
                        return;
                }
            }
        } else if (scene() && scene()->sceneRect().contains(event->scenePos())) {
            resizeWithHandle(m_activeHandle, event->pos());
        }
    }
    QGraphicsObject::mouseMoveEvent(event);
}

void GxObject::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    unsetCursor();
    m_activeHandle = -1;
    // A plain click keeps only the object clicked, and its group, selected.
    // When that is the selection already, it stays as it is: deselecting a
    // group of thousands and selecting it again took as long as selecting
    // it did.
    auto* page = qobject_cast<GraphicScene*>(scene());
    if (page && event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ControlModifier) && isSelected()
        && event->scenePos() == event->buttonDownScenePos(Qt::LeftButton) && page->isSelectionGroupOf(this))
        return;
    QGraphicsObject::mouseReleaseEvent(event);
}

namespace {
// The properties that change what a widget's content needs of room.
bool isContentProperty(const QString& propName)
{
    return propName == QLatin1String("text") || propName == QLatin1String("font")
           || propName == QLatin1String("imageTextGap");
}
} // namespace

void GxObject::onPropertyAboutToChange(const QString& propName)
{
    // An object just the size of its content (fitted in an earlier session,
    // or made so by hand) is taken as fitted: its new text gets its new
    // size rather than being clipped to the old one.
    if (!m_fitted && isContentProperty(propName) && m_widget && !m_widget->isLocked()
        && m_widget->preferredSize() == m_size)
        m_fitted = true;
}

void GxObject::onPropertyChanged(const QString& propName)
{
    if (!m_widget)
        return;
    emit propertyChanged(m_widget, propName);
    // The place first: a step on thousands of objects changes each one's.
    const bool place = propName == QLatin1String("rect");
    if (place) {
        const QRect r = m_widget->rect();
        if (!m_widget->isLocked())
            setPos(r.topLeft());
        if (r.size() != m_size) {
            prepareGeometryChange();
            m_size = r.size();
            m_fitted = false;
        }
    } else if (propName == QLatin1String("image")) {
        fitContent();
    } else if (isContentProperty(propName)) {
        followContent();
    } else if (propName == QLatin1String("zorder")) {
        setZValue(m_widget->zorder());
    } else if (propName == QLatin1String("backgroundColor")) {
        m_backgroundBrush.setColor(m_widget->backgroundColor());
    }
    update();
    // The tip shows bindings, the link and actions, never the place, the
    // group or the lock: a move, a grouping or a lock of thousands of objects
    // does not write it again for each.
    if (!place && propName != QLatin1String("groupName") && propName != QLatin1String("locked"))
        setToolTip(buildToolTip());
}

void GxObject::onValueEventChanged(const QString& propName)
{
    // A bound text shows its format or first rule.
    if (propName == QLatin1String("text"))
        followContent();
    update();
    setToolTip(buildToolTip());
}

void GxObject::onMenuActionChanged()
{
    setToolTip(buildToolTip());
}

QString GxObject::buildToolTip() const
{
    if (!m_widget)
        return QString();
    QString lines;
    const auto events = m_widget->valueEvents();
    for (auto it = events.cbegin(); it != events.cend(); ++it) {
        const QString path = it.value().compPath();
        const QString slot = it.value().slotName();
        if (!path.isEmpty() && !slot.isEmpty())
            lines += QStringLiteral("<li>&nbsp;%1 -> %2&nbsp;</li>")
                         .arg(it.key().toHtmlEscaped(), QStringLiteral("%1.%2").arg(path, slot).toHtmlEscaped());
    }
    if (!m_widget->link().isEmpty())
        lines += QStringLiteral("<li>&nbsp;%1 -> %2&nbsp;</li>").arg(QStringLiteral("link"), m_widget->link().toHtmlEscaped());
    QString tip;
    if (!lines.isEmpty())
        tip = QStringLiteral("<ul><span><i>Bindings:</i></span>") + lines + QStringLiteral("</ul>");
    if (!m_widget->menuActions().isEmpty())
        tip += m_widget->actionsToolTip();
    return tip;
}
