/*
 * Builds property browser entries from an object's dynamic properties and carries values both ways
 * between them. Creating a group records each entry in two maps, entry to object and object plus
 * name to entry, and the later steps rely on these. A change in an object finds its entry through
 * the second map and refreshes it, at once or from a queue worked off in slices. An edit in the
 * panel finds its object through the first and is written back. The virtual methods let a subclass
 * alter which properties appear, their order and how values are set.
 */
#include "property_visitor.h"

#include "abstract_property_browser.h"
#include "dispose_later.h"
#include "logger.h"
#include "property.h"
#include "variant_property_manager.h"

#include <QTimer>

#include <utility>

PropertyVisitor::PropertyVisitor(AbstractPropertyBrowser* browser, VariantPropertyManager* manager, QObject* parent)
    : QObject(parent)
    , m_browser(browser)
    , m_manager(manager)
{
    m_propertyTypes.insert(QStringLiteral("image"), VariantPropertyManager::imageFileDataTypeId());
}

PropertyVisitor::~PropertyVisitor()
{
    LOG_TRACE() << "destructor";
}

// The maps are emptied at once, so lookups find nothing from here on. Types registered by name
// stay, while those registered for one object go. Slices still running find the queue empty and
// end.
void PropertyVisitor::clear()
{
    // Freed on a later turn of the event loop: a panel of thousands of
    // objects holds tens of thousands of entries.
    disposeLater(std::exchange(m_propertyObjects, {}));
    disposeLater(std::exchange(m_objectProperties, {}));
    disposeLater(std::exchange(m_objectPropertyTypes, {}));
    m_staleOrder.clear();
    m_staleSet.clear();
}

Property* PropertyVisitor::createProperties(QObject* obj, QStringList names,
                                            QHash<QString, QHash<QString, QVariant>> attributes)
{
    if (!m_manager)
        return nullptr;
    Property* group = m_manager->addProperty(VariantPropertyManager::groupTypeId(), groupName(obj));
    const QMap<QString, QVariant> values = properties(obj, names);
    // With no names given, all the object's properties are used in the key order of the map, so
    // alphabetically, not in the order they were added.
    if (names.isEmpty())
        names = values.keys();
    const QStringList ordered = sortProperties(obj, names);
    for (const QString& name : ordered) {
        const QVariant value = values.value(name);
        // The most specific type wins: the value's own type, then one registered for the name,
        // then one for this object and name. A string property called "image" gets the image file
        // type unless insertPropertyType set another for this object beforehand.
        int type = value.typeId();
        type = m_propertyTypes.value(name, type);
        type = m_objectPropertyTypes.value(qMakePair(obj, name), type);
        VariantProperty* entry = m_manager->addProperty(type, name);
        if (!entry) {
            LOG_ERROR() << "can not create property for: " << name;
            continue;
        }
        const QHash<QString, QVariant> attrs = attributes.value(name);
        for (auto it = attrs.constBegin(); it != attrs.constEnd(); ++it) {
            // Keys with a leading underscore are not passed on as attributes; of these only
            // "_toolTip" has a meaning here.
            if (!it.key().startsWith(QLatin1Char('_')))
                entry->setAttribute(it.key(), it.value());
            else if (it.key() == QLatin1String("_toolTip"))
                entry->setToolTip(it.value().toString());
            else
                LOG_ERROR() << "can not handle attribute: " << it.key();
        }
        // The entry enters the maps only after its value is set, so if that reports a change to
        // onValueChanged, no object is found and nothing is written back.
        setPropertyValue(entry, value);
        emit propertyAdded(name, entry);
        group->addSubProperty(entry);
        m_propertyObjects[entry] = obj;
        m_objectProperties[qMakePair(obj, name)] = entry;
    }
    return group;
}

Property* PropertyVisitor::createProperties(QObject* obj)
{
    return createProperties(obj, QStringList(), {});
}

void PropertyVisitor::removeProperties(const QObject* obj)
{
    // Collected first, because onPropertyDestroyed takes entries out of the map this loop walks.
    QSet<Property*> entries;
    for (auto it = m_propertyObjects.constBegin(); it != m_propertyObjects.constEnd(); ++it) {
        if (it.value() == obj)
            entries.insert(it.key());
    }
    if (m_browser) {
        const QList<Property*> tops = m_browser->properties();
        for (Property* top : tops) {
            // A top entry goes only if all its sub-entries belong to this object; a group shared
            // with another object's entries stays.
            bool all = true;
            for (Property* sub : top->subProperties())
                all = all && entries.contains(sub);
            if (all) {
                m_browser->removeProperty(top);
                delete top;
            }
        }
    }
    for (Property* p : std::as_const(entries)) {
        onPropertyDestroyed(p);
        delete p;
    }
}

