/*
 * Shows one component's wire sheet in a scrolling view with a mini-map over a corner of it, and
 * fills the window's property, slot, link and note sheets from what is selected there. Opening
 * runs through init, which builds the scene for the handle's component, hangs the mini-map and
 * busy dialog on it, connects the signals and then starts the drawing. A selection change leads to
 * updateSheets, which picks the components to show, refills the side sheets and moves the device
 * subscriptions to those components. Context menu entries remember components by identity and
 * links by their ends, and check them again when triggered, because another session may delete
 * them while the menu is open. Work that outlasts an event or a dialog goes through weak pointers
 * or keys that are looked up afresh.
 */
#include "wiresheetview.h"

#include "asking.h"

#include "browser_item.h"
#include "component_identity.h"
#include "component_item.h"
#include "component_property_value_visitor.h"
#include "component_type.h"
#include "i_data_handle.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "isox_commander.h"
#include "link.h"
#include "link_item.h"
#include "item_view_fit.h"
#include "link_sheet.h"
#include "logger.h"
#include "manifest/slot_manifest.h"
#include "multi_line_str_editor.h"
#include "note_sheet.h"
#include "progress_dialog.h"
#include "property.h"
#include "sedona_proxy.h"
#include "slot.h"
#include "slot_item.h"
#include "tree_property_browser.h"
#include "undo_commands.h"
#include "utils.h"
#include "value.h"
#include "variant_property_manager.h"
#include "wiresheet_host.h"
#include "wiresheet_view_data.h"
#include "wiresheetscene.h"

#include <QAction>
#include <QPointer>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace WireSheet {

// ---------------------------------------------------------------------------
// Mini-map

WireSheetThumbView::WireSheetThumbView(QWidget* parent)
    : QGraphicsView(parent)
    , m_overlay(140, 140, 140, 100)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    // The map is a square of ten grid units, so a unit of 16 gives 160 by 160 pixels.
    // onViewDataChanged applies the same rule when the unit changes.
    const int side = 10 * WiresheetViewData::instance()->gridUnitValue();
    resize(side, side);
    connect(WiresheetViewData::instance(), &WiresheetViewData::dataChanged, this,
            &WireSheetThumbView::onViewDataChanged);
}

// The parent is the sheet's view itself, not its viewport, so positions given to move() are in the
// view's coordinates. The result is null when the widget has no parent or one that is not a
// graphics view, and callers check for that.
QGraphicsView* WireSheetThumbView::parentView() const
{
    return qobject_cast<QGraphicsView*>(parentWidget());
}

// Call this after setScene: the connection to the scene's changed signal and the scale factor are
// both taken from the scene that is set at this moment. init keeps that order.
void WireSheetThumbView::setup()
{
    QGraphicsView* parent = parentView();
    if (parent) {
        // A plain QGraphicsView as parent has no sizeChanged signal, so with one the map follows
        // scrolling but not resizing.
        if (auto* view = qobject_cast<WireSheetView*>(parent))
            connect(view, &WireSheetView::sizeChanged, this, &WireSheetThumbView::onParentSizeChanged);
        connect(parent->horizontalScrollBar(), &QScrollBar::valueChanged, this, &WireSheetThumbView::onParentScrolled);
        connect(parent->verticalScrollBar(), &QScrollBar::valueChanged, this, &WireSheetThumbView::onParentScrolled);
    }
    // A block that comes to lie under the mini-map moves it to a free corner.
    if (scene())
        connect(scene(), &QGraphicsScene::changed, this, &WireSheetThumbView::keepClear);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The mouse handlers below do not call the base class, so this mode contributes the hand
    // cursor while moveVisibleArea does the dragging.
    setDragMode(QGraphicsView::ScrollHandDrag);
    // Fits the whole sheet into the map: a scene of 1600 in a map of 160 gives a factor of 0.1. An
    // empty scene is left unscaled, which also avoids a division by zero.
    if (scene() && scene()->width() > 0 && scene()->height() > 0)
        scale(width() / scene()->width(), height() / scene()->height());
    setStyleSheet(QStringLiteral("background-color: rgba(255,255,255,150)"));
    // Sets the first position and the size of the marked area, which otherwise would wait for the
    // first resize of the parent.
    onParentSizeChanged();
    setVisible(QSettings().value(QStringLiteral("Wiresheet/Thumbview/visible"), true).toBool());
}

// Keeps m_visibleArea, in scene coordinates, as large as the part of the sheet that the viewport
// shows. Here the size is settled and onParentScrolled settles the position; an axis on which the
// whole sheet fits is reset to start at 0.
void WireSheetThumbView::onParentSizeChanged()
{
    QGraphicsView* parent = parentView();
    if (!parent)
        return;
    const int length = WiresheetViewData::instance()->sceneLength();
    // The bottom-right corner of the visible sheet, inside a margin: sheets
    // fill from the top left, so the mini-map covers no block there until a
    // sheet is full (at the top right it hid the first blocks of a narrow view).
    keepClear();
    const QSize vp = parent->viewport()->size();
    // QRect edges are inclusive, hence the minus one. With a scene of 1600 and a viewport 800 wide
    // the area runs from left to left + 799 and has width 800; with a viewport of 1600 or more it
    // runs from 0 to 1599.
    if (vp.width() < length)
        m_visibleArea.setRight(m_visibleArea.left() + vp.width() - 1);
    else
        m_visibleArea.setCoords(0, m_visibleArea.top(), length - 1, m_visibleArea.bottom());
    if (vp.height() < length)
        m_visibleArea.setBottom(m_visibleArea.top() + vp.height() - 1);
    else
        m_visibleArea.setCoords(m_visibleArea.left(), 0, m_visibleArea.right(), length - 1);
}

// Tries the four corners in order of preference and takes the first whose rectangle meets no
// block. Links do not count as obstacles. When blocks lie under every corner the map goes to the
// bottom right.
void WireSheetThumbView::keepClear()
{
    QGraphicsView* parent = parentView();
    if (!parent)
        return;
    const int g = WiresheetViewData::instance()->gridUnitValue();
    const QRect vpArea = parent->viewport()->geometry();
    const int left = vpArea.left() + g;
    const int top = vpArea.top() + g;
    // The corner is one grid unit inside the viewport: 800 wide, a map of 160 and a unit of 16 put
    // the left edge at 624. The maximum keeps the map at the viewport's edge when the view is
    // narrower than the map.
    const int right = std::max(vpArea.left(), vpArea.left() + vpArea.width() - width() - g);
    const int bottom = std::max(vpArea.top(), vpArea.top() + vpArea.height() - height() - g);
    const QPoint corners[] = {{right, bottom}, {left, bottom}, {right, top}, {left, top}};
    QPoint chosen = corners[0];
    if (scene()) {
        for (const QPoint& corner : corners) {
            // Corners are in the parent's coordinates but mapToScene expects viewport coordinates,
            // so the viewport's offset is taken off first.
            const QRect onViewport(corner - vpArea.topLeft(), size());
            const QRectF area = parent->mapToScene(onViewport).boundingRect();
            const QList<QGraphicsItem*> under = scene()->items(area, Qt::IntersectsItemBoundingRect);
            const bool blocked = std::any_of(under.begin(), under.end(), [](QGraphicsItem* item) {
                return item->type() == ComponentItem::Type;
            });
            if (!blocked) {
                chosen = corner;
                break;
            }
        }
    }
    // This runs at each scene change and scroll, so the widget is moved just when another corner
    // was chosen.
    if (pos() != chosen)
        move(chosen);
}

