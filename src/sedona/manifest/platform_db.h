#pragma once

#include <QDir>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

class PlatformManifest;

// The platform manifests of one Sedona data folder by platform id. One
// instance per folder, shared by the whole process.
class PlatformDB : public QObject
{
    Q_OBJECT

public:
    static PlatformDB* getInstance(const QString& dataFolder);

    ~PlatformDB() override;

    const QString& dataFolder() const { return m_dataFolder; }
    // The manifest of platforms/db/<id parts>/.par/platformManifest.xml, or null.
    PlatformManifest* getPlatformManifest(const QString& platformId);
    // That file's path relative to the data folder ("platforms/db/..."), or
    // "" for an id that is not a valid platform id.
    static QString manifestFile(const QString& platformId);
    // The "platforms" folder of the data folder, created when missing.
    QDir platformsFolder() const;

private:
    explicit PlatformDB(const QString& dataFolder);

    const QString m_dataFolder;
    QMutex m_mutex;
    QMap<QString, PlatformManifest*> m_cache;

    friend struct SedonaRegistries;
};
