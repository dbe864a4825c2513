#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class VariantPropertyManager;

// One entry of a property browser: a name, a tool tip and an ordered list of
// sub-properties. Entries are made by a VariantPropertyManager and destroyed
// by deleting them (or by the manager's clear); deleting an entry detaches it
// from its parents and children but does not delete the children.
class Property
{
public:
    virtual ~Property();

    VariantPropertyManager* propertyManager() const { return m_manager; }

    QString propertyName() const { return m_name; }
    void setPropertyName(const QString& name);

    QString toolTip() const { return m_toolTip; }
    void setToolTip(const QString& toolTip);

    QList<Property*> subProperties() const { return m_children; }
    QList<Property*> parentProperties() const { return m_parents; }

    // Appends a sub-property. Adding an entry twice to one parent, adding an
    // entry to itself or to one of its own descendants does nothing.
    void addSubProperty(Property* property);
    // Inserts after afterProperty (at the front when afterProperty is null or
    // not a sub-property of this entry).
    void insertSubProperty(Property* property, Property* afterProperty);
    void removeSubProperty(Property* property);

    // False for a group entry, which holds no value.
    bool hasValue() const;
    // The text a browser shows for the value (masked and formatted).
    QString valueText() const;

protected:
    explicit Property(VariantPropertyManager* manager);
    // Reports the destruction to the manager once; subclasses call it first
    // thing in their destructor, while the whole object still exists.
    void notifyDestroyed();

private:
    friend class VariantPropertyManager;
    bool isAncestorOrSelf(const Property* other) const;
    bool m_destroyNotified = false;

    VariantPropertyManager* m_manager;
    QString m_name;
    QString m_toolTip;
    QList<Property*> m_parents;
    QList<Property*> m_children;
    int m_type = 0;
    QVariant m_value;
    QVariantMap m_attributes;

    Q_DISABLE_COPY(Property)
};

// An entry with a typed value and attributes ("minimum", "maximum",
// "numberType", "decimals", "regExp", "enumNames", "readOnly",
// "displayFormat", "defaultVal", "echoMode", "iconPath", "placeHolder", ...).
// Value and attribute changes go through the manager, which reports them.
class VariantProperty : public Property
{
public:
    ~VariantProperty() override;

    int propertyType() const;
    int valueType() const;

    QVariant value() const;
    void setValue(const QVariant& value);

    QVariant attributeValue(const QString& attribute) const;
    void setAttribute(const QString& attribute, const QVariant& value);

private:
    friend class VariantPropertyManager;
    explicit VariantProperty(VariantPropertyManager* manager) : Property(manager) {}
};
