/*
 * Keeps one node of a component tree as the shared ISedonaData cache knows it: its tree info,
 * values, links, and bits for the sections read or still in flight. Requests go out through the
 * ISoxCommander of that cache; answers come back through updateTreeInfo, updateLinks,
 * onPropertiesLoaded or onReadFailed, which change the state, send signals and, on success, tell
 * the parent. The parent does not count arrivals but checks its kids again on each notice.
 * Relatives are held as ids and looked up at each use, so a listed kid may have no object yet. The
 * tree section comes first, because the type, the values and the list of kids all depend on it.
 */
#include "component.h"

#include "component_loader.h"
#include "component_type.h"
#include "idatagram_listener.h"
#include "isedona_data.h"
#include "isox_commander.h"
#include "kit.h"
#include "link.h"
#include "schema.h"
#include "slot.h"
#include "value.h"

#include "logger.h"

#include <QMap>
#include <QSet>

#include <utility>

namespace {

const char* const AppNameSlot = "appName";
const char* const MetaSlot = "meta";

// Listener property that carries the section of a read.
constexpr int SectionProperty = 1;

// Counts from the end and stops at the first character that is not a digit: "Ramp12" gives 2,
// "Ramp" gives 0, and a text of digits gives its whole length. QChar::isDigit accepts decimal
// digits of other scripts too, so the caller still checks the conversion.
int trailingDigitCount(const QString& text)
{
    int count = 0;
    for (int i = text.size() - 1; i >= 0 && text.at(i).isDigit(); --i)
        ++count;
    return count;
}

} // namespace

// Takes exactly one section. A combination of bits matches no case and gives 0, so a caller with
// several sections has to ask for each letter by itself.
char dataSectionLetter(int section)
{
    switch (section) {
    case Tree:
        return 't';
    case Config:
        return 'c';
    case Runtime:
        return 'r';
    case Links:
        return 'l';
    default:
        return 0;
    }
}

QString ComponentTreeInfo::toString() const
{
    QStringList kids;
    for (quint16 id : kidIds)
        kids.append(QString::number(id));
    return QStringLiteral("kitId: %1, typeId: %2, parentId: %3, kidIds: %4, permissions: %5")
        .arg(QString::number(kitId), QString::number(typeId), QString::number(parentId), kids.join(QLatin1Char(',')),
             QString::number(permissions));
}

IComponent::IComponent(QObject* parent)
    : QObject(parent)
{
}

IComponent::~IComponent() = default;

// ---------------------------------------------------------------------------
// Construction and destruction

Component::Component(quint16 id, ComponentTreeInfo* info, ISedonaData* data, int x, int y, QObject* parent)
    : IComponent(parent)
    , m_id(id)
    , m_sedonaData(data)
{
    // Takes ownership of the info. It must be set before the position: setting it creates the
    // values from the type's slots, and setPosition writes into the "meta" value among them.
    setTreeInfo(info);
    setPosition(x, y);
    // Entered in the cache before the parent is told, because the parent's check looks up each of
    // its kids there by id.
    if (m_sedonaData)
        m_sedonaData->addComponent(this);
    bool ok = false;
    const quint16 pid = parentId(&ok);
    if (ok && pid != NoParentId && m_sedonaData) {
        if (IComponent* parentComp = m_sedonaData->component(pid))
            parentComp->onChildTreeLoaded();
    }
}

Component::~Component()
{
    // A component that another one replaced in the cache leaves the children
    // to their new parent.
    IComponent* holder = cached(m_id);
    // An id with no holder counts as not replaced, so a component already taken out of the cache
    // still takes its descendants along.
    const bool replaced = holder && holder != this;
    // The outermost component that goes takes every cached descendant with
    // it, deepest first and without recursion: the components it deletes
    // leave their own kids alone. The walk visits each id once, so a tree that
    // loops back cannot make it run for ever.
    static thread_local bool deletingDescendants = false;
    if (m_treeInfo && !m_treeInfo->kidIds.isEmpty() && !replaced && !deletingDescendants) {
        LOG_DEBUG() << "delete children components of " << toString();
        QList<quint16> order;
        // Starting with the own id keeps a loop that leads back here from putting this component
        // on the list of those to delete.
        QSet<quint16> seen{m_id};
        QList<quint16> queue = m_treeInfo->kidIds;
        // The queue grows while it is walked, hence the index instead of an iterator. With kids 5
        // and 6, and 7 below 5, the order becomes 5, 6, 7 and the deletion runs 7, 6, 5. An id
        // that is not cached adds nothing, so the walk does not get below it.
        for (int i = 0; i < queue.size(); ++i) {
            const quint16 id = queue.at(i);
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (IComponent* c = cached(id)) {
                order.append(id);
                queue.append(c->kidIds());
            }
        }
        deletingDescendants = true;
        for (auto it = order.crbegin(); it != order.crend(); ++it) {
            // Looked up by id again instead of keeping pointers from the walk, since a handler run
            // by an earlier deletion may have deleted this one as well.
            IComponent* c = cached(*it);
            if (c && c != this)
                delete c;
        }
        deletingDescendants = false;
    }
    // Sent while the tree info, links and values still exist, so that a handler can read them;
    // after this line they are freed.
    emit componentDestroyed(this);
    delete m_treeInfo;
    m_treeInfo = nullptr;
    qDeleteAll(m_links);
    m_links.clear();
    qDeleteAll(m_values);
    m_values.clear();
    LOG_DEBUG() << QStringLiteral("component(%1) has been destroyed.").arg(m_id);
}

// Takes ownership of the info and frees the one held before, unless it is the same object.
// Pointers or references into the old info, such as its kid list, are invalid afterwards.
void Component::setTreeInfo(ComponentTreeInfo* info)
{
    if (m_treeInfo && m_treeInfo != info)
        delete m_treeInfo;
    // Null while the type is being set, so that nothing called from setType can read the freed
    // info.
    m_treeInfo = nullptr;
    if (info)
        setType(info->kitId, info->typeId);
    m_treeInfo = info;
    m_loadedSections |= Tree;
    m_loadingSections &= ~Tree;
}

