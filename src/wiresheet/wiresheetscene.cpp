/*
 * Shows the children of one composite as blocks and their links as lines, follows the device cache
 * as it changes, and turns user edits into undo commands. Drawing runs from queues in short
 * slices: blocks first, then a pass over the links, then one announcement that starts the loading
 * of the remaining data, after which the sheet subscribes to the components it shows. Item data
 * tells the items apart (1 with a component id for a block, 2 for a link), and lookups and
 * clean-up go by it. Edits push commands on the undo stack, and the items follow once the cache
 * reports the change. Components, blocks and the sheet itself may go during a dialog or a device
 * read, so they are held by guarded pointer or by id and identity and looked up again afterwards.
 */
#include "wiresheetscene.h"

#include "asking.h"

#include "component_item.h"
#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "isox_commander.h"
#include "kit.h"
#include "link.h"
#include "link_item.h"
#include "logger.h"
#include "manifest/slot_manifest.h"
#include "schema.h"
#include "sedona_proxy.h"
#include "sheet_places.h"
#include "slot.h"
#include "slot_item.h"
#include "smart_comp_slot_dialog.h"
#include "sox_commander.h"
#include "composite_component.h"
#include "composite_undo_commands.h"
#include "device_fresh_read.h"
#include "move_component_helper.h"
#include "undo_commands.h"
#include "wiresheetview.h"
#include "wiresheet_view_data.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QElapsedTimer>
#include <QDataStream>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>
#include <QPainterPath>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace WireSheet {

namespace {
// The one factory shared by all sheets. As a static inside the function it is built at first use,
// so it can be set from anywhere without regard to start-up order. Until it is set it is empty and
// tests false, which loadAllComponentsByAppFile() takes as "no such loader".
WireSheetScene::FullDataLoaderFactory& loaderFactory()
{
    static WireSheetScene::FullDataLoaderFactory factory;
    return factory;
}

// Blocks and links made per turn of the event loop while a sheet is drawn:
// at least the first so many (a small sheet is drawn at once), at most so
// many, and no more once a turn has taken its share of time (a paint of the
// sheet often comes between two turns).
constexpr int BlocksAtOnce = 8;
constexpr int LinksAtOnce = 16;
constexpr int BlocksPerSlice = 32;
constexpr int LinksPerSlice = 64;
// 8 ms in nanoseconds, the unit of QElapsedTimer::nsecsElapsed(). The clock is read between items,
// so one slow item can still overrun the share.
constexpr qint64 SliceNs = 8 * 1000 * 1000;
// Value events are shown at most once per frame.
constexpr int ValueFrameMs = 16;

// One SOX subscription request names at most 255 components.
constexpr int MaxPerSubscription = 255;

// Splits a long list into requests of at most MaxPerSubscription. 600 components go out as 255,
// 255 and 90, since mid() shortens the last part by itself. An empty list sends nothing, and
// without a commander the call does nothing.
void subscribeInChunks(ISoxCommander* commander, const QList<IComponent*>& components, bool subscribing)
{
    if (!commander)
        return;
    for (int i = 0; i < components.size(); i += MaxPerSubscription) {
        const QList<IComponent*> part = components.mid(i, MaxPerSubscription);
        if (subscribing)
            commander->subscribe(part, AllSections);
        else
            commander->unsubscribe(part, AllSections);
    }
}


// The formats by which the drag handlers and the clipboard tell payloads apart. The handlers test
// them in the order type, composite, slot, object, and the first one present decides. The strings
// have to match what the drag sources write.
const QString TypeFormat = QStringLiteral("application/x-component-type");
const QString SlotFormat = QStringLiteral("application/x-component-slot");
const QString CompositeFormat = QStringLiteral("application/x-composite-components");
const QString ObjectFormat = QStringLiteral("application/x-component-object");

// Reads two 32-bit integers, the kit id and then the type id, so a full payload has 8 bytes. The
// outputs are written after both reads succeeded; with a short payload the caller's own starting
// values stay in place.
bool readTypePayload(const QByteArray& bytes, int* kitId, int* typeId)
{
    QDataStream in(bytes);
    qint32 kit = 0;
    qint32 type = 0;
    in >> kit >> type;
    if (in.status() != QDataStream::Ok)
        return false;
    *kitId = kit;
    *typeId = type;
    return true;
}
} // namespace

// Replaces the factory for all sheets at once. It is looked up when a load starts, so a loader
// that is already running is not affected.
void WireSheetScene::setFullDataLoaderFactory(FullDataLoaderFactory factory)
{
    loaderFactory() = std::move(factory);
}

// The drag line, the drop preview and the move-inside icon are made here but not put on the scene:
// the drag handlers add them while a drag needs them and take them off again. The composite may be
// null, in which case renderScene() draws nothing.
WireSheetScene::WireSheetScene(IComponent* composite, SedonaProxy* sedonaProxy, QUndoStack* undoStack, QObject* parent)
    : QGraphicsScene(parent)
    , m_sedonaProxy(sedonaProxy)
    , m_composite(composite)
    , m_slotDragLine(new QGraphicsLineItem)
    , m_dropPreview(new QGraphicsRectItem)
    , m_moveInsideIcon(new QGraphicsPixmapItem(QPixmap(QStringLiteral("images/icons/x48/move_inside.png"))))
    , m_undoStack(undoStack)
{
    if (composite)
        connect(composite, &IComponent::componentDestroyed, this, &WireSheetScene::onComponentDestroyed);
    connect(WiresheetViewData::instance(), &WiresheetViewData::dataChanged, this, &WireSheetScene::onViewDataChanged);
    // The quick-link dialog runs from the event loop, not inside the drop.
    connect(this, &WireSheetScene::compSlotDrop, this, &WireSheetScene::onCompSlotDrop, Qt::QueuedConnection);
    // Connected this early so that a component added while the sheet is still being drawn is
    // noticed too. finishLoading() makes the same connection again, and the unique type keeps the
    // handler from running twice.
    if (ISedonaData* data = deviceData())
        connect(data, &ISedonaData::componentAddedHere, this, &WireSheetScene::onComponentAddedHere,
                Qt::UniqueConnection);
}

WireSheetScene::~WireSheetScene()
{
    LOG_TRACE() << "destructor";
    // Cuts the listeners of this sheet's own signals, so that nothing outside is called by a sheet
    // that is half taken down. Signals that the sheet receives are not affected by this.
    disconnect();
    // Has to come while the proxy and the list of subscriptions still exist, because the release
    // goes through the device's commander.
    releaseOwnSubscriptions();
    // QGraphicsScene deletes the items that are on it, but a helper is on the scene during a drag
    // and off it otherwise. Taking each one off first and deleting it here covers both cases
    // without a double delete.
    for (QGraphicsItem* item : {static_cast<QGraphicsItem*>(m_slotDragLine), static_cast<QGraphicsItem*>(m_dropPreview),
                                static_cast<QGraphicsItem*>(m_moveInsideIcon)}) {
        if (item->scene() == this)
            removeItem(item);
        delete item;
    }
    m_pendingLinks.clear();
}

IComponent* WireSheetScene::composite() const
{
    return m_composite.data();
}

SedonaProxy* WireSheetScene::proxy() const
{
    return m_sedonaProxy.data();
}

// Null without a proxy. Code that continues after a dialog or on a later turn of the event loop
// asks again here rather than keep the old pointer, as the device may have gone in between.
ISedonaData* WireSheetScene::deviceData() const
{
    return m_sedonaProxy ? m_sedonaProxy->getData() : nullptr;
}

// Takes the command over in either case: the stack owns it after push(), which also runs it at
// once, and without a stack it is deleted here. The caller must not use the pointer afterwards.
void WireSheetScene::pushCommand(QUndoCommand* command)
{
    if (m_undoStack)
        m_undoStack->push(command);
    else
        delete command;
}

// ---------------------------------------------------------------------------
// Rendering

void WireSheetScene::renderScene()
{
    // Drawing starts when the children's Config section is there. If it is not, the load is
    // requested and its signal leads to renderComponentGraph(); the unique connection keeps a
    // second call during the wait from drawing twice. The busy sign raised here is taken down by
    // finishLoading() or cancelBusyWork().
    if (!m_composite)
        return;
    emit busyWorkStarted(tr("Loading wiresheet view ..."));
    if (!m_composite->isChildrenDataLoaded(Config)) {
        connect(m_composite, &IComponent::childrenConfigLoaded, this, &WireSheetScene::renderComponentGraph,
                Qt::UniqueConnection);
        m_composite->loadChildrenData(Config);
        return;
    }
    renderComponentGraph();
}

