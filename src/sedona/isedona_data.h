#pragma once

#include <QDir>
#include <QObject>
#include <QString>

class KitDB;
class ManifestDB;
class PlatformDB;
class Schema;

// The per-device data store as the object model sees it: the schema, the
// databases of the device's Sedona data folder and the platform id.
class ISedonaData : public QObject
{
    Q_OBJECT

public:
    explicit ISedonaData(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~ISedonaData() override = default;

    virtual Schema* schema() = 0;
    virtual KitDB* kitDB() const = 0;
    virtual ManifestDB* manifestDB() const = 0;
    virtual PlatformDB* platformDB() const = 0;
    virtual QString platformId() const = 0;
    virtual QDir sedonaDataDir() const = 0;
};
