/*
 * Keeps the parent and child links of entries in step on both ends and reports changes of name,
 * tool tip and structure through the manager's signals. Links are changed before a signal goes
 * out, so receivers see the new state, and a call that changes nothing stays silent. The value and
 * attribute calls of VariantProperty only pass on to the manager and need one to exist.
 */
#include "property.h"

#include "variant_property_manager.h"

Property::Property(VariantPropertyManager* manager) : m_manager(manager) {}

Property::~Property()
{
    // Does nothing when a subclass destructor has already reported.
    notifyDestroyed();

    // Looping over a copy is necessary: removeSubProperty takes each parent out of m_parents.
    const QList<Property*> parents = m_parents;
    for (Property* parent : parents)
        parent->removeSubProperty(this);

    const QList<Property*> children = m_children;
    // Children only lose their link to this entry; no propertyRemoved is sent for them.
    for (Property* child : children)
        child->m_parents.removeAll(this);
    m_children.clear();

    if (m_manager)
        m_manager->propertyDestroyedInternal(this);
}

void Property::notifyDestroyed()
{
    // Receivers of propertyDestroyed may still ask the manager about the entry.
    if (m_destroyNotified)
        return;
    m_destroyNotified = true;
    if (m_manager)
        m_manager->propertyAboutToBeDestroyed(this);
}

void Property::setPropertyName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    if (m_manager)
        emit m_manager->propertyChanged(this);
}

void Property::setToolTip(const QString& toolTip)
{
    if (m_toolTip == toolTip)
        return;
    m_toolTip = toolTip;
    if (m_manager)
        emit m_manager->propertyChanged(this);
}

bool Property::isAncestorOrSelf(const Property* other) const
{
    // True when other is this entry or one of its ancestors.
    if (other == this)
        return true;
    // An entry can have several parents, so each line upwards is searched. The search ends because
    // insertSubProperty lets no cycle form.
    for (const Property* parent : m_parents) {
        if (parent->isAncestorOrSelf(other))
            return true;
    }
    return false;
}

void Property::addSubProperty(Property* property)
{
    insertSubProperty(property, m_children.isEmpty() ? nullptr : m_children.last());
}

void Property::insertSubProperty(Property* property, Property* afterProperty)
{
    if (!property || m_children.contains(property) || isAncestorOrSelf(property))
        return;
    // indexOf gives -1 for an entry that is not a child, which becomes 0, the front; after the
    // first child the index is 1.
    const int index = afterProperty ? m_children.indexOf(afterProperty) + 1 : 0;
    // Receivers get null for the front, never an entry that is not a sibling.
    if (index == 0)
        afterProperty = nullptr;
    m_children.insert(index, property);
    property->m_parents.append(this);
    if (m_manager)
        emit m_manager->propertyInserted(property, this, afterProperty);
}

void Property::removeSubProperty(Property* property)
{
    if (!property || !m_children.removeOne(property))
        return;
    property->m_parents.removeOne(this);
    if (m_manager)
        emit m_manager->propertyRemoved(property, this);
}

bool Property::hasValue() const
{
    // Without a manager the type is not looked at and the entry counts as having a value.
    return !m_manager || m_type != VariantPropertyManager::groupTypeId();
}

QString Property::valueText() const
{
    return m_manager ? m_manager->displayText(this) : QString();
}

VariantProperty::~VariantProperty()
{
    notifyDestroyed();
}

int VariantProperty::propertyType() const
{
    return propertyManager()->propertyType(this);
}

int VariantProperty::valueType() const
{
    return VariantPropertyManager::valueType(propertyType());
}

QVariant VariantProperty::value() const
{
    // m_value is private to Property with the manager as a friend, so it cannot be read directly
    // here.
    return propertyManager()->value(this);
}

void VariantProperty::setValue(const QVariant& value)
{
    propertyManager()->setValue(this, value);
}

QVariant VariantProperty::attributeValue(const QString& attribute) const
{
    return propertyManager()->attributeValue(this, attribute);
}

void VariantProperty::setAttribute(const QString& attribute, const QVariant& value)
{
    propertyManager()->setAttribute(this, attribute, value);
}
