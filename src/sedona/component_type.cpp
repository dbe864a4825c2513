/*
 * Builds one component type from its manifest and merges the slots of its base types with its own
 * into a single table. The constructor creates the type's own slots; resolve() then checks the
 * base chain and fills the table, after letting the base fill its own. Slot lookups, the action
 * list and the default config values read that table, so they find nothing until it is filled.
 * Bases are looked up by name in the schema at each call of base(), so icon and subtype questions
 * need the schema's types but not the table.
 */
#include "component_type.h"

#include "kit.h"
#include "schema.h"
#include "slot.h"
#include "slot_manifest.h"
#include "type_manifest.h"
#include "value.h"

#include "logger.h"
#include "reporter.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

// Ids are left to resolveSlots(), since an own slot's index depends on how many slots the bases
// bring. Without a manifest the type simply has no own slots.
ComponentType::ComponentType(Schema* schema, Kit* kit, TypeManifest* manifest)
    : m_schema(schema)
    , m_kit(kit)
    , m_manifest(manifest)
{
    if (m_manifest) {
        m_ownSlots.reserve(m_manifest->slotManifests().size());
        for (SlotManifest* slotManifest : m_manifest->slotManifests())
            m_ownSlots.append(new Slot(schema, kit, this, slotManifest));
    }
}

ComponentType::~ComponentType()
{
    LOG_TRACE() << "destructor" << toString();
    m_slotTable.clear();
    m_slotsByName.clear();
    m_appNameSlot = nullptr;
    // Inherited slots in the table belong to the base types that created them, so only the own
    // ones are deleted. Tables of derived types point to these same objects and must not be used
    // after this.
    qDeleteAll(m_ownSlots);
}

QString ComponentType::name() const
{
    return m_manifest ? m_manifest->attribute(QStringLiteral("name")) : QString();
}

QString ComponentType::qualifiedName() const
{
    return QStringLiteral("%1::%2").arg(m_kit ? m_kit->name() : QString(), name());
}

int ComponentType::id() const
{
    const QString text = m_manifest ? m_manifest->attribute(QStringLiteral("id")) : QString();
    // A missing id gives -1, while text that is not a number gives 0, because toUInt() returns 0
    // on failure.
    if (text.isEmpty())
        return -1;
    return static_cast<int>(text.toUInt(nullptr, 10));
}

quint16 ComponentType::byteSize() const
{
    const QString text = m_manifest ? m_manifest->attribute(QStringLiteral("sizeof")) : QString();
    return static_cast<quint16>(text.toUInt(nullptr, 10));
}

int ComponentType::kitId() const
{
    return m_kit ? m_kit->id() : -1;
}

ComponentType* ComponentType::base() const
{
    const QString baseName = m_manifest ? m_manifest->attribute(QStringLiteral("base")) : QString();
    if (baseName.isEmpty() || !m_schema)
        return nullptr;
    return m_schema->lookupType(baseName);
}

QList<const ComponentType*> ComponentType::baseChain() const
{
    QList<const ComponentType*> chain;
    // Starting with the type itself in the set ends a loop before it repeats: with A based on B
    // and B on A, the chain of A is just B.
    QSet<const ComponentType*> seen{this};
    for (const ComponentType* t = base(); t && !seen.contains(t); t = t->base()) {
        seen.insert(t);
        chain.append(t);
    }
    return chain;
}

bool ComponentType::resolve()
{
    return resolveBase() && resolveSlots();
}

bool ComponentType::resolveBase()
{
    const QString baseName = m_manifest ? m_manifest->attribute(QStringLiteral("base")) : QString();
    const ComponentType* baseType = base();
    // An empty base name is fine and marks a root type; only a name the schema cannot find is an
    // error.
    if (!baseName.isEmpty() && !baseType) {
        const QString message = QStringLiteral("Missing base '%1' for '%2'").arg(baseName, qualifiedName());
        LOG_ERROR() << message;
        Reporter::instance()->setError(Reporter::ResolveTypesFailed, message, true);
        return false;
    }
    // A manifest whose base chain comes back to a type would make every walk
    // of the chain endless.
    QSet<const ComponentType*> seen{this};
    for (const ComponentType* t = baseType; t; t = t->base()) {
        // This also catches a loop that does not include this type: for A, B, C, B the second B
        // stops the walk.
        if (seen.contains(t)) {
            const QString message =
                QStringLiteral("Cyclic base '%1' for '%2'").arg(baseName, qualifiedName());
            LOG_ERROR() << message;
            Reporter::instance()->setError(Reporter::ResolveTypesFailed, message, true);
            return false;
        }
        seen.insert(t);
    }
    return true;
}

