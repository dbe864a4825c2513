#include "wiresheetscene.h"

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
#include "slot.h"
#include "slot_item.h"
#include "sox_commander.h"
#include "undo_commands.h"
#include "wiresheet_view_data.h"

#include <QApplication>
#include <QClipboard>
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

namespace WireSheet {

namespace {
WireSheetScene::FullDataLoaderFactory& loaderFactory()
{
    static WireSheetScene::FullDataLoaderFactory factory;
    return factory;
}

// One SOX subscription request names at most 255 components.
constexpr int MaxPerSubscription = 255;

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

// The composite and its children, subscribed (or released) as one request
// when they fit in one, else in requests of at most 255 components.
void subscribeComposite(IComponent* composite, ISedonaData* data, bool subscribing)
{
    if (!composite)
        return;
    const QList<IComponent*> children = composite->childComponents();
    if (children.size() + 1 <= MaxPerSubscription || !data) {
        if (subscribing)
            composite->subscribe(AllSections, true);
        else
            composite->unsubscribe(AllSections, true);
        return;
    }
    subscribeInChunks(data->commander(), QList<IComponent*>{composite} + children, subscribing);
}

const QString TypeFormat = QStringLiteral("application/x-component-type");
const QString SlotFormat = QStringLiteral("application/x-component-slot");
const QString CompositeFormat = QStringLiteral("application/x-composite-components");
const QString ObjectFormat = QStringLiteral("application/x-component-object");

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

void WireSheetScene::setFullDataLoaderFactory(FullDataLoaderFactory factory)
{
    loaderFactory() = std::move(factory);
}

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
    connect(this, &WireSheetScene::compSlotDrop, this, &WireSheetScene::onCompSlotDrop);
}

WireSheetScene::~WireSheetScene()
{
    LOG_TRACE() << "destructor";
    disconnect();
    subscribeComposite(m_composite, deviceData(), false);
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

ISedonaData* WireSheetScene::deviceData() const
{
    return m_sedonaProxy ? m_sedonaProxy->getData() : nullptr;
}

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

void WireSheetScene::renderComponentGraph()
{
    if (!m_composite)
        return;
    renderComponents(false);
    connect(this, &WireSheetScene::layoutRenderDone, this, &WireSheetScene::onLayoutRendered,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    for (auto signal : {&IComponent::componentTreeUpdated, &IComponent::childrenTreeUpdated,
                        &IComponent::childrenTreeLoaded}) {
        connect(m_composite, signal, this, qOverload<>(&WireSheetScene::renderComponents), Qt::UniqueConnection);
    }
    if (m_composite->isChildrenDataLoaded(Links)) {
        renderLinks();
        emit layoutRenderDone();
    } else {
        connect(m_composite, &IComponent::childrenLinksLoaded, this, &WireSheetScene::renderLinks, Qt::UniqueConnection);
        connect(m_composite, &IComponent::childrenLinksLoaded, this, &WireSheetScene::layoutRenderDone,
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

void WireSheetScene::renderComponents(bool doSubscription)
{
    if (!m_composite)
        return;
    const QList<quint16> shownList = componentIds(false);
    const QSet<quint16> shown(shownList.begin(), shownList.end());
    const QList<quint16> kidList = m_composite->kidIds();
    const QSet<quint16> kids(kidList.begin(), kidList.end());
    for (quint16 id : shown) {
        if (!kids.contains(id))
            destroyItem(componentItem(id));
    }
    QList<IComponent*> toSubscribe;
    bool missing = false;
    // Kid order keeps the stacking of new blocks reproducible.
    for (quint16 id : kidList) {
        if (shown.contains(id))
            continue;
        IComponent* child = m_composite->childById(id);
        if (!child) {
            missing = true;
            continue;
        }
        if (doSubscription && child->subscriptionCount(AllSections) == 0)
            toSubscribe << child;
        // A child that arrives after the first drawing has no links section
        // yet; without it, its link events would not reach the sheet.
        if (m_loaded && !child->isDataLoaded(Links))
            child->loadData(Links, 'l');
        auto* item = new ComponentItem(child);
        item->setData(0, 1);
        item->setData(1, id);
        if (m_loaded)
            item->setSelected(true);
        connect(item, &ComponentItem::componentActivated, this, &WireSheetScene::componentActivated);
        connect(item, &ComponentItem::posChanged, this, &WireSheetScene::onCompPosChanged, Qt::QueuedConnection);
        connect(item, &ComponentItem::createLinkRequested, this, &WireSheetScene::onCreateLinkRequested);
        addItem(item);
        updateLinkItems(item->collidingItems(Qt::IntersectsItemShape));
    }
    if (!toSubscribe.isEmpty() && m_sedonaProxy)
        subscribeInChunks(m_sedonaProxy->getCommander(), toSubscribe, true);
    if (missing)
        m_composite->loadChildrenData(Tree);
    update(sceneRect());
}

void WireSheetScene::renderLinks()
{
    ISedonaData* data = deviceData();
    if (!data)
        return;
    QSet<LinkItem*> kept;
    const QList<Link*> links = uniqueChildLinks();
    for (Link* link : links) {
        const quint32 from = slotRef(link->from().first, link->from().second);
        const quint32 to = slotRef(link->to().first, link->to().second);
        LinkItem* existing = nullptr;
        if (isLinked(from, to, &existing)) {
            kept.insert(existing);
            continue;
        }
        if (!isComponentShown(from) || !isComponentShown(to))
            continue;
        auto* item = new LinkItem(data);
        addItem(item);
        item->setData(0, 2);
        item->linkSlots(from, to);
        connect(item, &LinkItem::activateLinkedComp, this, &WireSheetScene::activateLinkedComp);
        connect(item, &LinkItem::linkLayoutChanged, this, &WireSheetScene::linkLayoutChanged);
        kept.insert(item);
    }
    const QList<LinkItem*> all = linkItems(false);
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
}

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

void WireSheetScene::destroyItem(QGraphicsItem* item)
{
    if (!item)
        return;
    QRectF rect;
    if (item->type() == ComponentItem::Type)
        rect = item->sceneBoundingRect();
    removeItem(item);
    delete item;
    if (rect.width() != 0 || rect.height() != 0)
        QMetaObject::invokeMethod(this, "onCompItemDestroyed", Qt::QueuedConnection, Q_ARG(QRectF, rect));
}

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
    const QList<ComponentItem*> blocks = componentItems();
    if (!blocks.contains(const_cast<ComponentItem*>(pItem)))
        return;
    const QRectF r = pItem->boundingRect();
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

void WireSheetScene::onComponentDestroyed(IComponent* pComp)
{
    if (pComp && pComp == m_composite.data())
        subscribeComposite(pComp, deviceData(), false);
}

void WireSheetScene::onCreateLinkRequested(int srcCompId, QString dstRefPath)
{
    ISedonaData* data = deviceData();
    IComponent* source = data ? data->component(quint16(srcCompId)) : nullptr;
    if (source)
        emit createLinkRequested(source->relativePath(), dstRefPath);
}

void WireSheetScene::processPendingLinks(IComponent* pComp)
{
    if (!pComp || m_pendingLinks.isEmpty())
        return;
    for (int i = 0; i < m_pendingLinks.size(); ++i) {
        const PendingLink& p = m_pendingLinks.at(i);
        if (p.name != pComp->name() || !pComp->componentType() || p.typeId != pComp->componentType()->id()
            || !pComp->kit() || p.kitId != pComp->kit()->id())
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
    m_loaded = true;
    emit busyWorkDone();
    if (!m_subscribeTimer) {
        m_subscribeTimer = new QTimer(this);
        m_subscribeTimer->setSingleShot(true);
        m_subscribeTimer->setInterval(100);
        connect(m_subscribeTimer, &QTimer::timeout, this, &WireSheetScene::onSubscribeObjects, Qt::UniqueConnection);
    }
    m_subscribeTimer->stop();
    m_subscribeTimer->start();
    if (ISedonaData* data = deviceData())
        connect(data, &ISedonaData::componentTreeLoaded, this, &WireSheetScene::processPendingLinks,
                Qt::UniqueConnection);
}

void WireSheetScene::onSubscribeObjects()
{
    LOG_DEBUG() << "finish loading descendant";
    if (m_composite && m_composite->subscriptionCount(AllSections) == 0)
        subscribeComposite(m_composite, deviceData(), true);
}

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
    connect(loader, &IFullDataLoader::dataLoadSuccess, this, &WireSheetScene::finishLoading);
    connect(loader, &IFullDataLoader::dataLoadFailure, this, &WireSheetScene::finishLoading);
    connect(loader, &IFullDataLoader::dataLoadSuccess, loader, &QObject::deleteLater);
    connect(loader, &IFullDataLoader::dataLoadFailure, loader, &QObject::deleteLater);
    return loader->start();
}

bool WireSheetScene::loadAllComponentsBySox()
{
    LOG_DEBUG() << "start to load all components ...";
    ISedonaData* data = deviceData();
    IComponent* app = data ? data->appComponent() : nullptr;
    if (app && !app->isDescendantDataLoaded(Tree)) {
        app->loadDescendantData(Tree, "1finishLoading()", this);
        return true;
    }
    return false;
}

bool WireSheetScene::loadSelectedComponents(const QString& busyLabel, const char* retryMember, QObject* receiver)
{
    const QList<IComponent*> comps = components(true);
    for (IComponent* c : comps) {
        if (!c)
            continue;
        if (!c->loadDescendantData(AllSections, retryMember, receiver ? receiver : this)) {
            emit busyWorkStarted(busyLabel);
            return false;
        }
    }
    emit busyWorkDone();
    return true;
}

// ---------------------------------------------------------------------------
// Queries

QList<ComponentItem*> WireSheetScene::componentItems(bool selectedOnly, bool sortById) const
{
    QList<ComponentItem*> result;
    const QList<QGraphicsItem*> all = selectedOnly ? selectedItems() : items();
    for (QGraphicsItem* item : all) {
        if (item->type() == ComponentItem::Type && item->data(0).toInt() == 1)
            result << static_cast<ComponentItem*>(item);
    }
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

QList<IComponent*> WireSheetScene::components(bool selectedOnly) const
{
    QList<IComponent*> result;
    for (ComponentItem* item : componentItems(selectedOnly, false))
        result << item->component();
    return result;
}

ComponentItem* WireSheetScene::componentItem(int compId) const
{
    for (ComponentItem* item : componentItems()) {
        if (item->data(1).toInt() == compId)
            return item;
    }
    return nullptr;
}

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
    if (name.isEmpty())
        name = parent->defaultChildName(kitId, typeId, QString());
    const qreal g = WiresheetViewData::instance()->gridUnitValue();
    return new AddComponentCommand(qRound(pos.x() / g), qRound(pos.y() / g), kitId, typeId, parent->id(), name,
                                   QVariant(props), data, nullptr);
}

QString WireSheetScene::createComponent(QPointF pos, int kitId, int typeId, const QVariantHash& props)
{
    ISedonaData* data = deviceData();
    if (!data || !m_composite || !m_undoStack)
        return QString();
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
        if (!c)
            return;
        positions[c->id()] = QPoint(qRound(x / g), qRound(y / g));
    }
    m_undoStack->push(new ReposComponentCommand(positions, m_composite, data));
}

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
            if (r.left() >= rect.left() && r.right() <= rect.right()) {
                offX += w + g;
                extent = std::max(extent, h);
            } else {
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
        const int x = std::max(0, std::min(r.left(), sceneSide - w));
        const int y = std::max(0, std::min(r.top(), sceneSide - h));
        positions[quint16(block->data(1).toUInt())] = QPoint(x / g, y / g);
    }
    m_undoStack->push(new ReposComponentCommand(positions, m_composite, data));
}

void WireSheetScene::moveComponents(QPointF delta, const QList<quint16>& ids)
{
    ISedonaData* data = deviceData();
    if (!data || !m_composite || !m_undoStack)
        return;
    const qreal g = WiresheetViewData::instance()->gridUnitValue();
    const int dx = qRound(delta.x() / g);
    const int dy = qRound(delta.y() / g);
    const int max = std::min(255, WiresheetViewData::instance()->sceneLength() / int(g) - 1);
    QHash<quint16, QPoint> positions;
    for (quint16 id : ids) {
        IComponent* c = data->component(id);
        if (!c)
            continue;
        const QPoint p = c->position();
        positions[id] = QPoint(std::clamp(p.x() + dx, 0, max), std::clamp(p.y() + dy, 0, max));
    }
    m_undoStack->push(new ReposComponentCommand(positions, m_composite, data));
}

bool WireSheetScene::selectComponent(int compId)
{
    ComponentItem* item = componentItem(compId);
    if (!item)
        return false;
    item->setSelected(true);
    return true;
}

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

QString WireSheetScene::createCompositeXml(bool, const QHash<QString, QString>&)
{
    return QString();
}

void WireSheetScene::addCompositeData(const QMimeData*, const QPointF*)
{
}

// ---------------------------------------------------------------------------
// Clipboard

void WireSheetScene::doCopy(bool loadData)
{
    if (loadData && !loadSelectedComponents(tr("Copying ..."), "1copySlot()", this))
        return;
    const QString xml = createCompositeXml(true);
    if (xml.isEmpty())
        return;
    auto* mime = new QMimeData;
    mime->setData(CompositeFormat, xml.toUtf8());
    QApplication::clipboard()->setMimeData(mime);
}

void WireSheetScene::doCut()
{
    if (loadSelectedComponents(tr("Cutting ..."), "1cutSlot()", this)) {
        doCopy(false);
        doDelete(false);
    }
}

void WireSheetScene::doPaste()
{
    addCompositeData(QApplication::clipboard()->mimeData());
}

void WireSheetScene::doDelete(bool loadData)
{
    ISedonaData* data = deviceData();
    if (!data || !m_composite || !m_undoStack)
        return;
    if (loadData && !loadSelectedComponents(tr("Deleting ..."), "1deleteSlot()", this))
        return;
    if (componentItems(true).isEmpty()) {
        for (LinkItem* link : linkItems(true))
            m_undoStack->push(new LinkComponentCommand(false, link->fromRef(), link->toRef(), data));
    }
    // Deleting blocks goes through the composite data of the selection.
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

void WireSheetScene::onCompSlotDrop(QPointF, QPointF, quint16, quint8)
{
    // The quick-link dialog that picks the new component is not part of this library yet.
}

// ---------------------------------------------------------------------------
// Drag and drop

void WireSheetScene::updateSlotDragLine(QGraphicsSceneDragDropEvent* event)
{
    QPoint from;
    if (!readSlotDragPayload(event->mimeData()->data(SlotFormat), &from, nullptr, nullptr))
        return;
    m_slotDragLine->setLine(QLineF(from, event->scenePos()));
    m_slotDragLine->setZValue(100);
    m_slotDragLine->update();
}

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
    if (hasMimeFormat(SlotFormat, event)) {
        if (m_slotDragLine->scene() != this)
            addItem(m_slotDragLine);
        updateSlotDragLine(event);
        event->accept();
        return;
    }
    QGraphicsScene::dragEnterEvent(event);
}

void WireSheetScene::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    if (hasMimeFormat(TypeFormat, event)) {
        m_dropPreview->setRect(QRectF(event->scenePos().toPoint() + m_dragOffset, m_dropPreview->rect().size()));
        event->accept();
        return;
    }
    if (hasMimeFormat(SlotFormat, event)) {
        updateSlotDragLine(event);
        if (!itemAt(event->scenePos(), QTransform()) || itemAt(event->scenePos(), QTransform()) == m_slotDragLine) {
            event->accept();
            return;
        }
    }
    QGraphicsScene::dragMoveEvent(event);
}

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
    } else if (hasMimeFormat(SlotFormat, event)) {
        if (m_slotDragLine->scene() == this)
            removeItem(m_slotDragLine);
        if (!itemAt(event->scenePos(), QTransform())) {
            QPoint from;
            quint16 compId = 0;
            quint8 slotId = 0;
            if (readSlotDragPayload(event->mimeData()->data(SlotFormat), &from, &compId, &slotId))
                emit compSlotDrop(from, event->scenePos(), compId, slotId);
            event->setDropAction(Qt::LinkAction);
            event->accept();
        }
    }
    QGraphicsScene::dropEvent(event);
}

} // namespace WireSheet
