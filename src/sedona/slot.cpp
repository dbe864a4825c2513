/*
 * Answers questions about one slot of a component type, mostly by reading attributes, flags and
 * facets from its manifest at the time of the call. Without a manifest the getters fall back to
 * neutral results such as an empty string or no flags. The type tests build on dataType() and
 * flags(), so a change in those two reaches them all.
 */
#include "slot.h"

#include "slot_manifest.h"
#include "value.h"

#include "logger.h"

Slot::Slot(Schema* schema, Kit* kit, ComponentType* componentType, SlotManifest* manifest)
    : m_schema(schema)
    , m_kit(kit)
    , m_componentType(componentType)
    , m_manifest(manifest)
{
}

Slot::~Slot()
{
    // toString() reads the name and id from the manifest, so the manifest must still be usable
    // when the slot is destroyed.
    LOG_TRACE() << "destructor" << toString();
}

int Slot::id() const
{
    // An id other than -1 takes precedence over the manifest. A manifest id is cut to one byte, so
    // "300" would give 44, and a missing one gives 255.
    if (m_id != -1)
        return m_id;
    const QString text = m_manifest ? m_manifest->attribute(QStringLiteral("id")) : QString();
    if (text.isEmpty())
        return 255;
    return static_cast<int>(text.toUInt(nullptr, 10) & 0xFF);
}

QString Slot::name() const
{
    return m_manifest ? m_manifest->attribute(QStringLiteral("name")) : QString();
}

QString Slot::unit() const
{
    return m_manifest ? m_manifest->unit() : QString();
}

int Slot::flags() const
{
    return m_manifest ? m_manifest->flags() : 0;
}

QString Slot::dataType() const
{
    // The asStr flag overrides the declared type, so such a slot also counts as "str" in
    // isPrimitive().
    if (flags() & SlotManifest::asStr)
        return QStringLiteral("str");
    return m_manifest ? m_manifest->attribute(QStringLiteral("type")) : QString();
}

bool Slot::isBool() const
{
    return dataType() == QLatin1String("bool");
}

bool Slot::isPrimitive() const
{
    static const QStringList primitives{QStringLiteral("float"), QStringLiteral("double"),
                                        QStringLiteral("byte"),  QStringLiteral("short"),
                                        QStringLiteral("int"),   QStringLiteral("long"),
                                        QStringLiteral("str"),   QStringLiteral("bool"),
                                        QStringLiteral("sys::buf")};
    // The list is in lower case because the type name is lowered first; "sys::Buf" matches this
    // way.
    return primitives.contains(dataType().toLower());
}

bool Slot::isConfig() const
{
    // An action is not a config slot even if its config flag is set.
    return (flags() & SlotManifest::config) && !(flags() & SlotManifest::action);
}

bool Slot::isAction() const
{
    return flags() & SlotManifest::action;
}

QString Slot::defaultString() const
{
    return m_manifest ? m_manifest->attribute(QStringLiteral("default")) : QString();
}

QString Slot::defaultValueString() const
{
    return defaultString();
}

// Null if actions are to be skipped and this is one, or if no value can be made for the type.
Value* Slot::defaultValue(bool skipActions) const
{
    if (isAction() && skipActions)
        return nullptr;
    Value* value = Value::defaultForType(const_cast<Slot*>(this));
    if (!value)
        return nullptr;
    value->decodeString(defaultString());
    return value;
}

const Facet* Slot::facet(const QString& name) const
{
    return m_manifest ? m_manifest->facet(name) : nullptr;
}

QString Slot::facetsString() const
{
    return m_manifest ? m_manifest->facetsString() : QString();
}

QString Slot::min() const
{
    // An empty result means that the slot has no such facet, not a limit of zero.
    const Facet* f = facet(QStringLiteral("min"));
    return f ? f->value() : QString();
}

QString Slot::max() const
{
    const Facet* f = facet(QStringLiteral("max"));
    return f ? f->value() : QString();
}

int Slot::precision() const
{
    // Worked out on the first call and then kept; -1 marks it as not yet known.
    if (m_precision == -1)
        m_precision = m_manifest ? m_manifest->precision() : SlotManifest::defaultPrecision();
    return m_precision;
}

QString Slot::qualifiedName() const
{
    return name();
}

QString Slot::qualifiedName(const QString& componentRelativePath) const
{
    // Path "a/b" and name "out" give "a/b.out". Both are filled in by one arg() call, so a "%2"
    // inside the path is not replaced.
    return QStringLiteral("%1.%2").arg(componentRelativePath, name());
}

QString Slot::toString() const
{
    // Masked here because id() returns a set m_id without cutting it to one byte.
    return QStringLiteral("%1(id: %2)").arg(name(), QString::number(id() & 0xFF));
}
