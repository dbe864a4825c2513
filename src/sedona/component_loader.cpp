/*
 * Brings a component into the device data's cache step by step and reports success or failure
 * once. A load by id fetches the target's tree, its children's trees and those of its ancestors,
 * then a further section of the children if asked. A load by path works down from the nearest
 * cached ancestor and then fetches a further section of the target itself. Each step either finds
 * its data cached and moves on, or connects to a signal, sends the request and returns. Every
 * outcome ends in finish(). The batch loader runs a queue of such loads one after another.
 */
#include "component_loader.h"

#include "icomponent.h"
#include "isedona_data.h"

#include "logger.h"

namespace {
// In milliseconds and shared by all loaders; with zero or less, progress() starts no timer.
int s_defaultTimeout = 30000;
}

IComponentLoader::IComponentLoader(QObject* parent)
    : QObject(parent)
{
}

IComponentLoader::~IComponentLoader() = default;

// ---------------------------------------------------------------------------
// ComponentLoader

ComponentLoader::ComponentLoader(ISedonaData* data, QObject* parent)
    : IComponentLoader(parent)
    , m_sedonaData(data)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ComponentLoader::onTimeout);
}

ComponentLoader::~ComponentLoader() = default;

int ComponentLoader::defaultTimeout()
{
    return s_defaultTimeout;
}

void ComponentLoader::setDefaultTimeout(int milliseconds)
{
    s_defaultTimeout = milliseconds;
}

int ComponentLoader::sectionsFor(bool withProps, bool withLinks)
{
    if (withProps)
        return Tree | Props;
    if (withLinks)
        return Tree | Links;
    return Tree;
}

void ComponentLoader::setUserData(const QVariant& userData)
{
    m_userData = userData;
}

QVariant ComponentLoader::userData() const
{
    return m_userData;
}

// Restarts the full interval at each step, so the limit is on the wait between steps, not on the
// whole load: with 30000 ms, a step 20 s after the start moves the deadline to 50 s. Once the
// result is reported the timer must stay off.
void ComponentLoader::progress()
{
    if (s_defaultTimeout > 0 && !m_reported)
        m_timer.start(s_defaultTimeout);
}

// Notes an id whose refused read fails this load. Ids are not taken out again, so components of
// earlier steps still count.
void ComponentLoader::watch(quint16 id)
{
    if (!m_watched.contains(id))
        m_watched.append(id);
}

void ComponentLoader::watchChildren(IComponent* component)
{
    for (quint16 kid : component->kidIds())
        watch(kid);
}

// Looks the target up again by id, because it may have been deleted while a request was pending.
// On null the failure is already reported, and the caller only has to return.
IComponent* ComponentLoader::targetOrFail()
{
    IComponent* target = m_sedonaData ? m_sedonaData->component(static_cast<quint16>(m_targetId)) : nullptr;
    if (!target)
        onTreeLoadFailed();
    return target;
}

// Returns true when a request was sent and a signal will carry the load on; false when the section
// is not wanted or is already there, so the caller may go to its next step.
bool ComponentLoader::startChildrenLoad(IComponent* target, int section)
{
    if (!(m_sections & section) || target->isChildrenDataLoaded(section))
        return false;
    if (section == Props)
        connect(target, &IComponent::childrenPropsLoaded, this, &ComponentLoader::onChildrenPropsLoaded,
                Qt::UniqueConnection);
    else
        connect(target, &IComponent::childrenLinksLoaded, this, &ComponentLoader::onChildrenLinksLoaded,
                Qt::UniqueConnection);
    // Watching and connecting come before the request, so an answer or refusal given during the
    // call is not missed.
    watchChildren(target);
    target->loadChildrenData(section);
    return true;
}

// The counterpart of startChildrenLoad() for the target's own data, with the same meaning of the
// result. The connections are not unique ones, so loadComponentData() has to drop the old ones
// before it calls this.
bool ComponentLoader::startComponentLoad(IComponent* target, int section)
{
    if (!(m_sections & section) || target->isDataLoaded(section))
        return false;
    if (section == Props) {
        // Queued, so the next pass runs from the event loop and not inside the component's emit.
        // Both the loaded and the updated signal lead there, and that pass checks again whether
        // the section has arrived.
        connect(target, &IComponent::componentPropertyLoaded, this, &ComponentLoader::loadComponentData,
                Qt::QueuedConnection);
        connect(target, &IComponent::componentPropertyUpdated, this, &ComponentLoader::loadComponentData,
                Qt::QueuedConnection);
    } else {
        connect(target, &IComponent::componentLinksLoaded, this, &ComponentLoader::loadComponentData,
                Qt::QueuedConnection);
        connect(target, &IComponent::componentLinksUpdated, this, &ComponentLoader::loadComponentData,
                Qt::QueuedConnection);
    }
    watch(target->id());
    m_sedonaData->loadComponent(target->id(), section, false);
    return true;
}

