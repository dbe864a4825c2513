#pragma once

// Test helpers of the Sedona object model: the reference fixtures, a device
// data stand-in, kit data folders built in temporary folders, and a closer
// for the error dialogs the reporter opens from the event loop.

#include "isedona_data.h"
#include "kit_db.h"
#include "manifest_db.h"
#include "platform_db.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace SedonaTest {

// The folder of the reference Sedona data set ("sedona-reference").
inline QString referenceDir()
{
    QStringList candidates;
    const QByteArray env = qgetenv("ZEL_FIXTURES_DIR");
    if (!env.isEmpty())
        candidates << QString::fromLocal8Bit(env);
#ifdef ZEL_FIXTURES_DIR
    candidates << QStringLiteral(ZEL_FIXTURES_DIR);
#endif
#ifdef ZEL_SOURCE_DIR
    // A worktree may sit one level deeper than the shared folder.
    QDir up(QStringLiteral(ZEL_SOURCE_DIR));
    for (int i = 0; i < 4 && up.cdUp(); ++i)
        candidates << up.filePath(QStringLiteral("shared/fixtures"));
#endif
    for (const QString& c : qAsConst(candidates)) {
        const QString dir = QDir(c).filePath(QStringLiteral("sedona-reference"));
        if (QFileInfo(dir).isDir())
            return QDir(dir).absolutePath();
    }
    return QString();
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(data) == data.size();
}

// Writes a zip archive with the given entries (name to content).
inline bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto& entry : entries) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.first)))
            return false;
        file.write(entry.second);
        file.close();
        if (file.getZipError() != 0)
            return false;
    }
    zip.close();
    return zip.getZipError() == 0;
}

// A kit manifest document with the given types (XML of "type" elements).
inline QByteArray kitManifestXml(const QString& name, const QString& checksum, const QString& depends,
                                 const QString& types, const QString& extraAttributes = QString())
{
    return QStringLiteral("<?xml version='1.0'?>\n<kitManifest name=\"%1\" checksum=\"%2\" vendor=\"Test\" %5>\n"
                          "<depends>\n%3</depends>\n%4</kitManifest>\n")
        .arg(name, checksum, depends, types, extraAttributes)
        .toUtf8();
}

// The device data store as the schema and kit parts use it.
class TestSedonaData : public ISedonaData
{
public:
    explicit TestSedonaData(const QString& dataFolder, const QString& platformId = QString())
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
    void setPlatformId(const QString& id) { m_platformId = id; }

private:
    QDir m_dir;
    QString m_platformId;
};

// Closes every modal dialog (the reporter's error dialog) shortly after it opens.
class ModalCloser : public QObject
{
public:
    ModalCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++m_closed;
                dialog->reject();
            }
        });
        m_timer.start(10);
    }
    int closed() const { return m_closed; }

private:
    QTimer m_timer;
    int m_closed = 0;
};

} // namespace SedonaTest
