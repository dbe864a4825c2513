#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

class Kit;
class Schema;
class Slot;
class TypeManifest;
class Value;

// One component type "kit::Type" of a schema. Its slot table holds the slots
// of its base types first, then its own; a slot's id is its table index.
class ComponentType
{
public:
    ComponentType(Schema* schema, Kit* kit, TypeManifest* manifest);
    virtual ~ComponentType();

    ComponentType(const ComponentType&) = delete;
    ComponentType& operator=(const ComponentType&) = delete;

    virtual bool isSubTypeOf(const ComponentType* type) const;
    virtual bool isSubTypeOf(const QString& qualifiedName) const;
    // The default values of the config slots in table order (null entries
    // included); the caller owns them.
    virtual QList<Value*> defaultConfigValues() const;
    virtual QString name() const;
    virtual QString qualifiedName() const;
    virtual int id() const;

    quint16 byteSize() const;
    int kitId() const;
    ComponentType* base() const;
    bool resolve();
    bool resolveBase();
    bool resolveSlots();
    bool addSlot(Slot* slot);
    Slot* lookupSlot(const QString& name) const;
    // The slot "appName" (the application's name), or null: a component's
    // name is asked for often, for each child on a path's way.
    Slot* appNameSlot() const { return m_appNameSlot; }
    QList<Slot*> actionSlots() const;
    QString iconPath() const;
    bool isComponent() const;
    bool isTestOnly() const;
    QString toString() const;

    const QVector<Slot*>& slotTable() const { return m_slotTable; }
    const QList<Slot*>& ownSlots() const { return m_ownSlots; }
    Schema* schema() const { return m_schema; }
    Kit* kit() const { return m_kit; }
    TypeManifest* manifest() const { return m_manifest; }

    // A letter, then letters, digits and "_": at most 31 characters with long
    // names, else 7.
    static bool isValidName(const QString& name, bool longNames);
    // The same rule with a device's own longest name (at least 1).
    static bool isValidName(const QString& name, int maxLength);
    // The type id of a predefined type name, -1 for any other name.
    static int predefinedId(const QString& typeName);

private:
    // The base chain without the type itself; stops at a cycle.
    QList<const ComponentType*> baseChain() const;

    Schema* m_schema;
    Kit* m_kit;
    TypeManifest* m_manifest;
    QList<Slot*> m_ownSlots;
    QVector<Slot*> m_slotTable;
    QHash<QString, Slot*> m_slotsByName;
    Slot* m_appNameSlot = nullptr;
    bool m_resolving = false;
};
