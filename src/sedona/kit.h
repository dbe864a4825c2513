/*
 * Ties a kit's manifest and kit part to the component types made from them. The kit deletes its
 * types but neither the schema nor the manifest, which have to outlive its use of them.
 */
#pragma once

#include "kit_part.h"

#include <QHash>
#include <QList>
#include <QString>

class ComponentType;
class KitManifest;
class Schema;

// One kit of a schema; its id is its position in the application's kit list.
class Kit
{
public:
    Kit(int id, Schema* schema, KitManifest* manifest, const KitPart& kitPart);
    virtual ~Kit();

    // Copying is barred because two kits would delete the same types.
    Kit(const Kit&) = delete;
    Kit& operator=(const Kit&) = delete;

    virtual ComponentType* type(const QString& name) const;
    virtual int id() const { return m_id; }

    ComponentType* type(int typeId) const;
    QString name() const;
    QString checksum() const;
    // Points into this object, so it is valid as long as the kit.
    const KitPart* kitPart() const { return &m_kitPart; }
    KitVersion version() const { return m_kitPart.version(); }
    bool resolveTypes();
    QString toString() const;

    Schema* schema() const { return m_schema; }
    KitManifest* manifest() const { return m_manifest; }
    const QList<ComponentType*>& types() const { return m_types; }

private:
    int m_id;
    Schema* m_schema;
    KitManifest* m_manifest;
    KitPart m_kitPart;
    QList<ComponentType*> m_types;
    // Holds the same pointers as m_types, for look-up alone.
    QHash<QString, ComponentType*> m_typesByName;
};
