/*
 * Turns edits of components, positions, links and slot values into undo steps whose requests go to
 * a device that answers later and may refuse. A step sends through sendTracked, which notes the
 * edit keys its requests got. Undo asks holdUndo first: while one of the step's keys is
 * unanswered, the undo waits in its device's queue, which editSettled empties in order, and a redo
 * in between just takes it out again. dropRefusedEdit finds the step of a refused key and narrows
 * or removes it. Slot edits enter through pushEdit, which puts off the push while the old value is
 * unknown.
 */
#include "undo_commands.h"

#include "component_type.h"
#include "datagram_listeners.h"
#include "icomponent.h"
#include "idatagram_listener.h"
#include "isedona_data.h"
#include "link.h"
#include "logger.h"
#include "sedona_proxy.h"
#include "slot.h"
#include "value.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUndoStack>

#include <algorithm>
#include <utility>

namespace {
// Null when there is no data or its proxy is of another class; the commands test for that before
// they send.
SedonaProxy* proxyOf(ISedonaData* data)
{
    return data ? qobject_cast<SedonaProxy*>(data->sedonaProxy()) : nullptr;
}

// Reports the outcome of one add request; a listener dropped unanswered
// belongs to a request that was refused.
class AddReplyListener : public IDatagramListener
{
public:
    // The handler is called without a test, so it must not be empty; AddComponentCommand::redo
    // makes a listener only when it has a handler.
    explicit AddReplyListener(std::function<void(bool)> handler)
        : m_handler(std::move(handler))
    {
    }
    ~AddReplyListener() override
    {
        if (!m_answered)
            m_handler(false);
    }
    void onDatagramResponded(quint8, char cmd, const QByteArray&) override
    {
        // Set before the handler runs: if the handler leads to the deletion of this listener, the
        // destructor must not report a second outcome.
        m_answered = true;
        // A reply with a command other than 'A' counts as a failed add.
        m_handler(cmd == 'A');
    }
    void onDatagramError(quint8) override
    {
        m_answered = true;
        m_handler(false);
    }

private:
    std::function<void(bool)> m_handler;
    bool m_answered = false;
};

// Forces each coordinate into the range by itself: (-3, 300) becomes (0, 255).
QPoint clampCell(const QPoint& p)
{
    // A cell is stored in 8 bits per coordinate.
    return QPoint(std::clamp(p.x(), 0, 255), std::clamp(p.y(), 0, 255));
}
} // namespace

// ---------------------------------------------------------------------------

// The step whose held undo is being sent: it is not held again.
static const RefusableStep* g_sendingHeld = nullptr;

// The undos of one device held back until the device answers what was sent
// before them, in the order they were asked for. A child of the device's
// proxy; a step leaves it when its undo is sent, given up or the step goes.
class HeldUndos : public QObject
{
public:
    explicit HeldUndos(SedonaProxy* proxy)
        : QObject(proxy)
        , m_proxy(proxy)
    {
        setObjectName(name());
        // An answer to any edit of the device may free the front of the queue, so sendReady looks
        // at it each time.
        connect(proxy, &SedonaProxy::editSettled, this, &HeldUndos::sendReady);
    }

    // The device's list; null when it has none yet.
    static HeldUndos* find(SedonaProxy* proxy)
    {
        // The class has no Q_OBJECT, so findChild cannot search for it by type. It is found by its
        // object name, and dynamic_cast then checks the class.
        return dynamic_cast<HeldUndos*>(proxy->findChild<QObject*>(name(), Qt::FindDirectChildrenOnly));
    }
    // Creates the list on first need. As find is asked first, a device gets one list, and one
    // order, for all its steps.
    static HeldUndos* of(SedonaProxy* proxy)
    {
        HeldUndos* held = find(proxy);
        return held ? held : new HeldUndos(proxy);
    }

    bool isEmpty() const { return m_queue.isEmpty(); }

    // What the held undos wait for, in words.
    QString waitingText() const
    {
        QList<quint64> keys;
        for (const Held& h : m_queue)
            keys += h.keys;
        return inWords(keys);
    }

