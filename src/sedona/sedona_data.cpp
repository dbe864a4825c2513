/*
 * Keeps what is known about one controller: the components read so far, the kit list, device
 * settings, the schema and the session data. addComponent fills the cache and announces each
 * arrival by signals; the application component, id 0, also starts the reads of its own
 * configuration and of its children's tree. loadComponent lets a cached component read its data or
 * sends the read itself, and failures of the latter come back through onLoadError. The data
 * directory and the kit list must be set before buildSchema, and the directory before
 * loadManifestDB, because both work from these stored values.
 */
#include "sedona_data.h"

#include "component.h"
#include "idatagram_listener.h"
#include "isox_commander.h"
#include "schema.h"
#include "session_data.h"
#include "value.h"
#include "manifest/kit_db.h"
#include "manifest/manifest_db.h"
#include "manifest/platform_db.h"

#include "logger.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace {
// Listener properties of a read of a component that is not cached.
constexpr int SectionProperty = 1;
constexpr int IdProperty = 2;
} // namespace

SedonaData::SedonaData(ISoxCommander* commander, QObject* parent)
    : ISedonaData(parent)
    , m_commander(commander)
{
    // Its owner (the device proxy) tells it when component paths change.
    m_sessionData = new SessionData(this);
}

// The components are deleted first, while the schema and the session data still exist. The session
// data was made without a QObject parent, so it has to be deleted by hand.
SedonaData::~SedonaData()
{
    LOG_TRACE() << "destructor" << m_dataDir.path();
    clearCache();
    delete m_schema;
    m_schema = nullptr;
    delete m_sessionData;
    m_sessionData = nullptr;
}

void SedonaData::clearCache()
{
    // The keys are copied because deleting a component can run onComponentDestroyed, which removes
    // entries from m_cache. A component that has already left the cache by then looks up as null
    // and is skipped.
    QList<quint16> ids = m_cache.keys();
    // Highest id first: ids 0, 5 and 9 go as 9, 5, 0.
    std::sort(ids.begin(), ids.end(), std::greater<quint16>());
    for (quint16 id : ids) {
        IComponent* c = m_cache.value(id);
        if (c)
            delete c;
    }
    m_cache.clear();
    LOG_INFO() << "component cache cleared";
}

// ---------------------------------------------------------------------------
// Accessors

QObject* SedonaData::sedonaProxy() const
{
    // The proxy is not stored separately; it is the QObject parent.
    return parent();
}

ISoxCommander* SedonaData::commander() const
{
    // Becomes null once the commander is destroyed, because m_commander is a QPointer, so callers
    // have to check it.
    return m_commander.data();
}

Schema* SedonaData::schema()
{
    return m_schema;
}

KitDB* SedonaData::kitDB() const
{
    // The path is taken from m_dataDir on every call, here and in the two getters below, so
    // setSedonaDataDir has to come first.
    return KitDB::getInstance(m_dataDir.absolutePath());
}

ManifestDB* SedonaData::manifestDB() const
{
    return ManifestDB::getInstance(m_dataDir.absolutePath());
}

PlatformDB* SedonaData::platformDB() const
{
    return PlatformDB::getInstance(m_dataDir.absolutePath());
}

bool SedonaData::isManifestDBReady() const
{
    return m_manifestDBReady;
}

QString SedonaData::platformId() const
{
    return m_platformId;
}

void SedonaData::setPlatformId(const QString& platformId)
{
    m_platformId = platformId;
}

quint8 SedonaData::scodeFlags() const
{
    return m_scodeFlags;
}

void SedonaData::setScodeFlags(quint8 flags)
{
    m_scodeFlags = flags;
}

QList<KitPart> SedonaData::kits() const
{
    return m_kits;
}

void SedonaData::setKits(const QList<KitPart>& kits)
{
    m_kits = kits;
}

QHash<QString, QString> SedonaData::dataPairs() const
{
    return m_dataPairs;
}

void SedonaData::setDataPairs(const QHash<QString, QString>& pairs)
{
    m_dataPairs = pairs;
}

void SedonaData::setSedonaDataDir(const QDir& dir)
{
    m_dataDir = dir;
}

QDir SedonaData::sedonaDataDir() const
{
    return m_dataDir;
}

bool SedonaData::hasDeviceConfig() const
{
    return !m_deviceConfig.isEmpty();
}

void SedonaData::setDeviceConfig(const QHash<QString, QString>& config)
{
    m_deviceConfig = config;
}

bool SedonaData::hasValue(const QString& key) const
{
    return m_values.contains(key);
}

QVariant SedonaData::value(const QString& key) const
{
    // An unknown key gives an invalid QVariant; use hasValue() to tell whether the key was stored.
    return m_values.value(key);
}

void SedonaData::setValue(const QString& key, const QVariant& value)
{
    m_values.insert(key, value);
}

SessionData* SedonaData::sessionData()
{
    if (!m_sessionData)
        m_sessionData = new SessionData(this);
    return m_sessionData;
}