// Turns the scroll bar values into the place of the marked area. The scrollable rest of the scene
// is spread over the bar's range: a scene of 1600, an area of 800 and a bar at 400 of 800 put the
// area at 400.
void WireSheetThumbView::onParentScrolled()
{
    QGraphicsView* parent = parentView();
    if (!parent || !scene())
        return;
    const int length = WiresheetViewData::instance()->sceneLength();
    const QSize vp = parent->viewport()->size();
    const int w = m_visibleArea.width();
    const int h = m_visibleArea.height();
    // A scroll bar without range (the whole scene visible) leaves the area at 0.
    const int hMax = parent->horizontalScrollBar()->maximum();
    const int vMax = parent->verticalScrollBar()->maximum();
    const int x1 = vp.width() < length && hMax > 0
                       ? int((scene()->width() - w) / hMax * parent->horizontalScrollBar()->value())
                       : 0;
    const int y1 = vp.height() < length && vMax > 0
                       ? int((scene()->height() - h) / vMax * parent->verticalScrollBar()->value())
                       : 0;
    m_visibleArea.moveTo(x1, y1);
    // The marked area is painted in the foreground layer, so that layer has to be invalidated for
    // drawForeground to show the new place.
    scene()->invalidate(scene()->sceneRect(), QGraphicsScene::ForegroundLayer);
    keepClear();
}

// The choice is stored under the key that setup reads, so sheets opened later start with the same
// visibility.
void WireSheetThumbView::onShowHideThumbView(bool show)
{
    setVisible(show);
    QSettings().setValue(QStringLiteral("Wiresheet/Thumbview/visible"), show);
}

void WireSheetThumbView::onViewDataChanged()
{
    const int side = 10 * WiresheetViewData::instance()->gridUnitValue();
    resize(side, side);
    keepClear();
}

// The painter works in scene coordinates here, so the area is filled as it stands and the map's
// scale shrinks it.
void WireSheetThumbView::drawForeground(QPainter* painter, const QRectF&)
{
    painter->fillRect(m_visibleArea, m_overlay);
}

// The reverse of onParentScrolled: centres the marked area on the pointer, keeps it inside the
// scene and scrolls the parent to match. With a scene of 1600 and an area of 800, a press at 1400
// asks for 1000 and is held at 800, which sets the bar to its maximum.
void WireSheetThumbView::moveVisibleArea(const QPoint& pos)
{
    QGraphicsView* parent = parentView();
    if (!scene())
        return;
    const QPointF s = mapToScene(pos);
    const int w = m_visibleArea.width();
    const int h = m_visibleArea.height();
    const qreal sw = scene()->width();
    const qreal sh = scene()->height();
    const int y1 = int(std::min(std::max<qreal>(s.y() - h / 2, 0), sh - h));
    const int x1 = int(std::min(std::max<qreal>(s.x() - w / 2, 0), sw - w));
    // The limit sw - w is negative when the area is larger than the scene, so the result is raised
    // to 0 once more.
    m_visibleArea.moveTo(std::max(0, x1), std::max(0, y1));
    scene()->invalidate(scene()->sceneRect(), QGraphicsScene::ForegroundLayer);
    if (!parent)
        return;
    // With the whole scene in view there is nothing to scroll (and nothing to divide by).
    if (sh - h > 0)
        parent->verticalScrollBar()->setValue(
            int(m_visibleArea.top() * parent->verticalScrollBar()->maximum() / (sh - h)));
    if (sw - w > 0)
        parent->horizontalScrollBar()->setValue(
            int(m_visibleArea.left() * parent->horizontalScrollBar()->maximum() / (sw - w)));
}

void WireSheetThumbView::mousePressEvent(QMouseEvent* event)
{
    moveVisibleArea(event->position().toPoint());
}

void WireSheetThumbView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        moveVisibleArea(event->position().toPoint());
}

// The map shares its scene with the sheet. The base class would pass the release on to that scene,
// so this override and the double-click one below keep clicks on the map from reaching the blocks.
void WireSheetThumbView::mouseReleaseEvent(QMouseEvent*)
{
}

void WireSheetThumbView::mouseDoubleClickEvent(QMouseEvent*)
{
}

// Scrolls the parent by a share of the part of the sheet that is out of view. An ordinary wheel
// notch of 120 makes 4 steps, so with a scene of 1600 and an area of 800 the bar moves by 106. The
// horizontal branch is taken when the event has no vertical part.
void WireSheetThumbView::wheelEvent(QWheelEvent* event)
{
    QGraphicsView* parent = parentView();
    if (parent && scene()) {
        const bool horizontal = event->angleDelta().x() != 0 && event->angleDelta().y() == 0;
        const int steps = (horizontal ? event->angleDelta().x() : event->angleDelta().y()) / 30;
        if (horizontal) {
            const int amount = int((scene()->width() - m_visibleArea.width()) * steps / 30.0);
            parent->horizontalScrollBar()->setValue(parent->horizontalScrollBar()->value() - amount);
        } else {
            const int amount = int((scene()->height() - m_visibleArea.height()) * steps / 30.0);
            parent->verticalScrollBar()->setValue(parent->verticalScrollBar()->value() - amount);
        }
    }
    // Accepting ends the event here; if it were ignored, the parent view would get it too and
    // scroll a second time.
    event->accept();
}

// ---------------------------------------------------------------------------
// View

WireSheetView::WireSheetView(IWireSheetHost* host, VariantPropertyManager* manager, TreePropertyBrowser* browser,
                             QWidget* parent)
    : QGraphicsView(parent)
    , m_host(host)
    , m_gridPen(QColor(200, 200, 200, 120))
    , m_manager(manager)
    , m_browser(browser)
{
    // A cosmetic pen keeps its width in pixels whatever the zoom of the view.
    m_gridPen.setCosmetic(true);
    setAcceptDrops(true);
    setDragMode(QGraphicsView::RubberBandDrag);
    // The background (the grid) is drawn where it is exposed at each paint,
    // which costs about what copying it from a pixmap does: such a pixmap of
    // the viewport's size is made again whenever the sheet's rectangle grows
    // (a link routed round a block at its edge), and a fresh one costs more
    // than many paints.
    // Value events mark many small rows at once: the view repaints their
    // bounding rectangle instead of adding up a region of them all (which
    // costs more than the painting).
    setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
    m_actionIcon = QIcon(QStringLiteral("images/icons/x16/action.png"));
    m_objectIcon = QIcon(QStringLiteral("images/icons/x16/object.png"));
    m_arrowRight = QIcon(QStringLiteral("images/icons/x16/arrowRight.png"));
    m_arrowLeft = QIcon(QStringLiteral("images/icons/x16/arrowLeft.png"));
    // The host may be null. The visitor is then made without data, and later uses ask the host
    // again.
    SedonaProxy* proxy = host ? host->proxy() : nullptr;
    m_visitor = new ComponentPropertyValueVisitor(browser, manager, proxy ? proxy->getData() : nullptr, this);
    connect(WiresheetViewData::instance(), &WiresheetViewData::dataChanged, this, &WireSheetView::onViewDataChanged);
}

WireSheetView::~WireSheetView()
{
    // Subscriptions are given back first, while the members that holdShown uses are still there.
    // After deinit nothing is held any more and the call returns early.
    holdShown({});
    delete m_busy;
    // The scene was created with the view's parent as its parent, so it would outlive the view.
    // Its deletion is left to the event loop so that calls still running in it can finish.
    if (m_scene)
        m_scene->deleteLater();
    if (m_visitor)
        m_visitor->clear();
    // The view owns its handle: init takes it over and deletes the one it replaces.
    delete m_handle;
}