// An unknown kit or type leaves the present type and values as they are. On a change of type all
// old values are deleted, so Value pointers must not be kept across a tree update.
void Component::setType(int kitId, int typeId)
{
    if (!m_sedonaData)
        return;
    Schema* schema = m_sedonaData->schema();
    if (!schema)
        return;
    Kit* kitObject = schema->kitById(kitId);
    if (!kitObject)
        return;
    ComponentType* type = kitObject->type(typeId);
    // The same type again keeps the values: a tree update of a known component must not replace
    // what was read with defaults.
    if (!type || type == m_componentType)
        return;
    qDeleteAll(m_values);
    m_values.clear();
    // The values start again from the type's defaults.
    m_deviceSections &= ~Props;
    m_componentType = type;
    for (Slot* s : type->slotTable()) {
        if (!s)
            continue;
        // Slots that give no value are left out, so a position in m_values is not a slot id;
        // value() compares the ids instead.
        Value* v = s->defaultValue(true);
        if (!v)
            continue;
        v->setComponent(this);
        m_values.append(v);
    }
}

IComponent* Component::cached(quint16 id) const
{
    return m_sedonaData ? m_sedonaData->component(id) : nullptr;
}

// ---------------------------------------------------------------------------
// Identity and tree

quint16 Component::id() const
{
    return m_id;
}

bool Component::isApp() const
{
    return m_id == 0;
}

// NoParentId is returned both for a component without a parent and for one without tree info; only
// the ok flag tells the two apart.
quint16 Component::parentId(bool* ok) const
{
    if (ok)
        *ok = m_treeInfo != nullptr;
    return m_treeInfo ? m_treeInfo->parentId : NoParentId;
}

IComponent* Component::parentComponent() const
{
    const quint16 pid = parentId();
    if (pid == NoParentId)
        return nullptr;
    return cached(pid);
}

QList<quint16> Component::kidIds() const
{
    return m_treeInfo ? m_treeInfo->kidIds : QList<quint16>();
}

int Component::childCount() const
{
    return m_treeInfo ? m_treeInfo->kidIds.size() : 0;
}

// Null has two meanings here: the index is out of range, or the kid is listed but not cached yet.
IComponent* Component::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    return cached(m_treeInfo->kidIds.at(index));
}

// Keeps the order of the kid ids but leaves out kids that are not cached, so positions can differ
// from those child() takes. With kids 4, 5 and 6 and 5 not cached, 6 is at position 1 here and at
// index 2 there.
QList<IComponent*> Component::cachedChildren() const
{
    QList<IComponent*> result;
    if (!m_treeInfo || !m_sedonaData)
        return result;
    for (quint16 kid : m_treeInfo->kidIds) {
        if (IComponent* c = m_sedonaData->component(kid))
            result.append(c);
    }
    return result;
}

QList<IComponent*> Component::childComponents() const
{
    return cachedChildren();
}

bool Component::hasChild(quint16 id) const
{
    return m_treeInfo && m_treeInfo->kidIds.contains(id);
}

int Component::indexOfChild(quint16 id) const
{
    return m_treeInfo ? m_treeInfo->kidIds.indexOf(id) : -1;
}

// An id that is not listed as a kid is logged as an error, while a listed kid that is not cached
// gives null without a message.
IComponent* Component::childById(quint16 id) const
{
    if (hasChild(id))
        return cached(id);
    LOG_ERROR() << "ask for child component from the wrong parent: " << toString();
    return nullptr;
}

IComponent* Component::childByName(const QString& name) const
{
    // Looked up without a list of the children: a path of a folder with
    // many children is looked up often (re-binding a pasted page fragment).
    if (!m_treeInfo || !m_sedonaData)
        return nullptr;
    for (quint16 kid : m_treeInfo->kidIds) {
        IComponent* c = m_sedonaData->component(kid);
        if (c && c->name() == name)
            return c;
    }
    return nullptr;
}

IComponent* Component::childByTypeAndName(const QString& typeAndName) const
{
    for (IComponent* c : cachedChildren()) {
        if (c->typeAndName() == typeAndName)
            return c;
    }
    return nullptr;
}

// A direct kid counts by its id alone, but deeper levels are searched through cached children.
// False can therefore also mean that the branch has not been read yet.
bool Component::hasDescendant(quint16 id) const
{
    if (hasChild(id))
        return true;
    for (IComponent* c : cachedChildren()) {
        if (c->hasDescendant(id))
            return true;
    }
    return false;
}

ComponentType* Component::componentType() const
{
    return m_componentType;
}

Kit* Component::kit() const
{
    if (!m_treeInfo || !m_sedonaData)
        return nullptr;
    Schema* schema = m_sedonaData->schema();
    return schema ? schema->kitById(m_treeInfo->kitId) : nullptr;
}

QString Component::iconPath() const
{
    return m_componentType ? m_componentType->iconPath() : QString();
}

// ---------------------------------------------------------------------------
// Names and paths

QString Component::name() const
{
    // Asked for each child on a path's way: the slot is not looked up by its
    // name each time.
    if (Slot* slot = m_componentType ? m_componentType->appNameSlot() : nullptr) {
        if (Value* v = value(static_cast<quint8>(slot->id()))) {
            const QString text = v->toString();
            // An empty "appName" value does not hide the name that came with the tree info.
            if (!text.isEmpty())
                return text;
        }
    }
    return m_treeInfo ? m_treeInfo->name : QString();
}

// Asks for this one property without a listener and without marking a section as in flight, so
// unlike loadData it does not hold back other reads.
void Component::loadAppName()
{
    if (!isApp()) {
        LOG_ERROR() << "current component is not an app component, can not load AppName";
        return;
    }
    Slot* appNameSlot = m_componentType ? m_componentType->lookupSlot(QLatin1String(AppNameSlot)) : nullptr;
    if (!appNameSlot) {
        LOG_ERROR() << "appNameSlot is NULL!";
        return;
    }
    if (!m_sedonaData)
        return;
    if (ISoxCommander* commander = m_sedonaData->commander())
        commander->readProp(m_id, static_cast<quint8>(appNameSlot->id()));
}

QString Component::typeAndName() const
{
    return QStringLiteral("%1[%2]").arg(m_componentType ? m_componentType->qualifiedName() : QString(), name());
}

QString Component::qualifiedSlotName(quint8 slotId) const
{
    Slot* s = slot(slotId);
    if (!s || !m_componentType)
        return QString();
    return QStringLiteral("%1.%2").arg(m_componentType->qualifiedName(), s->name());
}

QString Component::parentPath() const
{
    // Walks upwards from the parent and puts each name in front, giving for example "app/folder";
    // the own name is not part of it. The walk ends at the first ancestor that is not cached, so
    // the path may lack its upper part, and the set of visited components ends it when the parents
    // form a loop.
    QStringList names;
    QSet<const IComponent*> seen;
    for (IComponent* p = parentComponent(); p && !seen.contains(p); p = p->parentComponent()) {
        seen.insert(p);
        names.prepend(p->name());
    }
    return names.join(QLatin1Char('/'));
}

