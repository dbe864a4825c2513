/*
 * Brings a remote folder into being and reports its entries, level by level. prepare() splits the
 * path into levels reached and levels still to go and lists the deepest known one; listInfo
 * signals fill m_children, and each done signal makes onListDone() step down, create the rest or
 * emit dirReady. The walk's state lives in the members, so starting another walk cancels the one
 * before. Folders reached stay remembered in lower case until the cache is cleared.
 */
#include "ftp_mkdir_session.h"

#include "logger.h"

FtpMkdirSession::FtpMkdirSession(QObject* parent)
    : QObject(parent)
{
    // Queued delivery of dirReady needs the type registered with Qt at run time; the static makes
    // that happen once.
    static const int registered = qRegisterMetaType<EntryChildrenInfo>("EntryChildrenInfo");
    Q_UNUSED(registered);
}

bool FtpMkdirSession::isKnownDir(const QString& path) const
{
    if (path == QLatin1String("/"))
        return true;
    const QString lower = path.toLower();
    if (m_knownDirs.contains(lower))
        return true;
    // A known folder proves its parents: with graphics/pages/img known, graphics/pages is known
    // too, but graphics/page is not, because the slash ends the prefix at a whole name.
    const QString prefix = lower + QLatin1Char('/');
    for (const QString& known : m_knownDirs) {
        if (known.startsWith(prefix))
            return true;
    }
    return false;
}

void FtpMkdirSession::cancel()
{
    if (m_doneConnection)
        disconnect(m_doneConnection);
    if (m_ftp)
        disconnect(m_ftp, &FtpClient::listInfo, this, &FtpMkdirSession::onListInfo);
    m_remaining.clear();
    m_children.clear();
    m_staging.clear();
}

void FtpMkdirSession::prepare(FtpClient* ftp, const QString& dir)
{
    if (dir.isEmpty())
        return;
    cancel();
    m_ftp = ftp;
    m_children.clear();
    if (dir == QLatin1String("/")) {
        emit dirReady(dir, EntryChildrenInfo());
        return;
    }
    m_target = dir;
    m_walked.clear();
    QString normalized = dir;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    m_remaining = normalized.split(QLatin1Char('/'), Qt::SkipEmptyParts);

    m_doneConnection = connect(ftp, &FtpClient::done, this, &FtpMkdirSession::onListDone, Qt::QueuedConnection);
    connect(ftp, &FtpClient::listInfo, this, &FtpMkdirSession::onListInfo, Qt::UniqueConnection);

    if (isKnownDir(m_remaining.join(QLatin1Char('/')))) {
        m_walked = m_remaining;
        m_remaining.clear();
    } else {
        // With graphics known, /Graphics/pages/img puts Graphics into m_walked, and its listing is
        // searched for pages.
        while (!m_remaining.isEmpty()
               && isKnownDir((m_walked + QStringList{m_remaining.first()}).join(QLatin1Char('/'))))
            m_walked << m_remaining.takeFirst();
    }
    listWalked();
}

void FtpMkdirSession::listWalked()
{
    // Blanks go to the server as they are: the client encodes paths itself.
    m_ftp->list(m_walked.join(QLatin1Char('/')));
}

void FtpMkdirSession::onListInfo(const UrlInfo& info)
{
    if (!m_doneConnection)
        return;
    if (isFtpStagingName(info.name)) {
        if (info.isFile)
            m_staging.insert(info.name, info.size);
        return;
    }
    if (info.name.startsWith(QLatin1String("_outdated_"), Qt::CaseInsensitive))
        return;
    if (info.name == QLatin1String(".") || info.name == QLatin1String(".."))
        return;
    EntryInfo entry;
    entry.lastModified = info.lastModified;
    entry.size = info.size;
    m_children.insert(info.name, entry);
}

void FtpMkdirSession::onListDone(bool)
{
    if (!m_ftp)
        return;
    if (m_remaining.isEmpty()) {
        disconnect(m_doneConnection);
        m_doneConnection = QMetaObject::Connection();
        disconnect(m_ftp, &FtpClient::listInfo, this, &FtpMkdirSession::onListInfo);
        m_knownDirs.insert(m_walked.join(QLatin1Char('/')).toLower());
        // Copied and cleared before the signals, because a slot called directly may start the next
        // walk through prepare().
        const EntryChildrenInfo children = m_children;
        const QHash<QString, qint64> staging = m_staging;
        m_children.clear();
        m_staging.clear();
        if (!staging.isEmpty())
            emit stagingFilesFound(m_target, staging);
        emit dirReady(m_target, children);
        return;
    }
    bool exists = false;
    for (auto it = m_children.cbegin(); it != m_children.cend(); ++it) {
        if (it.key().compare(m_remaining.first(), Qt::CaseInsensitive) == 0) {
            exists = true;
            break;
        }
    }
    m_children.clear();
    m_staging.clear();
    if (exists) {
        m_walked << m_remaining.takeFirst();
        listWalked();
        return;
    }
    // Nothing can exist below a missing level, so the rest is made parents first, without listing.
    // The done connection stays, and the next done finds m_remaining empty and reports the target
    // with no entries.
    while (!m_remaining.isEmpty()) {
        m_walked << m_remaining.takeFirst();
        m_ftp->mkdir(m_walked.join(QLatin1Char('/')));
    }
}