// Opens the component of the handle. A null handle or component still yields an empty sheet and
// the result true. The steps depend on one another: the scene is set before the mini-map is set
// up, and drawing starts after the connections are made.
bool WireSheetView::init(IDataHandle* handle, int viewId)
{
    m_loadTimer.restart();
    m_viewId = viewId;
    // The old handle is kept until the end, when the new scene and sheets no longer draw on it.
    // Passing the same handle again must not delete it, hence the comparison there.
    IDataHandle* previous = m_handle;
    m_handle = handle;
    m_component = handle ? qobject_cast<IComponent*>(handle->component()) : nullptr;
    if (m_component)
        LOG_INFO() << "start to open component:" << m_component->relativePath();
    else
        LOG_WARN() << "try to open a null component";
    auto* proxy = handle ? qobject_cast<SedonaProxy*>(handle->proxy()) : nullptr;
    m_scene = new WireSheetScene(m_component, proxy, handle ? handle->undoStack() : nullptr, parent());
    const int length = WiresheetViewData::instance()->sceneLength();
    m_scene->setSceneRect(0, 0, length, length);
    setScene(m_scene);
    centerOn(0, 0);

    m_thumb = new WireSheetThumbView(this);
    m_thumb->setScene(m_scene);
    m_thumb->setup();
    if (IWireSheetHost* h = host()) {
        // The host keeps this callback and may call it after the mini-map is gone, so it holds a
        // weak pointer.
        QPointer<WireSheetThumbView> thumb = m_thumb;
        h->followThumbViewToggle(m_thumb, [thumb](bool show) {
            if (thumb)
                thumb->onShowHideThumbView(show);
        });
    }

    m_busy = new ProgressDialog(this, this);
    connect(this, &WireSheetView::autoArrangementRequested, m_scene.data(), &WireSheetScene::doAutoArrangement);
    connect(m_scene.data(), &WireSheetScene::busyWorkStarted, m_busy, &ProgressDialog::show);
    connect(m_scene.data(), &WireSheetScene::busyWorkDone, m_busy, &ProgressDialog::hide);
    connect(m_busy, &ProgressDialog::canceled, m_scene.data(), &WireSheetScene::cancelBusyWork);
    connect(m_scene.data(), &QGraphicsScene::selectionChanged, this, &WireSheetView::onSceneSelectionChanged);
    connect(m_scene.data(), &WireSheetScene::activateLinkedComp, this, [this](quint16 parentId, quint16 linkedId) {
        if (host())
            host()->onActivateLinkedComp(parentId, linkedId);
    });
    connect(m_scene.data(), &WireSheetScene::createLinkRequested, this, [this](const QString& src, const QString& dst) {
        if (host())
            host()->doMakeLink(src, dst);
    });
    connect(m_scene.data(), &WireSheetScene::linkLayoutChanged, this, &WireSheetView::onLinkLayoutChanged);
    connect(m_scene.data(), &WireSheetScene::layoutRenderDone, this, &WireSheetView::onLayoutRenderDone);
    // Drawing starts once the connections exist, so a busyWorkStarted or layoutRenderDone sent
    // during this call is not missed.
    m_scene->renderScene();
    updateSheets(false);
    if (previous != handle)
        delete previous;
    return true;
}

QString WireSheetView::label()
{
    return m_component ? m_component->name() : name();
}

// A sheet is recognised by its component's id. A key that is no number, or a sheet whose component
// is gone, matches nothing.
bool WireSheetView::isViewFor(const QVariant& key)
{
    bool ok = false;
    const uint id = key.toUInt(&ok);
    return m_component && ok && id == m_component->id();
}

IComponent* WireSheetView::component()
{
    return m_component.data();
}

void WireSheetView::unselectAll()
{
    if (m_scene)
        m_scene->clearSelection();
}

IClipboard* WireSheetView::clipboard()
{
    return m_scene.data();
}

// Lets go of the property entries and subscriptions at once, while the object itself goes when
// control is back in the event loop. Do not use the view after this call.
void WireSheetView::deinit()
{
    if (m_visitor)
        m_visitor->clear();
    holdShown({});
    deleteLater();
}

void WireSheetView::setViewData(const QVariant& value, int key)
{
    m_viewData[key] = value;
}

// A key that was not set answers with the sheet's component as a void pointer, so a reader must
// expect that type, and possibly a null pointer inside it.
QVariant WireSheetView::viewData(int key)
{
    if (m_viewData.contains(key))
        return m_viewData.value(key);
    return QVariant::fromValue<void*>(static_cast<void*>(m_component.data()));
}

void WireSheetView::showPropertyContextMenu(BrowserItem*, const QPoint&)
{
}

// Edits from the property browser reach the component through the visitor, with the host's current
// undo stack so that they can be undone. Without a host the stack is null.
void WireSheetView::onValueChanged(Property* property, const QVariant& value)
{
    if (m_visitor)
        m_visitor->applyValue(property, value, host() ? host()->currentUndoStack() : nullptr);
}

void WireSheetView::onPropertyDestroyed(Property* property)
{
    if (m_visitor)
        m_visitor->onPropertyDestroyed(property);
}

void WireSheetView::clear()
{
    if (m_visitor)
        m_visitor->clear();
    holdShown({});
}

// Handles just the slots edited in a dialog, the multi-line strings; for other slots it selects
// the entry and leaves the editing to the browser. Properties that the visitor cannot trace to a
// component and slot are ignored.
void WireSheetView::onPropertyStartEdit(BrowserItem* item)
{
    if (!item || !item->property() || !m_visitor)
        return;
    IComponent* comp = nullptr;
    Slot* slot = nullptr;
    if (!m_visitor->findComponentSlot(item->property(), comp, slot))
        return;
    if (!comp || !slot) {
        LOG_WARN() << "Can not find component or slot for given property";
        return;
    }
    if (m_browser)
        m_browser->setCurrentItem(item);
    if (!slot->manifest() || !slot->manifest()->isMultiLine()) {
        LOG_DEBUG() << "PropertyStartEdit signal not handled for slot: " << slot->name();
        return;
    }
    editMultiLineStr(item, comp, slot);
}

// Asks for the text in a modal dialog and writes it into the property entry, not straight into the
// component. The entry is found again by a key with the component id above bit 32 and the slot id
// in the low byte: component 5, slot 3 gives 5 * 2^32 + 3.
void WireSheetView::editMultiLineStr(BrowserItem* item, IComponent* comp, Slot* slot)
{
    bool ok = false;
    int minLength = slot->min().toInt(&ok, 10);
    if (!ok)
        minLength = -1;
    int maxLength = slot->max().toInt(&ok, 10);
    // The "max" facet counts the string's terminating NUL.
    maxLength = ok ? std::max(0, maxLength - 1) : -1;
    // A max facet of 32 allows 31 characters. One of 1 or less leaves 0 here and is treated like a
    // slot without the facet, as is text that is no number.
    if (maxLength == 0)
        maxLength = -1;
    Value* value = comp->value(quint8(slot->id()));
    const QString slotName = slot->name();
    // The browser item, its entry and the component may all go while the
    // editor is open (a refill of the side sheets, a device change): after
    // it only the entry's key is used, looked up again.
    const quint64 key = (quint64(comp->id()) << 32) | quint8(slot->id());
    Q_UNUSED(item);
    QPointer<WireSheetView> self(this);
    QString text;
    {
        // The dialog runs its own event loop, so from here on comp, slot and value may be
        // dangling. The text is copied out before the block ends and destroys the editor.
        Ask::Dialog<MultiLineStrEditor> editor(this, tr("Edit Slot '%1'").arg(slotName),
                                               value ? value->toString(-1) : QString(),
                                               slot->manifest()->isReadonly(), -1, -1, this);
        editor->setLengthRange(minLength, maxLength);
        editor->setAsciiOnly(true);
        if (!editor.accepted())
            return;
        text = editor->text();
    }
    // The view itself may have been deleted during the dialog, so this test comes before a member
    // is touched.
    if (!self || !m_visitor)
        return;
    Property* property = m_visitor->propertyForKey(key);
    VariantProperty* entry = property && m_manager ? m_manager->variantProperty(property) : nullptr;
    if (entry)
        entry->setValue(text);
    else
        LOG_ERROR() << "the entry of slot" << slotName << "is gone; the edit is dropped";
}