IComponent* SedonaData::component(quint16 id) const
{
    // Null only means that the component is not cached, not that the controller has no such
    // component.
    return m_cache.value(id, nullptr);
}

IComponent* SedonaData::appComponent() const
{
    return component(0);
}

QList<quint16> SedonaData::components() const
{
    // The ids come in no particular order, as they are the keys of a QHash.
    return m_cache.keys();
}

void SedonaData::onComponentTreeUpdated(IComponent* pComponent)
{
    emit componentTreeUpdated(pComponent, this);
}

// The usable length is one less than "compNameLen": "32" gives 31. A missing or non-decimal entry
// gives 7.
int SedonaData::maxCompNameLen() const
{
    if (!m_dataPairs.contains(QStringLiteral("compNameLen")))
        return 7;
    bool ok = false;
    const int length = m_dataPairs.value(QStringLiteral("compNameLen")).toInt(&ok, 10);
    return ok ? length - 1 : 7;
}

// The data pairs win over the device config, and 2 is used when neither has the size. An
// unreadable "bixSize" gives 2 at once, without a look at the device config.
int SedonaData::getBixSize() const
{
    if (m_dataPairs.contains(QStringLiteral("bixSize"))) {
        bool ok = false;
        const int size = m_dataPairs.value(QStringLiteral("bixSize")).toInt(&ok, 10);
        return ok ? size : 2;
    }
    if (m_deviceConfig.contains(QStringLiteral("BixSize"))) {
        const QString text = m_deviceConfig.value(QStringLiteral("BixSize"));
        bool ok = false;
        const int size = text.toInt(&ok, 10);
        if (ok)
            return size;
        LOG_WARN() << "can not parse 'BixSize' from device config: " << text;
        return 2;
    }
    return 2;
}

// ---------------------------------------------------------------------------
// The component cache

bool SedonaData::addComponent(IComponent* pComponent)
{
    if (!pComponent)
        return false;
    const quint16 id = pComponent->id();
    IComponent* old = m_cache.value(id, nullptr);
    if (old && old != pComponent) {
        // The new component takes the id over. The old one is told to go and
        // deleted later; its going must neither drop the new one from the
        // cache nor take the new one's children with it.
        emit componentsToBeDeleted(QList<quint16>{id});
        disconnect(old, &IComponent::componentDestroyed, this, &SedonaData::onComponentDestroyed);
        old->deleteLater();
    }
    // The entry is stored before any load or signal below, so code they reach already finds the
    // component through component().
    m_cache.insert(id, pComponent);
    // The unique connection keeps the slot from being connected twice when the same component is
    // added again.
    connect(pComponent, &IComponent::componentDestroyed, this, &SedonaData::onComponentDestroyed,
            Qt::UniqueConnection);
    pComponent->setParent(this);
    LOG_TRACE() << "addComponent: " << pComponent->toString();

    // Id 0 is the application component, the root from which componentByPath() walks. It has no
    // parent to report to, so it takes its own branch and starts the loading of what lies below
    // it.
    if (id == 0) {
        pComponent->loadAppName();
        // The application's own configuration (device name, scan period,
        // ...) is shown and saved like any other component's.
        pComponent->loadData(Config, 'c');
        pComponent->loadChildrenData(Tree);
        emit appComponentLoaded(this);
    } else {
        // This component may be the last child its parent was waiting for. If so, the parent is
        // reported complete before the component itself is reported as loaded.
        IComponent* parentComp = pComponent->parentComponent();
        if (parentComp && parentComp->isChildrenDataLoaded(Tree))
            emit allChildrenComponentLoaded(parentComp, this);
        emit componentTreeLoaded(pComponent, this);
    }
    return true;
}

// The component must still be able to answer id() when this runs. The pointer comparison matters
// because another component may hold the same id by now.
void SedonaData::onComponentDestroyed(IComponent* pComponent)
{
    if (!pComponent)
        return;
    const quint16 id = pComponent->id();
    // Only the entry that still holds this very component goes.
    if (m_cache.value(id, nullptr) == pComponent) {
        m_cache.remove(id);
        LOG_DEBUG() << QStringLiteral("component(%1) is removed from cache").arg(id);
    } else {
        LOG_DEBUG() << QStringLiteral("can not clear cache for component(%1) because it doesn't exist in cache")
                           .arg(id);
    }
}

bool SedonaData::removeComponents(const QList<quint16>& ids)
{
    // Sent before anything is deleted, so receivers can still look the components up and let go of
    // them.
    emit componentsToBeDeleted(ids);
    for (quint16 id : ids) {
        // An unknown id is skipped and does not stop the rest. The same holds for an id listed
        // twice, since its first occurrence has already left the cache.
        if (!m_cache.contains(id)) {
            LOG_WARN() << QStringLiteral("component(%1) not exist in cache").arg(id);
            continue;
        }
        // Taken out before the delete, so that no lookup made during the destruction can return a
        // half-destroyed component.
        IComponent* c = m_cache.take(id);
        if (c) {
            LOG_DEBUG() << "purge component cache: " << c->toString();
            delete c;
        }
    }
    return true;
}

