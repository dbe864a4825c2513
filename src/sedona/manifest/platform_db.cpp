/*
 * Finds and caches platform manifests by turning a platform id into a file path below the data
 * folder. getPlatformManifest looks in the cache, validates the id, maps it with manifestFile and
 * leaves the parsing to PlatformManifest. The database owns what it returns, so callers must not
 * delete it or use it after the database is gone.
 */
#include "platform_db.h"

#include "kit_names.h"
#include "platform_manifest.h"
#include "folder_registry.h"

#include "logger.h"

namespace {
FolderRegistry<PlatformDB> g_registry;
} // namespace

void SedonaRegistries::deletePlatformDBs()
{
    g_registry.deleteAll();
}

PlatformDB* PlatformDB::getInstance(const QString& dataFolder)
{
    return g_registry.instance(dataFolder, [&] { return new PlatformDB(dataFolder); });
}

PlatformDB::PlatformDB(const QString& dataFolder)
    : m_dataFolder(dataFolder)
{
}

PlatformDB::~PlatformDB()
{
    g_registry.remove(m_dataFolder, this);
    QMutexLocker lock(&m_mutex);
    qDeleteAll(m_cache);
    m_cache.clear();
}

QDir PlatformDB::platformsFolder() const
{
    QDir dir(m_dataFolder);
    // mkdir makes a single level, so a missing data folder is not created here.
    if (!dir.exists(QStringLiteral("platforms")))
        dir.mkdir(QStringLiteral("platforms"));
    return QDir(dir.filePath(QStringLiteral("platforms")));
}

QString PlatformDB::manifestFile(const QString& platformId)
{
    if (!KitNames::isValidPlatformId(platformId))
        return QString();
    QStringList parts;
    parts << QStringLiteral("platforms") << QStringLiteral("db");
    // Each dash starts a new folder level: an accepted id a-b-c gives
    // platforms/db/a/b/c/.par/platformManifest.xml.
    parts += platformId.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    parts << QStringLiteral(".par") << QStringLiteral("platformManifest.xml");
    return parts.join(QLatin1Char('/'));
}

PlatformManifest* PlatformDB::getPlatformManifest(const QString& platformId)
{
    // Covers the parse as well, so concurrent requests for one id share a single manifest.
    QMutexLocker lock(&m_mutex);
    if (PlatformManifest* cached = m_cache.value(platformId))
        return cached;
    if (!KitNames::isValidPlatformId(platformId)) {
        LOG_WARN() << "PlatformDB: not a valid platform id, treated as not found:" << platformId;
        return nullptr;
    }
    const QString relative = manifestFile(platformId);
    platformsFolder(); // made when missing
    const QDir folder(m_dataFolder);
    // A missing file is an ordinary result: it is neither logged nor cached, so a manifest added
    // later is found.
    if (!folder.exists(relative))
        return nullptr;
    PlatformManifest* manifest = PlatformManifest::fromXmlFile(folder.filePath(relative));
    delete m_cache.value(platformId);
    // A null from a failed parse is stored too, but the lookup at the top treats null as a miss,
    // so the file is read again next time.
    m_cache.insert(platformId, manifest);
    return manifest;
}
