/*
 * Routes an acknowledgement or SOX reply to the oldest listener queued under its session id and
 * reply number, and applies what a confirmed request means for the cached components. A sender
 * registers a listener; ackListener() and runListener() call the front entry and retire it after
 * its last event, and purgeRetired() deletes it once no callback is running. The listener classes
 * after the registry update the cache, notify the proxy or report an outcome to a callback. They
 * hold the cache, proxy or context through QPointer, since it can be destroyed while a request is
 * waiting.
 */
#include "datagram_listeners.h"

#include "sedona_proxy.h"

#include "component.h"
#include "component_type.h"
#include "icomponent.h"
#include "isedona_data.h"
#include "link.h"
#include "slot.h"
#include "value.h"

#include "logger.h"

#include <QScopeGuard>

#include <QDataStream>
#include <QtEndian>

namespace {
// One queue for each value a quint8 can take, so a reply number indexes the vector directly and
// needs no range check.
constexpr int NumReplyNumbers = 256;
// Marks traffic without a listener: registration refuses it, and replies and acknowledgements that
// carry it are ignored.
constexpr quint8 NoReplyNum = 0xFF;
} // namespace

DatagramListeners* DatagramListeners::instance()
{
    // Held through a plain pointer, so program exit does not destroy the registry or the listeners
    // still queued in it.
    static DatagramListeners* registry = new DatagramListeners();
    return registry;
}

DatagramListeners::~DatagramListeners()
{
    LOG_TRACE() << "destructor";
    // A listener sits either in a queue or in m_retired, so deleting from both places frees it
    // once.
    for (Queues& queues : m_lists) {
        for (QList<IDatagramListener*>& queue : queues)
            qDeleteAll(queue);
    }
    qDeleteAll(m_retired);
}

void DatagramListeners::registerListener(quint16 sessionId, quint8 replyNum, IDatagramListener* listener)
{
    LOG_TRACE() << "registerListener" << "sessionId" << sessionId << "replyNum" << replyNum
                << (listener ? "ok" : "null");
    if (replyNum == NoReplyNum) {
        LOG_ERROR() << "! try to register listener for replyNum 0xff, there must be something wrong, FIX IT!";
        // Nothing will ever call it: the registry still owns what it was given.
        delete listener;
        return;
    }
    Queues& queues = m_lists[sessionId];
    // The other methods index by reply number without checking the size, so a session's vector
    // gets its full length before it is used.
    if (queues.isEmpty())
        queues.resize(NumReplyNumbers);
    // A null listener is queued too and keeps its place in the order; it is dropped when its turn
    // comes.
    queues[replyNum].append(listener);
}

void DatagramListeners::unregisterListener(quint16 sessionId, quint8 replyNum)
{
    const bool known = m_lists.contains(sessionId);
    LOG_TRACE() << "unregisterListener" << sessionId << replyNum << "contains" << known;
    if (!known)
        return;
    QList<IDatagramListener*>& queue = m_lists[sessionId][replyNum];
    if (queue.isEmpty()) {
        LOG_ERROR() << "! try to unregister listener on a empty listener list(replyNum:" << replyNum << ")";
        return;
    }
    // The entry leaves the queue but is not deleted here, because its own callback may be the
    // caller further up the stack.
    IDatagramListener* listener = queue.takeFirst();
    if (listener)
        m_retired.append(listener);
}

