/*
 * Walks parts of the device's component tree by asynchronous requests and reports one outcome for
 * the whole walk. start() turns the queued ids and paths into the first requests; onReply() looks
 * at the role a request carried and sends the follow-ups, such as one for each child. m_pending
 * counts the open requests: send() raises it, a reply or an error lowers it, and settle() ends the
 * walk once it is zero, so follow-ups must be sent before settle() is called. After settle() or
 * fail() has set m_over, later answers are ignored and no second signal is emitted.
 */
#include "device_fresh_read.h"

#include "component_loader.h"
#include "icomponent.h"
#include "idatagram_listener.h"
#include "isedona_data.h"
#include "isox_commander.h"
#include "link.h"
#include "logger.h"
#include "sedona_proxy.h"

namespace {
// Listener properties: the role of a read, its component and what it carries.
constexpr int RoleKey = 101;
constexpr int IdKey = 102;
constexpr int ExtraKey = 103;
} // namespace

DeviceFreshRead::DeviceFreshRead(QObject* sedonaProxy, QObject* parent)
    : QObject(parent)
    , m_proxy(sedonaProxy)
{
    // The timer measures silence, not the length of the whole read: each send and each handled
    // reply starts it again.
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] { fail(tr("the device did not answer while it was read")); });
    if (auto* proxy = qobject_cast<SedonaProxy*>(sedonaProxy)) {
        connect(proxy, &SedonaProxy::deviceTimeout, this, [this] { fail(tr("the device stopped answering")); });
        connect(proxy, &SedonaProxy::deviceClosed, this, [this] { fail(tr("the connection to the device closed")); });
        connect(proxy, &QObject::destroyed, this, [this] { fail(tr("the device was closed")); });
    }
}

DeviceFreshRead::~DeviceFreshRead() = default;

// Looked up anew at each use, as the proxy may be deleted between two replies; m_proxy is then
// null and so is the result.
ISedonaData* DeviceFreshRead::data() const
{
    auto* proxy = qobject_cast<SedonaProxy*>(m_proxy.data());
    return proxy ? proxy->getData() : nullptr;
}

void DeviceFreshRead::addSubtree(quint16 id)
{
    m_subtrees << id;
}

void DeviceFreshRead::addFolder(quint16 id)
{
    m_folders << id;
}

// The list is also consulted when answers come in: an id in it is a root the caller asked for,
// whose absence fails the read, while a component found below it may vanish.
void DeviceFreshRead::addTree(quint16 id)
{
    m_trees << id;
}

void DeviceFreshRead::addFolderPath(const QString& path)
{
    m_paths << path;
}

// 0 is also what "/" yields, since its empty step list matches component 0 itself; missingPaths()
// tells that from a path not found.
quint16 DeviceFreshRead::idOfPath(const QString& path) const
{
    return m_pathIds.value(path, 0);
}

void DeviceFreshRead::start()
{
    if (m_started)
        return;
    m_started = true;
    // Reported through a zero timer, so that a caller may connect to the signals after start()
    // returns.
    if (!data() || !data()->commander()) {
        QTimer::singleShot(0, this, [this] { fail(tr("the device is not connected")); });
        return;
    }
    for (quint16 id : std::as_const(m_subtrees))
        send(id, 't', SubtreeTree);
    for (quint16 id : std::as_const(m_folders))
        send(id, 't', FolderTree);
    for (quint16 id : std::as_const(m_trees))
        send(id, 't', WholeTree);
    for (const QString& path : std::as_const(m_paths)) {
        // "/play/sub" becomes the steps play, sub. Component 0 is read first, then its children;
        // the child named play leaves sub to find, and its child named sub leaves nothing, so that
        // id is recorded for the path.
        const QStringList steps = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        send(0, 't', PathStep, QVariantList{path, steps});
    }
    // With no request open, no reply would come to call settle().
    if (m_pending == 0)
        QTimer::singleShot(0, this, [this] { settle(); });
}

void DeviceFreshRead::send(quint16 id, char what, int role, const QVariant& extra)
{
    ISedonaData* d = data();
    ISoxCommander* commander = d ? d->commander() : nullptr;
    if (!commander) {
        fail(tr("the device is not connected"));
        return;
    }
    auto* listener = new GeneralDatagramListener<DeviceFreshRead>(this, nullptr, &DeviceFreshRead::onReply,
                                                                  &DeviceFreshRead::onError);
    listener->setProperty(RoleKey, role);
    listener->setProperty(IdKey, id);
    listener->setProperty(ExtraKey, extra);
    // Counted before the request is handed over, so that its answer cannot be handled while the
    // count is too low.
    ++m_pending;
    if (ComponentLoader::defaultTimeout() > 0)
        m_watchdog.start(ComponentLoader::defaultTimeout());
    commander->readComp(id, what, listener);
}