// The signal covers reads made for others too, so ids this load does not wait on are ignored. The
// section is only logged: a refusal of any section of a watched component ends the load.
void ComponentLoader::onComponentReadFailed(quint16 compId, int section)
{
    if (m_reported || !m_watched.contains(compId))
        return;
    LOG_WARN() << "component load failed, read of component " << compId << " section " << section << " refused";
    onTreeLoadFailed();
}

void ComponentLoader::onTimeout()
{
    if (m_reported)
        return;
    LOG_WARN() << "component load timed out: id " << m_targetId << " path " << m_path;
    onTreeLoadFailed();
}

// With everything cached, the result is emitted before this returns, so callers must connect to
// the result signals first.
void ComponentLoader::load(quint16 id, bool withProps, bool withLinks)
{
    m_sections = sectionsFor(withProps, withLinks);
    m_targetId = id;
    progress();
    if (m_sedonaData)
        connect(m_sedonaData, &ISedonaData::componentReadFailed, this, &ComponentLoader::onComponentReadFailed,
                Qt::UniqueConnection);
    startById();
}

void ComponentLoader::startById()
{
    if (!m_sedonaData) {
        onTreeLoadFailed();
        return;
    }
    // A cached target goes through the same handler as one that arrives by signal.
    if (IComponent* c = m_sedonaData->component(static_cast<quint16>(m_targetId))) {
        onComponentTreeLoaded(c);
        return;
    }
    connect(m_sedonaData, &ISedonaData::componentTreeLoaded, this, &ComponentLoader::onComponentTreeLoaded,
            Qt::UniqueConnection);
    watch(static_cast<quint16>(m_targetId));
    m_sedonaData->loadComponent(static_cast<quint16>(m_targetId), Tree, false);
}

// Runs once when the target is there and again after its children's trees have arrived, until they
// are all loaded. Then it turns to the ancestors, or completes if the target is the app.
void ComponentLoader::onComponentTreeLoaded(IComponent* pComponent)
{
    if (!pComponent || m_reported)
        return;
    // Another component's tree does not end the wait; the connection stays for the right one.
    if (pComponent->id() != m_targetId) {
        LOG_ERROR() << "### component id does not match: " << m_targetId << " " << pComponent->id();
        return;
    }
    // The target is here: the wait for its tree is over.
    removeSedonaDataConnections();
    progress();
    if (!pComponent->isChildrenDataLoaded(Tree)) {
        connect(pComponent, &IComponent::childrenTreeLoaded, this, &ComponentLoader::onChildrenTreeLoaded,
                Qt::UniqueConnection);
        watchChildren(pComponent);
        pComponent->loadChildrenData(Tree);
        return;
    }
    if (pComponent->isApp()) {
        onTreeLoadCompleted();
        return;
    }
    if (!m_sedonaData) {
        onTreeLoadFailed();
        return;
    }
    auto* parentLoader = new ComponentLoader(m_sedonaData, this);
    connect(parentLoader, &IComponentLoader::dataLoaded, this, &ComponentLoader::onParentTreeLoaded);
    connect(parentLoader, &IComponentLoader::dataLoadFailed, this, &ComponentLoader::onParentTreeLoadFailed);
    disconnect(pComponent, nullptr, this, nullptr);
    // The parent's loader does the same for its own parent, so a chain of nested loaders climbs to
    // the app: for /a/b it loads a, then the app. This loader's own timer keeps running meanwhile,
    // so the parent's load has to end within the current interval.
    parentLoader->load(pComponent->parentId(), false, false);
}

void ComponentLoader::onChildrenTreeLoaded(IComponent* pComponent)
{
    if (!pComponent || m_reported)
        return;
    disconnect(pComponent, &IComponent::childrenTreeLoaded, this, &ComponentLoader::onChildrenTreeLoaded);
    onComponentTreeLoaded(pComponent);
}