// ---------------------------------------------------------------------------
// Mouse, background, context menu

void WireSheetView::mousePressEvent(QMouseEvent* event)
{
    // A right press is not passed to the base class, so it does not start a rubber band or change
    // the selection by itself. The item under it becomes the sole selection unless it is already
    // selected; a press inside a larger selection keeps it, and the menu then acts on the whole of
    // it.
    if (event->buttons() & Qt::RightButton) {
        QGraphicsItem* item = itemAt(event->position().toPoint());
        // A slot row stands for its block, so the selection is made on the parent item.
        if (item && item->type() == SlotItem::Type)
            item = item->parentItem();
        if (item && !item->isSelected() && m_scene) {
            m_scene->clearSelection();
            item->setSelected(true);
        }
        m_rightClickPos = mapToScene(event->position().toPoint());
        event->ignore();
    } else {
        QGraphicsView::mousePressEvent(event);
    }
    emit mouseEventTriggered(event);
}

void WireSheetView::mouseMoveEvent(QMouseEvent* event)
{
    QGraphicsView::mouseMoveEvent(event);
    emit mouseEventTriggered(event);
}

void WireSheetView::mouseReleaseEvent(QMouseEvent* event)
{
    QGraphicsView::mouseReleaseEvent(event);
    emit mouseEventTriggered(event);
}

void WireSheetView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // Sent after the base class has handled the resize, so that the mini-map measures the new
    // viewport.
    emit sizeChanged();
}

void WireSheetView::drawBackground(QPainter* painter, const QRectF& rect)
{
    painter->fillRect(rect, backgroundBrush());
    drawGrid(painter, rect);
}

QPen WireSheetView::gridPenOver(const QBrush& background) const
{
    // Translucent lines are blended pixel by pixel (the raster engine hands
    // long runs of them to other threads, which costs more than the drawing);
    // over a plain opaque background the same lines are drawn in the one
    // colour they come out in.
    const QColor line = m_gridPen.color();
    const QColor under = background.color();
    // The blended colour is right just over a known opaque colour. Patterns, gradients and
    // see-through backgrounds keep the translucent pen, and an opaque line needs no blending.
    if (background.style() != Qt::SolidPattern || under.alpha() != 255 || line.alpha() == 255)
        return m_gridPen;
    // Ordinary source-over blending by channel. The default line, grey 200 with alpha 120, over
    // white gives 200 * 0.47 + 255 * 0.53, about 229.
    const qreal a = line.alphaF();
    QPen pen = m_gridPen;
    pen.setColor(QColor::fromRgbF(float(line.redF() * a + under.redF() * (1 - a)),
                                  float(line.greenF() * a + under.greenF() * (1 - a)),
                                  float(line.blueF() * a + under.blueF() * (1 - a))));
    return pen;
}

void WireSheetView::drawGrid(QPainter* painter, const QRectF& rect)
{
    WiresheetViewData* d = WiresheetViewData::instance();
    if (!d->showCanvasGrid())
        return;
    painter->save();
    // A view without a solid background brush shows the viewport's palette colour, so the pen is
    // blended against that instead.
    painter->setPen(gridPenOver(backgroundBrush().style() == Qt::SolidPattern
                                    ? backgroundBrush()
                                    : viewport()->palette().brush(viewport()->backgroundRole())));
    const int g = d->gridUnitValue();
    const int length = d->sceneLength();
    const qreal x0 = rect.x();
    const qreal y0 = rect.y();
    const int ex = x0 < 0 ? int(-x0) : 0;
    const int ey = y0 < 0 ? int(-y0) : 0;
    int w = int(rect.width() - 2 * ex);
    int h = int(rect.height() - 2 * ey);
    // The first line is moved back to a multiple of the grid unit, so that lines fall on the same
    // places whichever part is exposed. With a unit of 16, an exposed area starting at 50 begins
    // with the line at 48.
    const int gx = int(std::floor(int(x0 + ex) / double(g))) * g;
    const int gy = int(std::floor(int(y0 + ey) / double(g))) * g;
    w = std::min(w, length - gx);
    h = std::min(h, length - gy);
    // A negative size means that the exposed area lies wholly beyond the scene's end, where no
    // grid is drawn.
    if (w >= 0 && h >= 0) {
        // One line more than fits, because the first may lie before the exposed area. With a unit
        // of 16 and an area from 63 to 163, lines start at 48; seven would end at 144, and the
        // eighth adds the one at 160.
        const int columns = int(std::ceil(w / double(g))) + 1;
        const int rows = int(std::ceil(h / double(g))) + 1;
        for (int i = 0; i < columns; ++i) {
            const int x = gx + i * g;
            if (x > length)
                break;
            painter->drawLine(QLineF(x, y0 + ey, x, y0 + ey + h));
        }
        for (int i = 0; i < rows; ++i) {
            const int y = gy + i * g;
            if (y > length)
                break;
            painter->drawLine(QLineF(x0 + ex, y, x0 + ex + w, y));
        }
    }
    painter->restore();
}

// Stores in the action what selectLinkedItems needs later: four numbers for a link (component and
// slot of both ends), or the component id for a block or slot row. Ids are stored, not items,
// because an item may go while the menu is open. A component without links gets no entry, and the
// result tells whether one was added.
bool WireSheetView::addSelectLinkedItemsAction(QGraphicsItem* item, QMenu* menu)
{
    if (!item || !menu)
        return false;
    QVariant data;
    if (item->type() == LinkItem::Type) {
        auto* link = static_cast<LinkItem*>(item);
        data = QVariantList{refCompId(link->fromRef()), refSlotId(link->fromRef()), refCompId(link->toRef()),
                            refSlotId(link->toRef())};
    } else {
        IComponent* c = nullptr;
        if (item->type() == ComponentItem::Type)
            c = static_cast<ComponentItem*>(item)->component();
        else if (item->type() == SlotItem::Type)
            c = static_cast<SlotItem*>(item)->component();
        if (!c || c->links().isEmpty())
            return false;
        data = int(c->id());
    }
    QAction* action = menu->addAction(QIcon(QStringLiteral("images/icons/x16/selectAll.png")), tr("Select linked items"));
    action->setData(data);
    connect(action, &QAction::triggered, this, &WireSheetView::selectLinkedItems);
    return true;
}

// Works as a slot of the menu action alone, since it reads its input from sender(). The kind of
// the stored data tells a link from a component, so a change to the format in
// addSelectLinkedItemsAction has to be made here too.
void WireSheetView::selectLinkedItems()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action || !m_scene)
        return;
    const QVariant data = action->data();
    if (data.typeId() == QMetaType::QVariantList) {
        const QVariantList list = data.toList();
        if (list.size() != 4)
            return;
        int v[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            v[i] = list.at(i).toInt(&ok);
            if (!ok)
                return;
        }
        m_scene->selectLinkItems(slotRef(quint16(v[0]), quint8(v[1])), slotRef(quint16(v[2]), quint8(v[3])));
        return;
    }
    bool ok = false;
    const int id = data.toInt(&ok);
    if (ok)
        m_scene->selectLinkedItems(quint16(id));
}

// What a sheet menu was opened for: the sheet's component, the components of
// the item under the pointer and the selection, each by identity (a
// controller gives a deleted component's id to the next one added).
struct WireSheetView::MenuSubjects
{
    // A link is remembered by its two ends, not by its item, which may be replaced when links are
    // drawn again. The text is taken along because it can no longer be asked for once the link is
    // gone.
    struct LinkEnds
    {
        quint32 fromRef = 0;
        quint32 toRef = 0;
        QString text;
    };
    ComponentIdentity sheet;
    QList<ComponentIdentity> components;
    QList<ComponentIdentity> selectedBlocks;
    QList<LinkEnds> selectedLinks;
};

