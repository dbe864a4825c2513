/*
 * Declares the concrete ISedonaData for one controller: stored settings, a component cache and the
 * objects built from them. Settings such as the data directory and the kits go in first, the
 * schema and manifests are then loaded from them, and addComponent fills the cache. Pointers from
 * the component lookups stay owned by this object and are valid only until that component is
 * removed, replaced or cleared.
 */
#pragma once

#include "isedona_data.h"

#include "manifest/kit_part.h"

#include <QPointer>

class IDatagramListener;

// The device data store of one open controller. It owns every component read
// so far (cached by id), the schema and the session data.
class SedonaData : public ISedonaData
{
    Q_OBJECT

public:
    explicit SedonaData(ISoxCommander* commander, QObject* parent = nullptr);
    ~SedonaData() override;

    QObject* sedonaProxy() const override;
    ISoxCommander* commander() const override;
    Schema* schema() override;
    KitDB* kitDB() const override;
    ManifestDB* manifestDB() const override;
    PlatformDB* platformDB() const override;
    bool isManifestDBReady() const override;
    bool loadManifestDB() override;
    QString platformId() const override;
    void setPlatformId(const QString& platformId) override;
    quint8 scodeFlags() const override;
    void setScodeFlags(quint8 flags) override;
    QList<KitPart> kits() const override;
    void setKits(const QList<KitPart>& kits) override;
    QHash<QString, QString> dataPairs() const override;
    void setDataPairs(const QHash<QString, QString>& pairs) override;
    int maxCompNameLen() const override;
    int getBixSize() const override;
    bool hasDeviceConfig() const override;
    void setDeviceConfig(const QHash<QString, QString>& config) override;
    QHash<QString, QString> deviceConfig() const { return m_deviceConfig; }
    bool buildSchema() override;
    bool addComponent(IComponent* component) override;
    bool removeComponents(const QList<quint16>& ids) override;
    IComponent* appComponent() const override;
    IComponent* component(quint16 id) const override;
    // A null result with notLoaded set means that the path could not be followed to its last part,
    // so a later try may succeed.
    IComponent* componentByPath(const QString& path, bool* notLoaded = nullptr) const override;
    QList<quint16> components() const override;
    void loadComponent(quint16 id, int section, bool force) override;
    void setSedonaDataDir(const QDir& dir) override;
    QDir sedonaDataDir() const override;
    bool hasValue(const QString& key) const override;
    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    IComponent* componentByUuid(const QString& uuid) const override;
    SessionData* sessionData() override;

    // Deletes every cached component, the application component last.
    void clearCache();

public slots:
    void onComponentTreeUpdated(IComponent* pComponent) override;

private slots:
    void onComponentDestroyed(IComponent* pComponent);
    void onManifestDBReady();

private:
    void loadSection(quint16 id, int section, bool force);
    // Reached through the listener that loadSection() sends with a read.
    void onLoadError(quint8 replyNum, IDatagramListener* listener);

    QDir m_dataDir;
    QList<KitPart> m_kits;
    QHash<QString, QString> m_dataPairs;
    QString m_platformId;
    quint8 m_scodeFlags = 0;
    // Owned; null until buildSchema() runs.
    Schema* m_schema = nullptr;
    // Owned; deleted by the destructor.
    SessionData* m_sessionData = nullptr;
    // Not owned, and may turn null at any time.
    QPointer<ISoxCommander> m_commander;
    // Fill it through addComponent() only, which also retires a replaced component and sets the
    // parent.
    QHash<quint16, IComponent*> m_cache;
    QHash<QString, QVariant> m_values;
    // Set once the manifest worker has finished, and not cleared afterwards.
    bool m_manifestDBReady = false;
    // Used by getBixSize() when m_dataPairs has no "bixSize".
    QHash<QString, QString> m_deviceConfig;
};