void DatagramListeners::runListener(quint16 sessionId, quint8 replyNum, char cmd, const QByteArray& payload)
{
    LOG_TRACE() << "runListener" << "sessionId" << sessionId << "replyNum" << replyNum << "cmdChar" << cmd;
    if (replyNum == NoReplyNum)
        return;
    auto it = m_lists.find(sessionId);
    if (it == m_lists.end() || it.value()[replyNum].isEmpty())
        return;
    // The entry stays at the front during its callback and is removed afterwards.
    IDatagramListener* listener = it.value()[replyNum].first();
    if (!listener) {
        unregisterListener(sessionId, replyNum);
        return;
    }
    // While the depth is above zero purgeRetired() deletes nothing. A callback that removes its
    // own session therefore leaves this listener alive, and property() can still be read below.
    ++m_depth;
    if (cmd == '!')
        listener->onDatagramError(replyNum);
    else
        listener->onDatagramResponded(replyNum, cmd, payload);
    --m_depth;
    const QVariant letter = listener->property(0);
    const bool chunkRequest = letter.isValid() && letter.toUInt() == quint8('k');
    // A listener whose property 0 is 'k' stays queued when the reply has another letter, and its
    // acknowledgement removes it. For example, 'k' answered by '!' stays, while 'k' answered by
    // 'k' goes. Listeners with another letter go after their first reply. The removal looks the
    // session up again, since the callback may have changed m_lists and made the iterator invalid.
    if (!(chunkRequest && cmd != 'k'))
        unregisterListener(sessionId, replyNum);
    purgeRetired();
}

void DatagramListeners::ackListener(quint16 sessionId, quint8 replyNum)
{
    LOG_TRACE() << "ackListener" << "sessionId" << sessionId << "replyNum" << replyNum;
    if (replyNum == NoReplyNum)
        return;
    auto it = m_lists.find(sessionId);
    if (it == m_lists.end() || it.value()[replyNum].isEmpty()) {
        LOG_TRACE() << "Listener not exist!" << sessionId << replyNum << "contains" << (it != m_lists.end());
        return;
    }
    IDatagramListener* listener = it.value()[replyNum].first();
    if (!listener) {
        LOG_TRACE() << "pListener is null!" << sessionId << replyNum;
        unregisterListener(sessionId, replyNum);
        return;
    }
    ++m_depth;
    listener->onDatagramAcked(replyNum);
    --m_depth;
    const QVariant letter = listener->property(0);
    // For 'k' the acknowledgement is the last event needed, so the entry ends here. Other
    // listeners stay at the front until their reply reaches runListener().
    if (letter.isValid() && letter.toUInt() == quint8('k'))
        unregisterListener(sessionId, replyNum);
    purgeRetired();
}

int DatagramListeners::pendingCount(quint16 sessionId, quint8 replyNum) const
{
    auto it = m_lists.constFind(sessionId);
    return it == m_lists.constEnd() ? 0 : int(it.value()[replyNum].size());
}

void DatagramListeners::removeSession(quint16 sessionId)
{
    auto it = m_lists.find(sessionId);
    if (it == m_lists.end())
        return;
    // The listeners get no event. They are moved to m_retired before the queues are erased, and a
    // ConfirmListener among them reports NoAnswer from its destructor.
    for (QList<IDatagramListener*>& queue : it.value()) {
        for (IDatagramListener* listener : queue) {
            if (listener)
                m_retired.append(listener);
        }
    }
    m_lists.erase(it);
    purgeRetired();
}

void DatagramListeners::purgeRetired()
{
    // A listener may be retired while one of its own callbacks is still on
    // the stack (a callback that ends a session, for instance).
    if (m_depth > 0 || m_retired.isEmpty())
        return;
    // The list is copied and cleared first, so that a destructor that retires another listener
    // does not change the list being walked.
    const QList<IDatagramListener*> retired = m_retired;
    m_retired.clear();
    qDeleteAll(retired);
}

// ---------------------------------------------------------------------------

CompositeListener::~CompositeListener()
{
    qDeleteAll(m_children);
}

void CompositeListener::addListener(IDatagramListener* child)
{
    // Nulls are dropped here, which lets the relaying loops call the children without a check.
    if (child)
        m_children.append(child);
}

void CompositeListener::onDatagramAcked(quint8 replyNum)
{
    for (IDatagramListener* child : std::as_const(m_children))
        child->onDatagramAcked(replyNum);
}

void CompositeListener::onDatagramResponded(quint8 replyNum, char cmd, const QByteArray& payload)
{
    for (IDatagramListener* child : std::as_const(m_children))
        child->onDatagramResponded(replyNum, cmd, payload);
}

// ---------------------------------------------------------------------------

