/*
 * Builds the component types of one kit from its manifest and finds them by name through a hash or
 * by id through a scan of the list. Creating the types and resolving them are separate passes, the
 * second started by resolveTypes.
 */
#include "kit.h"

#include "component_type.h"
#include "kit_manifest.h"
#include "type_manifest.h"

#include "logger.h"

#include <QStringList>

Kit::Kit(int id, Schema* schema, KitManifest* manifest, const KitPart& kitPart)
    : m_id(id)
    , m_schema(schema)
    , m_manifest(manifest)
    , m_kitPart(kitPart)
{
    // Without a manifest the kit stays usable but has no types, an empty name and an empty
    // checksum.
    if (!m_manifest)
        return;
    m_types.reserve(m_manifest->types().size());
    for (TypeManifest* typeManifest : m_manifest->types()) {
        auto* type = new ComponentType(schema, this, typeManifest);
        m_types.append(type);
        // If two types share a name, the later one wins here while the list keeps both.
        m_typesByName.insert(type->name(), type);
    }
}

Kit::~Kit()
{
    // The text is built from the types, so it has to be logged before they are deleted.
    LOG_TRACE() << "destructor" << toString();
    qDeleteAll(m_types);
}

QString Kit::name() const
{
    return m_manifest ? m_manifest->attribute(QStringLiteral("name")) : QString();
}

QString Kit::checksum() const
{
    return m_manifest ? m_manifest->attribute(QStringLiteral("checksum")) : QString();
}

ComponentType* Kit::type(const QString& name) const
{
    return m_typesByName.value(name, nullptr);
}

ComponentType* Kit::type(int typeId) const
{
    if (typeId < 0) // a type without an id is never found by id
        return nullptr;
    for (ComponentType* t : m_types) {
        if (t->id() == typeId)
            return t;
    }
    return nullptr;
}

bool Kit::resolveTypes()
{
    for (ComponentType* t : qAsConst(m_types)) {
        // Stops at the first failure, which leaves the types after it untouched.
        if (!t->resolve())
            return false;
    }
    return true;
}

QString Kit::toString() const
{
    QStringList typeTexts;
    for (const ComponentType* t : m_types)
        typeTexts.append(t->toString());
    return QStringLiteral("%1-%2-%3 types[%4]: %5")
        .arg(m_manifest ? m_manifest->attribute(QStringLiteral("vendor")) : QString(), name(), checksum(),
             QString::number(m_types.size()), typeTexts.join(QStringLiteral(", ")));
}