// Walks from the application component down by child names. Empty parts are dropped, so "/a//b"
// and "/a/b" mean the same, while an empty path gives null.
IComponent* SedonaData::componentByPath(const QString& path, bool* notLoaded) const
{
    if (notLoaded)
        *notLoaded = false;
    IComponent* current = appComponent();
    if (path == QLatin1String("/"))
        return current;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return nullptr;
    // Counts the names that were looked up, including the one that failed. For "/a/b" with "a"
    // missing it stops at 1 of 2, so notLoaded becomes true; with only "b" missing it reaches 2 of
    // 2, so notLoaded stays false.
    int used = 0;
    for (const QString& part : parts) {
        if (!current)
            break;
        current = current->childByName(part);
        ++used;
    }
    // Parts left over when the walk stopped: something on the way is not read yet.
    if (!current && notLoaded) {
        const bool appMissing = appComponent() == nullptr;
        *notLoaded = appMissing || used < parts.size();
    }
    return current;
}

// Looks through the cached components one by one, so a component that has not been read yet is not
// found.
IComponent* SedonaData::componentByUuid(const QString& uuid) const
{
    for (IComponent* c : m_cache) {
        if (!c)
            continue;
        Value* v = c->lookupValue(QStringLiteral("uuid"));
        if (v && v->toString() == uuid)
            return c;
    }
    return nullptr;
}

void SedonaData::loadComponent(quint16 id, int section, bool force)
{
    // Props stands for two sections, which are read separately, each with its own loaded check.
    if (section == Props) {
        loadSection(id, Config, force);
        loadSection(id, Runtime, force);
        return;
    }
    loadSection(id, section, force);
}

// The force flag matters only for a cached component, where it repeats a read already done.
// Without a cached component the request is sent regardless.
void SedonaData::loadSection(quint16 id, int section, bool force)
{
    const char letter = dataSectionLetter(section);
    if (!letter) {
        LOG_ERROR() << "invalid DataSection value: " << section;
        return;
    }
    if (IComponent* c = component(id)) {
        if (force || !c->isDataLoaded(section))
            c->loadData(section, letter);
        return;
    }
    ISoxCommander* cmd = commander();
    if (!cmd)
        return;
    // No component exists yet that could handle the reply, so a listener is sent along. The
    // section and id put on it are the only way for onLoadError to know which read failed.
    auto* listener = new GeneralDatagramListener<SedonaData>(this, nullptr, nullptr, &SedonaData::onLoadError);
    listener->setProperty(SectionProperty, section);
    listener->setProperty(IdProperty, id);
    cmd->readComp(id, letter, listener);
}

void SedonaData::onLoadError(quint8, IDatagramListener* listener)
{
    // Sent even without a listener, when the id and section of the read cannot be told.
    emit componentLoadFailed();
    if (!listener)
        return;
    const quint16 id = static_cast<quint16>(listener->property(IdProperty).toUInt());
    const int section = listener->property(SectionProperty).toInt();
    // The parent waiting for its children's tree may ask again.
    if (section == Tree) {
        // The failed component is not cached, so its parent is unknown here; every cached
        // component is told the id and can decide whether it concerns a child of its own.
        for (IComponent* c : qAsConst(m_cache)) {
            if (auto* comp = qobject_cast<Component*>(c))
                comp->onChildReadFailed(id);
        }
    }
    emit componentReadFailed(id, section);
}

// ---------------------------------------------------------------------------
// Schema and manifests

bool SedonaData::buildSchema()
{
    if (m_schema) {
        LOG_WARN() << "SedonaData: m_pSchema is already created";
        return true;
    }
    m_schema = new Schema(this);
    if (!m_schema) {
        LOG_ERROR() << "m_pSchema is invalid(NULL)";
        return false;
    }
    // Kit ids are positions in m_kits, so the list must be complete and in the application's order
    // by now. deviceReady is sent only after a successful load.
    if (m_schema->load(m_kits)) {
        LOG_TRACE() << "Schema: " << m_schema->toString();
        emit deviceReady();
        return true;
    }
    LOG_ERROR() << "Failed to load schema";
    return false;
}

bool SedonaData::loadManifestDB()
{
    if (KitDB* db = kitDB())
        db->initWatcher();
    // The manifests are read in a separate thread, so the true returned below only says that the
    // reading was started; manifestDBReady tells when it has ended.
    auto* worker = new ManifestLoaderWorker(m_dataDir.absolutePath(), QCoreApplication::instance());
    // This connection must stay ahead of the next one. Both are queued to this object and run in
    // the order they were made, so receivers of manifestDBReady already see isManifestDBReady()
    // return true.
    connect(worker, &QThread::finished, this, &SedonaData::onManifestDBReady, Qt::QueuedConnection);
    connect(worker, &QThread::finished, this, &ISedonaData::manifestDBReady, Qt::QueuedConnection);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // The worker runs at the priority of the calling thread.
    worker->start(QThread::currentThread()->priority());
    return true;
}

void SedonaData::onManifestDBReady()
{
    m_manifestDBReady = true;
}
