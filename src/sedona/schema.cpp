/*
 * Builds the kits of a schema from a list of kit parts and answers lookups by id, by name and by
 * qualified type name. load fetches a manifest for each part, creates the Kit objects and, once no
 * manifest is missing, lets the kits resolve their types. If manifests are missing it reports them
 * together and fails. The schema owns its kits in m_kits, while m_kitsByName points to the same
 * objects for quick lookup.
 */
#include "schema.h"

#include "component_type.h"
#include "isedona_data.h"
#include "kit.h"
#include "manifest_db.h"
#include "missing_kits.h"

#include "logger.h"
#include "reporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <algorithm>

namespace {

// Says which kits the data folder lacks (and where they are) or could not
// read, as the error of a schema that could not be built.
void reportMissingKits(const QString& dataFolder, const QList<KitPart>& missing)
{
    // A kit the folder has (its manifest or kit file) whose manifest still
    // did not load could not be read; the others are not in the folder.
    const QList<KitPart> lacked = MissingKits::lackedIn(dataFolder, missing);
    QStringList unreadable;
    QStringList lookedFor;
    const QDir folder(dataFolder);
    // Both placeholders are filled by a single arg call, so a "%" in a kit name is not taken for a
    // placeholder. For a kit "control" the manifest pattern gives manifests/control/control-, the
    // checksum text and .xml below the data folder.
    auto path = [&folder](const QString& pattern, const KitPart& part) {
        return QDir::toNativeSeparators(folder.absoluteFilePath(pattern.arg(part.name(), part.checksumText())));
    };
    for (const KitPart& part : missing) {
        const QString manifest = path(QStringLiteral("manifests/%1/%1-%2.xml"), part);
        // Sorts each missing part into one of two groups, as the advice differs: a lacked kit has
        // to be supplied, while an unreadable manifest is explained by the log.
        const bool isLacked = std::any_of(lacked.begin(), lacked.end(),
                                          [&part](const KitPart& k) { return k.isSameKit(part); });
        if (isLacked)
            lookedFor << QStringLiteral("%1 and %2 not found").arg(manifest, path(QStringLiteral("kits/%1/%1-%2-*.kit"), part));
        else
            unreadable << manifest;
    }
    const QString shownFolder = QDir::toNativeSeparators(dataFolder);
    QStringList info;
    // Both paragraphs can appear in one message when some kits are lacked and others unreadable.
    if (!lacked.isEmpty())
        info << QCoreApplication::translate("Schema", "the data folder %1 lacks these kits (neither the manifest "
                                                      "manifests/<kit>/<kit>-<checksum>.xml nor a kit file in "
                                                      "kits/<kit> is there):\n%2\nChoose a data folder that has them, "
                                                      "or copy them into this one.")
                    .arg(shownFolder, MissingKits::describe(dataFolder, lacked));
    if (!unreadable.isEmpty())
        info << QCoreApplication::translate("Schema", "these manifest files of the data folder %1 could not be read "
                                                      "(the log says why): %2")
                    .arg(shownFolder, unreadable.join(QStringLiteral(", ")));
    for (const QString& line : qAsConst(lookedFor))
        LOG_ERROR() << "Schema:" << line;
    // The details list the files looked for; with an unreadable file they
    // are the log lines that say why.
    Reporter::instance()->setError(Reporter::LoadManifestFailed, info.join(QLatin1Char('\n')), true,
                                   unreadable.isEmpty() ? lookedFor.join(QLatin1Char('\n')) : QString());
}

} // namespace

// Creates an empty schema; the kits come with load.
Schema::Schema(ISedonaData* owner)
    : m_owner(owner)
{
}

Schema::~Schema()
{
    // Logged before the kits are deleted, because toString reads them.
    LOG_TRACE() << "destructor" << toString();
    qDeleteAll(m_kits);
}

ISedonaData* Schema::owner() const
{
    return m_owner.data();
}

// Meant for one call on a new schema, since kits are appended without clearing earlier ones. After
// a failure the kits created so far remain, so the caller should discard the schema, as
// Sax::schema does. An empty list succeeds and gives a schema without kits.
bool Schema::load(const QList<KitPart>& kitParts)
{
    ISedonaData* owner = m_owner.data();
    if (!owner)
        return false;
    ManifestDB* manifestDB = owner->manifestDB();
    QList<KitPart> missing;
    for (int p = 0; p < kitParts.size(); ++p) {
        const KitPart& part = kitParts.at(p);
        // Without a manifest database each part counts as missing, and the report falls back to
        // the owner's data folder.
        KitManifest* manifest = manifestDB ? manifestDB->kitManifest(part) : nullptr;
        if (manifest) {
            // The position in the list is the kit's number, so the caller's order matters: the
            // first part gets 0, the second 1.
            auto* kit = new Kit(p, this, manifest, part);
            m_kits.append(kit);
            m_kitsByName.insert(kit->name(), kit);
        } else {
            // The loop goes on after a miss, so that a single report names the whole set of
            // missing kits.
            missing.append(part);
        }
    }
    if (!missing.isEmpty()) {
        reportMissingKits(manifestDB ? manifestDB->dataFolder() : owner->sedonaDataDir().absolutePath(), missing);
        return false;
    }
    // A second pass, so that a kit resolving its types can already find the kits that come later
    // in the list.
    for (Kit* kit : qAsConst(m_kits)) {
        if (!kit->resolveTypes())
            return false;
    }
    return true;
}

// Searches by the id the kit reports and does not use it as an index, so a negative or too large
// id just gives null.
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
    // The name must match in case. If two parts had the same name, the later kit would be found
    // here, though both stay in m_kits.
    return m_kitsByName.value(name, nullptr);
}

ComponentType* Schema::lookupType(const QString& qualifiedName) const
{
    if (qualifiedName.isEmpty())
        return nullptr;
    const QStringList pieces = qualifiedName.split(QStringLiteral("::"), Qt::KeepEmptyParts);
    // "control::Add2" looks up "Add2" in the kit "control"; a name without "::" gives null. Pieces
    // after the second are ignored.
    if (pieces.size() < 2)
        return nullptr;
    const Kit* kit = kitByName(pieces.at(0));
    return kit ? kit->type(pieces.at(1)) : nullptr;
}

// Compares the kits as a set, so their order does not matter. As the counts are equal, searching
// in one direction is enough as long as no kit is listed twice.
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
    // Two kits give "kits[2] (first, second)", each in the text of Kit::toString.
    return QStringLiteral("kits[%1] (%2)").arg(QString::number(m_kits.size()), texts.join(QStringLiteral(", ")));
}