QMenu* WireSheetView::buildContextMenu(const QPoint& viewportPos)
{
    auto* menu = new QMenu(this);
    // Separators are added below without checking whether anything stands between them; collapsing
    // hides the doubled ones.
    menu->setSeparatorsCollapsible(true);
    SedonaProxy* proxy = host() ? host()->proxy() : nullptr;
    ISedonaData* data = proxy ? proxy->getData() : nullptr;
    // The menu's own entries act only on the component they were made for:
    // once another session deleted it (its id may go to another component
    // while the menu is open), they send nothing and say so.
    QPointer<WireSheetView> self(this);
    const TellComponentGone tellGone = [self](const QString& what, const ComponentIdentity& identity) {
        if (self && self->host())
            self->host()->tellComponentGone(what, identity);
    };
    // The entries added since `from`.
    const auto added = [menu](int from) { return menu->actions().mid(from); };
    // Shared by the triggered handlers of the entries made below, so it lives as long as one of
    // them does. It is filled completely before the menu is shown.
    auto subjects = std::make_shared<MenuSubjects>();
    subjects->sheet = ComponentIdentity(m_component.data());
    if (m_scene) {
        for (ComponentItem* block : m_scene->componentItems(true)) {
            if (IComponent* c = block->component())
                subjects->selectedBlocks << ComponentIdentity(c);
        }
        for (LinkItem* link : m_scene->linkItems(true))
            subjects->selectedLinks << MenuSubjects::LinkEnds{link->fromRef(), link->toRef(), link->toString()};
    }
    if (host() && m_component) {
        host()->addComponentObjectMenu(menu, m_component->id());
        // At this point the menu holds just the entries added for the sheet's component, so
        // guarding from index 0 covers exactly those.
        guardEntriesOfComponent(menu, added(0), m_component, data, tellGone);
    }
    QGraphicsItem* item = itemAt(viewportPos);
    QVariant pathData;
    if (item) {
        IComponent* subject = nullptr;
        Slot* subjectSlot = nullptr;
        QList<IComponent*> ends;
        if (item->type() == ComponentItem::Type) {
            subject = static_cast<ComponentItem*>(item)->component();
            if (subject)
                pathData = subject->relativePath();
        } else if (item->type() == SlotItem::Type) {
            auto* row = static_cast<SlotItem*>(item);
            subject = row->component();
            if (subject && row->slot())
                pathData = row->slot()->qualifiedName(subject->relativePath());
        } else if (item->type() == LinkItem::Type) {
            auto* link = static_cast<LinkItem*>(item);
            const bool fromShown = link->fromSlotItem();
            const bool toShown = link->toSlotItem();
            // With one end on this sheet, that end is the subject and its linked objects are
            // offered. With both ends shown, or neither, there is no single subject.
            if (fromShown != toShown) {
                SlotItem* row = fromShown ? link->fromSlotItem() : link->toSlotItem();
                subject = row->component();
                subjectSlot = row->slot();
            }
            // The link's entries are for both its ends.
            for (quint16 id : {refCompId(link->fromRef()), refCompId(link->toRef())}) {
                if (IComponent* end = data ? data->component(id) : nullptr)
                    ends << end;
            }
        }
        // For a block or slot row the subject is the sole end. For a link it is normally one of
        // the two already listed, and a second entry would guard the same menu entries twice.
        if (subject && !ends.contains(subject))
            ends << subject;
        // Marks where the item's entries begin, so that the guards below leave the sheet's entries
        // alone.
        const int first = menu->actions().size();
        if (subject && host()) {
            if (QMenu* linked = host()->createLinkedObjectsMenu(menu, subject, subjectSlot))
                menu->addMenu(linked);
        }
        addSelectLinkedItemsAction(item, menu);
        // Going to and selecting linked items work by id: they still do
        // after a rename, which leaves the ids as they were.
        const int byId = menu->actions().size() - first;
        menu->addSeparator();
        if (item->type() != LinkItem::Type && subject && host()) {
            if (QMenu* actions = host()->createActionsMenu(menu, subject))
                menu->addMenu(actions);
        }
        // Guards are put on for each end in turn, so an entry of a link depends on both of its
        // components. The first call covers the entries that work by id, the second those that
        // follow them.
        for (IComponent* end : std::as_const(ends)) {
            guardEntriesOfComponent(menu, added(first).mid(0, byId), end, data, tellGone, true);
            guardEntriesOfComponent(menu, added(first).mid(byId), end, data, tellGone);
        }
        for (IComponent* end : std::as_const(ends))
            subjects->components << ComponentIdentity(end);
    } else {
        menu->addSeparator();
    }
    menu->addSeparator();
    // The window's actions (shared with its menus and tool bars) act on the
    // selection and the sheet: the menu holds entries of its own that run
    // them only while everything the menu was opened for is still there, on
    // the selection it was opened with.
    if (host()) {
        addWindowEntries(menu, host()->editActions(true), subjects, QVariant(), false);
        menu->addSeparator();
        // Undo and redo are not tied to what was clicked, so the shared actions are added as they
        // are, without a check of the menu's subjects.
        menu->addActions(host()->undoRedoActions());
        menu->addSeparator();
        addWindowEntries(menu, host()->wireSheetActions(), subjects, pathData, true);
    }
    return menu;
}

// Makes an entry of the menu's own for each window action. Text, icon and shortcut are copied once
// and the enabled state is followed while the menu lives. On trigger the subjects are checked
// first, and the window action runs only if they are all still there.
void WireSheetView::addWindowEntries(QMenu* menu, const QList<QAction*>& shared,
                                     const std::shared_ptr<const MenuSubjects>& subjects, const QVariant& data,
                                     bool setData)
{
    QPointer<WireSheetView> self(this);
    for (QAction* windowAction : shared) {
        if (!windowAction)
            continue;
        if (setData)
            windowAction->setData(data);
        // The entry belongs to the menu and goes with it, which also ends its connections to the
        // longer-lived window action.
        auto* entry = new QAction(windowAction->icon(), windowAction->text(), menu);
        entry->setShortcut(windowAction->shortcut());
        entry->setStatusTip(windowAction->statusTip());
        entry->setEnabled(windowAction->isEnabled());
        entry->setProperty(WindowActionProperty, QVariant::fromValue<QObject*>(windowAction));
        QPointer<QAction> original(windowAction);
        connect(windowAction, &QAction::changed, entry, [entry, original] {
            if (original)
                entry->setEnabled(original->isEnabled());
        });
        connect(entry, &QAction::triggered, this, [self, original, entry, subjects, data, setData] {
            if (!self || !original)
                return;
            // Turns the caption into plain words for the messages: "&Rename ..." becomes "Rename".
            const QString what = entry->text().remove(QLatin1Char('&')).remove(QStringLiteral(" ...")).trimmed();
            if (!self->holdsMenuSubjects(what, *subjects))
                return;
            // The item the menu was opened on, for the entries that name it.
            if (setData)
                original->setData(data);
            original->trigger();
        });
        menu->addAction(entry);
    }
}

