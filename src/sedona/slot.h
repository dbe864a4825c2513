#pragma once

#include <QString>

class ComponentType;
class Facet;
class Kit;
class Schema;
class SlotManifest;
class Value;

// One property or action of a component type; its id is its position in the
// type's slot table.
class Slot
{
public:
    Slot(Schema* schema, Kit* kit, ComponentType* componentType, SlotManifest* manifest);
    virtual ~Slot();

    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // The resolved id, else the manifest's "id" (255 when it has none); use the low 8 bits.
    virtual int id() const;
    virtual QString name() const;
    virtual QString unit() const;

    void setId(int id) { m_id = id; }

    QString dataType() const;
    bool isBool() const;
    bool isPrimitive() const;
    bool isConfig() const;
    bool isAction() const;
    int flags() const;
    QString defaultString() const;
    QString defaultValueString() const;
    // The slot's default value, or null (always null for an action with skipActions).
    Value* defaultValue(bool skipActions = true) const;
    const Facet* facet(const QString& name) const;
    QString facetsString() const;
    QString min() const;
    QString max() const;
    int precision() const;
    // The slot name, or "<component path>.<slot name>" for a component's relative path.
    QString qualifiedName() const;
    QString qualifiedName(const QString& componentRelativePath) const;
    QString toString() const;

    Schema* schema() const { return m_schema; }
    Kit* kit() const { return m_kit; }
    ComponentType* componentType() const { return m_componentType; }
    SlotManifest* manifest() const { return m_manifest; }

private:
    int m_id = -1;
    mutable int m_precision = -1;
    Schema* m_schema;
    Kit* m_kit;
    ComponentType* m_componentType;
    SlotManifest* m_manifest;
};
