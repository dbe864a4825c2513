#pragma once

// Support shared by the Sedona tests and benchmarks (it needs no Qt Test):
// the reference data set and a device data store over a data folder.

#include "isedona_data.h"
#include "kit_db.h"
#include "manifest_db.h"
#include "platform_db.h"
#include "manifest/kit_part.h"
#include "reference_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

namespace SedonaReference {

inline QString referenceFile(const QString& relative)
{
    return QDir(referenceDir()).filePath(relative);
}

// Kit names and checksums of the reference manifests of the application file.
inline QList<KitPart> referenceKits()
{
    return {KitPart(QStringLiteral("sys"), 0xd3984c51u, QString()),
            KitPart(QStringLiteral("sox"), 0x397a84ddu, QString()),
            KitPart(QStringLiteral("inet"), 0x25648ba7u, QString()),
            KitPart(QStringLiteral("web"), 0x671fe803u, QString()),
            KitPart(QStringLiteral("datetime"), 0x3a280dceu, QString()),
            KitPart(QStringLiteral("datetimeStd"), 0xfc5628d7u, QString()),
            KitPart(QStringLiteral("platUnix"), 0x751711abu, QString()),
            KitPart(QStringLiteral("func"), 0x821b7396u, QString()),
            KitPart(QStringLiteral("logic"), 0x9fe95ce1u, QString()),
            KitPart(QStringLiteral("math"), 0xc22b255cu, QString()),
            KitPart(QStringLiteral("types"), 0x10936551u, QString())};
}

// The device data store as the schema and kit parts use it: the databases
// of one data folder and a platform id.
class FolderSedonaData : public ISedonaData
{
public:
    explicit FolderSedonaData(const QString& dataFolder, const QString& platformId = QString())
        : m_dir(dataFolder)
        , m_platformId(platformId)
    {
    }
    Schema* schema() override { return nullptr; }
    KitDB* kitDB() const override { return KitDB::getInstance(m_dir.absolutePath()); }
    ManifestDB* manifestDB() const override { return ManifestDB::getInstance(m_dir.absolutePath()); }
    PlatformDB* platformDB() const override { return PlatformDB::getInstance(m_dir.absolutePath()); }
    QString platformId() const override { return m_platformId; }
    QDir sedonaDataDir() const override { return m_dir; }
    void setPlatformId(const QString& id) override { m_platformId = id; }

private:
    QDir m_dir;
    QString m_platformId;
};

} // namespace SedonaReference