void DeviceFreshRead::onReply(quint8, char cmd, const QByteArray&, IDatagramListener* listener)
{
    if (m_over)
        return;
    --m_pending;
    // Progress: the time without an answer starts again.
    if (ComponentLoader::defaultTimeout() > 0)
        m_watchdog.start(ComponentLoader::defaultTimeout());
    const int role = listener->property(RoleKey).toInt();
    const quint16 id = quint16(listener->property(IdKey).toUInt());
    if (cmd != 'C') {
        fail(tr("the device gave an unexpected answer to a read of component %1").arg(id));
        return;
    }
    // The answer is in the device data already (the commander decodes it
    // before the listener hears of it).
    ISedonaData* d = data();
    IComponent* c = d ? d->component(id) : nullptr;
    switch (role) {
    case SubtreeTree:
        if (!c) {
            fail(tr("component %1 is not on the device").arg(id));
            return;
        }
        send(id, 'c', Data);
        send(id, 'r', Data);
        send(id, 'l', SubtreeLinks);
        for (quint16 kid : c->kidIds())
            send(kid, 't', SubtreeTree);
        break;
    case SubtreeLinks:
        // A link's far end is named by its path: it and its ancestors
        // must be known.
        if (c) {
            for (Link* l : c->links()) {
                for (quint16 end : {l->from().first, l->to().first}) {
                    if (!d->component(end) && !m_ancestorsAsked.contains(end)) {
                        m_ancestorsAsked.insert(end);
                        send(end, 't', Ancestor);
                    }
                }
            }
        }
        break;
    case Ancestor: {
        bool ok = false;
        // Climbs one level per reply and stops at a parent the device data holds, one already
        // asked for, or the top.
        const quint16 parent = c ? c->parentId(&ok) : NoParentId;
        if (c && ok && parent != NoParentId && !d->component(parent) && !m_ancestorsAsked.contains(parent)) {
            m_ancestorsAsked.insert(parent);
            send(parent, 't', Ancestor);
        }
        break;
    }
    case FolderTree:
        if (!c) {
            fail(tr("component %1 is not on the device").arg(id));
            return;
        }
        for (quint16 kid : c->kidIds())
            send(kid, 't', ChildTree);
        break;
    case ChildTree:
        if (c) {
            send(id, 'c', Data);
            send(id, 'l', Data);
        }
        break;
    case WholeTree:
        // A reply the device data could not take (a tree that cannot be)
        // leaves nothing to follow.
        if (c) {
            ++m_treesRead;
            for (quint16 kid : c->kidIds())
                send(kid, 't', WholeTree);
        } else if (m_trees.contains(id)) {
            fail(tr("component %1 is not on the device").arg(id));
            return;
        }
        break;
    case PathStep:
    case PathChild: {
        const QVariantList extra = listener->property(ExtraKey).toList();
        const QString path = extra.value(0).toString();
        QStringList steps = extra.value(1).toStringList();
        if (!c)
            break;
        if (role == PathChild) {
            // One child of the walk: followed when it has the next name.
            if (steps.isEmpty() || c->name() != steps.first())
                break;
            steps.removeFirst();
        }
        if (steps.isEmpty()) {
            m_pathIds.insert(path, id);
            for (quint16 kid : c->kidIds())
                send(kid, 't', ChildTree);
            break;
        }
        // The children's names come with their own trees.
        for (quint16 kid : c->kidIds())
            send(kid, 't', PathChild, QVariantList{path, steps});
        break;
    }
    default:
        break;
    }
    settle();
}

void DeviceFreshRead::onError(quint8, IDatagramListener* listener)
{
    if (m_over)
        return;
    --m_pending;
    const int role = listener->property(RoleKey).toInt();
    const quint16 id = quint16(listener->property(IdKey).toUInt());
    if (role == WholeTree && !m_trees.contains(id)) {
        // Deleted by another session since its parent listed it.
        settle();
        return;
    }
    if (role == PathStep || role == PathChild || role == ChildTree || role == Data || role == Ancestor) {
        // A child deleted meanwhile by another session is no failure of a
        // folder read.
        ISedonaData* d = data();
        // Of the roles let in here, Data alone can still fail: a refused section of a component
        // the device data holds would leave the read incomplete. A refused tree, or a component
        // that is gone, just ends that branch.
        if ((role != Data && role != SubtreeLinks) || !d || !d->component(id)) {
            settle();
            return;
        }
    }
    fail(tr("the device refused to give the data of component %1").arg(id));
}

void DeviceFreshRead::settle()
{
    if (m_over || m_pending > 0)
        return;
    // A path without an id here had a step that was not found; the second test lists a path added
    // twice once.
    for (const QString& path : std::as_const(m_paths)) {
        if (!m_pathIds.contains(path) && !m_missingPaths.contains(path))
            m_missingPaths << path;
    }
    m_over = true;
    m_watchdog.stop();
    emit finished();
}

void DeviceFreshRead::fail(const QString& why)
{
    if (m_over)
        return;
    // Set before the signal, so that a slot connected to it meets a finished read and the first
    // reason stays the one reported.
    m_over = true;
    m_watchdog.stop();
    LOG_WARN() << "fresh read given up:" << why;
    emit failed(why);
}