bool ComponentType::resolveSlots()
{
    if (!m_slotTable.isEmpty())
        return true;
    // The flag is set while the bases are being resolved, so meeting it again means the recursion
    // has come back to this type and would never end.
    if (m_resolving) {
        LOG_ERROR() << "cyclic base chain while resolving slots of" << qualifiedName();
        return false;
    }
    m_resolving = true;
    QVector<Slot*> baseSlots;
    if (ComponentType* baseType = base()) {
        if (!baseType->resolveSlots()) {
            LOG_ERROR() << QStringLiteral("base component %1 failed to resolve slots").arg(baseType->toString());
            m_resolving = false;
            return false;
        }
        baseSlots = baseType->slotTable();
    }
    m_slotTable.reserve(baseSlots.size() + m_ownSlots.size());
    // Base slots go in first and in order, so each keeps its index from the base table, and the id
    // stored in the shared Slot object holds for both types.
    for (Slot* slot : qAsConst(baseSlots))
        addSlot(slot);
    for (Slot* slot : qAsConst(m_ownSlots)) {
        // This id is provisional: addSlot() replaces it when the slot overrides an inherited
        // action. With three inherited slots and an override of the action at 1, the own slot gets
        // 3, then 1, and the next new slot gets 3.
        slot->setId(m_slotTable.size());
        if (!addSlot(slot)) {
            m_resolving = false;
            return false;
        }
    }
    m_resolving = false;
    return true;
}

bool ComponentType::addSlot(Slot* slot)
{
    const QString slotName = slot->name();
    auto it = m_slotsByName.constFind(slotName);
    // A new name is appended. A known name is accepted only when an action replaces an action and
    // the old slot's id really is its index in this table; the new slot then takes over that
    // index. Other duplicates are refused.
    if (it == m_slotsByName.constEnd()) {
        m_slotTable.append(slot);
    } else if (it.value()->isAction() && slot->isAction() && it.value()->id() >= 0
               && it.value()->id() < m_slotTable.size() && m_slotTable[it.value()->id()] == it.value()) {
        const int id = it.value()->id();
        slot->setId(id);
        m_slotTable[id] = slot;
    } else {
        LOG_WARN() << QStringLiteral("Duplicate slot name '%1' in '%2'").arg(slotName, qualifiedName());
        return false;
    }
    // For an override this replaces the old entry, so lookups by name give the overriding slot.
    // The base type's own table and names stay as they were.
    m_slotsByName.insert(slotName, slot);
    if (slotName == QLatin1String("appName"))
        m_appNameSlot = slot;
    return true;
}

Slot* ComponentType::lookupSlot(const QString& name) const
{
    return m_slotsByName.value(name, nullptr);
}

QList<Slot*> ComponentType::actionSlots() const
{
    QList<Slot*> actions;
    for (Slot* slot : m_slotTable) {
        if (slot->isAction())
            actions.append(slot);
    }
    return actions;
}

QList<Value*> ComponentType::defaultConfigValues() const
{
    QList<Value*> values;
    for (Slot* slot : m_slotTable) {
        if (slot->isConfig())
            values.append(slot->defaultValue(true));
    }
    return values;
}

QString ComponentType::iconPath() const
{
    if (m_manifest) {
        const QString own = m_manifest->iconPath();
        if (!own.isEmpty())
            return own;
    }
    // The chain runs from the nearest base outwards, so the closest ancestor with an icon wins.
    for (const ComponentType* t : baseChain()) {
        const QString icon = t->m_manifest ? t->m_manifest->iconPath() : QString();
        if (!icon.isEmpty())
            return icon;
    }
    return QStringLiteral("images/icons/x16/component_type.png");
}

bool ComponentType::isSubTypeOf(const QString& qualifiedName) const
{
    // The chain leaves out the type itself, so a type is not its own subtype; isComponent()
    // therefore tests its own name separately.
    for (const ComponentType* t : baseChain()) {
        if (t->qualifiedName() == qualifiedName)
            return true;
    }
    return false;
}

bool ComponentType::isSubTypeOf(const ComponentType* type) const
{
    return type && isSubTypeOf(type->qualifiedName());
}

bool ComponentType::isComponent() const
{
    static const QString component = QStringLiteral("sys::Component");
    return qualifiedName() == component || isSubTypeOf(component);
}

bool ComponentType::isTestOnly() const
{
    return m_manifest && m_manifest->isTestOnly();
}

QString ComponentType::toString() const
{
    return QStringLiteral("%1(slots: %2)").arg(qualifiedName(), QString::number(m_slotTable.size()));
}

bool ComponentType::isValidName(const QString& name, bool longNames)
{
    return isValidName(name, longNames ? 31 : 7);
}

bool ComponentType::isValidName(const QString& name, int maxLength)
{
    // The pattern is anchored because match() would otherwise accept a valid part of a longer
    // text, such as the "abc" in "1abc".
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z][a-zA-Z0-9_]*")));
    // A limit of 0 or less counts as 1, so a single letter still passes; an empty name fails the
    // pattern.
    return name.size() <= std::max(maxLength, 1) && re.match(name).hasMatch();
}

int ComponentType::predefinedId(const QString& typeName)
{
    static const QHash<QString, int> ids{
        {QStringLiteral("void"), 0},  {QStringLiteral("bool"), 1},     {QStringLiteral("byte"), 2},
        {QStringLiteral("short"), 3}, {QStringLiteral("int"), 4},      {QStringLiteral("long"), 5},
        {QStringLiteral("float"), 6}, {QStringLiteral("double"), 7},   {QStringLiteral("sys::Buf"), 8},
        {QStringLiteral("str"), 101}};
    const auto it = ids.constFind(typeName);
    if (it != ids.constEnd())
        return it.value();
    LOG_ERROR() << "Invalid datatype: " << typeName;
    return -1;
}