AddComponentListener::AddComponentListener(int x, int y, quint8 kitId, quint8 compTypeId, quint16 parentId,
                                           const QString& name, ISedonaData* data, const QList<Value*>& configs)
    : m_x(x)
    , m_y(y)
    , m_kitId(kitId)
    , m_compTypeId(compTypeId)
    , m_parentId(parentId)
    , m_name(name)
    , m_data(data)
{
    // The values are encoded at once, so the listener does not depend on the caller's Value
    // objects when the reply comes. A value without a slot is skipped, as the slot id is its key.
    for (const Value* value : configs) {
        if (!value || !value->slot())
            continue;
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        value->encodeBinary(out);
        m_configs.append(qMakePair(quint8(value->slot()->id()), bytes));
    }
}

AddComponentListener::~AddComponentListener()
{
    LOG_TRACE() << "destructor";
}

void AddComponentListener::onDatagramResponded(quint8 replyNum, char cmd, const QByteArray& payload)
{
    // Byte 1 repeats the reply number and bytes 2 and 3 hold the new component's id, high byte
    // first. A payload of 'A', 7, 0, 18 answers request 7 with component 18.
    if (cmd != 'A' || payload.size() < 4)
        return;
    const quint8 answered = quint8(payload.at(1));
    const quint16 compId = qFromBigEndian<quint16>(payload.constData() + 2);
    if (answered != replyNum || !m_data)
        return;
    // The controller gives a deleted component's id to the next one added.
    // A cached component of that id under another parent or name is the
    // deleted one, whose parent's tree event has not come yet: it goes, with
    // its cached descendants. One that matches was made from the new
    // component's own tree event.
    if (IComponent* cached = m_data->component(compId)) {
        bool ok = false;
        // parentId() sets ok, so it has to be called before ok is tested.
        if (cached->parentId(&ok) == m_parentId && ok && cached->name() == m_name) {
            emit m_data->componentAddedHere(compId);
            return;
        }
        m_data->removeComponents({compId});
    }
    auto* info = new ComponentTreeInfo();
    info->kitId = m_kitId;
    info->typeId = m_compTypeId;
    info->name = m_name;
    info->parentId = m_parentId;
    info->permissions = 255;
    auto* component = new Component(compId, info, m_data.data(), m_x, m_y);
    // Told once the cache holds the values sent (below), on every road out.
    const QPointer<ISedonaData> data = m_data;
    // The guard has its own QPointer and checks it when it fires, in case the cache is destroyed
    // in the meantime.
    const auto tell = qScopeGuard([data, compId] {
        if (data)
            emit data->componentAddedHere(compId);
    });
    if (m_configs.isEmpty())
        return;
    // The controller made the component with the values sent: the cache
    // holds them too, so that what is copied, deleted and restored from it
    // is what the controller holds.
    for (const auto& config : std::as_const(m_configs)) {
        // A slot id that the new component does not have is skipped, and the remaining values are
        // still applied.
        Value* value = component->value(config.first);
        if (!value)
            continue;
        QDataStream in(config.second);
        value->decodeBinary(in, nullptr);
    }
    component->onPropertiesLoaded(false);
}

// ---------------------------------------------------------------------------

InvokedActionListener::InvokedActionListener(quint16 compId, quint8 slotId, SedonaProxy* proxy)
    : m_compId(compId)
    , m_slotId(slotId)
    , m_proxy(proxy)
{
}

InvokedActionListener::~InvokedActionListener()
{
    LOG_TRACE() << "destructor";
}

void InvokedActionListener::onDatagramResponded(quint8, char cmd, const QByteArray&)
{
    // Replies with another letter are ignored, and so is a confirmation that comes after the proxy
    // is gone.
    if (cmd == 'I' && m_proxy)
        m_proxy->onActionInvoked(m_compId, m_slotId);
}

// ---------------------------------------------------------------------------

LinkComponentListener::LinkComponentListener(bool adding, QPair<quint16, quint8> from, QPair<quint16, quint8> to,
                                             ISedonaData* data)
    : m_adding(adding)
    , m_from(from)
    , m_to(to)
    , m_data(data)
{
}