// Queues the blocks, connects the sheet to later changes of the composite, and draws the links now
// or when their section arrives. It may run again for the same composite, which is why its
// connections are unique.
void WireSheetScene::renderComponentGraph()
{
    if (!m_composite)
        return;
    // No subscription for these first blocks: onSubscribeObjects() subscribes the composite and
    // its children together once loading has finished.
    renderComponents(false);
    // Queued, so the loading that follows the layout begins after the drawing call that announced
    // it has returned.
    connect(this, &WireSheetScene::layoutRenderDone, this, &WireSheetScene::onLayoutRendered,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // Later changes of the tree go to the overload without arguments, which subscribes the new
    // blocks as they are made.
    for (auto signal : {&IComponent::componentTreeUpdated, &IComponent::childrenTreeUpdated,
                        &IComponent::childrenTreeLoaded}) {
        connect(m_composite, signal, this, qOverload<>(&WireSheetScene::renderComponents), Qt::UniqueConnection);
    }
    if (m_composite->isChildrenDataLoaded(Links)) {
        renderLinks();
        announceLayoutWhenDrawn();
    } else {
        // The order of these two connections matters, because Qt calls slots in the order they
        // were connected. renderLinks() starts its pass first, so the announcement finds the sheet
        // still drawing and waits for the last link.
        connect(m_composite, &IComponent::childrenLinksLoaded, this, &WireSheetScene::renderLinks, Qt::UniqueConnection);
        connect(m_composite, &IComponent::childrenLinksLoaded, this, &WireSheetScene::announceLayoutWhenDrawn,
                Qt::UniqueConnection);
        m_composite->loadChildrenData(Links);
    }
    connect(m_composite, &IComponent::childrenLinksUpdated, this, &WireSheetScene::renderLinks, Qt::UniqueConnection);
    connect(m_composite, &IComponent::childrenLinksLoaded, this, &WireSheetScene::renderLinks, Qt::UniqueConnection);
}

void WireSheetScene::renderComponents()
{
    renderComponents(true);
}

// Compares the blocks on the sheet with the children in the cache. With blocks 3, 5 and 7 and
// children 5, 7 and 9, block 3 is destroyed and 9 is queued. If id 7 now belongs to a different
// component, its block is destroyed and 7 is queued as well. Blocks that still match are left
// alone.
void WireSheetScene::renderComponents(bool doSubscription)
{
    if (!m_composite)
        return;
    QSet<quint16> shown;
    for (QGraphicsItem* item : blockItems()) {
        if (item->data(0).toInt() == 1)
            shown.insert(quint16(item->data(1).toUInt()));
    }
    const QList<quint16> kidList = m_composite->kidIds();
    const QSet<quint16> kids(kidList.begin(), kidList.end());
    ISedonaData* data = deviceData();
    // Walks over a copy, because ids are removed from the set inside the loop.
    for (quint16 id : QSet<quint16>(shown)) {
        // A block whose component was deleted goes too when its id went to
        // a new component: the new one gets a block of its own.
        ComponentItem* item = componentItem(id);
        const bool replaced = item && data && item->component() != data->component(id);
        if (!kids.contains(id) || replaced) {
            destroyItem(item);
            shown.remove(id);
        }
    }
    // An own child that went before it was drawn is forgotten with it.
    for (auto it = m_ownArrivals.begin(); it != m_ownArrivals.end();) {
        if (!it.value().component(deviceData()))
            it = m_ownArrivals.erase(it);
        else
            ++it;
    }
    // Kid order keeps the stacking of new blocks reproducible.
    for (quint16 id : kidList) {
        // The set of queued ids mirrors the queue, so that several tree signals in a row do not
        // queue a child twice. A child that is already waiting keeps the subscription flag it was
        // queued with.
        if (shown.contains(id) || m_blocksQueued.contains(id))
            continue;
        m_blocksToMake.append({id, doSubscription});
        m_blocksQueued.insert(id);
    }
    // Called even when nothing was queued: the end of makeBlocks() also repaints the sheet, starts
    // a link pass that is due and announces the finished layout.
    makeBlocks();
}

// Makes one slice of queued blocks. What is left goes to later turns of the event loop; with the
// queue empty, it asks for missing children, resumes or starts the link pass, or announces the
// layout. Without a composite the queue and its set are emptied together.
void WireSheetScene::makeBlocks()
{
    if (!m_composite) {
        m_blocksToMake.clear();
        m_blocksQueued.clear();
        return;
    }
    QList<IComponent*> toSubscribe;
    int made = 0;
    QElapsedTimer slice;
    slice.start();
    // The cap holds in all cases, while the time limit applies from the ninth block on.
    while (!m_blocksToMake.isEmpty() && made < BlocksPerSlice && (made < BlocksAtOnce || slice.nsecsElapsed() < SliceNs)) {
        const auto [id, doSubscription] = m_blocksToMake.takeFirst();
        m_blocksQueued.remove(id);
        // Gone from the composite, or drawn meanwhile.
        if (!m_composite->hasChild(id) || componentItem(id))
            continue;
        IComponent* child = m_composite->childById(id);
        bool known = false;
        // The pointer alone is not enough proof: the component must also say that its parent is
        // this composite. Otherwise the child is skipped and the tree is asked for after the queue
        // is empty, whose arrival queues the child again.
        if (!child || child->parentId(&known) != m_composite->id() || !known) {
            // Not read yet, or the cache still holds a deleted component
            // of that id elsewhere.
            m_childrenMissing = true;
            continue;
        }
        if (doSubscription)
            toSubscribe << child;
        // A child that arrives after the first drawing has no links section
        // yet; without it, its link events would not reach the sheet.
        if (m_loaded && !child->isDataLoaded(Links))
            child->loadData(Links, 'l');
        auto* item = new ComponentItem(child);
        item->setData(0, 1);
        item->setData(1, id);
        connect(item, &ComponentItem::componentActivated, this, &WireSheetScene::componentActivated);
        // Queued, so the handler runs after the move has ended. The block may be deleted before
        // that, which is why onCompPosChanged() first looks for the pointer among the blocks on
        // the sheet.
        connect(item, &ComponentItem::posChanged, this, &WireSheetScene::onCompPosChanged, Qt::QueuedConnection);
        connect(item, &ComponentItem::createLinkRequested, this, &WireSheetScene::onCreateLinkRequested);
        addItem(item);
        // Placed again now that the sheet can tell where it is shown.
        item->refresh();
        // A block of the same id that is still there keeps its entry.
        if (!isIndexedBlock(m_blockIndex.value(id), id))
            m_blockIndex.insert(id, item);
        // Links drawn before this block came may run through its area, so they are routed again
        // now.
        updateLinksAcross(item);
        // take() removes the note even when the id has gone to another component since. In that
        // case the identity does not lead to this child and the block is not selected.
        if (m_ownArrivals.contains(id) && m_ownArrivals.take(id).component(deviceData()) == child)
            selectOwnBlock(item);
        // Links that came before the block (drawn with a stub at its end,
        // or left out) are drawn to it once the blocks are there.
        if (m_loaded)
            m_linksWanted = true;
        ++made;
    }
    // One request for the whole slice instead of one for each block.
    if (!toSubscribe.isEmpty())
        subscribeOwn(toSubscribe);
    if (!m_blocksToMake.isEmpty()) {
        // The rest on the next turns of the event loop: the window answers
        // between them while a large sheet is drawn.
        continueDrawingLater();
        return;
    }
    // One request covers all children missed since the last one. The flag is cleared before the
    // call, so children that are still missing in a later drawing can set it again.
    if (m_childrenMissing) {
        m_childrenMissing = false;
        m_composite->loadChildrenData(Tree);
    }
    update(sceneRect());
    if (m_linkPass.active) {
        // Blocks that came during a pass over the links: the pass goes on.
        continueDrawingLater();
        return;
    }
    // Cleared before the pass starts, so that a request made during the pass is kept as a new one.
    if (m_linksWanted) {
        m_linksWanted = false;
        renderLinks();
        return;
    }
    announceLayoutIfDrawn();
}

// Keeps a single timer pending however often it is called. Blocks go before links: if blocks
// arrive during a link pass, the pass rests until makeBlocks() has emptied its queue and schedules
// it again. The timer is bound to the sheet and does not fire after its end.
void WireSheetScene::continueDrawingLater()
{
    if (m_drawingScheduled)
        return;
    m_drawingScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_drawingScheduled = false;
        if (!m_blocksToMake.isEmpty())
            makeBlocks();
        else if (m_linkPass.active)
            makeLinks();
    });
}

// A link pass that is wanted but not yet started counts as drawing too; otherwise the layout could
// be announced between the last block and the first link.
bool WireSheetScene::isDrawing() const
{
    return !m_blocksToMake.isEmpty() || m_linkPass.active || m_linksWanted;
}

void WireSheetScene::announceLayoutWhenDrawn()
{
    m_layoutWanted = true;
    announceLayoutIfDrawn();
}

// Emits once for a request, however many slices the drawing took. The flag is cleared first, so
// the steps that follow the signal can ask for another announcement.
void WireSheetScene::announceLayoutIfDrawn()
{
    if (!m_layoutWanted || isDrawing())
        return;
    m_layoutWanted = false;
    emit layoutRenderDone();
}

// Prepares a pass and leaves the work to makeLinks(): it indexes the link items that exist and
// lists the ends of the links that should exist. Items that match no wanted link are removed at
// the end of the pass.
void WireSheetScene::renderLinks()
{
    if (!deviceData())
        return;
    // Links are drawn once every block is there, one pass at a time; a
    // request during a pass starts another after it.
    if (!m_blocksToMake.isEmpty() || m_linkPass.active) {
        m_linksWanted = true;
        return;
    }
    m_linkPass = LinkPass();
    m_linkPass.active = true;
    // The link items there are, by their two ends in either order (as
    // isLinked finds them), looked up once rather than per link.
    const QList<LinkItem*> before = linkItems(false);
    // Walked backwards because insert() overwrites. If two items join the same two slots, the
    // first of the list stays in the index, and the other is not marked as kept and goes at the
    // end of the pass.
    for (auto it = before.crbegin(); it != before.crend(); ++it) {
        m_linkPass.shown.insert({(*it)->fromRef(), (*it)->toRef()}, *it);
        m_linkPass.shown.insert({(*it)->toRef(), (*it)->fromRef()}, *it);
    }
    const QList<Link*> links = uniqueChildLinks();
    // The ends are stored as slot references and not as Link pointers: the pass may last several
    // turns of the event loop, and a link could be deleted in that time.
    for (Link* link : links)
        m_linkPass.ends.append({slotRef(link->from().first, link->from().second),
                                slotRef(link->to().first, link->to().second)});
    makeLinks();
}

// Works through the wanted links and makes those without an item, with a pause when the slice is
// used up. The clean-up below runs after the last one, since before that an item not yet reached
// would look like one whose link has gone.
void WireSheetScene::makeLinks()
{
    ISedonaData* data = deviceData();
    // Without a device there is nothing to link to, so the pass and any waiting request are given
    // up; left active, the pass would keep isDrawing() true.
    if (!data) {
        m_linkPass = LinkPass();
        m_linksWanted = false;
        return;
    }
    int made = 0;
    QElapsedTimer slice;
    slice.start();
    while (!m_linkPass.ends.isEmpty()) {
        // Counts new items alone: a link that is found or skipped costs little and does not use up
        // the share. The clock matters from 16 new links on, and 64 end the turn in any case.
        if (made == LinksPerSlice || (made >= LinksAtOnce && slice.nsecsElapsed() >= SliceNs)) {
            continueDrawingLater();
            return;
        }
        const auto [from, to] = m_linkPass.ends.takeFirst();
        if (LinkItem* existing = m_linkPass.shown.value({from, to})) {
            existing->bindShownEnds();
            m_linkPass.kept.insert(existing);
            continue;
        }
        // An end that is a child of this sheet but has no block yet is left out for now. When
        // makeBlocks() makes that block later, it asks for another pass, which then draws the
        // link.
        if (!isComponentShown(from) || !isComponentShown(to))
            continue;
        auto* item = new LinkItem(data);
        addItem(item);
        item->setData(0, 2);
        item->linkSlots(from, to);
        connect(item, &LinkItem::activateLinkedComp, this, &WireSheetScene::activateLinkedComp);
        connect(item, &LinkItem::linkLayoutChanged, this, &WireSheetScene::linkLayoutChanged);
        // The new item is entered like one that was there before, in both directions, so a second
        // link with the same ends later in the list finds it instead of getting an item of its
        // own.
        m_linkPass.kept.insert(item);
        m_linkPass.shown.insert({item->fromRef(), item->toRef()}, item);
        m_linkPass.shown.insert({item->toRef(), item->fromRef()}, item);
        ++made;
    }
    const QSet<LinkItem*> kept = m_linkPass.kept;
    m_linkPass = LinkPass();
    const QList<LinkItem*> all = linkItems(false);
    // What was neither found nor made in this pass stands for a link the children no longer have.
    for (LinkItem* item : all) {
        if (!kept.contains(item))
            destroyItem(item);
    }
    // Rows whose last link went are hidden again (summary rows stay), as a
    // collapsed block shows them.
    QSet<SlotItem*> linkedRows;
    for (LinkItem* link : linkItems()) {
        linkedRows.insert(link->fromSlotItem());
        linkedRows.insert(link->toSlotItem());
    }
    for (ComponentItem* block : componentItems()) {
        // An expanded block shows its rows whether they are linked or not, so nothing is hidden
        // there.
        if (block->toggleButton() && block->toggleButton()->isExpanded())
            continue;
        bool changed = false;
        for (SlotItem* row : block->slotItems()) {
            if (!row->isVisible() || linkedRows.contains(row))
                continue;
            Slot* slot = row->slot();
            if (slot && slot->manifest() && !slot->manifest()->isSummary()) {
                row->setVisible(false);
                changed = true;
            }
        }
        if (changed)
            block->refresh();
    }
    update(sceneRect());
    emit linkLayoutChanged();
    // Links changed during the pass, so another one follows before the layout is announced.
    if (m_linksWanted) {
        m_linksWanted = false;
        renderLinks();
        return;
    }
    announceLayoutIfDrawn();
}

