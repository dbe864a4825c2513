#include "platform_db.h"

#include "kit_names.h"
#include "platform_manifest.h"
#include "sedona_registries.h"

#include "logger.h"

#include <QHash>

namespace {
QMutex g_registryMutex;
QHash<QString, PlatformDB*> g_registry;
} // namespace

void SedonaRegistries::deletePlatformDBs()
{
    QList<PlatformDB*> all;
    {
        QMutexLocker lock(&g_registryMutex);
        all = g_registry.values();
        g_registry.clear();
    }
    qDeleteAll(all);
}

PlatformDB* PlatformDB::getInstance(const QString& dataFolder)
{
    QMutexLocker lock(&g_registryMutex);
    auto it = g_registry.constFind(dataFolder);
    if (it != g_registry.constEnd())
        return it.value();
    SedonaRegistries::ensureCleanup();
    auto* db = new PlatformDB(dataFolder);
    g_registry.insert(dataFolder, db);
    return db;
}

PlatformDB::PlatformDB(const QString& dataFolder)
    : m_dataFolder(dataFolder)
{
}

PlatformDB::~PlatformDB()
{
    {
        QMutexLocker lock(&g_registryMutex);
        auto it = g_registry.find(m_dataFolder);
        if (it != g_registry.end() && it.value() == this)
            g_registry.erase(it);
    }
    QMutexLocker lock(&m_mutex);
    qDeleteAll(m_cache);
    m_cache.clear();
}

QDir PlatformDB::platformsFolder() const
{
    QDir dir(m_dataFolder);
    if (!dir.exists(QStringLiteral("platforms")))
        dir.mkdir(QStringLiteral("platforms"));
    return QDir(dir.filePath(QStringLiteral("platforms")));
}

PlatformManifest* PlatformDB::getPlatformManifest(const QString& platformId)
{
    QMutexLocker lock(&m_mutex);
    if (PlatformManifest* cached = m_cache.value(platformId))
        return cached;
    if (!KitNames::isValidPlatformId(platformId)) {
        LOG_WARN() << "PlatformDB: not a valid platform id, treated as not found:" << platformId;
        return nullptr;
    }
    QStringList parts;
    parts << QStringLiteral("db");
    parts += platformId.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    parts << QStringLiteral(".par") << QStringLiteral("platformManifest.xml");
    const QString relative = parts.join(QLatin1Char('/'));
    const QDir folder = platformsFolder();
    if (!folder.exists(relative))
        return nullptr;
    PlatformManifest* manifest = PlatformManifest::fromXmlFile(folder.filePath(relative));
    delete m_cache.value(platformId);
    m_cache.insert(platformId, manifest);
    return manifest;
}
