#pragma once

#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class IComponent;
class ISoxCommander;
class KitDB;
class KitPart;
class ManifestDB;
class PlatformDB;
class Schema;
class SessionData;

// Everything the tool knows about the application of one connected
// controller: its components by id, the schema of its kits, what the
// controller reported about itself, and the databases of the local Sedona
// data folder that describe its kits.
class ISedonaData : public QObject
{
    Q_OBJECT

public:
    explicit ISedonaData(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~ISedonaData() override;

    // The operations below give their empty result unless an implementation
    // overrides them.

    virtual QObject* sedonaProxy() const;
    virtual ISoxCommander* commander() const;
    virtual Schema* schema() = 0;
    virtual KitDB* kitDB() const = 0;
    virtual ManifestDB* manifestDB() const = 0;
    virtual PlatformDB* platformDB() const = 0;
    virtual bool isManifestDBReady() const;
    virtual bool loadManifestDB();
    virtual QString platformId() const = 0;
    virtual void setPlatformId(const QString& platformId);
    virtual quint8 scodeFlags() const;
    virtual void setScodeFlags(quint8 flags);
    virtual QList<KitPart> kits() const;
    virtual void setKits(const QList<KitPart>& kits);
    virtual QHash<QString, QString> dataPairs() const;
    virtual void setDataPairs(const QHash<QString, QString>& pairs);
    virtual int maxCompNameLen() const;
    virtual int getBixSize() const;
    virtual bool hasDeviceConfig() const;
    virtual void setDeviceConfig(const QHash<QString, QString>& config);
    virtual bool buildSchema();
    virtual bool addComponent(IComponent* component);
    virtual bool removeComponents(const QList<quint16>& ids);
    virtual IComponent* appComponent() const;
    virtual IComponent* component(quint16 id) const;
    virtual IComponent* componentByPath(const QString& path, bool* notLoaded = nullptr) const;
    virtual QList<quint16> components() const;
    virtual void loadComponent(quint16 id, int section, bool force);
    virtual void setSedonaDataDir(const QDir& dir);
    virtual QDir sedonaDataDir() const = 0;
    virtual bool hasValue(const QString& key) const;
    virtual QVariant value(const QString& key) const;
    virtual void setValue(const QString& key, const QVariant& value);
    virtual IComponent* componentByUuid(const QString& uuid) const;
    virtual SessionData* sessionData();

public slots:
    virtual void onComponentTreeUpdated(IComponent* pComponent);

signals:
    void deviceReady();
    void appComponentLoaded(ISedonaData* pData);
    void allChildrenComponentLoaded(IComponent* pParent, ISedonaData* pData);
    void componentTreeLoaded(IComponent* pComponent, ISedonaData* pData);
    void componentTreeUpdated(IComponent* pComponent, ISedonaData* pData);
    void componentsToBeDeleted(QList<quint16> compIds);
    void componentLoadFailed();
    // The controller refused a read of the component: its id and the section.
    void componentReadFailed(quint16 compId, int section);
    void manifestDBReady();
    // The controller answered an add of this session with the new
    // component's id (the component is in the data from then on). Another
    // session's adds reach the data only as tree changes.
    void componentAddedHere(quint16 compId);
};