// Gathers the links of all children. A link between two children can be listed by both of them, so
// links are compared by value and not by pointer. The order follows the children, and null entries
// are skipped.
QList<Link*> WireSheetScene::uniqueChildLinks() const
{
    QList<Link*> result;
    if (!m_composite)
        return result;
    const QList<IComponent*> children = m_composite->childComponents();
    for (IComponent* child : children) {
        if (!child)
            continue;
        const QList<Link*> links = child->links();
        for (Link* link : links) {
            if (!link)
                continue;
            const bool seen = std::any_of(result.begin(), result.end(), [link](Link* l) { return *l == *link; });
            if (!seen)
                result << link;
        }
    }
    return result;
}

void WireSheetScene::updateLinkItems(const QList<QGraphicsItem*>& items)
{
    for (QGraphicsItem* item : items) {
        if (item->type() == LinkItem::Type)
            static_cast<LinkItem*>(item)->updateLink();
    }
}

void WireSheetScene::updateLinksAcross(ComponentItem* block)
{
    // Only links are routed round a block: the items under its bounds are
    // looked up in the scene's index, and only the links among them are
    // tested against its shape.
    const QList<QGraphicsItem*> near = items(block->sceneBoundingRect(), Qt::IntersectsItemBoundingRect);
    for (QGraphicsItem* item : near) {
        if (item->type() == LinkItem::Type && block->collidesWithItem(item, Qt::IntersectsItemShape))
            static_cast<LinkItem*>(item)->updateLink();
    }
}

// Collects the resizes of one turn of the event loop and reroutes the links once at its end. The
// first entry posts the call, and later ones join the list. The old rectangle is kept because
// links that went round the larger block may now take a shorter way.
void WireSheetScene::blockResized(ComponentItem* block, const QRectF& oldRect)
{
    if (!block)
        return;
    const bool scheduled = !m_resized.isEmpty();
    m_resized.append({QPointer<ComponentItem>(block), oldRect});
    if (scheduled)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            QSet<QGraphicsItem*> links;
            // Emptying the list before the work means that a resize caused by the work posts a
            // call of its own. A block that was deleted meanwhile still counts with its old
            // rectangle.
            const auto resized = std::exchange(m_resized, {});
            for (const auto& [block, oldRect] : resized) {
                QRectF area = oldRect;
                if (block && block->scene() == this)
                    area = area.united(block->sceneBoundingRect());
                for (QGraphicsItem* item : itemsNear(area)) {
                    if (item->type() == LinkItem::Type)
                        links.insert(item);
                }
            }
            // The links were gathered in a set, so one that passes near several resized blocks is
            // routed once.
            for (QGraphicsItem* link : std::as_const(links))
                static_cast<LinkItem*>(link)->updateLink();
        },
        Qt::QueuedConnection);
}

// Takes an item off the sheet and deletes it. For a block, the links at its rows are destroyed
// first by the same method; for a link the rectangle stays empty, so no rerouting is posted for
// it.
void WireSheetScene::destroyItem(QGraphicsItem* item)
{
    if (!item)
        return;
    QRectF rect;
    if (item->type() == ComponentItem::Type) {
        rect = item->sceneBoundingRect();
        // The block's links go with it, here and now: left to go with its
        // rows, they would stay on the scene until the next turn of the
        // event loop, rerouted meanwhile.
        for (LinkItem* link : linkItems()) {
            if (item->isAncestorOf(link->fromSlotItem()) || item->isAncestorOf(link->toSlotItem()))
                destroyItem(link);
        }
    }
    // The region the item covered is repainted on every view of the sheet.
    // The views are told directly: a scene update asked for around the
    // removal of an item is dropped while the mini-map listens to the
    // scene's changes, and the block would stay drawn where it was.
    const QRectF covered = item->mapRectToScene(item->boundingRect() | item->childrenBoundingRect());
    // The area was mapped to the scene while the item was still there. It is widened by 2 pixels
    // on each side so that line edges and rounding leave no traces.
    for (QGraphicsView* view : views())
        view->viewport()->update(view->mapFromScene(covered).boundingRect().adjusted(-2, -2, 2, 2));
    removeItem(item);
    delete item;
    // Queued, and with the rectangle instead of the item: by then the block is gone, and the links
    // near its place can be routed straight through.
    if (rect.width() != 0 || rect.height() != 0)
        QMetaObject::invokeMethod(this, [this, rect] { onCompItemDestroyed(rect); }, Qt::QueuedConnection);
}

// Gathers value events so that they are painted together. The first event starts the timer and
// later ones do not restart it, so a steady stream cannot put the painting off: events at 0, 5 and
// 12 ms are shown together at about 16 ms. Blocks deleted in the meantime are skipped.
void WireSheetScene::showValuesAtNextFrame(ComponentItem* block)
{
    if (!block)
        return;
    m_valuesWaiting.append(block);
    if (!m_valueFrame) {
        m_valueFrame = new QTimer(this);
        m_valueFrame->setSingleShot(true);
        m_valueFrame->setInterval(ValueFrameMs);
        connect(m_valueFrame, &QTimer::timeout, this, [this] {
            const QList<QPointer<ComponentItem>> blocks = std::exchange(m_valuesWaiting, {});
            for (const QPointer<ComponentItem>& b : blocks) {
                if (b)
                    b->showValues();
            }
        });
    }
    if (!m_valueFrame->isActive())
        m_valueFrame->start();
}

// Returns a stored list that is built from the scene when m_blocksKnown is false, in stacking
// order from the bottom up. It goes by item type alone, so callers check the tag themselves. As it
// is a reference, a caller should finish reading it before it adds or removes blocks.
const QList<QGraphicsItem*>& WireSheetScene::blockItems() const
{
    if (!m_blocksKnown) {
        m_blocks.clear();
        const QList<QGraphicsItem*> all = items(Qt::AscendingOrder);
        for (QGraphicsItem* item : all) {
            if (item->type() == ComponentItem::Type)
                m_blocks << item;
        }
        m_blocksKnown = true;
    }
    return m_blocks;
}

// The margin of four grid units finds links that pass beside the area without touching it. With a
// grid unit of 10, the search reaches 40 further on each side.
QList<QGraphicsItem*> WireSheetScene::itemsNear(const QRectF& rect) const
{
    const qreal margin = 4 * WiresheetViewData::instance()->gridUnitValue();
    return items(rect.adjusted(-margin, -margin, margin, margin), Qt::IntersectsItemShape);
}

void WireSheetScene::onCompItemDestroyed(QRectF compRt)
{
    updateLinkItems(itemsNear(compRt));
}

void WireSheetScene::onCompPosChanged(const ComponentItem* pItem, QPointF oldPt, QPointF)
{
    if (!pItem)
        return;
    // The signal was queued, so the pointer may belong to a deleted block. Until it is found in
    // this list it is compared but not followed.
    const QList<ComponentItem*> blocks = componentItems();
    if (!blocks.contains(const_cast<ComponentItem*>(pItem)))
        return;
    // Blocks that shared a cell with this one may be shown elsewhere now.
    for (ComponentItem* block : blocks) {
        if (block != pItem)
            block->refresh();
    }
    const QRectF r = pItem->boundingRect();
    // Covers the old place and the new one: links near the old place may get shorter, those near
    // the new place have to go round. The other blocks were refreshed before this, so the links
    // are routed among the final places.
    const QRectF region = QRectF(oldPt, r.size()).united(pItem->sceneBoundingRect());
    QList<QGraphicsItem*> affected = itemsNear(region);
    for (QGraphicsItem* item : pItem->collidingItems(Qt::IntersectsItemShape)) {
        if (!affected.contains(item))
            affected << item;
    }
    updateLinkItems(affected);
}

void WireSheetScene::onViewDataChanged()
{
    for (ComponentItem* block : componentItems())
        block->refresh();
    update(sceneRect());
}

// Releases the subscriptions while the commander can still be told which components they were for.
// The destructor calls the same method again and then finds an empty list.
void WireSheetScene::onComponentDestroyed(IComponent* pComp)
{
    if (pComp && pComp == m_composite.data())
        releaseOwnSubscriptions();
}

void WireSheetScene::onCreateLinkRequested(int srcCompId, QString dstRefPath)
{
    // Checked before the id is narrowed to 16 bits, since 65536 would otherwise turn into 0 and
    // name another component. The component itself is looked up later, in the timer, because it
    // may go before then.
    if (srcCompId < 0 || srcCompId > 0xFFFF)
        return;
    // The request opens the Make Link dialog: it runs from the event loop,
    // after the drop that asked for it has ended.
    QTimer::singleShot(0, this, [this, srcCompId, dstRefPath] {
        ISedonaData* data = deviceData();
        IComponent* source = data ? data->component(quint16(srcCompId)) : nullptr;
        if (source)
            emit createLinkRequested(source->relativePath(), dstRefPath);
    });
}

// Gives the record a serial number, by which it can be dropped later. An index would not do, as
// removing another record shifts the positions. onCompSlotDrop() reads the number from
// m_pendingSerial right after this call.
void WireSheetScene::addPendingLink(const PendingLink& link)
{
    m_pendingLinks.append(link);
    m_pendingLinks.last().serial = ++m_pendingSerial;
}