QString Component::fullPath() const
{
    return QStringLiteral("%1/%2").arg(parentPath(), name());
}

QString Component::relativePath() const
{
    if (!m_sedonaData)
        return QString();
    if (isApp())
        return QStringLiteral("/");
    // A path with cached ancestors looks like "app/folder/ramp", while one without them is
    // "/ramp", because fullPath joins an empty parent path with a slash. The slash is therefore
    // added only where it is missing.
    QString path = fullPath();
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    // Without the application's name in front; a path whose ancestors were
    // not all read yet starts below it already.
    if (IComponent* app = m_sedonaData->appComponent()) {
        const QString appPrefix = QLatin1Char('/') + app->name();
        // The slash after the name is part of the test, so that an application called "plant" does
        // not cut into "/plant2/ramp". "/plant/folder/ramp" becomes "/folder/ramp".
        if (path.startsWith(appPrefix + QLatin1Char('/')))
            path.remove(0, appPrefix.size());
    }
    return path;
}

int Component::maxNameLength() const
{
    return m_sedonaData ? m_sedonaData->maxCompNameLen() : 7;
}

// ---------------------------------------------------------------------------
// Position

QPoint Component::position() const
{
    // The origin is also the answer without a commander or a "meta" value, so callers cannot tell
    // a missing position from a real one at (0, 0).
    if (!m_sedonaData || !m_sedonaData->commander())
        return QPoint(0, 0);
    Value* meta = lookupValue(QLatin1String(MetaSlot));
    if (!meta)
        return QPoint(0, 0);
    return ISoxCommander::parseMeta(meta);
}

void Component::setPosition(int x, int y)
{
    if (!m_sedonaData || !m_sedonaData->commander())
        return;
    Value* meta = lookupValue(QLatin1String(MetaSlot));
    if (!meta)
        return;
    // Both coordinates are packed into the one integer of "meta", so they can only be written
    // together.
    meta->setVariant(QVariant(static_cast<qint32>(ISoxCommander::buildMeta(x, y))), false);
}

// ---------------------------------------------------------------------------
// Texts

QString Component::toString() const
{
    // The arg() overload with several texts fills all places in one pass, so a "%1" inside a
    // component's name is not taken for a place to fill.
    return QStringLiteral("%1[%2, %3] (%4)")
        .arg(m_componentType ? m_componentType->qualifiedName() : QString(), QString::number(m_id), name(),
             m_treeInfo ? m_treeInfo->toString() : QString());
}