    void hold(const RefusableStep* step, const QList<quint64>& keys, std::function<void()> undo)
    {
        // The words are fixed now and stay with the entry for noteHeld. An undo that waits just
        // for its turn has no keys of its own and gets the other text.
        const QString waits = inWords(keys);
        m_queue.append({step, keys, std::move(undo),
                        waits.isEmpty() ? QCoreApplication::translate("HeldUndos", "an undo asked for after it")
                                        : QCoreApplication::translate("HeldUndos", "undo of %1").arg(waits)});
        noteHeld();
        const QString all = waitingText();
        m_proxy->tellAboutEdit(
            all.isEmpty()
                ? QCoreApplication::translate("HeldUndos", "Undo waits for the undo asked for before it.")
                : QCoreApplication::translate(
                      "HeldUndos", "Undo waits for the device to answer %1; it is sent when the device answers.")
                      .arg(all));
    }

    // Takes the step's undo out; true when it was held.
    bool drop(const RefusableStep* step)
    {
        const auto it = std::find_if(m_queue.begin(), m_queue.end(), [step](const Held& h) { return h.step == step; });
        if (it == m_queue.end())
            return false;
        m_queue.erase(it);
        noteHeld();
        return true;
    }

private:
    static QString name() { return QStringLiteral("heldUndos"); }

    // Both the step pointer and the function, which captures the step, are valid only while the
    // step lives; ~RefusableStep takes the entry out in time.
    struct Held
    {
        const RefusableStep* step;
        QList<quint64> keys;
        std::function<void()> undo;
        QString what;
    };

    QString inWords(const QList<quint64>& keys) const
    {
        // Puts the proxy's lines on one line for the status text: two lines "a" and "b" become "a;
        // b".
        return m_proxy->unansweredText(keys).replace(QLatin1Char('\n'), QStringLiteral("; "));
    }

    void noteHeld()
    {
        QStringList texts;
        for (const Held& h : m_queue)
            texts << h.what;
        // The proxy gets the whole list at each change of the queue, also the empty one, so it
        // never has to work out what left.
        m_proxy->setHeldEdits(texts);
    }

    // Sends the undos at the front whose requests are all answered.
    void sendReady()
    {
        // A front entry that still waits stops the loop, even if those behind it are ready, which
        // keeps the order asked for. With A waiting for key 5 and B for nothing, the answer to 5
        // sends A and then B in the same pass.
        while (!m_queue.isEmpty()) {
            const Held& first = m_queue.first();
            const bool waits = std::any_of(first.keys.begin(), first.keys.end(),
                                           [this](quint64 key) { return m_proxy->isUnanswered(key); });
            if (waits)
                return;
            // The entry leaves the queue before its undo runs, so a nested call cannot send it
            // twice. The copy keeps the function alive while it runs; the reference above is no
            // longer valid from here on.
            const Held sent = m_queue.takeFirst();
            noteHeld();
            m_proxy->tellAboutEdit(
                m_queue.isEmpty() ? QCoreApplication::translate("HeldUndos", "Undo sent: the device answered.") : QString(),
                5000);
            // Marks the step so that holdUndo lets it through. Without the mark, a step whose
            // undo() asks holdUndo again would go to the end of the queue whenever others still
            // wait. The former mark is put back for nested sends.
            const RefusableStep* before = std::exchange(g_sendingHeld, sent.step);
            sent.undo();
            g_sendingHeld = before;
        }
    }

    SedonaProxy* m_proxy;
    QList<Held> m_queue;
};

RefusableStep::~RefusableStep()
{
    // The queued function would call into a deleted step. m_heldIn stays set after the undo was
    // sent; drop then finds nothing and does no harm.
    if (m_heldIn)
        m_heldIn->drop(this);
}

// True means that the undo was queued and the caller must send nothing now; false means that the
// caller sends it itself. The function may run much later, from sendReady, so it should look up
// the state it needs when it runs.
bool RefusableStep::holdUndo(ISedonaData* data, std::function<void()> undo)
{
    SedonaProxy* proxy = proxyOf(data);
    if (!proxy || g_sendingHeld == this)
        return false;
    // Collects just the keys still open: of sent keys 7 and 8 with 7 answered, the undo waits for
    // 8.
    QList<quint64> waiting;
    for (quint64 key : sentKeys()) {
        if (proxy->isUnanswered(key))
            waiting << key;
    }
    // Asks with find, not of, so that an undo that can go at once does not create a list.
    HeldUndos* held = HeldUndos::find(proxy);
    // An undo asked for after one that waits goes after it.
    if (waiting.isEmpty() && (!held || held->isEmpty()))
        return false;
    held = HeldUndos::of(proxy);
    m_heldIn = held;
    held->hold(this, waiting, std::move(undo));
    return true;
}