void WireSheetScene::dropPendingLink(quint32 serial)
{
    for (int i = 0; i < m_pendingLinks.size(); ++i) {
        if (m_pendingLinks.at(i).serial == serial) {
            m_pendingLinks.removeAt(i);
            return;
        }
    }
}

// Completes a quick link once the new component has arrived. Its id was not known when it was
// asked for, so it is recognised by name, type, kit and parent together. One record is used for a
// call and then removed, so a later component like it is not linked by the same record.
void WireSheetScene::processPendingLinks(IComponent* pComp)
{
    if (!pComp || m_pendingLinks.isEmpty())
        return;
    for (int i = 0; i < m_pendingLinks.size(); ++i) {
        const PendingLink& p = m_pendingLinks.at(i);
        bool hasParent = false;
        const quint16 parentId = pComp->parentId(&hasParent);
        if (p.name != pComp->name() || !pComp->componentType() || p.typeId != pComp->componentType()->id()
            || !pComp->kit() || p.kitId != pComp->kit()->id() || !hasParent || parentId != p.parentId)
            continue;
        ISedonaData* data = deviceData();
        if (data && m_undoStack)
            m_undoStack->push(new LinkComponentCommand(true, slotRef(p.fromCompId, p.fromSlotId),
                                                       slotRef(pComp->id(), p.toSlotId), data));
        m_pendingLinks.removeAt(i);
        return;
    }
}

// ---------------------------------------------------------------------------
// Loading and subscriptions

void WireSheetScene::finishLoading()
{
    // Common end of loading, reached after success and failure and also when there was nothing to
    // load. From here on makeBlocks() loads the links of new children itself and asks for a link
    // pass after making blocks.
    m_loaded = true;
    emit busyWorkDone();
    if (!m_subscribeTimer) {
        m_subscribeTimer = new QTimer(this);
        m_subscribeTimer->setSingleShot(true);
        m_subscribeTimer->setInterval(100);
        connect(m_subscribeTimer, &QTimer::timeout, this, &WireSheetScene::onSubscribeObjects, Qt::UniqueConnection);
    }
    // Starts the 100 ms anew, so that several calls close together lead to one round of
    // subscriptions.
    m_subscribeTimer->stop();
    m_subscribeTimer->start();
    if (ISedonaData* data = deviceData()) {
        connect(data, &ISedonaData::componentTreeLoaded, this, &WireSheetScene::processPendingLinks,
                Qt::UniqueConnection);
        connect(data, &ISedonaData::componentAddedHere, this, &WireSheetScene::onComponentAddedHere,
                Qt::UniqueConnection);
    }
}

// Selects a component that was added from here. Its block may or may not be drawn when this signal
// comes: if it is, it is selected now, otherwise the identity is noted and makeBlocks() selects
// the block when it makes it. Components added under another parent are ignored.
void WireSheetScene::onComponentAddedHere(quint16 compId)
{
    ISedonaData* data = deviceData();
    IComponent* added = data ? data->component(compId) : nullptr;
    bool ok = false;
    if (!added || !m_composite || added->parentId(&ok) != m_composite->id() || !ok)
        return;
    ComponentItem* block = componentItem(compId);
    if (block && block->component() == added)
        selectOwnBlock(block);
    else
        m_ownArrivals.insert(compId, ComponentIdentity(added));
}

void WireSheetScene::selectOwnBlock(ComponentItem* block)
{
    // An open menu acts on the selection it was opened with: what arrives
    // under it is drawn, not selected.
    if (QApplication::activePopupWidget())
        return;
    block->setSelected(true);
}

void WireSheetScene::onSubscribeObjects()
{
    LOG_DEBUG() << "finish loading descendant";
    if (m_composite)
        subscribeOwn(QList<IComponent*>{m_composite.data()} + m_composite->childComponents());
}

// Subscribes the components this sheet does not hold yet and remembers them for the release. The
// entry is compared by pointer as well as by id: after a component was deleted and its id reused,
// the new one does not match and is subscribed in its own right.
void WireSheetScene::subscribeOwn(const QList<IComponent*>& components)
{
    ISedonaData* data = deviceData();
    if (!data)
        return;
    QList<IComponent*> fresh;
    for (IComponent* c : components) {
        if (!c || m_ownSubscriptions.value(c->id()).data() == c)
            continue;
        m_ownSubscriptions.insert(c->id(), c);
        fresh << c;
    }
    // Only the components no view holds yet are asked for.
    subscribeInChunks(data->commander(), fresh, true);
}

// Gives back what subscribeOwn() took, leaving out components that no longer exist. The list is
// emptied in the process, so a second call has nothing to release.
void WireSheetScene::releaseOwnSubscriptions()
{
    ISedonaData* data = deviceData();
    QList<IComponent*> held;
    for (const QPointer<IComponent>& c : std::as_const(m_ownSubscriptions)) {
        if (c)
            held << c.data();
    }
    m_ownSubscriptions.clear();
    if (data)
        subscribeInChunks(data->commander(), held, false);
}

// Chooses how the rest of the data is loaded. The flag is kept in the device data, counts as true
// when unset, and is cleared before the first attempt; the first sheet of a device thus tries the
// app file and later ones use SOX. A loader that returns false leaves nothing to wait for, so
// loading is finished at once.
void WireSheetScene::onLayoutRendered()
{
    ISedonaData* data = deviceData();
    if (!data)
        return;
    const QString key = QStringLiteral("load_full_data_by_sab");
    const bool useAppFile = data->hasValue(key) ? data->value(key).toBool() : true;
    if (useAppFile) {
        data->setValue(key, false);
        if (!loadAllComponentsByAppFile())
            finishLoading();
        return;
    }
    if (!loadAllComponentsBySox())
        finishLoading();
}

bool WireSheetScene::loadAllComponentsByAppFile()
{
    LOG_DEBUG() << "start to fetch all components ...";
    ISedonaData* data = deviceData();
    if (!data || !loaderFactory())
        return false;
    IFullDataLoader* loader = loaderFactory()(data, this);
    if (!loader)
        return false;
    // Failure ends the loading just as success does, so the sheet goes on with the data it has.
    // The loader removes itself after either signal, with deleteLater() because it is still
    // emitting at that moment.
    connect(loader, &IFullDataLoader::dataLoadSuccess, this, &WireSheetScene::finishLoading);
    connect(loader, &IFullDataLoader::dataLoadFailure, this, &WireSheetScene::finishLoading);
    connect(loader, &IFullDataLoader::dataLoadSuccess, loader, &QObject::deleteLater);
    connect(loader, &IFullDataLoader::dataLoadFailure, loader, &QObject::deleteLater);
    return loader->start();
}

// True means that a load is under way and finishLoading() will be called by it. False means that
// there is no app component or that its whole tree is already there, and then the caller has to
// finish.
bool WireSheetScene::loadAllComponentsBySox()
{
    LOG_DEBUG() << "start to load all components ...";
    ISedonaData* data = deviceData();
    IComponent* app = data ? data->appComponent() : nullptr;
    if (app && !app->isDescendantDataLoaded(Tree)) {
        app->loadDescendantData(Tree, &WireSheetScene::finishLoading, this);
        return true;
    }
    return false;
}

// Stops the waiting tasks by deleting them, so their actions do not run. Both lists are copied and
// emptied first, because a task or a cancel function may change them while it is being handled. A
// task that has already gone is a null pointer here, which delete accepts.
void WireSheetScene::cancelBusyWork()
{
    const QList<QPointer<QObject>> tasks = m_tasks;
    m_tasks.clear();
    for (const QPointer<QObject>& task : tasks)
        delete task.data();
    const QList<std::function<void()>> waiting = m_waiting;
    m_waiting.clear();
    for (const std::function<void()>& cancel : waiting)
        cancel();
    emit busyWorkDone();
}

// Runs an action on the selected blocks, at once or after their data has been loaded. The fresh
// flag has an effect only when loadData is true, since the direct way reads nothing. The task
// belongs to the sheet and deletes itself when it is done.
void WireSheetScene::startSelectionTask(bool loadData, const QString& busyLabel, SelectionAction action, bool fresh)
{
    if (!loadData) {
        action(this, componentItems(true));
        return;
    }
    auto* task = new WireSheetSelectionTask(this, componentIds(true), busyLabel, std::move(action));
    task->fresh = fresh;
    task->run();
}

// Notes an identity for each id, at the same position in both lists. The id alone would not do:
// while the data is loading, the component could be deleted and its id given to another one.
WireSheetSelectionTask::WireSheetSelectionTask(WireSheetScene* scene, const QList<quint16>& ids,
                                               const QString& busyLabel,
                                               std::function<void(WireSheetScene*, const QList<ComponentItem*>&)> action)
    : QObject(scene)
    , m_scene(scene)
    , m_ids(ids)
    , m_busyLabel(busyLabel)
    , m_action(std::move(action))
{
    for (quint16 id : ids) {
        ComponentItem* item = scene ? scene->componentItem(id) : nullptr;
        m_identities << ComponentIdentity(item ? item->component() : nullptr);
    }
}

// Runs in rounds: first from startSelectionTask(), then again whenever a read or load it asked for
// has ended. Each round checks from the start that all blocks are still there, because anything
// may have changed during the wait. The action runs in the round that finds nothing left to load.
void WireSheetSelectionTask::run()
{
    if (m_done)
        return;
    if (!m_scene) {
        m_done = true;
        deleteLater();
        return;
    }
    WireSheetScene* scene = m_scene.data();
    QList<ComponentItem*> items;
    for (int i = 0; i < m_ids.size(); ++i) {
        const quint16 id = m_ids.at(i);
        ComponentItem* item = scene->componentItem(id);
        if (!item || !item->component() || item->component() != m_identities.at(i).component(scene->deviceData())) {
            // What was asked for is gone: act on nothing rather than on something else.
            LOG_WARN() << "component" << id << "left the sheet while its data was loading; nothing done";
            end(tr("Nothing was done: a block it was chosen for is no longer on the sheet."));
            return;
        }
        items << item;
    }
    // The device is read once for the task. Rounds that come while the read is still going see
    // m_freshStarted and go on waiting instead of starting a second one.
    if (fresh && !m_freshDone) {
        if (!m_freshStarted) {
            m_freshStarted = true;
            auto* read = new DeviceFreshRead(scene->m_sedonaProxy.data(), this);
            for (quint16 id : std::as_const(m_ids))
                read->addSubtree(id);
            connect(read, &DeviceFreshRead::finished, this, [this] {
                m_freshDone = true;
                run();
            });
            connect(read, &DeviceFreshRead::failed, this, &WireSheetSelectionTask::giveUp);
            read->start();
        }
        wait();
        return;
    }
    // Stops at the first block whose data is not there yet; the load calls run() again when it
    // ends. With three blocks of which the second is missing, the next round passes the first two
    // and goes on to the third.
    for (ComponentItem* item : std::as_const(items)) {
        if (!item->component()->loadDescendantData(AllSections, &WireSheetSelectionTask::run, this)) {
            wait();
            return;
        }
    }
    // Set before anything else, so that a late callback returns at the top of run(). The task is
    // also off the sheet's list before the action starts: if the action opens a dialog,
    // cancelBusyWork() cannot delete the task under it.
    m_done = true;
    scene->m_tasks.removeAll(this);
    deleteLater();
    emit scene->busyWorkDone();
    m_action(scene, items);
}

