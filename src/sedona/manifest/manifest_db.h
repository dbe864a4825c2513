#pragma once

#include "kit_part.h"

#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QThread>

class KitDB;
class KitManifest;

// The kit manifests of one Sedona data folder, read from its "manifests"
// folder or extracted from the kit files, cached by kit name and checksum.
// One instance per folder, shared by the whole process.
class ManifestDB : public QObject
{
    Q_OBJECT

public:
    static ManifestDB* getInstance(const QString& dataFolder);

    ~ManifestDB() override;

    const QString& dataFolder() const { return m_dataFolder; }
    // By the part's name and its checksum as 8 lower-case hexadecimal digits.
    KitManifest* kitManifest(const KitPart& part);
    KitManifest* load(const QString& name, const QString& checksum);
    QString getManifestPath(const QString& name, const QString& checksum) const;
    KitDB* kitDB() const;
    // A new manifest read from the file, or null; the cache is not touched.
    KitManifest* loadFromLocalManifest(const QString& path);
    void updateManifestsFromKits();

public slots:
    void onKitAdded(const KitPart* pPart);
    void onKitRemoved(const KitPart* pPart);

private:
    explicit ManifestDB(const QString& dataFolder);
    void removeManifest(const KitPart* part);

    const QString m_dataFolder;
    QRecursiveMutex m_mutex;
    QMap<QString, KitManifest*> m_cache;
    // Manifests of removed kits; kept alive, since schemas may still use them.
    QMultiMap<QString, KitManifest*> m_retired;

    friend struct SedonaRegistries;
};

// Builds the manifest database of a data folder on a thread of its own.
class ManifestLoaderWorker : public QThread
{
    Q_OBJECT

public:
    ManifestLoaderWorker(const QString& dataFolder, QObject* parent = nullptr);

protected:
    void run() override;

private:
    const QString m_dataFolder;
};
