#pragma once

#include "kit_part.h"

#include <QFileInfoList>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

class QFileSystemWatcher;

// The catalogue of the kit files in the "kits" folder of one Sedona data
// folder: one instance per folder, shared by the whole process.
class KitDB : public QObject
{
    Q_OBJECT

public:
    // The instance for the folder text, created on first request; null for an empty text.
    static KitDB* getInstance(const QString& dataFolder);
    // Copies the "manifest.xml" entry of a kit archive to the output path.
    static bool extractManifestFromKit(const QString& kitPath, const QString& outputPath);
    // Whether a kit file holds the kit's code (its ".ir" entries) beside its
    // manifest; false also for a file that is no readable kit.
    static bool kitFileHoldsCode(const QString& kitPath);

    ~KitDB() override;

    const QString& dataFolder() const { return m_dataFolder; }
    QString kitsFolderPath() const;
    QStringList allKitNames();
    QList<KitPart*> allKits();
    QList<KitPart*> kitsByName(const QString& name) const;
    // Absolute path of the newest matching kit file; the version may be "*".
    QString getKitPath(const QString& name, const QString& checksum, const QString& version);

    void initWatcher();
    void watchKitsFolder();

signals:
    void kitAdded(const KitPart* pPart);
    // The part is destroyed as soon as the signal returns.
    void kitRemoved(const KitPart* pPart);
    void kitsFolderChanged(QString path);

public slots:
    void onKitsFolderChanged(QString path);
    void reload(QString kitPath);
    void reload();

private:
    explicit KitDB(const QString& dataFolder, QObject* parent);

    void loadLocalKits(const QString& folder);
    // A kit file the compiler is still writing: no archive yet, changed a moment ago.
    static bool isBeingWritten(const QFileInfo& info);
    void scanAgainLater(const QString& folder);
    bool loadKitsIfNeeded();
    void addFolderWatch(const QString& path);
    void checkRemovedKits(const QString& name);
    void checkRemovedKits();
    QString getNewestKitFile(const QFileInfoList& files) const;
    QFileSystemWatcher* watcher() const;

    const QString m_dataFolder;
    mutable QMutex m_mutex;
    // Whether the missing kits folder was logged since it was last there.
    mutable std::atomic<bool> m_missingLogged{false};
    QMap<QString, QList<KitPart*>> m_kits;
    // Folders with a kit file still being written, scanned again shortly.
    QSet<QString> m_foldersToScan;

    friend struct SedonaRegistries;
};