// True tells redo to send nothing: the undo never left, so the device still has, or is still
// getting, what the step did.
bool RefusableStep::dropHeldUndo()
{
    if (!m_heldIn || !m_heldIn->drop(this))
        return false;
    // The list's parent is the device's proxy, which saves the step from keeping a pointer to it.
    if (SedonaProxy* proxy = qobject_cast<SedonaProxy*>(m_heldIn->parent()))
        proxy->tellAboutEdit(QCoreApplication::translate("HeldUndos", "Undo not sent: Redo came first."), 5000);
    return true;
}

// Counts refusals against the number of requests in the same direction. A delete sent as keys 4, 5
// and 6 is Narrowed by the first two refusals and becomes NoStep at the third. A key must be
// reported once, since it is counted, not removed.
RefusableStep::Refusal RefusableStep::refused(quint64 key)
{
    for (const bool undoing : {false, true}) {
        QList<quint64>& keys = undoing ? m_undoKeys : m_redoKeys;
        int& refusedCount = undoing ? m_undoRefused : m_redoRefused;
        if (!keys.contains(key))
            continue;
        ++refusedCount;
        // A step of several requests (a delete or move of several blocks)
        // stays for those the device took.
        return refusedCount >= keys.size() ? Refusal::NoStep : Refusal::Narrowed;
    }
    return Refusal::NotMine;
}

// Learns the keys from the proxy's counter: if the last key was 10 and is 13 after send, the step
// owns 11, 12 and 13. So send must make its requests before it returns, and keys must rise by one.
// Without a proxy, send still runs but no key is noted.
void RefusableStep::sendTracked(SedonaProxy* proxy, bool undoing, const std::function<void()>& send)
{
    // A redo sends anew what the undo took back, and the other way round.
    QList<quint64>& keys = undoing ? m_undoKeys : m_redoKeys;
    // Keys of an earlier round go, along with their refusal count, so a late answer to them is not
    // counted against the new requests.
    keys.clear();
    (undoing ? m_undoRefused : m_redoRefused) = 0;
    const quint64 before = proxy ? proxy->lastEditKey() : 0;
    send();
    for (quint64 key = before + 1; proxy && key <= proxy->lastEditKey(); ++key)
        keys << key;
}

void RefusableStep::sendTracked(ISedonaData* data, bool undoing, const std::function<void()>& send)
{
    sendTracked(proxyOf(data), undoing, send);
}

// ---------------------------------------------------------------------------

