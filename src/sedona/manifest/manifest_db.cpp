/*
 * Keeps parsed kit manifests in memory for one data folder and serves them by name and checksum. A
 * lookup goes through load: cache first, then the XML file, then extraction from a kit file
 * through KitDB, with the result parsed by loadFromLocalManifest. getInstance fills a new database
 * from the known kits and then follows the kit signals, which add to the cache or move entries to
 * a retired list. Cache and retired list share one recursive mutex, and the database owns the
 * manifests in both. ManifestLoaderWorker runs the costly first fill away from the application
 * thread.
 */
#include "manifest_db.h"

#include "kit_db.h"
#include "kit_manifest.h"
#include "kit_names.h"
#include "folder_registry.h"

#include "logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace {
FolderRegistry<ManifestDB> g_registry;
} // namespace

void SedonaRegistries::deleteManifestDBs()
{
    // Each ManifestDB destructor calls remove on this same registry.
    g_registry.deleteAll();
}

ManifestDB::ManifestDB(const QString& dataFolder)
    : m_dataFolder(dataFolder)
{
}

ManifestDB::~ManifestDB()
{
    g_registry.remove(m_dataFolder, this);
    QMutexLocker lock(&m_mutex);
    qDeleteAll(m_cache);
    m_cache.clear();
    qDeleteAll(m_retired);
    m_retired.clear();
}

ManifestDB* ManifestDB::getInstance(const QString& dataFolder)
{
    // Only the call that creates the instance fills it and connects the signals, so later calls do
    // not connect the slots twice.
    bool created = false;
    ManifestDB* db = g_registry.instance(dataFolder, [&] { return new ManifestDB(dataFolder); }, &created);
    if (!created)
        return db;
    // A kit that arrives after this pass but before the connection is not preloaded; load still
    // fetches it on first request.
    db->updateManifestsFromKits();
    if (KitDB* kits = db->kitDB()) {
        // Direct: a removed part is destroyed as soon as the signal returns, and
        // the database guards its tables itself.
        connect(kits, &KitDB::kitAdded, db, &ManifestDB::onKitAdded, Qt::DirectConnection);
        connect(kits, &KitDB::kitRemoved, db, &ManifestDB::onKitRemoved, Qt::DirectConnection);
    }
    return db;
}

KitDB* ManifestDB::kitDB() const
{
    return KitDB::getInstance(m_dataFolder);
}

QString ManifestDB::getManifestPath(const QString& name, const QString& checksum) const
{
    if (!KitNames::isValidKitName(name) || !KitNames::isValidChecksumText(checksum))
        return QString();
    // Name sys with checksum 9e2f289b gives manifests/sys/sys-9e2f289b.xml below the data folder,
    // made absolute and with the platform's separators.
    const QString path =
        QDir(m_dataFolder).filePath(QStringLiteral("manifests/%1/%1-%2.xml").arg(name, checksum));
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

KitManifest* ManifestDB::kitManifest(const KitPart& part)
{
    return load(part.name(), part.checksumText());
}

KitManifest* ManifestDB::load(const QString& name, const QString& checksum)
{
    // Checked before the texts become part of a cache key and a path, so getManifestPath below
    // does not return an empty path.
    if (!KitNames::isValidKitName(name) || !KitNames::isValidChecksumText(checksum)) {
        LOG_WARN() << "ManifestDB: not a valid kit name or checksum, treated as not found:" << name
                   << checksum;
        return nullptr;
    }
    const QString key = QStringLiteral("%1-%2").arg(name, checksum);
    // Held through the file read and parse, so two threads asking for the same manifest do not
    // both build it. The mutex is recursive because fromXml receives this database and may ask it
    // for another manifest on the same thread.
    QMutexLocker lock(&m_mutex);
    auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd())
        return it.value();
    const QString path = getManifestPath(name, checksum);
    KitManifest* manifest = nullptr;
    if (QFileInfo::exists(path)) {
        manifest = loadFromLocalManifest(path);
    } else {
        LOG_INFO() << "can not find manifest " << path << ", try to extract from kits db ...";
        KitDB* kits = kitDB();
        const QString kitPath = kits ? kits->getKitPath(name, checksum, QStringLiteral("*")) : QString();
        // Extraction writes to the very path that was missing, so the new file is then read like
        // any other and a later run finds it directly.
        if (kits && KitDB::extractManifestFromKit(kitPath, path))
            manifest = loadFromLocalManifest(path);
        else if (!QFileInfo(m_dataFolder).isDir())
            // The folder itself is gone: said once where that is found.
            LOG_INFO() << "ManifestDB: no manifest" << path << "in the data folder, which is gone";
        else
            LOG_ERROR() << QStringLiteral("ManifestDB: failed to extract manifest %1 from kits db").arg(path);
    }
    // A failure is not cached; the next request for the same kit tries the file and the extraction
    // again.
    if (manifest)
        m_cache.insert(key, manifest);
    return manifest;
}