// Checks components first, then links, and stops at the first that is gone, telling the user about
// it. When everything is still there it restores the selection the menu was opened with, since the
// window's actions work on the current selection. False means that nothing may be run.
bool WireSheetView::holdsMenuSubjects(const QString& what, const MenuSubjects& subjects)
{
    ISedonaData* data = host() && host()->proxy() ? host()->proxy()->getData() : nullptr;
    QList<ComponentIdentity> wanted{subjects.sheet};
    wanted << subjects.components << subjects.selectedBlocks;
    for (const ComponentIdentity& identity : std::as_const(wanted)) {
        // An identity that was not valid to begin with, such as that of a sheet without a
        // component, is skipped and does not block the entry.
        if (identity.isValid() && !identity.component(data)) {
            if (host())
                host()->tellComponentGone(what, identity);
            return false;
        }
    }
    if (!m_scene)
        return false;
    for (const MenuSubjects::LinkEnds& link : subjects.selectedLinks) {
        if (!m_scene->isLinked(link.fromRef, link.toRef)) {
            if (host())
                host()->tellLinkGone(what, link.text);
            return false;
        }
    }
    // The selection is the one the menu was opened with.
    QSet<QGraphicsItem*> items;
    // Looking blocks up by id is enough here, because the identities were checked above and an id
    // taken over by another component has already ended the call.
    for (const ComponentIdentity& identity : subjects.selectedBlocks) {
        if (ComponentItem* block = m_scene->componentItem(identity.id()))
            items.insert(block);
    }
    for (const MenuSubjects::LinkEnds& link : subjects.selectedLinks) {
        LinkItem* item = nullptr;
        if (m_scene->isLinked(link.fromRef, link.toRef, &item) && item)
            items.insert(item);
    }
    const QList<QGraphicsItem*> selected = m_scene->selectedItems();
    // Compared as sets, since the order of selected items carries no meaning. An unchanged
    // selection is left alone, which spares the side sheets a refill through selectionChanged.
    if (QSet<QGraphicsItem*>(selected.cbegin(), selected.cend()) != items) {
        m_scene->clearSelection();
        for (QGraphicsItem* item : std::as_const(items))
            item->setSelected(true);
    }
    return true;
}

void WireSheetView::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
    QPointer<WireSheetView> self(this);
    // The view may be deleted while the menu is open, so it is tested before the host is asked
    // again.
    Ask::menu(this, buildContextMenu(event->pos()), event->globalPos());
    // The window's sheet actions named this menu's item; their shortcuts
    // (Ctrl+L) act on the selection again once the menu is closed.
    if (self && host()) {
        for (QAction* a : host()->wireSheetActions())
            a->setData(QVariant());
    }
}

void WireSheetView::doAutoArrangement(bool vertical)
{
    QRect frame = frameRect();
    const int length = WiresheetViewData::instance()->sceneLength();
    // Takes the surplus off both sides equally, so that the middle of the view is what remains: a
    // frame of 2000 over a scene of 1600 loses 200 left and 200 right.
    if (frame.width() > length) {
        const int excess = frame.width() - length;
        frame.adjust(excess / 2, 0, -excess / 2, 0);
    }
    if (frame.height() > length) {
        const int excess = frame.height() - length;
        frame.adjust(0, excess / 2, 0, -excess / 2);
    }
    const QPoint topLeft = mapToScene(frame.topLeft()).toPoint();
    emit autoArrangementRequested(QRect(topLeft, frame.size()), vertical);
}

// The rectangle is joined with the items' bounds, so blocks lying outside the new sheet size can
// still be scrolled to.
void WireSheetView::onViewDataChanged()
{
    const int length = WiresheetViewData::instance()->sceneLength();
    if (m_scene)
        m_scene->setSceneRect(QRectF(0, 0, length, length).united(m_scene->itemsBoundingRect()));
    // The grid is drawn again in its new unit.
    viewport()->update();
}

void WireSheetView::onLayoutRenderDone()
{
    // The timer is started by init and made invalid after the first report, so later drawings of
    // the same sheet log no loading time.
    if (m_loadTimer.isValid()) {
        LOG_INFO() << "[PERF] load wiresheet in " << m_loadTimer.elapsed() / 1000.0 << "seconds";
        m_loadTimer.invalidate();
    }
    if (!host())
        return;
    // A component noted in the view state can be focused only now that its block has been drawn.
    // The note is removed afterwards, so that later layouts do not pull the view back to it.
    const QString key = QLatin1String(LastComponentKey);
    bool ok = false;
    const int id = host()->viewState(key).toInt(&ok);
    if (ok) {
        host()->focusComponent(id);
        host()->removeViewState(key);
    }
}

// ---------------------------------------------------------------------------
// Side sheets

QList<IComponent*> WireSheetView::shownComponents() const
{
    // The first non-empty choice wins: selected blocks, then components asked for by showOffSheet,
    // then the sheet's own component. Deleted components are left out, so the list holds no null
    // pointers and may be empty.
    QList<IComponent*> list;
    if (m_scene) {
        for (IComponent* c : m_scene->components(true)) {
            if (c)
                list << c;
        }
    }
    if (list.isEmpty()) {
        for (const QPointer<IComponent>& c : m_offSheet) {
            if (c)
                list << c.data();
        }
    }
    if (list.isEmpty() && m_component)
        list << m_component.data();
    return list;
}

// Shows components in the side sheets that need not have a block here. Ids that are not known are
// dropped; if none remains, the sheet's own component is shown.
void WireSheetView::showOffSheet(const QList<quint16>& compIds)
{
    SedonaProxy* proxy = host() ? host()->proxy() : nullptr;
    ISedonaData* data = proxy ? proxy->getData() : nullptr;
    QList<QPointer<IComponent>> shown;
    for (quint16 id : compIds) {
        if (IComponent* c = data ? data->component(id) : nullptr)
            shown << c;
    }
    // Set before the selection is cleared: clearing calls onSceneSelectionChanged, which refills
    // the sheets from this list and keeps it as long as no block is selected.
    m_offSheet = shown;
    if (m_scene && !m_scene->selectedItems().isEmpty())
        m_scene->clearSelection();
    updateSheets(false);
}

// The central refill of the side sheets. With reset the property pages are built anew instead of
// being adjusted to the list. The note sheet is given the sheet's own component whatever is
// selected.
void WireSheetView::updateSheets(bool reset)
{
    // A sheet that is shown before it is given its component has nothing to
    // show yet; one whose component was deleted meanwhile shows nothing.
    if (m_handle && !m_component)
        LOG_WARN() << "the component of the sheet is gone, the side sheets stay empty";
    const QList<IComponent*> list = shownComponents();
    populatePropertyBrowser(list, reset);
    populateSlotSheet(list);
    populateLinkSheet(list);
    // The values and links shown are the device's, kept current while shown.
    LinkSheet* links = host() ? host()->linkSheet() : nullptr;
    // An empty visible region also covers a browser that is hidden behind another tab. With
    // neither the browser nor the link sheet in sight, the empty list gives the subscriptions
    // back.
    const bool shown = (m_browser && !m_browser->visibleRegion().isEmpty()) || (links && links->isVisible());
    holdShown(shown ? list : QList<IComponent*>());
    if (m_component && host()) {
        if (NoteSheet* notes = host()->noteSheet()) {
            notes->clear();
            notes->setComponent(m_component);
        }
    }
}

// Selects the block alone, scrolls to it and flashes it. False means that this sheet has no block
// for the id, and the selection is then left as it was.
bool WireSheetView::focusComponent(int compId)
{
    ComponentItem* item = m_scene ? m_scene->componentItem(compId) : nullptr;
    if (!item)
        return false;
    m_scene->clearSelection();
    item->setSelected(true);
    centerOn(item);
    item->flash();
    return true;
}

void WireSheetView::onSceneSelectionChanged()
{
    // Selecting a block ends the off-sheet display for good. Selecting just links leaves it
    // standing.
    if (m_scene && !m_scene->componentIds(true).isEmpty())
        m_offSheet.clear();
    updateSheets(false);
}

void WireSheetView::onLinkLayoutChanged()
{
    populateLinkSheet(shownComponents());
}

