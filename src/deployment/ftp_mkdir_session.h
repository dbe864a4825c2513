#pragma once

#include "ftp_client.h"

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

struct EntryInfo
{
    QDateTime lastModified;
    qint64 size = 0;
};

// The listing of one remote folder, by entry name (case kept).
using EntryChildrenInfo = QHash<QString, EntryInfo>;
Q_DECLARE_METATYPE(EntryChildrenInfo)

// Makes sure a remote folder exists and lists it: walks from the deepest
// folder known to exist down to the target, one LIST per level, creating the
// missing levels; remembers the folders it has seen.
class FtpMkdirSession : public QObject
{
    Q_OBJECT
public:
    explicit FtpMkdirSession(QObject* parent = nullptr);

    void prepare(FtpClient* ftp, const QString& dir);
    void clearDirCache() { m_knownDirs.clear(); }
    bool isKnownDir(const QString& path) const;
    // Stops a walk under way (its job ended).
    void cancel();

signals:
    void dirReady(QString dir, EntryChildrenInfo childrenInfos);
    // Said just before dirReady when the target folder holds staging files
    // (uploads cut short, by this program or an earlier run): their names
    // with their sizes. They are not among the folder's entries.
    void stagingFilesFound(QString dir, QHash<QString, qint64> files);

private slots:
    void onListDone(bool error);
    void onListInfo(const UrlInfo& info);

private:
    void listWalked();

    QPointer<FtpClient> m_ftp;
    QString m_target;
    QStringList m_remaining;
    QStringList m_walked;
    QSet<QString> m_knownDirs;
    EntryChildrenInfo m_children;
    QHash<QString, qint64> m_staging;
    QMetaObject::Connection m_doneConnection;
};
