#include "schema.h"

#include "component_type.h"
#include "isedona_data.h"
#include "kit.h"
#include "manifest_db.h"

#include "logger.h"
#include "reporter.h"

#include <QStringList>

Schema::Schema(ISedonaData* owner)
    : m_owner(owner)
{
}

Schema::~Schema()
{
    LOG_TRACE() << "destructor" << toString();
    qDeleteAll(m_kits);
}

ISedonaData* Schema::owner() const
{
    return m_owner.data();
}

bool Schema::load(const QList<KitPart>& kitParts)
{
    ISedonaData* owner = m_owner.data();
    if (!owner)
        return false;
    ManifestDB* manifestDB = owner->manifestDB();
    QStringList missing;
    for (int p = 0; p < kitParts.size(); ++p) {
        const KitPart& part = kitParts.at(p);
        KitManifest* manifest = manifestDB ? manifestDB->kitManifest(part) : nullptr;
        if (manifest) {
            auto* kit = new Kit(p, this, manifest, part);
            m_kits.append(kit);
            m_kitsByName.insert(kit->name(), kit);
        } else {
            missing.append(QStringLiteral("%1-%2").arg(part.name(), part.checksumText()));
        }
    }
    if (!missing.isEmpty()) {
        Reporter::instance()->setError(Reporter::LoadManifestFailed, missing.join(QStringLiteral(", ")), true);
        return false;
    }
    for (Kit* kit : qAsConst(m_kits)) {
        if (!kit->resolveTypes())
            return false;
    }
    return true;
}

Kit* Schema::kitById(int id) const
{
    for (Kit* kit : m_kits) {
        if (kit->id() == id)
            return kit;
    }
    return nullptr;
}

Kit* Schema::kitByName(const QString& name) const
{
    return m_kitsByName.value(name, nullptr);
}

ComponentType* Schema::lookupType(const QString& qualifiedName) const
{
    if (qualifiedName.isEmpty())
        return nullptr;
    const QStringList pieces = qualifiedName.split(QStringLiteral("::"), Qt::KeepEmptyParts);
    if (pieces.size() < 2)
        return nullptr;
    const Kit* kit = kitByName(pieces.at(0));
    return kit ? kit->type(pieces.at(1)) : nullptr;
}

bool Schema::operator==(const Schema& other) const
{
    if (m_kits.size() != other.m_kits.size())
        return false;
    for (const Kit* kit : m_kits) {
        bool found = false;
        for (const Kit* theirs : other.m_kits) {
            if (kit->kitPart()->isSameKit(*theirs->kitPart())) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

QString Schema::toString() const
{
    QStringList texts;
    for (const Kit* kit : m_kits)
        texts.append(kit->toString());
    return QStringLiteral("kits[%1] (%2)").arg(m_kits.size()).arg(texts.join(QStringLiteral(", ")));
}
