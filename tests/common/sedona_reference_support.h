#pragma once

// Support shared by the Sedona tests and benchmarks (it needs no Qt Test):
// the reference data set and a device data store over a data folder.

#include "isedona_data.h"
#include "kit_db.h"
#include "manifest_db.h"
#include "platform_db.h"
#include "manifest/kit_part.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

namespace SedonaReference {

// The folder of the reference Sedona data set ("sedona-reference"), or an
// empty text when it is not found.
inline QString referenceDir()
{
    QStringList candidates;
    const QByteArray env = qgetenv("ZEL_FIXTURES_DIR");
    if (!env.isEmpty())
        candidates << QString::fromLocal8Bit(env);
#ifdef ZEL_FIXTURES_DIR
    candidates << QStringLiteral(ZEL_FIXTURES_DIR);
#endif
    const auto addAncestors = [&candidates](QDir dir, int levels) {
        for (int i = 0; i < levels && dir.cdUp(); ++i)
            candidates << dir.filePath(QStringLiteral("shared/fixtures"));
    };
#ifdef ZEL_SOURCE_DIR
    // A worktree may sit one level deeper than the shared folder.
    addAncestors(QDir(QStringLiteral(ZEL_SOURCE_DIR)), 4);
#endif
    // A benchmark knows only its own place in the build folder.
    if (QCoreApplication::instance())
        addAncestors(QDir(QCoreApplication::applicationDirPath()), 6);
    for (const QString& c : qAsConst(candidates)) {
        const QString dir = QDir(c).filePath(QStringLiteral("sedona-reference"));
        if (QFileInfo(dir).isDir())
            return QDir(dir).absolutePath();
    }
    return QString();
}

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
