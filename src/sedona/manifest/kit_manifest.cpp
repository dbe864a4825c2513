/*
 * Builds a kit's manifest from its XML tree and works out which kits it needs. The tree is read
 * once, in fromXml, into attributes, parsed dependencies and sorted types; the destructor frees
 * the last two. Dependencies are resolved on each call against the catalogue of the owner
 * database, and the walk from kit to kit goes back to that owner for the manifest of each file
 * found. Without an owner every dependency stays unresolved.
 */
#include "kit_manifest.h"

#include "kit_db.h"
#include "kit_part.h"
#include "kit_version.h"
#include "manifest_db.h"
#include "slot_manifest.h"
#include "type_manifest.h"

#include "utils.h"

#include <QDomElement>

#include <algorithm>

KitManifest::~KitManifest()
{
    qDeleteAll(m_depends);
    qDeleteAll(m_types);
}

KitManifest* KitManifest::fromXml(const QDomElement& root, ManifestDB* owner)
{
    auto* manifest = new KitManifest;
    manifest->m_owner = owner;
    nodeAttributes(root, manifest->m_attributes);
    const QList<QDomElement> dependsElements = ManifestXml::descendants(root, QStringLiteral("depends"));
    for (const QDomElement& depends : dependsElements) {
        const QList<QDomElement> items = ManifestXml::descendants(depends, QStringLiteral("depend"));
        for (const QDomElement& item : items) {
            if (!item.hasAttributes())
                continue;
            const QString on = item.attribute(QStringLiteral("on"));
            if (!on.isEmpty())
                manifest->m_depends.append(Dependency::parse(on));
        }
    }
    const QList<QDomElement> typeElements = ManifestXml::descendants(root, QStringLiteral("type"));
    manifest->m_types.reserve(typeElements.size());
    for (const QDomElement& type : typeElements)
        manifest->m_types.append(TypeManifest::fromXml(type));
    // The lambda compares the types themselves; sorting the bare pointers would order them by
    // address.
    std::sort(manifest->m_types.begin(), manifest->m_types.end(),
              [](const TypeManifest* a, const TypeManifest* b) { return *a < *b; });
    return manifest;
}

QString KitManifest::attribute(const QString& name, const QString& defaultValue) const
{
    return SlotManifest::attribute(m_attributes, name, defaultValue);
}

bool KitManifest::hasNatives() const
{
    return attribute(QStringLiteral("hasNatives"), QStringLiteral("false")) == QLatin1String("true");
}

const Dependency* KitManifest::lookupDependency(const QString& kitName) const
{
    for (const Dependency* d : m_depends) {
        if (d->name == kitName)
            return d;
    }
    return nullptr;
}

// The map holds plain pointers and owns none of them. KitDB destroys a removed part as soon as
// kitRemoved returns, so the result is for immediate use, not for keeping.
QMultiMap<QString, const KitPart*> KitManifest::dependencyKits() const
{
    QMultiMap<QString, const KitPart*> result;
    KitDB* kitDB = m_owner ? m_owner->kitDB() : nullptr;
    for (const Dependency* d : m_depends) {
        bool found = false;
        if (kitDB) {
            const QList<KitPart*> parts = kitDB->kitsByName(d->name);
            for (const KitPart* part : parts) {
                std::optional<quint32> checksum;
                // A part checksum of 0 counts as unknown and is passed on as no value, so a
                // dependency that names a checksum cannot match such a part.
                if (part->checksum() != 0)
                    checksum = part->checksum();
                if (d->matches(&part->version(), checksum)) {
                    result.insert(d->name, part);
                    found = true;
                }
            }
        }
        // Two unresolved entries for the same kit name share one null entry. If one entry for a
        // name resolves and another does not, the map holds both the part and a null under that
        // name.
        if (!found && !result.contains(d->name, nullptr))
            result.insert(d->name, nullptr);
    }
    return result;
}

bool KitManifest::dependsOn(const KitManifest* other) const
{
    QSet<const KitManifest*> seen;
    return dependsOn(other, seen);
}

bool KitManifest::dependsOn(const KitManifest* other, QSet<const KitManifest*>& seen) const
{
    if (!other)
        return false;
    if (this == other)
        return true;
    // Kits may depend on each other in a circle, such as A on B and B on A. The set, shared by the
    // whole recursion, ends such a walk and also spares searching a kit twice when two paths lead
    // to it.
    if (seen.contains(this))
        return false;
    seen.insert(this);
    if (!m_owner)
        return false;
    const QMultiMap<QString, const KitPart*> kits = dependencyKits();
    for (auto it = kits.cbegin(); it != kits.cend(); ++it) {
        if (!it.value())
            continue;
        const KitManifest* manifest = m_owner->kitManifest(*it.value());
        if (manifest && manifest->dependsOn(other, seen))
            return true;
    }
    return false;
}
