/*
 * Holds the identity of a kit and ties it to file names, to files on disk and to a device's
 * platform. Name, checksum and version are set at construction and make up the file name; size and
 * time are extra facts that equality ignores. Disk lookups validate the name first and leave the
 * matching of files to KitNames. The platform check instead goes through the manifest and platform
 * databases of the given data object.
 */
#include "kit_part.h"

#include "isedona_data.h"
#include "kit_manifest.h"
#include "kit_names.h"
#include "manifest_db.h"
#include "platform_db.h"
#include "platform_manifest.h"

#include "logger.h"

#include <QDir>

KitPart::KitPart() = default;

// The version is kept as numbers, not as text: "1.01" is stored as 1 and 1, so the names built
// from it say "1.1".
KitPart::KitPart(const QString& name, quint32 checksum, const QString& version)
    : m_name(name)
    , m_checksum(checksum)
    , m_version(version)
{
}

KitPart::~KitPart() = default;

QString KitPart::checksumText() const
{
    return KitNames::checksumText(m_checksum);
}

QString KitPart::fullName() const
{
    return QStringLiteral("%1-%2-%3").arg(m_name, checksumText(), m_version.toString());
}

QString KitPart::kitFileName() const
{
    return QStringLiteral("%1-%2-%3.kit").arg(m_name, checksumText(), m_version.toString());
}

bool KitPart::operator==(const KitPart& other) const
{
    return m_name == other.m_name && m_checksum == other.m_checksum
        && m_version.compare(other.m_version) == 0;
}

bool KitPart::isSameKit(const KitPart& other) const
{
    if (m_name != other.m_name || m_checksum != other.m_checksum)
        return false;
    // A null version stands for any version here. The relation therefore does not carry over: 1.0
    // and 2.0 both match a part without a version but not each other, which makes it unfit as a
    // key or for grouping.
    if (m_version.isNull() || other.m_version.isNull())
        return true;
    return m_version.compare(other.m_version) == 0;
}

bool KitPart::isEqual(const QString& fileName) const
{
    QString base = fileName;
    if (base.endsWith(QLatin1String(".kit")))
        base.chop(4);
    const QStringList pieces = base.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (pieces.size() != 3) {
        LOG_WARN() << "invalid kit name: " << base;
        return false;
    }
    if (pieces[0].compare(m_name, Qt::CaseInsensitive) != 0)
        return false;
    // The file name may leave out leading zeros: "1a2b3c" is padded to "001a2b3c" before the
    // comparison.
    if (pieces[1].rightJustified(8, QLatin1Char('0')) != checksumText())
        return false;
    return pieces[2] == m_version.toString();
}

bool KitPart::exists(const QString& dataFolderPath) const
{
    // This must come before the cd calls below, as a name such as ".." would lead out of the kits
    // folder.
    if (!KitNames::isValidKitName(m_name)) {
        LOG_WARN() << "not a valid kit name, treated as not found:" << m_name;
        return false;
    }
    QDir dir(dataFolderPath);
    // The empty path is refused because QDir would take it as the current directory. Each
    // successful cd moves dir one level down, so after this condition dir stands in kits/<name>,
    // where the search below looks.
    if (dataFolderPath.isEmpty() || !dir.exists() || !dir.cd(QStringLiteral("kits")) || !dir.cd(m_name))
        return false;
    // Kit files whose version text is not in plain dotted form (1.01) still
    // count: the versions are compared as versions, not as texts.
    return !KitNames::kitFiles(dir, m_name, checksumText(), &m_version).isEmpty();
}

bool KitPart::exists(const ISedonaData* data) const
{
    if (!data)
        return false;
    return exists(data->sedonaDataDir().absolutePath());
}

// Only a file that is found overwrites m_size. When the lookup cannot be made or finds nothing,
// the earlier size is returned, be it from setSize or a previous call, and -1 if there was none.
qint64 KitPart::findKitFile(const ISedonaData* data)
{
    // The file on disk counts: a kit built again in place (same checksum and
    // version) has another size than when it was first found.
    if (m_name.isEmpty() || m_checksum == 0 || m_version.isNull() || !data)
        return m_size;
    if (!KitNames::isValidKitName(m_name)) {
        LOG_WARN() << "not a valid kit name, treated as not found:" << m_name;
        return m_size;
    }
    const QString folder = QDir::toNativeSeparators(
        data->sedonaDataDir().absolutePath() + QStringLiteral("/kits/") + m_name);
    const QFileInfoList files = KitNames::kitFiles(QDir(folder), m_name, checksumText(), &m_version);
    if (!files.isEmpty())
        m_size = files.first().size();
    return m_size;
}

// Both the kit's manifest and the platform's manifest must be available, otherwise the answer is
// false. The platform's own list is asked only for kits with native code; any other kit is
// accepted once the platform is known.
bool KitPart::isSupported(const ISedonaData* data) const
{
    if (!data)
        return false;
    const QString platformId = data->platformId();
    ManifestDB* manifestDB = data->manifestDB();
    KitManifest* manifest = manifestDB ? manifestDB->kitManifest(*this) : nullptr;
    if (!manifest)
        return false;
    PlatformDB* platformDB = data->platformDB();
    PlatformManifest* platform = platformDB ? platformDB->getPlatformManifest(platformId) : nullptr;
    if (!platform)
        return false;
    if (manifest->hasNatives())
        return platform->isNativeKitSupported(m_name, m_version);
    return true;
}

// Both pointers must be non-null. If the versions are equal and either time is invalid, neither
// kit counts as newer.
bool KitPart::isNewerThan(const KitPart* a, const KitPart* b)
{
    const int c = a->m_version.compare(b->m_version);
    if (c != 0)
        return c > 0;
    return a->m_time.isValid() && b->m_time.isValid() && a->m_time > b->m_time;
}