// Raises the busy sign once, however many rounds the task needs, and puts the task on the list
// that cancelBusyWork() clears. A task whose data is all there does not get here, so no sign
// flashes up.
void WireSheetSelectionTask::wait()
{
    if (m_waiting || !m_scene)
        return;
    m_waiting = true;
    m_scene->m_tasks.append(this);
    emit m_scene->busyWorkStarted(m_busyLabel);
}

void WireSheetSelectionTask::giveUp(const QString& why)
{
    end(tr("Nothing was done: the blocks could not be read from the device: %1.").arg(why));
}

// Ends the task without its action and says why. The busy sign is taken down only if this task
// raised it.
void WireSheetSelectionTask::end(const QString& why)
{
    if (m_done)
        return;
    m_done = true;
    if (WireSheetScene* scene = m_scene.data()) {
        scene->m_tasks.removeAll(this);
        if (m_waiting)
            emit scene->busyWorkDone();
        emit scene->updateStatusMessage(why, 0);
    }
    deleteLater();
}

// ---------------------------------------------------------------------------
// Queries

QList<ComponentItem*> WireSheetScene::componentItems(bool selectedOnly, bool sortById) const
{
    QList<ComponentItem*> result;
    const QList<QGraphicsItem*> all = selectedOnly ? selectedItems() : items();
    for (QGraphicsItem* item : all) {
        // The tag is set after the item is made, so a block without it is not yet part of the
        // sheet and is left out.
        if (item->type() == ComponentItem::Type && item->data(0).toInt() == 1)
            result << static_cast<ComponentItem*>(item);
    }
    // Without sorting, the order is the scene's own and changes with the stacking. Sorting by id
    // gives the same result for the same blocks, which doAutoArrangement() needs.
    if (sortById) {
        std::sort(result.begin(), result.end(),
                  [](ComponentItem* a, ComponentItem* b) { return a->data(1).toInt() < b->data(1).toInt(); });
    }
    return result;
}

QList<quint16> WireSheetScene::componentIds(bool selectedOnly) const
{
    QList<quint16> ids;
    for (ComponentItem* item : componentItems(selectedOnly, false))
        ids << quint16(item->data(1).toUInt());
    return ids;
}

// An entry is null when the component of a block has gone and the block has not been removed yet,
// so callers have to test the entries.
QList<IComponent*> WireSheetScene::components(bool selectedOnly) const
{
    QList<IComponent*> result;
    for (ComponentItem* item : componentItems(selectedOnly, false))
        result << item->component();
    return result;
}

// Looks in the index instead of searching the scene. The entry is then checked against the item
// itself: one that left the sheet or carries another id counts as not found.
ComponentItem* WireSheetScene::componentItem(int compId) const
{
    ComponentItem* item = m_blockIndex.value(compId);
    return isIndexedBlock(item, compId) ? item : nullptr;
}

bool WireSheetScene::isIndexedBlock(const ComponentItem* item, int compId) const
{
    return item && item->scene() == this && item->data(0).toInt() == 1 && item->data(1).toInt() == compId;
}

// Returns the topmost block at a point. During a drag the moved blocks are themselves selected and
// may lie under the pointer; with includeSelected false they are passed over and cannot become
// their own target.
ComponentItem* WireSheetScene::componentItemAt(QPointF scenePos, bool includeSelected) const
{
    const QList<QGraphicsItem*> hit = items(scenePos, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder);
    for (QGraphicsItem* item : hit) {
        if (item->type() != ComponentItem::Type || item->data(0).toInt() != 1)
            continue;
        if (item->isSelected() && !includeSelected)
            continue;
        return static_cast<ComponentItem*>(item);
    }
    return nullptr;
}

QList<LinkItem*> WireSheetScene::linkItems(bool selectedOnly) const
{
    QList<LinkItem*> result;
    const QList<QGraphicsItem*> all = selectedOnly ? selectedItems() : items();
    for (QGraphicsItem* item : all) {
        if (item->type() == LinkItem::Type && item->data(0).toInt() == 2)
            result << static_cast<LinkItem*>(item);
    }
    return result;
}

QList<LinkItem*> WireSheetScene::linkItemsOf(SlotItem* slot) const
{
    for (LinkItem* link : linkItems()) {
        if (link->fromSlotItem() == slot || link->toSlotItem() == slot)
            return {link};
    }
    return {};
}

// Finds a link between two slots. The item is written only when a link is found, and the parameter
// may be null if the caller just wants the answer.
bool WireSheetScene::isLinked(quint32 fromRef, quint32 toRef, LinkItem** item) const
{
    for (LinkItem* link : linkItems()) {
        if (link->isLinkBetween(fromRef, toRef)) {
            if (item)
                *item = link;
            return true;
        }
    }
    return false;
}

void WireSheetScene::flashLink(quint32 fromRef, quint32 toRef)
{
    LinkItem* item = nullptr;
    if (isLinked(fromRef, toRef, &item))
        item->flash();
}

// False only for a child of this composite that has no block yet. An end that lies elsewhere
// counts as shown, since such a link is drawn with a stub and has no block here to wait for.
bool WireSheetScene::isComponentShown(quint32 ref) const
{
    const quint16 id = refCompId(ref);
    if (!m_composite || !m_composite->kidIds().contains(id))
        return true;
    return componentItem(id) != nullptr;
}

// ---------------------------------------------------------------------------
// Editing operations

AddComponentCommand* WireSheetScene::buildAddComponentCommand(QPointF pos, int kitId, int typeId, QString& name,
                                                              IComponent* parent, ISedonaData* data,
                                                              const QVariantHash& props)
{
    if (!parent)
        return nullptr;
    // The name goes both ways: an empty one is replaced by the parent's default, so the caller
    // learns what the component will be called. onCompSlotDrop() needs that name to recognise it
    // later.
    if (name.isEmpty())
        name = parent->defaultChildName(kitId, typeId, QString());
    // Scene points become grid cells by rounding to the nearest. With a grid unit of 10, the point
    // (47, 112) gives cell (5, 11).
    const qreal g = WiresheetViewData::instance()->gridUnitValue();
    return new AddComponentCommand(qRound(pos.x() / g), qRound(pos.y() / g), kitId, typeId, parent->id(), name,
                                   QVariant(props), data, nullptr);
}

QString WireSheetScene::createComponent(QPointF pos, int kitId, int typeId, const QVariantHash& props)
{
    ISedonaData* data = deviceData();
    if (!data || !m_composite || !m_undoStack)
        return QString();
    // Asked for first, because without a name nothing is created. The caller then gets an empty
    // string, as it does when the device, the composite or the undo stack is missing.
    QString name = m_composite->defaultChildName(kitId, typeId, QString());
    if (name.isEmpty())
        return QString();
    m_undoStack->push(buildAddComponentCommand(pos, kitId, typeId, name, m_composite, data, props));
    return name;
}

void WireSheetScene::linkComponents(quint32 fromRef, quint32 toRef)
{
    ISedonaData* data = deviceData();
    if (data && m_composite && m_undoStack)
        m_undoStack->push(new LinkComponentCommand(true, fromRef, toRef, data));
}

void WireSheetScene::deleteLink(quint32 fromRef, quint32 toRef)
{
    ISedonaData* data = deviceData();
    if (data && m_composite && m_undoStack)
        m_undoStack->push(new LinkComponentCommand(false, fromRef, toRef, data));
}

// Aligns the selected blocks to the edges or the middle of the rectangle that encloses them all.
// The moves go into one command and are undone together.
void WireSheetScene::doAlignment(int alignment)
{
    ISedonaData* data = deviceData();
    if (!data || !m_composite || !m_undoStack)
        return;
    const QList<ComponentItem*> blocks = componentItems(true);
    if (blocks.size() < 2)
        return;
    QRectF u;
    for (ComponentItem* b : blocks)
        u = u.united(b->sceneBoundingRect());
    const qreal g = WiresheetViewData::instance()->gridUnitValue();
    QHash<quint16, QPoint> positions;
    for (ComponentItem* b : blocks) {
        const QRectF r = b->sceneBoundingRect();
        qreal x = r.x();
        qreal y = r.y();
        switch (alignment) {
        case Qt::AlignLeft: x = u.left(); break;
        // For blocks at x 100 with width 80 and x 150 with width 120, the enclosing rectangle runs
        // from 100 to 270. The blocks go to 190 and 150, so both end at 270.
        case Qt::AlignRight: x = u.left() + u.width() - r.width(); break;
        case Qt::AlignHCenter: x = u.left() + (u.width() - r.width()) * 0.5; break;
        case Qt::AlignTop: y = u.top(); break;
        case Qt::AlignBottom: y = u.top() + u.height() - r.height(); break;
        case Qt::AlignVCenter: y = u.top() + (u.height() - r.height()) * 0.5; break;
        default: break;
        }
        x = std::max<qreal>(0, x);
        y = std::max<qreal>(0, y);
        IComponent* c = b->component();
        // Nothing has been pushed at this point, so a block without a component stops the whole
        // alignment and not just its own part.
        if (!c)
            return;
        positions[c->id()] = QPoint(qRound(x / g), qRound(y / g));
    }
    m_undoStack->push(new ReposComponentCommand(positions, m_composite, data));
}