void PropertyVisitor::onPropertyChanged(const QObject* obj, QString name)
{
    if (!obj)
        return;
    // Only a property the panel shows is read, and only that one: a command
    // on thousands of objects reports each of their changes here.
    auto* object = const_cast<QObject*>(obj);
    Property* entry = m_objectProperties.value(qMakePair(object, name));
    VariantProperty* shown = entry && m_manager ? m_manager->variantProperty(entry) : nullptr;
    if (!shown)
        return;
    // A few changes in a turn of the event loop are shown at once; beyond
    // them the panel catches up a slice at a time over the next turns.
    if (++m_changesThisTurn == 1)
        QTimer::singleShot(0, this, [this] { m_changesThisTurn = 0; });
    if (m_changesThisTurn <= kChangesShownAtOnce) {
        // The panel shows it, so the object has it: read it alone.
        setPropertyValue(shown, object->property(name.toLatin1().constData()));
        return;
    }
    // An entry already queued needs no second place: its value is read when its turn comes, so the
    // latest one is shown.
    if (m_staleSet.contains(entry))
        return;
    m_staleSet.insert(entry);
    m_staleOrder << entry;
    // Only the entry that starts the queue starts the slices; later ones are picked up by the same
    // run. With 20 changes to different shown properties in one turn, 16 are shown directly, the
    // 17th starts the run and the other three join it.
    if (m_staleOrder.size() > 1)
        return;
    runInSlices([visitor = QPointer<PropertyVisitor>(this)](const QDeadlineTimer& deadline) {
        return !visitor || visitor->showStaleValues(deadline);
    });
}

bool PropertyVisitor::showStaleValues(const QDeadlineTimer& deadline)
{
    while (!m_staleOrder.isEmpty() && !deadline.hasExpired()) {
        Property* entry = m_staleOrder.takeFirst();
        // Unmarked before its value is set, so a change that arrives from then on can queue the
        // entry again.
        m_staleSet.remove(entry);
        // Gone meanwhile: its object has forgotten it.
        QObject* object = m_propertyObjects.value(entry);
        VariantProperty* shown = object && m_manager ? m_manager->variantProperty(entry) : nullptr;
        if (shown)
            setPropertyValue(shown, object->property(entry->propertyName().toLatin1().constData()));
    }
    return m_staleOrder.isEmpty();
}

void PropertyVisitor::onValueChanged(Property* property, QVariant value)
{
    QObject* obj = m_propertyObjects.value(property);
    if (!obj || !m_manager || !m_manager->variantProperty(property))
        return;
    // Asks the virtual properties() without a filter, so a name that a subclass does not offer is
    // not written to the object.
    if (!properties(obj, QStringList()).contains(property->propertyName()))
        return;
    obj->setProperty(property->propertyName().toLatin1().constData(), value);
}

QString PropertyVisitor::groupName(QObject* obj)
{
    return obj ? obj->objectName() : QString();
}

QStringList PropertyVisitor::propertyNames(QObject* obj, QStringList filter)
{
    QStringList names;
    if (!obj)
        return names;
    const QList<QByteArray> dynamic = obj->dynamicPropertyNames();
    for (const QByteArray& n : dynamic) {
        const QString name = QString::fromLatin1(n);
        if (filter.isEmpty() || filter.contains(name))
            names << name;
    }
    return names;
}

QMap<QString, QVariant> PropertyVisitor::properties(QObject* obj, QStringList filter)
{
    QMap<QString, QVariant> map;
    const QStringList names = propertyNames(obj, filter);
    for (const QString& name : names)
        map[name] = obj->property(name.toLatin1().constData());
    return map;
}

QStringList PropertyVisitor::sortProperties(QObject*, QStringList names)
{
    return names;
}

void PropertyVisitor::setPropertyValue(VariantProperty* property, QVariant value)
{
    if (property)
        property->setValue(value);
}

Property* PropertyVisitor::findProperty(QObject* obj, const QString& name) const
{
    return m_objectProperties.value(qMakePair(obj, name));
}

QSet<QObject*> PropertyVisitor::getDataObjects() const
{
    QSet<QObject*> objects;
    // Iterating a QHash yields its values, here the objects; the set reduces an object with many
    // entries to one.
    for (QObject* o : m_propertyObjects)
        objects.insert(o);
    return objects;
}

// Takes effect only for entries created afterwards, since the type is looked up in
// createProperties.
void PropertyVisitor::insertPropertyType(QObject* obj, const QString& name, int typeId)
{
    m_objectPropertyTypes[qMakePair(obj, name)] = typeId;
}

QObject* PropertyVisitor::propertyObject(Property* property) const
{
    return m_propertyObjects.value(property);
}

void PropertyVisitor::onPropertyDestroyed(Property* property)
{
    QObject* obj = m_propertyObjects.take(property);
    // The first entry of an object to go takes all type choices made for that object with it, not
    // just its own.
    for (auto it = m_objectPropertyTypes.begin(); it != m_objectPropertyTypes.end();) {
        if (it.key().first == obj)
            it = m_objectPropertyTypes.erase(it);
        else
            ++it;
    }
    if (m_manager && m_manager->variantProperty(property)) {
        for (auto it = m_objectProperties.begin(); it != m_objectProperties.end();) {
            if (it.value() == property)
                it = m_objectProperties.erase(it);
            else
                ++it;
        }
    }
}