AddComponentCommand::AddComponentCommand(int x, int y, int kitId, int typeId, int parentId, const QString& name,
                                         const QVariant& initialValues, ISedonaData* data, QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_x(std::clamp(x, 0, 255))
    , m_y(std::clamp(y, 0, 255))
    , m_kitId(kitId)
    , m_typeId(typeId)
    , m_parentId(quint16(parentId))
    , m_name(name)
    , m_initialValues(initialValues)
    , m_data(data)
{
}

AddComponentCommand::~AddComponentCommand() = default;

void AddComponentCommand::redo()
{
    SedonaProxy* proxy = proxyOf(m_data);
    if (!proxy || dropHeldUndo())
        return;
    QVariant values = m_initialValues;
    sendTracked(proxy, false, [&] {
        // The handler is copied into a new listener, so a later redo of the same step reports its
        // outcome too.
        proxy->onAddComponent(m_x, m_y, m_kitId, m_typeId, m_parentId, m_name, values,
                              m_replyHandler ? new AddReplyListener(m_replyHandler) : nullptr);
    });
}

void AddComponentCommand::undo()
{
    SedonaProxy* proxy = proxyOf(m_data);
    // The held function calls undo() again, so the component is looked up when the undo is sent.
    // At the time of asking, the tree may not yet hold the component whose add is unanswered.
    if (!proxy || holdUndo(m_data, [this] { undo(); }))
        return;
    IComponent* parent = m_data->component(m_parentId);
    if (!parent)
        return;
    // The step keeps no component id, as it asks for the add without one. It finds the block by
    // type and name under its parent and deletes the first match.
    for (int i = 0; i < parent->childCount(); ++i) {
        IComponent* child = parent->child(i);
        if (!child || !child->componentType())
            continue;
        if (child->componentType()->id() == m_typeId && child->name() == m_name) {
            sendTracked(proxy, true, [&] { proxy->onDeleteComponent(QList<quint16>{child->id()}); });
            return;
        }
    }
    LOG_ERROR() << "can not find component for name: " << m_name;
}

// ---------------------------------------------------------------------------

ReposComponentCommand::ReposComponentCommand(const QHash<quint16, QPoint>& positions, IComponent* parentComposite,
                                             ISedonaData* data, QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_parentComposite(parentComposite)
    , m_data(data)
{
    // An unknown id is logged and left out; the other components still move.
    for (auto it = positions.constBegin(); it != positions.constEnd(); ++it) {
        IComponent* component = data ? data->component(it.key()) : nullptr;
        if (!component) {
            LOG_ERROR() << "invalid component id: " << it.key();
            continue;
        }
        // Type and name serve as the key instead of the id, so the step does not rely on ids
        // staying the same. They are looked up under the parent composite, so the components must
        // be its children.
        const QString key = component->typeAndName();
        m_newPositions[key] = clampCell(it.value());
        // Reads the position of the moment, so the command has to be built before the move reaches
        // the tree.
        m_oldPositions[key] = component->position();
    }
}

ReposComponentCommand::~ReposComponentCommand() = default;

// Turns the noted names into the ids of the moment, just before sending. A name no longer found is
// left out and the rest still move; without a parent composite the result is empty.
QHash<quint16, QPoint> ReposComponentCommand::positionsById(const QHash<QString, QPoint>& positions) const
{
    QHash<quint16, QPoint> result;
    if (!m_parentComposite)
        return result;
    for (auto it = positions.constBegin(); it != positions.constEnd(); ++it) {
        if (IComponent* child = m_parentComposite->childByTypeAndName(it.key()))
            result[child->id()] = it.value();
    }
    return result;
}

void ReposComponentCommand::redo()
{
    if (dropHeldUndo())
        return;
    if (SedonaProxy* proxy = proxyOf(m_data))
        sendTracked(proxy, false, [&] { proxy->onMoveComponent(positionsById(m_newPositions)); });
}

void ReposComponentCommand::undo()
{
    // Held as a call of undo(), so the ids are worked out anew when the device has answered.
    if (holdUndo(m_data, [this] { undo(); }))
        return;
    if (SedonaProxy* proxy = proxyOf(m_data))
        sendTracked(proxy, true, [&] { proxy->onMoveComponent(positionsById(m_oldPositions)); });
}

// ---------------------------------------------------------------------------

LinkComponentCommand::LinkComponentCommand(bool create, quint32 fromRef, quint32 toRef, ISedonaData* data,
                                           QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_create(create ? 1 : 0)
    , m_fromRef(fromRef)
    , m_toRef(toRef)
    , m_data(data)
{
}

LinkComponentCommand::~LinkComponentCommand() = default;

// True when both components are in the tree and have the slots the refs name. After one of them
// was deleted, link sends nothing.
bool LinkComponentCommand::hasEnds() const
{
    if (!m_data)
        return false;
    IComponent* from = m_data->component(refCompId(m_fromRef));
    IComponent* to = m_data->component(refCompId(m_toRef));
    return from && from->slot(refSlotId(m_fromRef)) && to && to->slot(refSlotId(m_toRef));
}

bool LinkComponentCommand::isLinked() const
{
    if (!m_data)
        return false;
    const Link wanted(refCompId(m_fromRef), refSlotId(m_fromRef), refCompId(m_toRef), refSlotId(m_toRef));
    // Both ends must list the link; one that shows at a single end counts as not linked.
    for (quint16 id : {refCompId(m_fromRef), refCompId(m_toRef)}) {
        IComponent* c = m_data->component(id);
        if (!c)
            return false;
        const QList<Link*> links = c->links();
        const bool found = std::any_of(links.begin(), links.end(), [&wanted](Link* l) { return l && *l == wanted; });
        if (!found)
            return false;
    }
    return true;
}

// Brings the link to the wanted state and sends nothing if the tree already shows it. For a step
// that creates, redo makes (true != true, not undoing) and undo removes (false != true, undoing).
// For a step that removes, undo makes (true != false, undoing), so the keys land in the matching
// list.
void LinkComponentCommand::link(bool make)
{
    if (!hasEnds())
        return;
    SedonaProxy* proxy = proxyOf(m_data);
    if (!proxy)
        return;
    const Link::End from(refCompId(m_fromRef), refSlotId(m_fromRef));
    const Link::End to(refCompId(m_toRef), refSlotId(m_toRef));
    const bool linked = isLinked();
    IDatagramListener* listener = nullptr;
    // The handler is used up by the first link sent, as the exchange empties it. If the link is
    // already there or is being removed, it stays for a later one.
    if (make && !linked && m_answered)
        listener = new ConfirmListener('L', m_answerContext, std::exchange(m_answered, nullptr));
    // The redo of a link that makes it, or the undo that removes it, and the
    // other way round for a removal.
    const bool undoing = make != (m_create != 0);
    if (make && !linked) {
        sendTracked(proxy, undoing, [&] { proxy->onLinkComponent(from, to, listener); });
        // No key means that the proxy made no request, so there is no answer to announce.
        QList<quint64>& keys = undoing ? m_undoKeys : m_redoKeys;
        if (!keys.isEmpty())
            tellWhenAnswered(proxy, keys.last());
    } else if (!make && linked)
        sendTracked(proxy, undoing, [&] { proxy->onDeleteLink(from, to, nullptr); });
}

QString LinkComponentCommand::linkText() const
{
    // An end whose component or slot is gone gives an empty text instead of failing.
    auto end = [this](quint32 ref) {
        IComponent* c = m_data ? m_data->component(refCompId(ref)) : nullptr;
        Slot* slot = c ? c->slot(refSlotId(ref)) : nullptr;
        return c && slot ? QStringLiteral("%1.%2").arg(c->relativePath(), slot->name()) : QString();
    };
    return QStringLiteral("%1 -> %2").arg(end(m_fromRef), end(m_toRef));
}

void LinkComponentCommand::tellWhenAnswered(SedonaProxy* proxy, quint64 key)
{
    // The sheet draws a link once the device has answered for it: until
    // then the status bar says where it is. The answer replaces that line,
    // also when the step is gone by then (a refused one leaves the history
    // before its answer is told).
    const QString text = linkText();
    proxy->tellAboutEdit(
        QCoreApplication::translate("LinkComponentCommand", "Link %1 sent; it is drawn when the device answers.")
            .arg(text));
    // The watch belongs to the proxy and its handlers capture values, nothing of the step. As the
    // context of both connections, it ends them when it is deleted.
    auto* watch = new QObject(proxy);
    // Becomes null if the data goes before the answer; the link then counts as not made.
    const QPointer<ISedonaData> data = m_data;
    const Link wanted(refCompId(m_fromRef), refSlotId(m_fromRef), refCompId(m_toRef), refSlotId(m_toRef));
    // Shared by both handlers: editRefused sets it and editSettled reads it, so the refusal has to
    // be told before the edit is settled.
    auto refused = std::make_shared<bool>(false);
    QObject::connect(proxy, &SedonaProxy::editRefused, watch, [refused, key](quint64 answered) {
        if (answered == key)
            *refused = true;
    });
    QObject::connect(proxy, &SedonaProxy::editSettled, watch, [watch, proxy, key, text, data, wanted, refused](quint64 settled) {
        if (settled != key)
            return;
        // No refusal is not enough: the tree must show the link at both ends. Once the first end
        // fails, the second is not looked up and the result stays false.
        bool linked = !*refused && data;
        for (quint16 id : {wanted.from().first, wanted.to().first}) {
            IComponent* c = linked ? data->component(id) : nullptr;
            const QList<Link*> links = c ? c->links() : QList<Link*>();
            linked = c && std::any_of(links.begin(), links.end(), [&wanted](Link* l) { return l && *l == wanted; });
        }
        if (linked)
            proxy->tellAboutEdit(QCoreApplication::translate("LinkComponentCommand", "Link %1 made.").arg(text), 5000);
        else if (*refused)
            proxy->tellAboutEdit(QCoreApplication::translate("LinkComponentCommand",
                                                             "Link %1 was not made: the device refused it.")
                                     .arg(text),
                                 5000);
        else
            proxy->tellAboutEdit(
                QCoreApplication::translate("LinkComponentCommand", "Link %1 was not made.").arg(text), 5000);
        // Deleted later because this handler belongs to the watch and is still running.
        watch->deleteLater();
    });
}

// Has to be called before the redo or undo that makes the link. A second call before then replaces
// the first handler.
void LinkComponentCommand::onNextLinkAnswered(QObject* context, std::function<void(bool confirmed)> done)
{
    m_answerContext = context;
    m_answered = std::move(done);
}

void LinkComponentCommand::redo()
{
    if (!dropHeldUndo())
        link(m_create != 0);
}

void LinkComponentCommand::undo()
{
    // While the request to make the link is open, isLinked may still be false and link would send
    // nothing. Waiting for the answer and then calling undo() again lets it see the real state.
    if (!holdUndo(m_data, [this] { undo(); }))
        link(m_create == 0);
}

// ---------------------------------------------------------------------------

EditPropertyCommand::EditPropertyCommand(quint16 componentId, quint8 slot, const QVariant& value, ISedonaData* data,
                                         QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_componentId(componentId)
    , m_slot(slot)
    , m_newValue(value)
    , m_data(data)
{
    // The old value is taken here, so the command must be built before the new value is written.
    IComponent* component = data ? data->component(componentId) : nullptr;
    Value* current = component ? component->value(slot) : nullptr;
    if (current) {
        m_oldValue = current->toVariant(true);
        const Slot* s = current->slot();
        // A value counts as known only if the device has reported the section its slot is in,
        // config or runtime. Otherwise pushEdit waits for that report.
        m_oldKnown = s && component->hasDeviceData(s->isConfig() ? Config : Runtime);
    }
}

EditPropertyCommand::~EditPropertyCommand() = default;

SedonaProxy* EditPropertyCommand::proxy() const
{
    return proxyOf(m_data);
}

void EditPropertyCommand::sendValue(const std::function<void(SedonaProxy*)>& send, const QVariant& value,
                                    bool undoing)
{
    SedonaProxy* p = proxy();
    if (!p)
        return;
    // A redo starts the list of writes anew; an undo leaves it, as the list holds writes of new
    // values only.
    if (!undoing)
        m_writes.clear();
    sendTracked(p, undoing, [&] { send(p); });
    // The key is kept with its value, so that refused can go back to an earlier value of a merged
    // step. If nothing was sent there is no key to note.
    if (!undoing && !m_redoKeys.isEmpty())
        m_writes << qMakePair(m_redoKeys.last(), value);
}

void EditPropertyCommand::send(SedonaProxy* proxy, const QVariant& value)
{
    proxy->onValueChanged(m_componentId, m_slot, value, true);
}

void EditPropertyCommand::sendNew()
{
    sendValue([this](SedonaProxy* p) { send(p, m_newValue); }, m_newValue, false);
}

void EditPropertyCommand::sendOld()
{
    sendValue([this](SedonaProxy* p) { send(p, m_oldValue); }, m_oldValue, true);
}

// Gives the keys of all merged writes, not just the latest, so an undo waits until the device has
// answered each of them.
QList<quint64> EditPropertyCommand::sentKeys() const
{
    QList<quint64> keys;
    for (const auto& write : m_writes)
        keys << write.first;
    return keys;
}

void EditPropertyCommand::redo()
{
    // Pushing a step runs its redo. If pushEdit has already sent the write, this flag skips that
    // one redo, and later ones send as usual.
    if (std::exchange(m_skipNextRedo, false))
        return;
    // A held undo given up: the write it would have taken back is still
    // on its way to the device.
    if (!dropHeldUndo())
        sendNew();
}

void EditPropertyCommand::undo()
{
    // The held function sends the old value directly: it is stored in the step, so nothing has to
    // be looked up again.
    if (!holdUndo(m_data, [this] { sendOld(); }))
        sendOld();
}

// Joins a later edit of the same slot: 5 to 6 followed by 6 to 7 becomes 5 to 7. The old value
// stays this step's own, and the other's write, already sent by its redo, is added to the list.
bool EditPropertyCommand::mergeWith(const QUndoCommand* other)
{
    if (other->id() != 1)
        return false;
    // The static cast relies on the id test above.
    const auto* edit = static_cast<const EditPropertyCommand*>(other);
    if (edit->m_componentId != m_componentId || edit->m_slot != m_slot)
        return false;
    m_newValue = edit->m_newValue;
    m_writes += edit->m_writes;
    return true;
}

EditPropertyCommand::Refusal EditPropertyCommand::refused(quint64 key)
{
    // A refused undo leaves the new value on the device, so the step has nothing left to take
    // back.
    if (m_undoKeys.removeAll(key) > 0)
        return Refusal::NoStep;
    // With writes 11 (value 6) and 12 (value 7), a refusal of 12 leaves 6 as the new value, while
    // a refusal of 11 leaves 7. When both are refused, the step goes.
    for (int i = 0; i < m_writes.size(); ++i) {
        if (m_writes.at(i).first != key)
            continue;
        // Worked out before the removal, which changes the size.
        const bool last = i == m_writes.size() - 1;
        m_writes.removeAt(i);
        if (m_writes.isEmpty())
            return Refusal::NoStep;
        // The step ends at what the device took before the refused write.
        if (last)
            m_newValue = m_writes.last().second;
        return Refusal::Narrowed;
    }
    return Refusal::NotMine;
}

// Searches from the newest step to the oldest and stops at the one that owns the key. Commands
// that are not RefusableSteps are passed over; false means that no step knew the key.
bool dropRefusedEdit(QUndoStack* stack, quint64 key)
{
    if (!stack)
        return false;
    for (int i = stack->count() - 1; i >= 0; --i) {
        auto* command = const_cast<QUndoCommand*>(stack->command(i));
        auto* step = dynamic_cast<RefusableStep*>(command);
        if (!step)
            continue;
        const RefusableStep::Refusal refusal = step->refused(key);
        if (refusal == RefusableStep::Refusal::NotMine)
            continue;
        if (refusal == RefusableStep::Refusal::NoStep) {
            // An obsolete step leaves the stack without being run when the
            // stack reaches it: at once when it is next to the stack's
            // position, else when the user's undo or redo comes to it.
            command->setObsolete(true);
            // With the index at 3, step 2 is the last one done and undo() takes it out; step 3 is
            // the next to redo and redo() does so. Neither call sends anything, as the step is
            // already obsolete.
            if (i == stack->index() - 1)
                stack->undo();
            else if (i == stack->index())
                stack->redo();
        }
        // The step may have been deleted just now, so neither it nor the loop is used further.
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------

// An edit whose old value was not known when it was written: it waits for
// the device to tell that value before it answers the write.
class EditAwaitingOldValue : public QObject
{
public:
    // Owns the edit until it is pushed; if this object goes first, the edit goes with it. The edit
    // must have been sent already, with key as its write.
    EditAwaitingOldValue(QUndoStack* stack, EditPropertyCommand* edit, SedonaProxy* proxy, IComponent* component,
                         quint64 key)
        : QObject(stack)
        , m_stack(stack)
        , m_edit(edit)
        , m_proxy(proxy)
        , m_key(key)
        , m_count(stack->count())
        , m_index(stack->index())
    {
        const Slot* slot = component->slot(edit->slotId());
        // Picks the section whose report will carry the slot's value; reports of the other section
        // are ignored.
        m_section = slot && slot->isConfig() ? Config : Runtime;
        m_what = component->relativePath() + QLatin1Char('.') + (slot ? slot->name() : QString::number(edit->slotId()));
        connect(component, &IComponent::deviceDataRead, this, &EditAwaitingOldValue::onDeviceDataRead);
        connect(component, &QObject::destroyed, this, &QObject::deleteLater);
        // A refused write changed nothing, so the message that it cannot be undone is left out for
        // it.
        connect(proxy, &SedonaProxy::editRefused, this, [this](quint64 key) {
            if (key == m_key)
                m_refused = true;
        });
        // The write was settled before the old value came. From now on a report could hold the new
        // value, so the wait ends and the edit never enters the history.
        connect(proxy, &SedonaProxy::editSettled, this, [this](quint64 key) {
            if (key != m_key)
                return;
            if (!m_refused)
                tellNoStep();
            deleteLater();
        });
        connect(proxy, &QObject::destroyed, this, &QObject::deleteLater);
    }

private:
    void tellNoStep()
    {
        if (m_proxy)
            m_proxy->tellAboutEdit(QCoreApplication::translate("EditPropertyCommand",
                                                               "The edit of %1 cannot be undone: the device did not "
                                                               "tell its value before the edit.")
                                       .arg(m_what),
                                   10000);
    }

    void onDeviceDataRead(IComponent* component, int sections)
    {
        // Only a report that came before the device's answer to the write
        // holds the value the slot had before it.
        if (!(sections & m_section) || !m_proxy || !m_proxy->isUnanswered(m_key) || !m_stack)
            return;
        Value* value = component->value(m_edit->slotId());
        if (!value)
            return;
        // The history keeps the order of the edits: a step done or undone
        // since this edit leaves it out.
        if (m_stack->count() != m_count || m_stack->index() != m_index) {
            tellNoStep();
            deleteLater();
            // deleteLater takes effect only back in the event loop. Cutting the proxy off now
            // keeps an answer that comes before then from giving the same message twice.
            disconnect(m_proxy, nullptr, this, nullptr);
            return;
        }
        m_edit->m_oldValue = value->toVariant(true);
        m_edit->m_oldKnown = true;
        // Must be set before the push, which calls redo at once and would send the write again.
        m_edit->m_skipNextRedo = true;
        // The stack takes over the edit. Its write is still unanswered, and the step already holds
        // the key, so a later refusal finds it in the history.
        m_stack->push(m_edit.release());
        deleteLater();
    }

    QPointer<QUndoStack> m_stack;
    std::unique_ptr<EditPropertyCommand> m_edit;
    QPointer<SedonaProxy> m_proxy;
    quint64 m_key;
    // The stack's steps and position when the edit was sent.
    int m_count;
    int m_index;
    int m_section = Config;
    QString m_what;
    bool m_refused = false;
};

// Takes over the edit in all cases: it ends up on the stack, with an EditAwaitingOldValue, or
// deleted. Without a stack it is deleted unsent.
void pushEdit(QUndoStack* stack, EditPropertyCommand* edit)
{
    if (!edit)
        return;
    if (!stack) {
        delete edit;
        return;
    }
    if (edit->oldValueKnown()) {
        stack->push(edit);
        return;
    }
    // Sends the write straight away, outside the stack, so the user's edit does not wait for the
    // old value.
    edit->redo();
    SedonaProxy* proxy = edit->proxy();
    ISedonaData* data = proxy ? proxy->getData() : nullptr;
    IComponent* component = data ? data->component(edit->componentId()) : nullptr;
    const QList<quint64> keys = edit->sentKeys();
    // Also true when the write is already answered, as no value from before it can come then. A
    // component implies a proxy, so the last test does not meet a null one.
    if (!component || keys.isEmpty() || !proxy->isUnanswered(keys.last())) {
        // Nothing went out (no connection, a value the slot cannot hold).
        delete edit;
        return;
    }
    // Lives as a child of the stack and deletes itself when the wait ends.
    new EditAwaitingOldValue(stack, edit, proxy, component, keys.last());
}

// ---------------------------------------------------------------------------

EditNamePropertyCommand::EditNamePropertyCommand(quint16 componentId, quint8 slot, const QVariant& value,
                                                 ISedonaData* data, QUndoCommand* parent)
    : EditPropertyCommand(componentId, slot, value, data, parent)
{
    // Replaces what the base constructor read from the slot, since a name is taken from the
    // component itself.
    IComponent* component = data ? data->component(componentId) : nullptr;
    if (component)
        m_oldValue = component->name();
    // The name is the tree's, which the device reported.
    m_oldKnown = component != nullptr;
}

EditNamePropertyCommand::~EditNamePropertyCommand() = default;

// Only the request differs from a slot edit; keys, holding and refusals work as in the base class.
void EditNamePropertyCommand::send(SedonaProxy* proxy, const QVariant& value)
{
    proxy->onNameChanged(m_componentId, value);
}

void EditNamePropertyCommand::redo()
{
    EditPropertyCommand::redo();
}

void EditNamePropertyCommand::undo()
{
    EditPropertyCommand::undo();
}

// Compares the component alone, not the slot, because a component has one name. Renaming a to b
// and then b to c gives one step from a to c that carries both writes.
bool EditNamePropertyCommand::mergeWith(const QUndoCommand* other)
{
    if (other->id() != 2)
        return false;
    const auto* edit = static_cast<const EditNamePropertyCommand*>(other);
    if (edit->m_componentId != m_componentId)
        return false;
    m_newValue = edit->m_newValue;
    m_writes += edit->m_writes;
    return true;
}