// Lays out all blocks in the order of their ids, in rows or, if vertical, in columns, with one
// grid unit between them. The extent is the height of the tallest block in the current row, or the
// width of the widest in the column. The places are gathered first and pushed as one command, so
// giving up halfway changes nothing.
void WireSheetScene::doAutoArrangement(const QRect& rect, bool vertical)
{
    ISedonaData* data = deviceData();
    if (!data || !m_composite || !m_undoStack)
        return;
    WiresheetViewData* d = WiresheetViewData::instance();
    const int g = d->gridUnitValue();
    const int sceneSide = d->sceneLength();
    int offX = g;
    int offY = g;
    int extent = 0;
    QHash<quint16, QPoint> positions;
    for (ComponentItem* block : componentItems(false, true)) {
        QRect r = block->boundingRect().toRect();
        r.moveTopLeft(QPoint(rect.left() + offX, rect.top() + offY));
        const int w = r.width();
        const int h = r.height();
        if (!vertical) {
            // With a grid unit of 10 and a rectangle 300 wide from 0, its right() is 299. Blocks
            // 80 wide start at 10, 100 and 190; a fourth at 280 would end at 359 and starts a new
            // row.
            if (r.left() >= rect.left() && r.right() <= rect.right()) {
                offX += w + g;
                extent = std::max(extent, h);
            } else {
                // The next row begins below the tallest block of this one: with offY 10 and extent
                // 40 it starts at 60. If the block does not fit at the start of a row either, it
                // is too wide for the rectangle and no row can take it.
                offY += g + extent;
                r.moveTopLeft(QPoint(rect.left() + g, rect.top() + offY));
                if (r.left() < rect.left() || r.right() > rect.right()) {
                    LOG_ERROR() << QStringLiteral("Oops, %1 auto-arrangement fails, give up").arg(QStringLiteral("horizontal"));
                    return;
                }
                offX = g + w + g;
                extent = h;
            }
        } else {
            if (r.top() >= rect.top() && r.bottom() <= rect.bottom()) {
                offY += h + g;
                extent = std::max(extent, w);
            } else {
                offX += g + extent;
                r.moveTopLeft(QPoint(rect.left() + offX, rect.top() + g));
                if (r.top() < rect.top() || r.bottom() > rect.bottom()) {
                    LOG_ERROR() << QStringLiteral("Oops, %1 auto-arrangement fails, give up").arg(QStringLiteral("vertical"));
                    return;
                }
                offY = g + h + g;
                extent = w;
            }
        }
        // Moves a block that would reach past the edge of the sheet back inside before its place
        // is turned into whole cells.
        const int x = std::max(0, std::min(r.left(), sceneSide - w));
        const int y = std::max(0, std::min(r.top(), sceneSide - h));
        positions[quint16(block->data(1).toUInt())] = QPoint(x / g, y / g);
    }
    m_undoStack->push(new ReposComponentCommand(positions, m_composite, data));
}

// Moves components by a distance given in scene units, rounded to whole cells. With a grid unit of
// 10, a distance of (34, -12) becomes 3 cells right and 1 up. Ids that the device no longer has
// are left out.
void WireSheetScene::moveComponents(QPointF delta, const QList<quint16>& ids)
{
    ISedonaData* data = deviceData();
    if (!data || !m_composite || !m_undoStack)
        return;
    const qreal g = WiresheetViewData::instance()->gridUnitValue();
    const int dx = qRound(delta.x() / g);
    const int dy = qRound(delta.y() / g);
    // The last cell a block may start in: the last one of the sheet, but at most 255. A sheet 2000
    // long with a grid unit of 10 gives 199, one 5000 long gives 255.
    const int max = std::min(255, WiresheetViewData::instance()->sceneLength() / int(g) - 1);
    QHash<quint16, QPoint> positions;
    for (quint16 id : ids) {
        IComponent* c = data->component(id);
        if (!c)
            continue;
        // From where the block is seen.
        const QPoint p = shownCell(c);
        positions[id] = QPoint(std::clamp(p.x() + dx, 0, max), std::clamp(p.y() + dy, 0, max));
    }
    m_undoStack->push(new ReposComponentCommand(positions, m_composite, data));
}

QPoint WireSheetScene::shownCell(IComponent* component) const
{
    return SheetPlaces::shownCell(m_composite.data(), component);
}

bool WireSheetScene::selectComponent(int compId)
{
    ComponentItem* item = componentItem(compId);
    if (!item)
        return false;
    item->setSelected(true);
    return true;
}

// Adds to the selection the blocks at both ends of the component's links, and the links
// themselves. The component is an end of its own links, so its block is selected too, unless it
// has none. What was selected before stays selected.
void WireSheetScene::selectLinkedItems(quint16 compId)
{
    ISedonaData* data = deviceData();
    IComponent* c = data ? data->component(compId) : nullptr;
    if (!c)
        return;
    QSet<quint16> ids;
    for (Link* l : c->links()) {
        ids.insert(l->from().first);
        ids.insert(l->to().first);
    }
    for (ComponentItem* block : componentItems()) {
        if (ids.contains(quint16(block->data(1).toUInt())))
            block->setSelected(true);
    }
    for (LinkItem* link : linkItems()) {
        if (refCompId(link->fromRef()) == compId || refCompId(link->toRef()) == compId)
            link->setSelected(true);
    }
}

void WireSheetScene::selectLinkItems(quint32 fromRef, quint32 toRef)
{
    for (ComponentItem* block : componentItems()) {
        const quint16 id = quint16(block->data(1).toUInt());
        if (id == refCompId(fromRef) || id == refCompId(toRef))
            block->setSelected(true);
    }
    for (LinkItem* link : linkItems()) {
        if (link->isLinkBetween(fromRef, toRef))
            link->setSelected(true);
    }
}

// ---------------------------------------------------------------------------
// Clipboard

void WireSheetScene::doCopy(bool loadData)
{
    // A copy is made from what the device holds now.
    startSelectionTask(
        loadData, tr("Copying ..."), [](WireSheetScene* s, const QList<ComponentItem*>& items) { s->copyItems(items); },
        true);
}

void WireSheetScene::copyItems(const QList<ComponentItem*>& items, bool cut)
{
    if (items.isEmpty())
        return;
    QString xml = componentsToXml(items, {}, true);
    // Empty XML means that not all data was loaded. The clipboard then keeps what it had.
    if (xml.isEmpty())
        return;
    // Pasted, cut blocks come back as they were (a move in two steps).
    if (cut)
        xml.replace(xml.indexOf(QLatin1String("<sedonaComposite")), int(qstrlen("<sedonaComposite")),
                    QStringLiteral("<sedonaComposite cut=\"1\""));
    auto* mime = new QMimeData;
    mime->setData(CompositeFormat, xml.toUtf8());
    // The clipboard takes over the QMimeData object, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

void WireSheetScene::doCut()
{
    startSelectionTask(true, tr("Cutting ..."), [](WireSheetScene* s, const QList<ComponentItem*>& items) {
        // Only links selected: they are deleted, as a delete would.
        if (items.isEmpty()) {
            s->doDelete(false);
            return;
        }
        // The copy has to come first, as the delete removes what it is made from. Both build their
        // XML from the same blocks in the same way, so if the data is incomplete neither the copy
        // nor the delete takes place.
        s->copyItems(items, true);
        s->deleteItems(items);
    }, true);
}

void WireSheetScene::doPaste()
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    WireSheetView* view = nullptr;
    // Several views may show this sheet; the paste position is taken from the first one that is a
    // WireSheetView.
    for (QGraphicsView* v : views()) {
        if ((view = qobject_cast<WireSheetView*>(v)))
            break;
    }
    if (view) {
        const QPoint inView = view->mapFromGlobal(QCursor::pos());
        if (view->rect().contains(inView)) {
            const double g = WiresheetViewData::instance()->gridUnitValue();
            // Pastes at the pointer, one cell up and to the left. With a grid unit of 10, a
            // pointer at (250, 130) gives (240, 120) and so cell (24, 12). If the pointer is
            // outside the view, the position stored in the data is used.
            const QPointF pos = view->mapToScene(inView) - QPointF(g, g);
            addCompositeData(mime, &pos);
            return;
        }
    }
    addCompositeData(mime, nullptr);
}

void WireSheetScene::doDelete(bool loadData)
{
    ISedonaData* data = deviceData();
    if (!data || !m_composite || !m_undoStack)
        return;
    // With no block selected, the selected links are deleted, each by a command of its own that
    // can be undone separately. As soon as a block is selected, the blocks alone are handed on.
    if (componentItems(true).isEmpty()) {
        for (LinkItem* link : linkItems(true))
            m_undoStack->push(new LinkComponentCommand(false, link->fromRef(), link->toRef(), data));
        return;
    }
    startSelectionTask(loadData, tr("Deleting ..."), [](WireSheetScene* s, const QList<ComponentItem*>& items) {
        s->deleteItems(items);
    });
}

// Removes blocks through one undo command that carries their XML, from which they can be made
// again. The XML is therefore built before the command runs, and if it is empty nothing is
// deleted.
void WireSheetScene::deleteItems(const QList<ComponentItem*>& items)
{
    ISedonaData* data = deviceData();
    if (!data || !m_composite || !m_undoStack || items.isEmpty())
        return;
    // The original of an interrupted move whose copy lacks its links: said
    // before it goes with them.
    QList<quint16> ids;
    for (ComponentItem* item : items) {
        if (item && item->component())
            ids << item->component()->id();
    }
    const QString linksGo = MoveComponentHelper::originalGoingWithLinks(m_sedonaProxy.data(), data, ids);
    if (!linksGo.isEmpty()) {
        // The question lets the event loop run, so the sheet and the blocks are held by guarded
        // pointers meanwhile. The sheet is tested before its members are read again.
        const QPointer<WireSheetScene> self(this);
        const QList<QPointer<ComponentItem>> kept(items.cbegin(), items.cend());
        if (Ask::question(this, views().value(0), tr("Delete"), linksGo + QStringLiteral("\n\n") + tr("Delete anyway ?"),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                != QMessageBox::Yes
            || !self || !m_composite || !m_undoStack)
            return;
        QList<ComponentItem*> still;
        for (const QPointer<ComponentItem>& item : kept) {
            if (item)
                still << item.data();
        }
        // The answer was given for the whole selection. If one of the blocks has gone in the
        // meantime, nothing is deleted.
        if (still.size() != items.size())
            return;
    }
    const QString xml = componentsToXml(items, {}, true);
    if (xml.isEmpty())
        return;
    auto* composite = new CompositeComponent(m_composite->id(), m_sedonaProxy.data());
    composite->setData(xml.toUtf8());
    m_undoStack->push(new RemoveComponentCommand(composite, data));
}

void WireSheetScene::doSelectAll()
{
    QPainterPath area;
    area.addRect(sceneRect());
    setSelectionArea(area);
}

bool WireSheetScene::isCopyEnabled()
{
    return !selectedItems().isEmpty();
}

bool WireSheetScene::isPasteEnabled()
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    return mime && mime->hasFormat(CompositeFormat);
}

// The same test as for copying: any selection is enough, also one of links alone, which doDelete()
// handles.
bool WireSheetScene::isDeleteEnabled()
{
    return isCopyEnabled();
}

void WireSheetScene::copySlot(bool loadData)
{
    doCopy(loadData);
}

void WireSheetScene::copySlot()
{
    doCopy(true);
}

void WireSheetScene::cutSlot()
{
    doCut();
}