LinkComponentListener::~LinkComponentListener()
{
    LOG_TRACE() << "destructor";
}

// The command letter is not examined: runListener() sends '!' to onDatagramError(), so a reply
// that gets here counts as confirmation.
void LinkComponentListener::onDatagramResponded(quint8, char, const QByteArray&)
{
    if (!m_data)
        return;
    IComponent* fromComp = m_data->component(m_from.first);
    IComponent* toComp = m_data->component(m_to.first);
    // Both ends must be cached; if one is missing, the other is left unchanged as well.
    if (!fromComp || !toComp)
        return;
    // A link between two slots of one component is applied once. From (5, 1) to (5, 3), component
    // 5 gets a single call.
    const QList<IComponent*> ends = fromComp == toComp ? QList<IComponent*>{fromComp}
                                                       : QList<IComponent*>{fromComp, toComp};
    for (IComponent* end : ends) {
        // Applied to subscribed ends too: a subscription sent after the link
        // request reaches the controller too late for this change's event, and
        // the cached list would stay without it. The event, when it comes,
        // brings the same list.
        Link link(m_from, m_to);
        // The component keeps its own copy of an added link.
        if (m_adding)
            end->onLinkAdded(&link);
        else
            end->onLinkRemoved(&link);
    }
}

// ---------------------------------------------------------------------------

MoveComponentListener::MoveComponentListener(quint16 compId, int meta, ISedonaData* data)
    : m_compId(compId)
    , m_meta(meta)
    , m_data(data)
{
}

MoveComponentListener::~MoveComponentListener()
{
    LOG_TRACE() << "destructor";
}

void MoveComponentListener::onDatagramResponded(quint8, char cmd, const QByteArray&)
{
    if (cmd != 'W' || !m_data)
        return;
    IComponent* component = m_data->component(m_compId);
    if (!component || !component->componentType())
        return;
    Slot* slot = component->componentType()->lookupSlot(QStringLiteral("meta"));
    if (!slot)
        return;
    Value* value = component->value(quint8(slot->id()));
    // The position is stored only in an integer "meta" slot; a type without one is left alone.
    if (!value || !value->isInt())
        return;
    value->setVariant(QVariant(m_meta), false);
    component->onPropertiesLoaded(false);
}

// ---------------------------------------------------------------------------
// ConfirmListener

ConfirmListener::ConfirmListener(char expected, QObject* context, std::function<void(bool confirmed)> done)
    : m_expected(expected)
    , m_context(context)
{
    // Refused and NoAnswer both become false. An empty done is not wrapped, because the wrapper
    // would pass the test in report() and then throw when called.
    if (done)
        m_done = [done = std::move(done)](Outcome outcome) { done(outcome == Outcome::Confirmed); };
}

ConfirmListener::ConfirmListener(char expected, QObject* context, std::function<void(Outcome outcome)> done)
    : m_expected(expected)
    , m_context(context)
    , m_done(std::move(done))
{
}

ConfirmListener::~ConfirmListener()
{
    // Covers a request dropped before its reply, so the callback still hears of it.
    if (!m_reported)
        report(Outcome::NoAnswer);
}

void ConfirmListener::onDatagramResponded(quint8, char cmd, const QByteArray&)
{
    report(cmd == m_expected ? Outcome::Confirmed : Outcome::Refused);
}

void ConfirmListener::onDatagramError(quint8)
{
    report(Outcome::Refused);
}

void ConfirmListener::report(Outcome outcome)
{
    if (m_reported)
        return;
    // The first outcome wins. Setting the flag before the checks below also keeps the destructor
    // from reporting again.
    m_reported = true;
    if (!m_context || !m_done)
        return;
    // The callback and outcome are captured by value, since this listener is usually deleted
    // before the event loop runs the call.
    QMetaObject::invokeMethod(
        m_context.data(), [done = m_done, outcome] { done(outcome); }, Qt::QueuedConnection);
}