void ComponentLoader::onParentTreeLoaded(IComponent*, IComponentLoader* pLoader)
{
    // The parent loader is still inside its emit here, so it must not be deleted directly.
    if (pLoader)
        pLoader->deleteLater();
    onTreeLoadCompleted();
}

void ComponentLoader::onParentTreeLoadFailed(IComponentLoader* pLoader)
{
    if (pLoader)
        pLoader->deleteLater();
    onTreeLoadFailed();
}

void ComponentLoader::onTreeLoadCompleted()
{
    if (m_reported)
        return;
    IComponent* target = targetOrFail();
    if (!target)
        return;
    progress();
    // The first call that sends a request stops the evaluation, so one request is pending at a
    // time. Only when neither has anything to fetch is the load finished.
    if (startChildrenLoad(target, Props) || startChildrenLoad(target, Links))
        return;
    finish(true);
}

void ComponentLoader::onChildrenPropsLoaded()
{
    if (m_reported)
        return;
    IComponent* target = targetOrFail();
    if (!target)
        return;
    progress();
    if (startChildrenLoad(target, Links))
        return;
    if (!target->isChildrenDataLoaded(Props))
        LOG_ERROR() << "we should not get here, there must be something wrong";
    finish(true);
}

void ComponentLoader::onChildrenLinksLoaded()
{
    if (m_reported)
        return;
    IComponent* target = targetOrFail();
    if (!target)
        return;
    if (!target->isChildrenDataLoaded(Links))
        LOG_ERROR() << "we should not get here, there must be something wrong";
    finish(true);
}

void ComponentLoader::load(const QString& path, bool withProps, bool withLinks)
{
    m_path = path;
    m_sections = sectionsFor(withProps, withLinks);
    progress();
    if (m_sedonaData)
        connect(m_sedonaData, &ISedonaData::componentReadFailed, this, &ComponentLoader::onComponentReadFailed,
                Qt::UniqueConnection);
    loadByPath(path);
}

// Finds the target or asks for one more level of the tree, then starts over when that level
// arrives. For /a/b/c with only /a cached, /a/b is tried and missed, /a is found and its children
// are loaded; the next round can then start from /a/b.
void ComponentLoader::loadByPath(const QString& path)
{
    if (!m_sedonaData) {
        onTreeLoadFailed();
        return;
    }
    IComponent* found = m_sedonaData->componentByPath(path);
    if (found) {
        m_targetId = found->id();
        loadComponentData();
        return;
    }
    QStringList parts = path.split(QLatin1Char('/'));
    IComponent* ancestor = nullptr;
    while (!ancestor) {
        if (!parts.isEmpty())
            parts.removeLast();
        // The list shrinks on each pass, so the search ends even when the root is not cached.
        if (parts.isEmpty()) {
            onTreeLoadFailed();
            return;
        }
        QString ancestorPath = parts.join(QLatin1Char('/'));
        // "/a" splits into "" and "a"; without the last part the join gives an empty string, which
        // stands for the root.
        if (ancestorPath.isEmpty())
            ancestorPath = QStringLiteral("/");
        ancestor = m_sedonaData->componentByPath(ancestorPath);
    }
    if (ancestor->isChildrenDataLoaded(Tree)) {
        // Every child of the nearest ancestor is here: the path names nothing.
        onTreeLoadFailed();
        return;
    }
    // The ancestor is not the target, so finish() needs this pointer to disconnect from it when
    // the load ends early.
    m_waitingOn = ancestor;
    connect(ancestor, &IComponent::childrenTreeLoaded, this, &ComponentLoader::onChildrenTreeLoadedForPath,
            Qt::UniqueConnection);
    watchChildren(ancestor);
    ancestor->loadChildrenData(Tree);
}

void ComponentLoader::onChildrenTreeLoadedForPath(IComponent* pComponent)
{
    if (pComponent)
        disconnect(pComponent, nullptr, this, nullptr);
    m_waitingOn = nullptr;
    if (m_reported)
        return;
    progress();
    loadByPath(m_path);
}