void WireSheetScene::deleteSlot(bool loadData)
{
    doDelete(loadData);
}

void WireSheetScene::deleteSlot()
{
    doDelete(true);
}

// Handles a slot dropped on empty sheet: the user picks a component type and a slot, the component
// is created, and a pending link is left for processPendingLinks() to complete when it arrives.
// Runs after the drop has ended, through the queued connection made in the constructor.
void WireSheetScene::onCompSlotDrop(QPointF, QPointF dstPt, quint16 fromCompId, quint8 fromSlotId)
{
    ISedonaData* data = deviceData();
    IComponent* from = data ? data->component(fromCompId) : nullptr;
    Slot* slot = from ? from->slot(fromSlotId) : nullptr;
    if (!slot)
        return;
    int kitId = -1;
    int typeId = -1;
    int slotId = -1;
    // The sheet, its device or its composite may go while the dialog is open.
    QPointer<WireSheetScene> self(this);
    {
        Ask::Dialog<SmartCompSlotDialog> dialog(this, data->schema(), slot->dataType(), nullptr);
        if (!dialog.accepted())
            return;
        // The choices are copied out so that the dialog is gone before the checks below. They
        // start at -1, and a negative slot id means that the component is created without a link.
        kitId = dialog->kitId();
        typeId = dialog->compTypeId();
        slotId = dialog->slotId();
    }
    if (!self)
        return;
    data = deviceData();
    if (!data || !m_composite || !m_undoStack || kitId < 0 || typeId < 0)
        return;
    QString name = m_composite->defaultChildName(kitId, typeId, QString());
    if (name.isEmpty())
        return;
    AddComponentCommand* command = buildAddComponentCommand(dstPt, kitId, typeId, name, m_composite, data, {});
    if (slotId >= 0) {
        PendingLink link;
        link.kitId = quint16(kitId);
        link.typeId = quint16(typeId);
        link.name = name;
        link.parentId = m_composite->id();
        link.fromCompId = fromCompId;
        link.fromSlotId = fromSlotId;
        link.toSlotId = quint8(slotId);
        // Recorded before the command is pushed: push() runs the command at once, and the record
        // has to be there when the component or the refusal comes back.
        addPendingLink(link);
        const quint32 serial = m_pendingSerial;
        // A refused creation leaves no record behind that a later
        // component of that name would be linked by.
        command->setReplyHandler([self, serial](bool created) {
            if (!created && self)
                self->dropPendingLink(serial);
        });
    }
    m_undoStack->push(command);
    clearSelection();
}

// ---------------------------------------------------------------------------
// Drag and drop

void WireSheetScene::updateSlotDragLine(QGraphicsSceneDragDropEvent* event)
{
    QPoint from;
    if (!readSlotDragPayload(event->mimeData()->data(SlotFormat), &from, nullptr, nullptr))
        return;
    // Runs from the point stored in the payload to the pointer. The z value of 100 is the same as
    // that of the drop preview, to keep both on top of the blocks.
    m_slotDragLine->setLine(QLineF(from, event->scenePos()));
    m_slotDragLine->setZValue(100);
    m_slotDragLine->update();
}

// Tells whether the drag began in a view of this sheet, in its viewport or in a child widget. A
// drag from another application has no source widget and counts as foreign, so dropEvent() turns
// its move into a copy.
bool WireSheetScene::isOwnDrag(QGraphicsSceneDragDropEvent* event) const
{
    QWidget* source = event->source();
    if (!source)
        return false;
    for (QGraphicsView* v : views()) {
        if (source == v || source == v->viewport() || v->isAncestorOf(source))
            return true;
    }
    return false;
}

// Chooses the helper item for the kind of drag and works out m_dragOffset, the way from the
// pointer to the top left corner of what is dragged. The later move and drop events rely on this
// offset, so both have to use it unchanged.
void WireSheetScene::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    ISedonaData* data = deviceData();
    if (!data || !m_composite) {
        QGraphicsScene::dragEnterEvent(event);
        return;
    }
    if (hasMimeFormat(TypeFormat, event)) {
        int kitId = 0;
        int typeId = 0;
        readTypePayload(event->mimeData()->data(TypeFormat), &kitId, &typeId);
        // Three rows as a base and one for each visible summary slot. A type with four such slots
        // gives 7 rows, which is a height of 70 with a grid unit of 10.
        int rows = 3;
        Schema* schema = data->schema();
        Kit* kit = schema ? schema->kitById(kitId) : nullptr;
        ComponentType* type = kit ? kit->type(typeId) : nullptr;
        if (type) {
            for (Slot* s : type->slotTable()) {
                if (s && s->manifest() && s->manifest()->isSummary() && s->manifest()->visible())
                    ++rows;
            }
        }
        const int g = WiresheetViewData::instance()->gridUnitValue();
        const int w = WiresheetViewData::instance()->itemWidth();
        const int h = rows * g;
        m_dragOffset = QPoint(w / -2, h / -2);
        m_dropPreview->setRect(QRectF(event->scenePos().toPoint(), QSizeF(w, h)));
        m_dropPreview->setZValue(100);
        if (m_dropPreview->scene() != this)
            addItem(m_dropPreview);
        event->accept();
        return;
    }
    if (hasMimeFormat(CompositeFormat, event)) {
        CompositeComponent composite(m_composite->id(), m_sedonaProxy.data());
        composite.setData(event->mimeData()->data(CompositeFormat));
        const int g = WiresheetViewData::instance()->gridUnitValue();
        const QPoint base = composite.basePoint() * g;
        QSize size = composite.size();
        size = QSize(qMax(size.width(), 0) * g, qMax(size.height(), 0) * g);
        // Two numbers joined by an underscore, the point at which the blocks were taken hold of.
        // With the base at (100, 60) and "130_75" the offset is (-30, -15), so the preview stays
        // under the pointer as it was gripped. For a copy or a foreign drag it is centred instead.
        const QStringList cursor = composite.propValue(QStringLiteral("cursorPt")).split(QLatin1Char('_'));
        const bool move = event->proposedAction() == Qt::MoveAction && isOwnDrag(event);
        if (move && cursor.size() == 2)
            m_dragOffset = base - QPoint(cursor.at(0).toInt(), cursor.at(1).toInt());
        else
            m_dragOffset = QPoint(size.width() / -2, size.height() / -2);
        if (move)
            m_dropPreview->setRect(QRectF(base, size));
        else
            m_dropPreview->setRect(QRectF(event->scenePos().toPoint(), size));
        m_dropPreview->setZValue(100);
        if (m_dropPreview->scene() != this)
            addItem(m_dropPreview);
        event->accept();
        return;
    }
    if (hasMimeFormat(SlotFormat, event)) {
        if (m_slotDragLine->scene() != this)
            addItem(m_slotDragLine);
        updateSlotDragLine(event);
        event->accept();
        return;
    }
    if (hasMimeFormat(ObjectFormat, event)
        && (event->possibleActions() & (Qt::MoveAction | Qt::LinkAction))) {
        event->accept();
        return;
    }
    QGraphicsScene::dragEnterEvent(event);
}

void WireSheetScene::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    if (hasMimeFormat(TypeFormat, event) || hasMimeFormat(CompositeFormat, event)) {
        m_dropPreview->setRect(QRectF(event->scenePos().toPoint() + m_dragOffset, m_dropPreview->rect().size()));
        if (hasMimeFormat(CompositeFormat, event)) {
            // Over a block that is not being dragged, the icon takes the place of the preview to
            // show that the drop would go into that block. The two are exchanged on the scene but
            // not deleted, as the pointer may leave the block again.
            if (componentItemAt(event->scenePos(), false)) {
                if (m_dropPreview->scene() == this)
                    removeItem(m_dropPreview);
                m_moveInsideIcon->setPos(event->scenePos());
                if (m_moveInsideIcon->scene() != this)
                    addItem(m_moveInsideIcon);
            } else {
                if (m_moveInsideIcon->scene() == this)
                    removeItem(m_moveInsideIcon);
                if (m_dropPreview->scene() != this)
                    addItem(m_dropPreview);
            }
        }
        event->accept();
        return;
    }
    if (hasMimeFormat(SlotFormat, event)) {
        updateSlotDragLine(event);
        // Over empty sheet the drop asks for a quick link; over a block the
        // blocks and slot rows decide (the drag line under the pointer is
        // no target).
        if (!dropTargetAt(event->scenePos())) {
            if (isDragOfDevice(event->mimeData(), deviceData()))
                event->accept();
            else
                event->ignore();
            return;
        }
    }
    if (hasMimeFormat(ObjectFormat, event) && (event->possibleActions() & (Qt::MoveAction | Qt::LinkAction))) {
        quint16 id = 0;
        // The sheet takes the object only over an empty place, from the same device, and if the
        // move into this composite is possible.
        if (!dropTargetAt(event->scenePos()) && isDragOfDevice(event->mimeData(), deviceData())
            && readObjectDragPayload(event->mimeData()->data(ObjectFormat), &id) && m_composite
            && MoveComponentHelper::canMove(deviceData(), id, m_composite->id())) {
            event->accept();
            return;
        }
        // Refused on behalf of the sheet; the base class below then passes the event to the items
        // under the pointer, which may still accept it.
        event->ignore();
    }
    QGraphicsScene::dragMoveEvent(event);
}

// Returns the topmost item at a point, leaving out the three drag helpers. They lie under the
// pointer during a drag, and with them included the sheet would not count as empty anywhere.
QGraphicsItem* WireSheetScene::dropTargetAt(const QPointF& scenePos) const
{
    const QList<QGraphicsItem*> hit = items(scenePos, Qt::IntersectsItemShape, Qt::DescendingOrder);
    for (QGraphicsItem* item : hit) {
        if (item == m_slotDragLine || item == m_dropPreview || item == m_moveInsideIcon)
            continue;
        return item;
    }
    return nullptr;
}

// The helpers are taken off the scene but kept, since the next drag uses them again.
void WireSheetScene::dragLeaveEvent(QGraphicsSceneDragDropEvent* event)
{
    if (m_dropPreview->scene() == this)
        removeItem(m_dropPreview);
    if (m_moveInsideIcon->scene() == this)
        removeItem(m_moveInsideIcon);
    if (m_slotDragLine->scene() == this)
        removeItem(m_slotDragLine);
    QGraphicsScene::dragLeaveEvent(event);
}