// Compares the wanted components with those held and acts on the difference alone: new ones are
// connected and subscribed, dropped ones are disconnected and unsubscribed. If 3 and 5 are held
// and 5 and 8 are wanted, 8 is subscribed, 3 is released and 5 is untouched. An empty list
// releases everything.
void WireSheetView::holdShown(const QList<IComponent*>& list)
{
    SedonaProxy* proxy = host() ? host()->proxy() : nullptr;
    // Without a proxy, as may be the case while closing, the data remembered from the last
    // subscription is used to find the commander.
    ISedonaData* data = proxy ? proxy->getData() : m_shownData.data();
    QHash<quint16, QPointer<IComponent>> wanted;
    QList<IComponent*> fresh;
    for (IComponent* c : list) {
        if (!c || wanted.contains(c->id()))
            continue;
        wanted.insert(c->id(), c);
        // The pointers are compared as well as the ids, so a new component that took over the id
        // of a deleted one is subscribed in its own right.
        if (m_shownHeld.value(c->id()).data() != c)
            fresh << c;
    }
    QList<QPointer<IComponent>> gone;
    for (auto it = m_shownHeld.cbegin(); it != m_shownHeld.cend(); ++it) {
        // A held component that was deleted meanwhile has a null pointer here and needs no
        // release.
        if (it.value() && wanted.value(it.key()).data() != it.value().data())
            gone << it.value();
    }
    if (fresh.isEmpty() && gone.isEmpty()) {
        // The map is replaced even when there is nothing to do, which drops the entries of deleted
        // components.
        m_shownHeld = wanted;
        return;
    }
    if (data)
        m_shownData = data;
    m_shownHeld = wanted;
    for (const QPointer<IComponent>& c : std::as_const(gone)) {
        disconnect(c, &IComponent::deviceDataRead, this, &WireSheetView::onShownDataRead);
        disconnect(c, &IComponent::componentLinksUpdated, this, &WireSheetView::onLinkLayoutChanged);
    }
    for (IComponent* c : std::as_const(fresh)) {
        connect(c, &IComponent::deviceDataRead, this, &WireSheetView::onShownDataRead, Qt::UniqueConnection);
        connect(c, &IComponent::componentLinksUpdated, this, &WireSheetView::onLinkLayoutChanged,
                Qt::UniqueConnection);
    }
    ISoxCommander* commander = m_shownData ? m_shownData->commander() : nullptr;
    if (!commander)
        return;
    // Sent in portions no larger than the commander takes at once: with a limit of 10, 23
    // components would go out as 10, 10 and 3.
    for (int i = 0; i < fresh.size(); i += ISoxCommander::MaxSubscriptionCount)
        commander->subscribe(fresh.mid(i, ISoxCommander::MaxSubscriptionCount), AllSections);
    if (gone.isEmpty())
        return;
    const QPointer<ISedonaData> owner = m_shownData;
    // The release is queued until the current event has ended, so a component that another view
    // takes up in the same event is subscribed before this hold on it ends. The data object is the
    // context and this view is not captured, so the release also happens when the view is being
    // destroyed.
    QMetaObject::invokeMethod(
        owner.data(),
        [owner, gone] {
            ISoxCommander* c = owner ? owner->commander() : nullptr;
            // Components may be deleted before the queued call runs, so the list is built again
            // from those still alive.
            QList<IComponent*> still;
            for (const QPointer<IComponent>& p : gone) {
                if (p)
                    still << p.data();
            }
            for (int i = 0; c && i < still.size(); i += ISoxCommander::MaxSubscriptionCount)
                c->unsubscribe(still.mid(i, ISoxCommander::MaxSubscriptionCount), AllSections);
        },
        Qt::QueuedConnection);
}

void WireSheetView::onShownDataRead(IComponent*, int sections)
{
    // Values reach the property browser through the visitor's own connections; what remains here
    // is the link sheet, whose waiting row gives way to the real links.
    if (sections & Links)
        populateLinkSheet(shownComponents());
}

// The three must be emptied together. populatePropertyBrowser takes the visitor's component ids as
// what is shown, so a visitor left filled would make it skip components whose groups are gone from
// the browser.
void WireSheetView::clearPropertyPages()
{
    if (m_browser)
        m_browser->clear();
    if (m_manager)
        m_manager->clear();
    if (m_visitor)
        m_visitor->clear();
}

// Adjusts the pages to the list instead of rebuilding them: groups of components no longer wanted
// are removed, missing ones are added, and those in both stay with their state. An unseen browser
// or missing data clears the pages, so the next visible refill starts from nothing.
void WireSheetView::populatePropertyBrowser(const QList<IComponent*>& list, bool reset)
{
    if (!m_browser || !m_manager || !m_visitor)
        return;
    if (m_browser->visibleRegion().isEmpty()) {
        clearPropertyPages();
        return;
    }
    SedonaProxy* proxy = host() ? host()->proxy() : nullptr;
    ISedonaData* data = proxy ? proxy->getData() : nullptr;
    if (!data) {
        clearPropertyPages();
        return;
    }
    if (reset)
        clearPropertyPages();
    QSet<quint16> wanted;
    for (IComponent* c : list)
        wanted.insert(c->id());
    const QSet<quint16> shown = m_visitor->componentIds();
    for (quint16 id : shown) {
        if (wanted.contains(id))
            continue;
        m_visitor->removeComponentProperties(id);
        // The visitor knows ids only, so the component is looked up to undo its connections. When
        // it has been deleted there is nothing left to disconnect.
        if (IComponent* c = data->component(id)) {
            disconnect(c, &IComponent::componentPropertyLoaded, m_visitor,
                       &ComponentPropertyValueVisitor::onComponentPropertyUpdated);
            disconnect(c, &IComponent::componentPropertyUpdated, m_visitor,
                       &ComponentPropertyValueVisitor::onComponentPropertyUpdated);
            disconnect(c, &IComponent::componentNameUpdateCancelled, m_visitor,
                       &ComponentPropertyValueVisitor::onComponentNameUpdateCancelled);
            disconnect(c, &IComponent::componentTreeUpdated, m_visitor,
                       &ComponentPropertyValueVisitor::onComponentTreeUpdated);
        }
    }
    for (IComponent* c : list) {
        if (shown.contains(c->id()))
            continue;
        // createComponentProperties may return null; the connections are made all the same, and
        // unique ones cannot double when a component is shown again.
        if (Property* group = m_visitor->createComponentProperties(c))
            m_browser->addProperty(group);
        connect(c, &IComponent::componentPropertyLoaded, m_visitor,
                &ComponentPropertyValueVisitor::onComponentPropertyUpdated, Qt::UniqueConnection);
        connect(c, &IComponent::componentPropertyUpdated, m_visitor,
                &ComponentPropertyValueVisitor::onComponentPropertyUpdated, Qt::UniqueConnection);
        connect(c, &IComponent::componentNameUpdateCancelled, m_visitor,
                &ComponentPropertyValueVisitor::onComponentNameUpdateCancelled, Qt::UniqueConnection);
        connect(c, &IComponent::componentTreeUpdated, m_visitor, &ComponentPropertyValueVisitor::onComponentTreeUpdated,
                Qt::UniqueConnection);
    }
}

void WireSheetView::populateSlotSheet(const QList<IComponent*>& list)
{
    QTreeWidget* sheet = host() ? host()->slotSheet() : nullptr;
    if (!sheet)
        return;
    // Cleared even when hidden, so that no rows of an earlier selection are left; filling waits
    // until the sheet is visible at a refill.
    sheet->clear();
    if (!sheet->isVisible())
        return;
    for (IComponent* c : list)
        addSlotSheetItems(sheet, c, list.size() > 1);
}