// Runs after the path is resolved and again after each answer, until the wanted data is there.
void ComponentLoader::loadComponentData()
{
    if (m_reported)
        return;
    IComponent* target = targetOrFail();
    if (!target)
        return;
    progress();
    // Clears the connections of the previous pass; otherwise they would pile up and one signal
    // would start several passes.
    disconnect(target, nullptr, this, nullptr);
    if (startComponentLoad(target, Props) || startComponentLoad(target, Links))
        return;
    finish(true);
}

// Leaves the connection for refused reads in place, as later steps still depend on it.
void ComponentLoader::removeSedonaDataConnections()
{
    if (m_sedonaData)
        disconnect(m_sedonaData, &ISedonaData::componentTreeLoaded, this, nullptr);
}

void ComponentLoader::onTreeLoadFailed()
{
    finish(false);
}

// The single way out. The flag is set first, so late signals, queued calls or a timeout cannot
// report a second time, and the timer and connections are gone before the result is emitted.
void ComponentLoader::finish(bool ok)
{
    if (m_reported)
        return;
    m_reported = true;
    m_timer.stop();
    IComponent* target = nullptr;
    if (m_sedonaData) {
        disconnect(m_sedonaData, nullptr, this, nullptr);
        // A negative id is not looked up. The target then stays null, which is reported as a
        // failure even if ok is true.
        if (m_targetId >= 0)
            target = m_sedonaData->component(static_cast<quint16>(m_targetId));
        if (target)
            disconnect(target, nullptr, this, nullptr);
    }
    if (m_waitingOn)
        disconnect(m_waitingOn, nullptr, this, nullptr);
    if (ok && target)
        emit dataLoaded(target, this);
    else
        emit dataLoadFailed(this);
}

// ---------------------------------------------------------------------------
// BatchComponentLoader

BatchComponentLoader::BatchComponentLoader(QObject* proxy, QObject* parent)
    : QObject(parent)
    , m_proxy(proxy)
{
}

BatchComponentLoader::~BatchComponentLoader() = default;

void BatchComponentLoader::addPaths(const QStringList& paths)
{
    for (const QString& path : paths)
        m_queue.append(QVariant(path));
}

// Asked again for each item, so a proxy that goes away during the batch ends it with
// dataLoadedFailed.
ISedonaData* BatchComponentLoader::deviceData() const
{
    if (!m_proxy)
        return nullptr;
    auto* source = dynamic_cast<IDeviceDataSource*>(m_proxy.data());
    return source ? source->getData() : nullptr;
}

// Handles one item per call; the result of that load schedules the next call. An empty queue means
// the batch is done, including when some items failed.
void BatchComponentLoader::run()
{
    ISedonaData* data = deviceData();
    if (!data) {
        emit dataLoadedFailed(this);
        return;
    }
    if (m_queue.isEmpty()) {
        emit dataLoaded(this);
        return;
    }
    auto* loader = new ComponentLoader(data, this);
    const QVariant item = m_queue.takeFirst();
    loader->setUserData(item);
    connect(loader, &IComponentLoader::dataLoaded, this, &BatchComponentLoader::onDataLoaded);
    connect(loader, &IComponentLoader::dataLoaded, loader, &QObject::deleteLater);
    connect(loader, &IComponentLoader::dataLoadFailed, this, &BatchComponentLoader::onDataLoadFailed);
    // Deletion is deferred because the loader may report from within load() below, while its own
    // code is still running.
    connect(loader, &IComponentLoader::dataLoadFailed, loader, &QObject::deleteLater);

    const int type = item.metaType().id();
    if (type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::UShort) {
        loader->load(static_cast<quint16>(item.toUInt()), true, true);
    } else if (type == QMetaType::QString) {
        loader->load(item.toString(), false, true);
    } else {
        LOG_ERROR() << "### we should never get here, otherwise something is badly wrong.";
    }
}

void BatchComponentLoader::onDataLoaded(IComponent*, IComponentLoader* pLoader)
{
    if (!pLoader)
        return;
    // The next load starts from the event loop, so that a long list of
    // components already cached does not nest one call per item.
    QMetaObject::invokeMethod(this, &BatchComponentLoader::run, Qt::QueuedConnection);
}

// A failed item is skipped and the batch goes on with the next one.
void BatchComponentLoader::onDataLoadFailed(IComponentLoader*)
{
    QMetaObject::invokeMethod(this, &BatchComponentLoader::run, Qt::QueuedConnection);
}