KitManifest* ManifestDB::loadFromLocalManifest(const QString& path)
{
    LOG_TRACE() << "ManifestDB: load kit manifest data from " << path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG_ERROR() << "ManifestDB: can not read file " << path << ": " << file.errorString();
        return nullptr;
    }
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    // Namespace processing is off, so the tag name compared below is the name as written in the
    // file.
    if (!doc.setContent(&file, false, &message, &line, &column)) {
        LOG_ERROR() << "ManifestDB: parse error at line " << line << ", " << "column " << column << ": "
                    << message;
        return nullptr;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("kitManifest")) {
        LOG_ERROR() << "not a valid kit manifest file (" << path << ")";
        return nullptr;
    }
    return KitManifest::fromXml(root, this);
}

void ManifestDB::updateManifestsFromKits()
{
    QElapsedTimer timer;
    timer.start();
    if (KitDB* kits = kitDB()) {
        const QList<KitPart*> parts = kits->allKits();
        // The returned pointer is dropped on purpose: the call matters for filling the cache, and
        // the cache owns the manifest.
        for (const KitPart* part : parts)
            kitManifest(*part);
    }
    LOG_INFO() << QStringLiteral("Manifests are updated from kits (%1 ms)").arg(timer.elapsed());
}

void ManifestDB::onKitAdded(const KitPart* pPart)
{
    if (pPart)
        kitManifest(*pPart);
}

void ManifestDB::onKitRemoved(const KitPart* pPart)
{
    if (pPart)
        removeManifest(pPart);
}

void ManifestDB::removeManifest(const KitPart* part)
{
    // Must be built exactly as in load, or the cached entry is not found.
    const QString key = QStringLiteral("%1-%2").arg(part->name(), part->checksumText());
    QMutexLocker lock(&m_mutex);
    // Taking the entry out makes a later load of the same key build a new object. Pointers handed
    // out earlier stay valid in m_retired until the database is destroyed. That is a multimap
    // because a kit removed, added and removed again leaves two manifests under one key.
    KitManifest* manifest = m_cache.take(key);
    if (manifest)
        m_retired.insert(key, manifest);
}

// ---------------------------------------------------------------- ManifestLoaderWorker

ManifestLoaderWorker::ManifestLoaderWorker(const QString& dataFolder, QObject* parent)
    : QThread(parent)
    , m_dataFolder(dataFolder)
{
}

void ManifestLoaderWorker::run()
{
    // When this call creates the database, the object belongs to this worker thread.
    ManifestDB* db = ManifestDB::getInstance(m_dataFolder);
    if (KitDB* kits = KitDB::getInstance(m_dataFolder))
        kits->watchKitsFolder();
    QCoreApplication* app = QCoreApplication::instance();
    // A QObject can only be pushed away by the thread it lives in, so a database created elsewhere
    // is left alone. Without the move, its thread affinity would stay with a thread that ends
    // after this method.
    if (db && app && db->thread() == QThread::currentThread())
        db->moveToThread(app->thread());
}