void WireSheetView::addSlotSheetItems(QTreeWidget* sheet, IComponent* component, bool showFullName)
{
    if (!sheet || !component)
        return;
    for (Slot* slot : component->getSlots()) {
        if (!slot)
            continue;
        auto* row = new QTreeWidgetItem;
        // Column 0 carries the component's id under the user role. populateChildToSlotSheet finds
        // the component's rows by it, and child rows carry a further mark in column 1.
        row->setData(0, Qt::UserRole, int(component->id()));
        row->setIcon(0, (slot->flags() & SlotManifest::action) ? m_actionIcon : m_objectIcon);
        row->setText(0, showFullName ? QStringLiteral("%1.%2").arg(component->name(), slot->name()) : slot->name());
        row->setText(1, slot->dataType());
        row->setText(2, slot->facetsString());
        sheet->addTopLevelItem(row);
    }
    if (component->childCount() == 0) {
        sheet->header()->resizeSections(QHeaderView::ResizeToContents);
    } else if (component->isChildrenDataLoaded(Tree)) {
        populateChildToSlotSheet(component, showFullName);
    } else {
        // Connected before the loading is asked for, so an answer that comes at once is not
        // missed. The overload has to be named because two methods share this name.
        connect(component, &IComponent::childrenTreeLoaded, this,
                qOverload<IComponent*>(&WireSheetView::populateChildToSlotSheet), Qt::UniqueConnection);
        component->loadChildrenData(Tree);
    }
}

void WireSheetView::populateChildToSlotSheet(IComponent* component)
{
    // Asked once per waiting selection: later child arrivals add no rows.
    if (component)
        disconnect(component, &IComponent::childrenTreeLoaded, this,
                   qOverload<IComponent*>(&WireSheetView::populateChildToSlotSheet));
    // The signal brings no word on full names, so false is passed and the other overload works out
    // from the rows whether they are needed.
    populateChildToSlotSheet(component, false);
}

void WireSheetView::populateChildToSlotSheet(IComponent* component, bool showFullName)
{
    QTreeWidget* sheet = host() ? host()->slotSheet() : nullptr;
    if (!sheet || !sheet->isVisible() || !component)
        return;
    // Child rows of the component shown before are replaced, never doubled.
    for (int i = sheet->topLevelItemCount() - 1; i >= 0; --i) {
        // Rows are walked from the end because taking one out shifts those after it.
        QTreeWidgetItem* row = sheet->topLevelItem(i);
        if (row->data(0, Qt::UserRole).toInt() == int(component->id()) && row->data(1, Qt::UserRole).toBool())
            delete sheet->takeTopLevelItem(i);
    }
    // Finds the component's last slot row, below which its children go. None means that another
    // selection has been shown since the loading was asked for, and the late answer is dropped.
    int last = -1;
    for (int i = 0; i < sheet->topLevelItemCount(); ++i) {
        if (sheet->topLevelItem(i)->data(0, Qt::UserRole).toInt() == int(component->id()))
            last = i;
    }
    if (last < 0)
        return;
    // More rows than the component has slots means that other components are listed too: with 6
    // slots and 14 rows the names get the component's name in front.
    if (!showFullName && sheet->topLevelItemCount() > component->getSlots().size())
        showFullName = true;
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < component->childCount(); ++i) {
        IComponent* child = component->child(i);
        if (!child)
            continue;
        auto* row = new QTreeWidgetItem;
        row->setData(0, Qt::UserRole, int(component->id()));
        row->setData(1, Qt::UserRole, true);
        row->setIcon(0, m_objectIcon);
        row->setText(0, showFullName ? QStringLiteral("%1.%2").arg(component->name(), child->name()) : child->name());
        row->setText(1, child->componentType() ? child->componentType()->qualifiedName() : QString());
        rows << row;
    }
    sheet->insertTopLevelItems(last + 1, rows);
    sheet->header()->resizeSections(QHeaderView::ResizeToContents);
}

// Packs a link into six bytes, high byte first as QDataStream writes by default. From component
// 258, slot 3, to component 5, slot 4 gives 01 02 03 00 05 04. The signed casts keep the bits but
// not the value, so slot 200 reads back as -56 until it is cast to unsigned again.
QByteArray WireSheetView::linkRowData(quint16 fromComp, quint8 fromSlot, quint16 toComp, quint8 toSlot)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint16(fromComp) << qint8(fromSlot) << qint16(toComp) << qint8(toSlot);
    return bytes;
}

// Makes one row for each link as seen from the given component: its own slot, the direction, then
// the other end. The rows have no parent yet and belong to the caller until they are inserted.
// Without a component the list is empty.
QList<QTreeWidgetItem*> WireSheetView::createLinkSheetItems(ISedonaData* data, IComponent* component,
                                                            bool showFullName)
{
    QList<QTreeWidgetItem*> rows;
    if (!component)
        return rows;
    for (Link* link : component->links()) {
        if (!link)
            continue;
        // A link from a component to itself counts as outgoing, so its row shows the source slot
        // first.
        const bool isFrom = link->from().first == component->id();
        const Link::End own = isFrom ? link->from() : link->to();
        const Link::End other = isFrom ? link->to() : link->from();
        auto* row = new QTreeWidgetItem;
        row->setData(0, Qt::UserRole,
                     linkRowData(link->from().first, link->from().second, link->to().first, link->to().second));
        if (Slot* slot = component->slot(own.second))
            row->setText(0, showFullName ? QStringLiteral("%1.%2").arg(component->name(), slot->name()) : slot->name());
        row->setIcon(1, QIcon(isFrom ? QStringLiteral("images/icons/x16/arrowRight.png")
                                     : QStringLiteral("images/icons/x16/arrowLeft.png")));
        row->setData(1, Qt::UserRole, isFrom ? QStringLiteral("->") : QStringLiteral("<-"));
        // The other end may not be in the data; its columns then stay empty, while the row keeps
        // the full link under its user role.
        if (IComponent* otherComp = data ? data->component(other.first) : nullptr) {
            row->setText(2, componentDisplayPath(otherComp));
            Slot* otherSlot = otherComp->slot(other.second);
            row->setText(3, otherSlot ? otherSlot->name() : QString());
        }
        rows << row;
    }
    return rows;
}

// Refills the list of links for the components shown. Without data the sheet is left as it was; a
// hidden sheet is emptied and not filled.
void WireSheetView::populateLinkSheet(const QList<IComponent*>& list)
{
    SedonaProxy* proxy = host() ? host()->proxy() : nullptr;
    ISedonaData* data = proxy ? proxy->getData() : nullptr;
    if (!data)
        return;
    LinkSheet* sheet = host()->linkSheet();
    if (!sheet)
        return;
    sheet->clear();
    if (!sheet->isVisible())
        return;
    QList<QTreeWidgetItem*> rows;
    for (IComponent* c : list) {
        if (c->hasDeviceData(Links)) {
            rows << createLinkSheetItems(data, c, list.size() > 1);
            continue;
        }
        // The links the cache holds may be the application file's: the
        // device's come with the subscription.
        auto* row = new QTreeWidgetItem;
        const QString reading = tr("reading links from the device ...");
        row->setText(0, list.size() > 1 ? QStringLiteral("%1: %2").arg(c->name(), reading) : reading);
        // These exact flags make the waiting row impossible to select and also mark it for the
        // spanning loop below, so changing them here means changing the test there.
        row->setFlags(Qt::ItemIsEnabled);
        row->setForeground(0, sheet->palette().brush(QPalette::Disabled, QPalette::Text));
        rows << row;
    }
    sheet->insertTopLevelItems(0, rows);
    // Spanning a row is a setting of the tree that shows it, so it takes effect only after the
    // rows are inserted.
    for (QTreeWidgetItem* row : std::as_const(rows)) {
        if (row->flags() == Qt::ItemIsEnabled)
            row->setFirstColumnSpanned(true);
    }
    fitColumnsToContents(sheet);
}

} // namespace WireSheet