QString Component::dump() const
{
    // "kids" counts every listed id, whereas the brackets hold only cached children; a difference
    // between the two shows kids that have not been read.
    QString text = QStringLiteral("id:%1;name:%2;kids:%3;links:%4")
                       .arg(QString::number(m_id), m_treeInfo ? m_treeInfo->name : QString(),
                            QString::number(childCount()), QString::number(m_links.size()));
    const QList<IComponent*> children = cachedChildren();
    if (!children.isEmpty()) {
        QStringList parts;
        for (IComponent* c : children)
            parts.append(c->dump());
        text += QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return text;
}

// ---------------------------------------------------------------------------
// Child names

QString Component::defaultChildName(int kitId, int typeId, const QString& baseName)
{
    // Picks a free name for a new child and reserves it, so that a second call made before the
    // first child exists gives another name. An empty result means that the type is unknown or no
    // number fits; nothing is reserved then.
    if (!m_sedonaData)
        return QString();
    Schema* schema = m_sedonaData->schema();
    Kit* kitObject = schema ? schema->kitById(kitId) : nullptr;
    ComponentType* type = kitObject ? kitObject->type(typeId) : nullptr;
    if (!type)
        return QString();

    // A name is taken when a cached child bears it or an earlier call reserved it; kids that are
    // not cached cannot be considered.
    QStringList taken;
    for (IComponent* c : cachedChildren())
        taken.append(c->name());
    taken += m_reservedChildNames;
    taken.removeDuplicates();

    const QString typeName = type->name();
    const QString base = baseName.isEmpty() ? typeName : baseName;
    const int max = m_sedonaData->maxCompNameLen();

    QString candidate = base.left(max);
    if (taken.contains(candidate)) {
        const QString stem = base.left(max);
        // Room is the number of characters left for the number. A limit of 7 leaves 3 for "Ramp";
        // a stem that fills the limit gives up its last character, so a taken "Counter" goes on to
        // "Counte1".
        int room = stem.size() < max ? max - stem.size() : 1;
        QString tail = stem;
        // Digits that belong to the type's own name are not a counter. For a type "Or2", a taken
        // "Or2" goes on to "Or21"; without this step it would become "Or3".
        if (!typeName.isEmpty() && base.startsWith(typeName) && stem.size() >= typeName.size())
            tail = stem.mid(typeName.size());
        int number = 1;
        const int digits = trailingDigitCount(tail);
        bool ok = false;
        // A run of digits too long for an int leaves ok false, and the numbering then starts at 1
        // as if there were no digits.
        const int parsed = digits > 0 ? tail.right(digits).toInt(&ok, 10) : 0;
        if (digits > 0 && ok) {
            number = parsed;
            // The old digits are given up as well, so that the count goes on from them. "Ramp12"
            // of type "Ramp" with a limit of 7 gives 2 + 7 - 6 = 3, which leaves the prefix
            // "Ramp", and the next name tried is "Ramp13".
            room = digits + max - stem.size();
        }
        QString prefix = stem.left(max - room);
        candidate = prefix + QString::number(number);
        while (taken.contains(candidate)) {
            ++number;
            // A number that grows by a digit takes one more character from the prefix, so the name
            // stays within the limit: with a limit of 7, "Ramp999" is followed by "Ram1000" and
            // "Counte9" by "Count10".
            if (QString::number(number).size() > room) {
                ++room;
                // At this point nothing of the prefix would be left, so the search ends here
                // instead of giving a name made of digits alone.
                if (room >= max) {
                    LOG_WARN() << "no name suffix available for " << "kitId: " << kitId << "typeId: " << typeId;
                    return QString();
                }
                prefix = prefix.left(max - room);
            }
            candidate = prefix + QString::number(number);
        }
    }
    const QString result = candidate.left(max);
    // The names of the children present now are stored along with the new one. They stay reserved
    // even after such a child has gone, until releaseChildName drops them.
    m_reservedChildNames = taken;
    m_reservedChildNames.append(result);
    m_reservedChildNames.removeDuplicates();
    return result;
}

// The reservation is found through the child's present name, so this has to be called while the
// child is still cached; an id that is not cached changes nothing.
void Component::releaseChildName(quint16 childId)
{
    IComponent* c = cached(childId);
    if (!c)
        return;
    m_reservedChildNames.removeAll(c->name());
}

// The exception applies only to the comparison with cached children, where it lets a component
// keep its own name. A reserved name is refused for every caller.
bool Component::isChildNameAvailable(IComponent* except, const QString& name) const
{
    if (m_reservedChildNames.contains(name))
        return false;
    for (IComponent* c : cachedChildren()) {
        if (c != except && c->name() == name)
            return false;
    }
    return true;
}

// Without a cached parent there are no siblings to compare with, and any name is accepted. A
// refusal is both returned and signalled.
bool Component::checkName(const QString& name)
{
    IComponent* p = parentComponent();
    if (!p)
        return true;
    if (p->isChildNameAvailable(this, name))
        return true;
    emit componentNameUpdateCancelled(this);
    return false;
}

// ---------------------------------------------------------------------------
// Links

QList<Link*> Component::links() const
{
    return m_links;
}

void Component::updateLinks(const QList<Link*>& links)
{
    // Takes over the Link objects of the list: they either replace the stored ones or are deleted
    // when they bring nothing new. The caller must not use them afterwards.
    bool differ = links.size() != m_links.size();
    if (!differ) {
        // The order of the links does not matter: two lists count as equal when their sizes match
        // and each stored link has an equal one in the new list.
        for (const Link* current : qAsConst(m_links)) {
            const bool found = std::any_of(links.cbegin(), links.cend(),
                                           [current](const Link* l) { return l && *l == *current; });
            if (!found) {
                differ = true;
                break;
            }
        }
    }
    if (differ) {
        qDeleteAll(m_links);
        m_links = links;
    } else {
        for (Link* l : links) {
            // The list may contain the very objects that are stored already, and those must
            // survive.
            if (!m_links.contains(l))
                delete l;
        }
    }
    m_loadingSections &= ~Links;

    IComponent* p = parentComponent();
    // The first arrival is always announced, even with an empty list, because the parent waits for
    // it. Later arrivals are announced only when the links differ, so a repeated read causes no
    // updates.
    if (m_loadedSections & Links) {
        if (differ) {
            emit componentLinksUpdated(this);
            if (p)
                p->onChildLinksUpdated();
            loadLinkedComponents();
        }
    } else {
        emit componentLinksLoaded(this);
        // Must be set before the parent is told, as its check asks each kid whether Links is
        // loaded. Handlers of the signal just sent still see the section as not loaded.
        m_loadedSections |= Links;
        if (p)
            p->onChildLinksLoaded();
        if (differ)
            loadLinkedComponents();
    }
}

void Component::onLinkAdded(Link* link)
{
    if (!link)
        return;
    for (const Link* l : qAsConst(m_links)) {
        if (*l == *link)
            return;
    }
    // Stores a copy, so the object passed in stays with the caller. Until the links have been read
    // no signal is sent here; the first updateLinks announces the section as a whole.
    m_links.append(new Link(link->from(), link->to()));
    if (m_loadedSections & Links) {
        emit componentLinksUpdated(this);
        if (IComponent* p = parentComponent())
            p->onChildLinksUpdated();
    }
}

void Component::onLinkRemoved(quint16 compId, quint8 slotId)
{
    if (subscriptionCount(Links) != 0 || subscriptionCount(AllSections) != 0) {
        LOG_DEBUG() << "component is under subscription, don't need local modification";
        return;
    }
    if (!m_sedonaData)
        return;
    bool removed = false;
    // Runs backwards, so that removing an entry does not shift those still to be visited. A link
    // goes when either of its ends is the given slot, so one call can remove several.
    for (int i = m_links.size() - 1; i >= 0; --i) {
        Link* l = m_links.at(i);
        if ((l->from().first == compId && l->from().second == slotId) || (l->to().first == compId && l->to().second == slotId)) {
            m_links.removeAt(i);
            delete l;
            removed = true;
        }
    }
    if (removed) {
        emit componentLinksUpdated(this);
        if (IComponent* p = parentComponent())
            p->onChildLinksUpdated();
    }
}

void Component::onLinkRemoved(Link* link)
{
    if (!link)
        return;
    // Only this one link goes, subscribed or not: the controller's own event
    // brings the same list, and it may never come when the subscription was
    // still on its way as the link was removed.
    bool removed = false;
    for (int i = m_links.size() - 1; i >= 0; --i) {
        Link* l = m_links.at(i);
        if (*l == *link) {
            m_links.removeAt(i);
            delete l;
            removed = true;
        }
    }
    if (removed && (m_loadedSections & Links)) {
        emit componentLinksUpdated(this);
        if (IComponent* p = parentComponent())
            p->onChildLinksUpdated();
    }
}

bool Component::hasLinkTo(Slot* s) const
{
    if (!s)
        return false;
    // The stored links include outgoing ones, so the receiving end has to be compared with this
    // component's id as well as with the slot.
    for (const Link* l : m_links) {
        if (l->to().first == m_id && l->to().second == static_cast<quint8>(s->id()))
            return true;
    }
    return false;
}

QList<IComponent*> Component::linkedComponents(int slotId, bool outsideParentOnly) const
{
    // Collects the components at the far ends of the links, each one once however many links lead
    // to it. A slotId of -1 stands for any slot, otherwise the slot at this component's end must
    // match. Far components that are not cached are left out.
    QList<IComponent*> result;
    if (!m_sedonaData)
        return result;
    QList<quint16> ids;
    for (const Link* l : m_links) {
        quint16 farId;
        quint8 nearSlot;
        if (l->from().first == m_id && l->to().first != m_id) {
            farId = l->to().first;
            nearSlot = l->from().second;
        } else if (l->to().first == m_id && l->from().first != m_id) {
            farId = l->from().first;
            nearSlot = l->to().second;
        } else {
            // A link from this component to itself has no far end, and neither has one that does
            // not touch it.
            continue;
        }
        if (slotId != -1 && nearSlot != slotId)
            continue;
        if (!ids.contains(farId))
            ids.append(farId);
    }
    const quint16 ownParent = parentId();
    for (quint16 id : ids) {
        IComponent* c = m_sedonaData->component(id);
        if (!c)
            continue;
        if (outsideParentOnly && c->parentId() == ownParent)
            continue;
        result.append(c);
    }
    return result;
}

bool Component::isLinkedComponentsLoaded() const
{
    if (!m_sedonaData)
        return false;
    for (const Link* l : m_links) {
        // When the link leaves this component the far end is its target, otherwise its source.
        // Without any links the answer is true.
        const quint16 farId = l->from().first == m_id ? l->to().first : l->from().first;
        if (!m_sedonaData->component(farId))
            return false;
    }
    return true;
}

bool Component::isDescendantLinkedComponentsLoaded() const
{
    if (childCount() == 0)
        return true;
    // A kid that is not cached makes the answer false, since its links cannot be known. The links
    // of this component itself are not looked at.
    for (quint16 kid : kidIds()) {
        IComponent* c = cached(kid);
        if (!c || !c->isLinkedComponentsLoaded() || !c->isDescendantLinkedComponentsLoaded())
            return false;
    }
    return true;
}

void Component::loadLinkedComponents()
{
    if (!m_sedonaData)
        return;
    QSet<quint16> started;
    for (const Link* l : qAsConst(m_links)) {
        for (quint16 endId : {l->from().first, l->to().first}) {
            // Cached ends, normally this component among them, need no read. The set of started
            // ids keeps it to one loader when several links lead to the same missing component.
            if (m_sedonaData->component(endId) || started.contains(endId))
                continue;
            started.insert(endId);
            auto* loader = new ComponentLoader(m_sedonaData, this);
            // The loader goes after either outcome. It is deleted later rather than at once
            // because it is still sending its signal at that moment; as a child of this component
            // it also goes when the component is deleted first.
            connect(loader, &ComponentLoader::dataLoaded, loader, &QObject::deleteLater);
            connect(loader, &ComponentLoader::dataLoadFailed, loader, &QObject::deleteLater);
            loader->load(endId, false, false);
        }
    }
}

// ---------------------------------------------------------------------------
// Values and slots

QList<Value*> Component::values() const
{
    return m_values;
}

Value* Component::value(quint8 slotId) const
{
    for (Value* v : m_values) {
        if (v->slot() && static_cast<quint8>(v->slot()->id()) == slotId)
            return v;
    }
    return nullptr;
}

Slot* Component::lookupSlot(const QString& slotName) const
{
    return m_componentType ? m_componentType->lookupSlot(slotName) : nullptr;
}

Value* Component::lookupValue(const QString& slotName) const
{
    Slot* s = lookupSlot(slotName);
    return s ? value(static_cast<quint8>(s->id())) : nullptr;
}

Slot* Component::slot(quint8 slotId) const
{
    if (!m_componentType)
        return nullptr;
    const QVector<Slot*> table = m_componentType->slotTable();
    // The slot id serves as the index into the type's table. The entry found may itself be null,
    // so callers have to check the result in any case.
    return slotId < table.size() ? table.at(slotId) : nullptr;
}

QVector<Slot*> Component::getSlots() const
{
    return m_componentType ? m_componentType->slotTable() : QVector<Slot*>();
}

// ---------------------------------------------------------------------------
// Loading state

bool Component::isDataLoaded(int sections) const
{
    // One loaded section out of those asked is enough, so Props is reported as soon as either of
    // its parts is there. This is why isChildrenDataLoaded tests combined sections part by part.
    return (m_loadedSections & sections) != 0;
}

bool Component::hasDeviceData(int sections) const
{
    // Here all wanted sections must be present, unlike in isDataLoaded. Bits other than Props and
    // Links are ignored, and a request with none of these gives false.
    const int wanted = sections & (Props | Links);
    return wanted != 0 && (m_deviceSections & wanted) == wanted;
}

void Component::markDeviceData(int sections)
{
    sections &= Props | Links;
    if (!sections)
        return;
    m_deviceSections |= sections;
    // Sent for each read, also when the sections were marked before, so handlers must expect
    // repeats.
    emit deviceDataRead(this, sections);
}

bool Component::isChildrenDataLoaded(int section) const
{
    if (!m_sedonaData)
        return false;
    QList<IComponent*> children;
    // Every listed kid has to be cached before any section is looked at. A component without kids
    // counts as loaded for every section.
    for (quint16 kid : kidIds()) {
        IComponent* c = m_sedonaData->component(kid);
        if (!c)
            return false;
        children.append(c);
    }
    for (IComponent* c : children) {
        switch (section) {
        case Config:
        case Runtime:
        case Links:
            if (!c->isDataLoaded(section))
                return false;
            break;
        case Props:
            if (!c->isDataLoaded(Config) || !c->isDataLoaded(Runtime))
                return false;
            break;
        case AllSections:
            if (!c->isDataLoaded(Tree) || !c->isDataLoaded(Config) || !c->isDataLoaded(Runtime)
                || !c->isDataLoaded(Links))
                return false;
            break;
        // For Tree the check above suffices: a kid in the cache was made with its tree info.
        default:
            break;
        }
    }
    return true;
}

bool Component::isDescendantDataLoaded(int section) const
{
    // This level is checked first, then each kid's subtree, so a missing kid ends the search
    // early. A leaf gives true, which ends the recursion.
    if (!isChildrenDataLoaded(section))
        return false;
    for (quint16 kid : kidIds()) {
        IComponent* c = cached(kid);
        if (!c || !c->isDescendantDataLoaded(section))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Requests

void Component::loadData(int section, char what)
{
    // Any overlap drops the whole request, including parts that are not in flight. The bits are
    // cleared by the arrival of the data or by onReadFailed.
    if (m_loadingSections & section) {
        LOG_INFO() << "data is under loading, ignore this request: " << section;
        return;
    }
    m_loadingSections |= section;
    if (!m_sedonaData)
        return;
    if (ISoxCommander* commander = m_sedonaData->commander()) {
        // A refused read must not leave the section in flight for ever.
        auto* listener = new GeneralDatagramListener<Component>(this, nullptr, nullptr, &Component::readErrorCallback);
        // The error callback receives nothing but a code and the listener, so the section travels
        // on the listener. It has to be set before the read is sent.
        listener->setProperty(SectionProperty, section);
        commander->readComp(m_id, what, listener);
    }
}

void Component::readErrorCallback(quint8, IDatagramListener* listener)
{
    // Without a listener the section is 0: no bit is cleared, but the failure is still reported.
    onReadFailed(listener ? listener->property(SectionProperty).toInt() : 0);
}

void Component::onReadFailed(int section)
{
    LOG_WARN() << "read of section " << section << " refused for " << toString();
    // Cleared before the signal, so that a handler can ask for the section again at once;
    // otherwise loadData would ignore it.
    m_loadingSections &= ~section;
    if (m_sedonaData)
        emit m_sedonaData->componentReadFailed(m_id, section);
}

void Component::onChildReadFailed(quint16 childId)
{
    // With the flag off, the next loadChildrenTree forgets which kids it has asked for, and the
    // one that failed is asked for again.
    if (hasChild(childId))
        m_childrenTreeRequested = false;
}

void Component::loadChildrenSection(int section, bool force)
{
    if (!m_sedonaData)
        return;
    for (quint16 kid : kidIds())
        m_sedonaData->loadComponent(kid, section, force);
}

void Component::loadChildrenTree(bool force)
{
    if (!m_sedonaData)
        return;
    // With no request on its way the list of asked kids starts empty, so that each kid may be
    // asked for once more.
    if (!m_childrenTreeRequested)
        m_childrenAsked.clear();
    m_childrenTreeRequested = true;
    // Kids listed while an earlier request is on its way (several added in
    // a row by another session) are asked for too, each once until it has
    // come: the children's tree is loaded only when all have.
    for (quint16 kid : kidIds()) {
        // Skips only kids that were asked for and have not come. A cached kid is still handed on
        // together with the force flag.
        if (!m_sedonaData->component(kid) && m_childrenAsked.contains(kid))
            continue;
        m_childrenAsked.insert(kid);
        m_sedonaData->loadComponent(kid, Tree, force);
    }
    connect(this, &IComponent::childrenTreeLoaded, this, &Component::onChildrenTreeLoaded, Qt::UniqueConnection);
}

void Component::loadChildrenConfig(bool force)
{
    loadChildrenSection(Config, force);
}

void Component::loadChildrenRuntime(bool force)
{
    loadChildrenSection(Runtime, force);
}

void Component::loadChildrenLinks(bool force)
{
    loadChildrenSection(Links, force);
}

void Component::onChildrenTreeLoaded()
{
    m_childrenTreeRequested = false;
}

void Component::loadSectionsAfterTree()
{
    // The set is not emptied here and the connection stays, so whenever the children's tree is
    // complete again, kids added in the meantime get the same sections.
    loadChildrenSections(m_sectionsAfterTree);
}

void Component::loadChildrenSections(int sections)
{
    for (int one : {Config, Runtime, Links}) {
        if (sections & one)
            loadChildrenSection(one, false);
    }
}

void Component::loadChildrenData(int section)
{
    // Any set of sections; the tree is read first whatever is asked.
    if (section == 0 || (section & ~AllSections)) {
        LOG_ERROR() << "invalid DataSection value for loadChildrenData:" << section;
        return;
    }
    // The sections each request stands for, besides the tree.
    const int sections = section & (Config | Runtime | Links);
    for (int one : {int(Tree), int(Config), int(Runtime), int(Links)}) {
        // Remembers what is asked for but not there yet. If the list of kids changes before the
        // answers are in, updateTreeInfo sees these bits and has the request repeated; the
        // onChild...Loaded methods clear them once a section is complete.
        if ((section & one) && !isChildrenDataLoaded(one))
            m_childrenSectionsAsked |= one;
    }
    if (isChildrenDataLoaded(Tree)) {
        loadChildrenSections(sections);
        return;
    }
    // Owed to the children once their tree has arrived.
    if (sections) {
        m_sectionsAfterTree |= sections;
        // Connected before the tree is asked for, so that the signal cannot be missed if it comes
        // during that call.
        connect(this, &IComponent::childrenTreeLoaded, this, &Component::loadSectionsAfterTree, Qt::UniqueConnection);
    }
    loadChildrenTree(false);
}

void Component::reloadChildrenData(int section)
{
    // Asks again even for what is already cached. Only the sections listed here are taken, Props
    // being the one combination, unlike in loadChildrenData.
    switch (section) {
    case Tree:
        loadChildrenTree(true);
        break;
    case Runtime:
        loadChildrenSection(Runtime, true);
        break;
    case Props:
        loadChildrenSection(Runtime, true);
        loadChildrenSection(Config, true);
        break;
    case Config:
    case Links:
        loadChildrenSection(section, true);
        break;
    default:
        LOG_ERROR() << "invalid DataSection value for reloadChildrenData:" << section;
        break;
    }
}

// ---------------------------------------------------------------------------
// Arrivals

void Component::updateTreeInfo(ComponentTreeInfo* info)
{
    // Takes ownership of the info in every case, so it is freed here when it cannot be stored.
    if (!info || !m_sedonaData) {
        delete info;
        return;
    }
    QList<quint16> removed;
    // A copy of the ids, needed because setTreeInfo frees the old info while the comparison at the
    // end still uses the list.
    const QList<quint16> kidsBefore = kidIds();
    if (m_treeInfo) {
        for (quint16 kid : m_treeInfo->kidIds) {
            if (info->kidIds.contains(kid))
                continue;
            // A kid id the cache already holds under another parent went to
            // a new component after the delete this event reports: that one
            // stays.
            IComponent* c = m_sedonaData->component(kid);
            bool ok = false;
            // If kid 9 has left this list but is cached with parent 4, it stays. A cached
            // component without tree info cannot prove another parent, so it is removed.
            if (c && c->parentId(&ok) != m_id && ok)
                continue;
            removed.append(kid);
        }
    }
    setTreeInfo(info);
    emit componentTreeUpdated(this);
    // Handlers of the notices below may destroy the cache, so it is held by a guarded pointer that
    // is tested before the removal.
    QPointer<ISedonaData> data = m_sedonaData;
    data->onComponentTreeUpdated(this);
    if (IComponent* p = parentComponent())
        p->onChildTreeUpdated();
    // The kids go last, when the new list is in place and announced; whoever reacts to their end
    // finds a parent that no longer lists them.
    if (data)
        data->removeComponents(removed);
    if (m_childrenSectionsAsked && kidIds() != kidsBefore)
        onKidsChangedWhileAsked();
}

void Component::onKidsChangedWhileAsked()
{
    // Asked again: a new kid is asked for (its tree first); the others have
    // theirs or have them on the way.
    const int asked = std::exchange(m_childrenSectionsAsked, 0);
    // The set was emptied first, and this call puts back only what is still missing with the new
    // list of kids.
    loadChildrenData(asked);
    // With a kid deleted, the others may have them all already.
    if (asked & Tree)
        onChildTreeLoaded();
    if (asked & (Config | Runtime))
        onChildPropsLoaded();
    // Suppose Links was asked for kids 4 and 5, 4 has answered and 5 is then deleted. No further
    // arrival would trigger the parent's check, so it is made here; it does nothing while a kid is
    // still missing.
    if (asked & Links)
        onChildLinksLoaded();
}

void Component::onPropertiesLoaded(bool isRuntime)
{
    // An arrival of either kind settles the whole of Props, both in flight and as loaded;
    // isRuntime is merely passed on to the handlers.
    m_loadingSections &= ~Props;
    if ((m_loadedSections & Props) == Props) {
        emit componentPropertyUpdated(this, isRuntime);
        return;
    }
    emit componentPropertyLoaded(this, isRuntime);
    // Set before the parent is told, since its check reads this bit from each kid.
    m_loadedSections |= Props;
    if (IComponent* p = parentComponent())
        p->onChildPropsLoaded();
}

void Component::onSavedConfigLoaded()
{
    // Marks Config alone and leaves Runtime and the sections in flight untouched. A later
    // onPropertiesLoaded therefore still counts as the first load when Runtime was missing.
    if (m_loadedSections & Config) {
        emit componentPropertyUpdated(this, false);
        return;
    }
    emit componentPropertyLoaded(this, false);
    m_loadedSections |= Config;
    if (IComponent* p = parentComponent())
        p->onChildPropsLoaded();
}

void Component::onChildTreeLoaded()
{
    // Called for each child that arrives, but passes only when the last listed kid is cached.
    if (!isChildrenDataLoaded(Tree))
        return;
    // Cleared before the signal, so that a request made by a handler is not wiped out afterwards.
    m_childrenSectionsAsked &= ~Tree;
    emit childrenTreeLoaded(this);
    checkAllChildrenData();
}

void Component::onChildPropsLoaded()
{
    // Both answers are taken before any signal is sent, so that what a handler does cannot change
    // which signals follow. The combined signal comes after the two single ones.
    const bool runtime = isChildrenDataLoaded(Runtime);
    const bool config = isChildrenDataLoaded(Config);
    m_childrenSectionsAsked &= ~((runtime ? Runtime : 0) | (config ? Config : 0));
    if (runtime)
        emit childrenRuntimeLoaded(this);
    if (config)
        emit childrenConfigLoaded(this);
    if (runtime && config) {
        emit childrenPropsLoaded(this);
        checkAllChildrenData();
    }
}

void Component::onChildLinksLoaded()
{
    if (!isChildrenDataLoaded(Links))
        return;
    m_childrenSectionsAsked &= ~Links;
    emit childrenLinksLoaded(this);
    checkAllChildrenData();
}

void Component::onChildLinksUpdated()
{
    emit childrenLinksUpdated(this);
}

void Component::onChildTreeUpdated()
{
    emit childrenTreeUpdated(this);
}

void Component::checkAllChildrenData()
{
    // Can be sent more than once, because each caller gets here whenever its own section is
    // complete; handlers must bear repeats.
    if (isChildrenDataLoaded(Tree) && isChildrenDataLoaded(Links) && isChildrenDataLoaded(Runtime)
        && isChildrenDataLoaded(Config))
        emit childrenDataLoaded(this);
}

// ---------------------------------------------------------------------------
// Whole subtrees

void Component::loadDescendantData(int section)
{
    // Works down level by level: when the children have the section, the step method asks each
    // child for the same, and the descendant signals travel back up as the subtrees become
    // complete. These two pointers name the signal to wait for and the step to take when the
    // children are not ready.
    void (IComponent::*childrenSignal)(IComponent*) = nullptr;
    void (Component::*stepSlot)() = nullptr;
    // The tree with other sections: each level's other sections are asked
    // together with the next level's tree, so that the requests of a whole
    // read follow each other without waiting for one stage to end.
    if ((section & Tree) && !(section & ~AllSections)) {
        // Kept in a member because the step runs later from a signal and has to pass the sections
        // on. Requests add up: after Tree with Links, a request for Tree alone still takes Links
        // down with it.
        m_descendantSectionsWithTree |= section & (Config | Runtime | Links);
        if (!isChildrenDataLoaded(Tree)) {
            loadChildrenData(Tree | m_descendantSectionsWithTree);
            connect(this, &IComponent::childrenTreeLoaded, this, &Component::loadDescendantTreeData,
                    Qt::UniqueConnection);
            return;
        }
        // The tree of this level is here already, so no signal has to be awaited: the other
        // sections are asked for directly and the step is taken at once.
        if (m_descendantSectionsWithTree)
            loadChildrenData(m_descendantSectionsWithTree);
        loadDescendantTreeData();
        return;
    }
    switch (section) {
    case Links:
        childrenSignal = &IComponent::childrenLinksLoaded;
        stepSlot = &Component::loadDescendantLinksData;
        break;
    case Props:
        childrenSignal = &IComponent::childrenPropsLoaded;
        stepSlot = &Component::loadDescendantPropsData;
        break;
    default:
        LOG_WARN() << "only Tree, Links and Props are supported by now, invalid value: " << section;
        return;
    }
    if (!isChildrenDataLoaded(section)) {
        loadChildrenData(section);
        // One connection however often this is asked: a repeated request must
        // not multiply the steps and their requests.
        connect(this, childrenSignal, this, stepSlot, Qt::UniqueConnection);
        return;
    }
    switch (section) {
    case Links:
        loadDescendantLinksData();
        break;
    default:
        loadDescendantPropsData();
        break;
    }
}

void Component::loadDescendantTreeData()
{
    // A leaf has no kids to wait for and reports immediately, which starts the chain of signals
    // back up. A subtree that is complete already reports here too.
    if (isDescendantDataLoaded(Tree))
        emit descendantTreeLoaded(this);
    for (IComponent* c : cachedChildren()) {
        // Connected before the child is asked, because a complete child sends its signal during
        // that call. The unique connection keeps repeated requests from multiplying it.
        connect(c, &IComponent::descendantTreeLoaded, this, &Component::onDescendantTreeLoaded, Qt::UniqueConnection);
        c->loadDescendantData(Tree | m_descendantSectionsWithTree);
    }
}

void Component::loadDescendantLinksData()
{
    // Same pattern as for the tree, but with a single section. Where a child's own kids are not
    // cached yet, loadChildrenData reads their tree first.
    if (isDescendantDataLoaded(Links))
        emit descendantLinksLoaded(this);
    for (IComponent* c : cachedChildren()) {
        connect(c, &IComponent::descendantLinksLoaded, this, &Component::onDescendantLinksLoaded,
                Qt::UniqueConnection);
        c->loadDescendantData(Links);
    }
}

void Component::loadDescendantPropsData()
{
    if (isDescendantDataLoaded(Props))
        emit descendantPropsLoaded(this);
    for (IComponent* c : cachedChildren()) {
        connect(c, &IComponent::descendantPropsLoaded, this, &Component::onDescendantPropsLoaded,
                Qt::UniqueConnection);
        c->loadDescendantData(Props);
    }
}

void Component::onDescendantTreeLoaded(IComponent*)
{
    // A child's signal only prompts a new check of the whole subtree, so nothing goes up until the
    // last branch is complete.
    if (isDescendantDataLoaded(Tree))
        emit descendantTreeLoaded(this);
}

void Component::onDescendantLinksLoaded(IComponent*)
{
    if (isDescendantDataLoaded(Links))
        emit descendantLinksLoaded(this);
}

void Component::onDescendantPropsLoaded(IComponent*)
{
    if (isDescendantDataLoaded(Props))
        emit descendantPropsLoaded(this);
}

// ---------------------------------------------------------------------------
// Subscriptions

int Component::subscriptionCount(quint8 mask) const
{
    // Counts are kept for each exact mask: a subscription for Tree and Links together is not found
    // under Links alone. subscribedSections gives the union instead.
    return m_subscriptions.value(mask, 0);
}

quint8 Component::subscribedSections() const
{
    quint8 sections = 0;
    for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it) {
        // Entries whose count has dropped to 0 stay in the map, so they have to be skipped here.
        if (it.value() > 0)
            sections |= it.key() & AllSections;
    }
    return sections;
}

void Component::checkKids(const QList<quint16>& ids)
{
    ISoxCommander* commander = m_sedonaData ? m_sedonaData->commander() : nullptr;
    if (!commander)
        return;
    // Grouped by what each kid is subscribed for, so that a kid whose id
    // went to a new component is subscribed again as the old one was.
    QMap<quint8, QList<quint16>> byMask;
    for (quint16 id : ids) {
        auto* kid = qobject_cast<Component*>(cached(id));
        bool ok = false;
        // Passes over kids that are not cached, that the cache holds under another parent, or
        // whose check is already on its way.
        if (!kid || kid->parentId(&ok) != m_id || !ok || m_kidsToCheck.contains(id))
            continue;
        m_kidsToCheck.insert(id);
        // Kids with the same sections share one request. If 7 is subscribed for Links and 8 for
        // nothing, Tree with Links is asked for 7 and Tree alone for 8.
        byMask[quint8(Tree | kid->subscribedSections())] << id;
    }
    for (auto it = byMask.cbegin(); it != byMask.cend(); ++it) {
        LOG_DEBUG() << "tree of" << toString() << "changed: asks again for kids" << it.value();
        commander->askAgain(it.value(), it.key());
    }
}

bool Component::takeKidCheck(quint16 id)
{
    // True once for each check that was started. Taking the mark off also lets checkKids ask for
    // this kid again.
    return m_kidsToCheck.remove(id);
}

void Component::addSubscription(quint8 mask)
{
    m_subscriptions[mask] += 1;
}

void Component::removeSubscription(quint8 mask)
{
    auto it = m_subscriptions.find(mask);
    if (it == m_subscriptions.end())
        return;
    // Taken before the count drops, to find the sections that lose their last subscription. With
    // one subscription for Links and one for Tree with Links, ending the first leaves Links
    // covered, and its device mark stays.
    const quint8 before = subscribedSections();
    // The count stops at 0, so an extra removal cannot make a later subscription go unnoticed.
    it.value() = it.value() <= 1 ? 0 : it.value() - 1;
    // Sections no subscription keeps current any more: the device's changes
    // no longer reach the cache.
    m_deviceSections &= ~int(before & ~subscribedSections());
}

void Component::doSubscribe(int mask, bool withChildren, bool subscribing)
{
    // Only sends the request; the counts are kept by addSubscription and removeSubscription, not
    // here.
    QList<IComponent*> list;
    list.append(this);
    if (withChildren) {
        if (!isChildrenDataLoaded(Tree)) {
            LOG_WARN() << (subscribing ? "not all children components loaded yet, can not subscribe children."
                                       : "not all children components loaded yet, can not unsubscribe children.")
                       << "current component:" << toString();
            // With a kid missing, nothing is sent at all, not even for this component, as the list
            // would silently lack that kid.
            return;
        }
        list += childComponents();
    }
    if (!m_sedonaData)
        return;
    if (ISoxCommander* commander = m_sedonaData->commander()) {
        if (subscribing)
            commander->subscribe(list, static_cast<quint8>(mask));
        else
            commander->unsubscribe(list, static_cast<quint8>(mask));
    }
}

void Component::subscribe(int mask, bool withChildren)
{
    doSubscribe(mask, withChildren, true);
}

void Component::unsubscribe(int mask, bool withChildren)
{
    doSubscribe(mask, withChildren, false);
}

void Component::subscribeChildren(int mask)
{
    // Concerns the children alone, without this component, and is refused as a whole while a
    // listed kid is not cached.
    if (!isChildrenDataLoaded(Tree)) {
        LOG_WARN() << "not all children components loaded yet, can not subscribe children."
                   << "current component:" << toString();
        return;
    }
    if (!m_sedonaData)
        return;
    if (ISoxCommander* commander = m_sedonaData->commander())
        commander->subscribe(childComponents(), static_cast<quint8>(mask));
}

void Component::unsubscribeChildren(int mask)
{
    // The same condition as for subscribing: while a kid is missing, no child is unsubscribed, so
    // the caller has to ask again once the tree is complete.
    if (!isChildrenDataLoaded(Tree)) {
        LOG_WARN() << "not all children components loaded yet, can not unsubscribe children."
                   << "current component:" << toString();
        return;
    }
    if (!m_sedonaData)
        return;
    if (ISoxCommander* commander = m_sedonaData->commander())
        commander->unsubscribe(childComponents(), static_cast<quint8>(mask));
}