void WireSheetScene::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    if (!m_sedonaProxy || !m_composite) {
        QGraphicsScene::dropEvent(event);
        return;
    }
    if (hasMimeFormat(TypeFormat, event)) {
        if (m_dropPreview->scene() == this)
            removeItem(m_dropPreview);
        int kitId = 0;
        int typeId = 0;
        if (readTypePayload(event->mimeData()->data(TypeFormat), &kitId, &typeId))
            createComponent(event->scenePos() + m_dragOffset, kitId, typeId);
        clearSelection();
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else if (hasMimeFormat(CompositeFormat, event)) {
        if (m_dropPreview->scene() == this)
            removeItem(m_dropPreview);
        if (m_moveInsideIcon->scene() == this)
            removeItem(m_moveInsideIcon);
        Qt::DropAction action = event->proposedAction();
        // Only a drag of this sheet's own blocks may move them; anything else is a copy.
        if (action == Qt::MoveAction && !isOwnDrag(event))
            action = Qt::CopyAction;
        if (action == Qt::CopyAction && isOwnDrag(event)) {
            // A duplicate of blocks of this sheet: made from what the device
            // holds now, not from the moment the drag began.
            CompositeComponent composite(m_composite->id(), m_sedonaProxy.data());
            composite.setData(event->mimeData()->data(CompositeFormat));
            const QList<quint16> ids = composite.topLevelCompIds();
            ISedonaData* data = deviceData();
            IComponent* first = data && !ids.isEmpty() ? data->component(ids.first()) : nullptr;
            if (first) {
                const double g = WiresheetViewData::instance()->gridUnitValue();
                const QPointF pos = event->scenePos() + m_dragOffset;
                const QPoint cell = QPointF(pos.x() / g, pos.y() / g).toPoint();
                MoveComponentHelper* helper = MoveComponentHelper::create(m_sedonaProxy.data(), m_undoStack.data());
                reportMoveStatus(helper);
                // Keeps the first block at its place within the group. With the pointer's cell at
                // (20, 10), the group's base at (10, 6) and the first block at (12, 6), the target
                // is (22, 10).
                helper->setTargetCell(cell + first->position() - composite.basePoint());
                connect(helper, &MoveComponentHelper::finished, this, [this](bool, const QString& why) {
                    if (!why.isEmpty())
                        emit updateStatusMessage(tr("Nothing was copied: %1.").arg(why), 0);
                });
                // The last argument keeps the originals, which makes this a copy.
                helper->moveComponents(ids, m_composite->id(), true);
            }
            clearSelection();
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else if (action == Qt::CopyAction) {
            const QPointF pos = event->scenePos() + m_dragOffset;
            addCompositeData(event->mimeData(), &pos);
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else if (action == Qt::MoveAction) {
            if (ComponentItem* target = componentItemAt(event->scenePos(), false)) {
                // Dropped on another block, the selection moves into that component; with Alt held
                // the originals stay.
                doMoveInside(target->component(), event->modifiers().testFlag(Qt::AltModifier));
            } else {
                CompositeComponent composite(m_composite->id(), m_sedonaProxy.data());
                composite.setData(event->mimeData()->data(CompositeFormat));
                const int g = WiresheetViewData::instance()->gridUnitValue();
                const QPoint p = event->scenePos().toPoint();
                // The offset already contains the base, so taking the base away leaves the
                // distance the pointer moved. With offset (-30, -15), base (100, 60) and the
                // pointer now at (160, 95), that is (30, 20), or 3 and 2 cells with a grid unit of
                // 10.
                moveComponents(QPointF(p + m_dragOffset - composite.basePoint() * g), composite.topLevelCompIds());
            }
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            LOG_ERROR() << "unexpected and unsupported drop action: " << int(action);
            event->ignore();
        }
    } else if (hasMimeFormat(SlotFormat, event)) {
        if (m_slotDragLine->scene() == this)
            removeItem(m_slotDragLine);
        if (!dropTargetAt(event->scenePos())) {
            if (!isDragOfDevice(event->mimeData(), deviceData())) {
                event->ignore();
                return;
            }
            QPoint from;
            quint16 compId = 0;
            quint8 slotId = 0;
            // The signal is handled from the event loop, so the drop is accepted and over before
            // the dialog opens.
            if (readSlotDragPayload(event->mimeData()->data(SlotFormat), &from, &compId, &slotId))
                emit compSlotDrop(from, event->scenePos(), compId, slotId);
            event->setDropAction(Qt::LinkAction);
            event->accept();
            return;
        }
    } else if (hasMimeFormat(ObjectFormat, event) && !dropTargetAt(event->scenePos())) {
        quint16 id = 0;
        if (!(event->possibleActions() & Qt::MoveAction) || !isDragOfDevice(event->mimeData(), deviceData())
            || !readObjectDragPayload(event->mimeData()->data(ObjectFormat), &id)) {
            event->ignore();
            return;
        }
        event->accept();
        MoveComponentHelper* helper = MoveComponentHelper::create(m_sedonaProxy.data(), m_undoStack.data());
        reportMoveStatus(helper);
        helper->moveComponent(id, m_composite->id(), event->scenePos());
        event->setDropAction(Qt::MoveAction);
        return;
    }
    QGraphicsScene::dropEvent(event);
}

// ---------------------------------------------------------------------------
// Composite data

QString WireSheetScene::componentsToXml(const QList<ComponentItem*>& items, const QHash<QString, QString>& props,
                                        bool recursive)
{
    // Builds the XML used for copying, deleting and dragging, with the enclosing rectangle in
    // whole cells. The division cuts off the remainder and negative values become 0: an x of 47
    // with a grid unit of 10 is stored as 4. These four values replace any of the same name given
    // by the caller.
    const int g = WiresheetViewData::instance()->gridUnitValue();
    QRectF rect;
    for (ComponentItem* item : items)
        rect = rect.isNull() ? item->sceneBoundingRect() : rect.united(item->sceneBoundingRect());
    QHash<QString, QString> all = props;
    all[QStringLiteral("baseX")] = QString::number(uint(qMax(0, int(rect.x() / g))));
    all[QStringLiteral("baseY")] = QString::number(uint(qMax(0, int(rect.y() / g))));
    all[QStringLiteral("width")] = QString::number(uint(qMax(0, int(rect.width() / g))));
    all[QStringLiteral("height")] = QString::number(uint(qMax(0, int(rect.height() / g))));
    QList<IComponent*> comps;
    for (ComponentItem* item : items) {
        if (IComponent* c = item->component())
            comps << c;
    }
    // If no chosen component has children, a complete description is the same as a shallow one, so
    // it is built as a recursive one even when that was not asked for.
    const bool effective = recursive
        || std::none_of(comps.begin(), comps.end(), [](IComponent* c) { return c->childCount() > 0; });
    CompositeComponentXmlBuilder builder(m_sedonaProxy.data(), effective);
    const QString text = builder.build(comps, all);
    if (text.isEmpty())
        LOG_WARN() << "can not create composite xml data: not all data loaded yet";
    return text;
}

QString WireSheetScene::createCompositeXml(const QHash<QString, QString>& props, bool recursive)
{
    return componentsToXml(componentItems(true, false), props, recursive);
}

QString WireSheetScene::createCompositeXml(bool recursive)
{
    return createCompositeXml({}, recursive);
}

AddCompositeComponentsCommand* WireSheetScene::buildCreateCompositeDataCommand(const QPointF* pos, quint16 parentCompId,
                                                                               const QByteArray& xml, ISedonaData* data,
                                                                               QStringList* errors, QUndoCommand* parent)
{
    // With a position, the group's base is moved to that point's cell, for instance (240, 120) to
    // (24, 12) with a grid unit of 10. Without one, the blocks keep the cells stored in the data.
    // Data that fails validation gives null, and the reasons are in errors.
    auto* composite = new CompositeComponent(parentCompId, data ? data->sedonaProxy() : nullptr);
    if (pos) {
        const double g = WiresheetViewData::instance()->gridUnitValue();
        const QPoint base = QPointF(pos->x() / g, pos->y() / g).toPoint();
        composite->setData(xml, &base);
    } else {
        composite->setData(xml);
    }
    if (!composite->validate(errors, false)) {
        LOG_ERROR() << "failed to create user_lib because composite is invalid";
        delete composite;
        return nullptr;
    }
    return new AddCompositeComponentsCommand(composite, data, parent);
}

// Adds the blocks described by the XML as one undoable step, under the given parent or, when that
// is null, under the sheet's own composite. If the data is refused, nothing is pushed and the
// reasons go out with a signal.
void WireSheetScene::addCompositeData(const QByteArray& xml, const QPointF* pos, IComponent* parent)
{
    ISedonaData* data = deviceData();
    if (!parent)
        parent = m_composite.data();
    if (!data || !parent || !m_undoStack)
        return;
    QStringList errors;
    if (AddCompositeComponentsCommand* command = buildCreateCompositeDataCommand(pos, parent->id(), xml, data, &errors)) {
        m_undoStack->push(command);
        clearSelection();
    } else {
        emit invalidCompositeData(errors);
    }
}

void WireSheetScene::addCompositeData(const QMimeData* mimeData, const QPointF* pos)
{
    if (mimeData && mimeData->hasFormat(CompositeFormat))
        addCompositeData(mimeData->data(CompositeFormat), pos, m_composite.data());
}

void WireSheetScene::reportMoveStatus(MoveComponentHelper* helper)
{
    // The helper works across several turns of the event loop and may still report after the sheet
    // has closed, so the report goes through a guarded pointer.
    QPointer<WireSheetScene> self(this);
    helper->setStatusReport([self](const QString& text) {
        if (self)
            emit self->updateStatusMessage(text, 0);
    });
}

void WireSheetScene::doMoveInside(IComponent* target, bool keepSource)
{
    // Blocks are deleted and made again: only after the event that asked for
    // it (a drop on the sheet or on the navigation tree) has ended.
    QPointer<IComponent> into(target);
    // The ids are taken now, because the selection may change before the timer fires. The target
    // is guarded for the same reason: if it goes first, nothing is moved.
    const QList<quint16> ids = componentIds(true);
    QTimer::singleShot(10, this, [this, into, keepSource, ids] {
        if (!into || ids.isEmpty() || !m_sedonaProxy)
            return;
        // The blocks' values and links are read from the device first; the
        // copy is made and linked before the blocks here are deleted.
        MoveComponentHelper* helper = MoveComponentHelper::create(m_sedonaProxy.data(), m_undoStack.data());
        reportMoveStatus(helper);
        // After a success the selection is cleared; after a failure the reason is shown, if there
        // is one, and the selection stays for another try.
        connect(helper, &MoveComponentHelper::finished, this, [this](bool moved, const QString& why) {
            if (moved)
                clearSelection();
            else if (!why.isEmpty())
                emit updateStatusMessage(tr("Nothing was moved: %1.").arg(why), 0);
        });
        helper->moveComponents(ids, into->id(), keepSource);
    });
}

} // namespace WireSheet
