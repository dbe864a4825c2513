/*
 * Walks remote folder trees over a shared FtpClient and writes the files it picks into local
 * folders. Control runs in a loop: prepare() fills the starting folders, start() queues a listing
 * for each, onListInfo() turns entries into further pending folders and files, and each command
 * that finishes without failing calls start() again to queue them. Hashes keyed by FTP command id
 * tie replies to the folder or local path they belong to. Subclasses decide where a remote path
 * lands and whether an existing copy is replaced. A separate query worker uses the same name
 * filters but only collects entries and never descends.
 */
#include "ftp_downloader.h"

#include "app_paths.h"
#include "file_utils.h"
#include "ftp_deployer.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

// Both slash kinds are refused, so a name that passes cannot add a path level on any platform, and
// "." and ".." cannot step out of a folder.
bool isPlainComponent(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !hasControlCharacters(name);
}

} // namespace

FtpDownloader::FtpDownloader(FtpClient* ftp, QObject* parent)
    : IFtpWorker(parent)
    , m_ftp(ftp)
{
}

// Checks twice: every part must be a plain component, then the cleaned result must still lie below
// the root. With root "/data/g", "a/b.txt" gives "/data/g/a/b.txt", while "a/../b" gives an empty
// string.
QString FtpDownloader::confinedPath(const QString& root, const QString& relative)
{
    const QString cleanRoot = QDir::cleanPath(QDir(root).absolutePath());
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!isPlainComponent(part))
            return QString();
    }
    const QString path = QDir::cleanPath(cleanRoot + QLatin1Char('/') + relative);
    // The added slash keeps a sibling such as "/data/g2" from passing as "/data/g". It also
    // refuses an empty relative path, which would yield the root itself.
    if (!path.startsWith(cleanRoot + QLatin1Char('/')))
        return QString();
    return path;
}

// Subclasses call this first and add their starting folders afterwards, because it empties every
// list. The FTP client must still exist here, as it is used without a check.
void FtpDownloader::prepare(const QString& hostPath, bool flag)
{
    m_forceDownload = flag;
    m_hostPath = hostPath;
    m_progressValue = 0;
    m_pendingFolders.clear();
    m_listCommands.clear();
    m_pendingFiles.clear();
    m_getCommands.clear();
    m_startFolders.clear();
    m_writeError.clear();
    m_filesWritten = 0;
    // Unique connections let prepare() run again on the same worker without each entry being
    // handled twice.
    connect(m_ftp, &FtpClient::listInfo, this, &FtpDownloader::onListInfo, Qt::UniqueConnection);
    connect(m_ftp, &FtpClient::dataTransferProgress, this, &FtpDownloader::onProgress, Qt::UniqueConnection);
}

// The total work is unknown until the tree is listed, so every call covers a share of the
// remaining distance and thereby changes the value. It is an estimate that never goes backwards,
// and calling it more often moves it faster.
int FtpDownloader::finishedSteps()
{
    if (!m_ftp || m_ftp->state() != FtpClient::LoggedIn)
        return int(m_progressValue);
    // A listing weighs as much as 20 files by default, since it may reveal more work. From 0 with
    // one listing, the divisor is 21 and the value becomes 4.76, reported as 4; with four files
    // then left, the divisor is 5 and it becomes 23.8. With nothing left the divisor is 1 and it
    // reaches 100.
    const double outstanding = double(listCommandWeight()) * m_listCommands.size() + m_getCommands.size() + 1;
    m_progressValue = float(m_progressValue + (100.0 - m_progressValue) / outstanding);
    return int(m_progressValue);
}

QString FtpDownloader::workLabel()
{
    return tr("Start to download files ...");
}

void FtpDownloader::start()
{
    for (const QString& folder : std::as_const(m_pendingFolders)) {
        // Only a starting folder may be missing, and only where the subclass allows it. A folder
        // found by a listing gets no such tolerance.
        const int id = m_ftp->list(folder, missingStartFolderIsEmpty() && m_startFolders.contains(folder));
        m_listCommands.insert(id, folder);
    }
    // Emptied once queued, so the next start() does not request the same folders again.
    m_pendingFolders.clear();
    for (auto it = m_pendingFiles.cbegin(); it != m_pendingFiles.cend(); ++it) {
        // No output device is given, so the received bytes stay in the client until
        // writeFileContent() reads them.
        const int id = m_ftp->get(it.key(), nullptr, FtpClient::Binary);
        m_getCommands.insert(id, it.value());
    }
    m_pendingFiles.clear();
}

bool FtpDownloader::isIdle()
{
    // Tells only that nothing waits to be queued; listings and transfers already queued may still
    // be running.
    return m_pendingFolders.isEmpty() && m_pendingFiles.isEmpty();
}

// Ids that belong to neither hash, such as those of other commands in the session, pass through
// without effect.
void FtpDownloader::onWorkCommandFinished(int id)
{
    m_listCommands.remove(id);
    if (m_ftp && m_ftp->currentId() == id && m_ftp->currentCommandFailed()) {
        // A failed transfer leaves the local copy as it was.
        m_getCommands.remove(id);
        // Leaves before start(), so a failure queues no further work.
        return;
    }
    // Does nothing if onProgress() has already stored this file; otherwise this is where it is
    // written.
    writeFileContent(id);
    if (m_ftp && m_ftp->state() == FtpClient::LoggedIn)
        start();
}

bool FtpDownloader::onFtpSessionDone()
{
    return false;
}

void FtpDownloader::onWorkDone(const QString&)
{
    // Whatever the outcome, nothing of this job may reach the next one.
    m_pendingFolders.clear();
    m_listCommands.clear();
    m_pendingFiles.clear();
    m_getCommands.clear();
    if (m_ftp) {
        // The client outlives the job, so without this the listings of a later job would still
        // reach this worker.
        disconnect(m_ftp, &FtpClient::listInfo, this, &FtpDownloader::onListInfo);
        disconnect(m_ftp, &FtpClient::dataTransferProgress, this, &FtpDownloader::onProgress);
    }
}

// Stores a file as soon as its last byte has arrived. Progress of a command that is not one of
// this job's downloads is ignored by writeFileContent().
void FtpDownloader::onProgress(qint64 done, qint64 total)
{
    if (done == total && m_ftp)
        writeFileContent(m_ftp->currentId());
}

// Entries carry no folder of their own, so the folder is found through the id of the command now
// running. Entries only join the pending lists here; they are queued when the listing has
// finished.
void FtpDownloader::onListInfo(const UrlInfo& info)
{
    if (info.name.startsWith(QLatin1String("_outdated_"))) {
        LOG_INFO() << "ignore files starting with '_outdated_': " << info.name;
        return;
    }
    if (isFtpStagingName(info.name)) {
        LOG_INFO() << "ignore a file being uploaded: " << info.name;
        return;
    }
    const int id = m_ftp ? m_ftp->currentId() : -1;
    if (!m_listCommands.contains(id)) {
        LOG_ERROR() << "[FtpDownloader] can not find dir by ftp command id: " << id;
        return;
    }
    const QString folder = m_listCommands.value(id);
    if (info.name == QLatin1String(".") || info.name == QLatin1String(".."))
        return;
    QString remote;
    // Listing the starting point "/b/x.zip" may return one file named "x.zip". It must map to
    // "/b/x.zip" and not to "/b/x.zip/x.zip", hence the comparison with the last path part.
    const QString folderName = folder.section(QLatin1Char('/'), -1);
    if (info.name == folder && info.isFile) {
        // The server named the listed file by its full path.
        remote = folder;
    } else if (!isPlainComponent(info.name)) {
        LOG_ERROR() << "[FtpDownloader] refused remote name: " << info.name.toHtmlEscaped();
        return;
    } else if (info.isFile && m_startFolders.contains(folder) && info.name == folderName) {
        // A starting point that names a file lists that file itself.
        remote = folder;
    } else {
        remote = folder + QLatin1Char('/') + info.name;
    }
    if (!info.valid) {
        LOG_ERROR() << "[FtpDownloader] got invalid url info";
        return;
    }
    if (info.isDir) {
        LOG_INFO() << "[FtpDownloader] append new dir payload: " << remote;
        m_pendingFolders.append(remote);
    } else if (info.isFile) {
        const QString local = localFilePath(remote);
        QDateTime t = info.lastModified;
        // Relabels the clock reading as UTC without shifting it: 12:00 stays 12:00.
        t.setTimeSpec(Qt::UTC);
        if (needDownload(local, t))
            m_pendingFiles.insert(remote, local);
    } else {
        LOG_ERROR() << "[FtpDownloader] get unsupported url info:" << remote;
    }
}

// An empty path means the remote file has no allowed local place, so it is skipped even when the
// download is forced. Equal times count as up to date.
bool FtpDownloader::needDownload(const QString& localPath, const QDateTime& lastModified)
{
    if (localPath.isEmpty())
        return false;
    const QFileInfo info(localPath);
    if (m_forceDownload || !info.exists())
        return true;
    return info.lastModified().toUTC() < lastModified.toUTC();
}

void FtpDownloader::backupLocalFile(const QString&)
{
}

// Called from both the progress and the finish handler, so it must be harmless the second time.
void FtpDownloader::writeFileContent(int id)
{
    if (!m_getCommands.contains(id))
        return;
    // Taking the entry out is what limits each transfer to one write.
    const QString local = m_getCommands.take(id);
    if (local.isEmpty())
        return;
    const QFileInfo info(local);
    if (!info.dir().exists())
        QDir().mkpath(info.absolutePath());
    // Must come before the commit below, while the old content is still in place.
    backupLocalFile(local);
    // Written under a temporary name: a failure never leaves a cut file in
    // place of a good one.
    QSaveFile file(local);
    const QByteArray data = m_ftp ? m_ftp->readAll() : QByteArray();
    // A short write counts as a failure too; without commit() the existing file stays untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        LOG_ERROR() << "[FtpDownloader] failed to write into file: " << local << "error: " << file.errorString();
        m_writeError = tr("Failed to write '%1': %2").arg(local, file.errorString());
        emit workerError(m_writeError);
        return;
    }
    ++m_filesWritten;
}

// ---------------------------------------------------------------------------

void GxFtpDownloader::prepare(const QString& hostPath, bool flag)
{
    // The base call comes first because it clears the lists filled below.
    FtpDownloader::prepare(hostPath, flag);
    m_lastDeployedAt = FtpWorkBase::lastDeployed(hostPath);
    const QString base = FtpWorkBase::basePath();
    m_pendingFolders << base + QStringLiteral("/app/grdata") << base + QStringLiteral("/app/graphics/assets/imported");
    m_startFolders = m_pendingFolders;
}

QString GxFtpDownloader::workLabel()
{
    return tr("Start to download graphics files ...");
}

// Each of the two remote trees has its own local root, and the rest of the path is kept. The slash
// in the comparison keeps a folder like "grdata2" from matching "grdata".
QString GxFtpDownloader::localFilePath(const QString& remotePath)
{
    const QString base = FtpWorkBase::basePath();
    const QString grdata = base + QStringLiteral("/app/grdata");
    const QString imported = base + QStringLiteral("/app/graphics/assets/imported");
    QString result;
    if (remotePath.startsWith(grdata + QLatin1Char('/'))) {
        result = confinedPath(graphicsDir(m_hostPath).absolutePath(), remotePath.mid(grdata.size() + 1));
    } else if (remotePath.startsWith(imported + QLatin1Char('/'))) {
        const QString root = makeSubDirs(QStringLiteral("imported"), graphicsAssetsDir()).absolutePath();
        result = confinedPath(root, remotePath.mid(imported.size() + 1));
    }
    if (result.isEmpty())
        LOG_ERROR() << "[FtpDownloader] can not handle remote file: " << remotePath;
    return result;
}

bool GxFtpDownloader::needDownload(const QString& localPath, const QDateTime& lastModified)
{
    const bool r = FtpDownloader::needDownload(localPath, lastModified);
    // Deploying gives remote files newer times than their local sources, so an existing copy is
    // replaced only if the remote file changed after the last deployment. With a local file of
    // 10:00 and a deployment at 11:00, a remote time of 10:59 is skipped and 12:00 is fetched.
    if (r && !m_forceDownload && QFileInfo::exists(localPath) && m_lastDeployedAt.isValid())
        return m_lastDeployedAt.toUTC() < lastModified.toUTC();
    return r;
}

void GxFtpDownloader::backupLocalFile(const QString& localPath)
{
    const QFileInfo info(localPath);
    if (!info.exists())
        return;
    QDir folder = info.dir();
    folder.mkpath(QStringLiteral("_backup"));
    const QString copy = folder.filePath(QStringLiteral("_backup/") + info.fileName());
    // QFile::copy() does not overwrite, so the previous backup has to go first. One earlier
    // version is kept per file.
    QFile::remove(copy);
    QFile::copy(localPath, copy);
}

// ---------------------------------------------------------------------------

void BackupFtpDownloader::setDownloadItems(const QStringList& names, const QStringList& folders)
{
    // Names and folders are paired by index. They must be set before prepare(), which builds the
    // starting points from them.
    m_names = names;
    m_folders = folders;
    QStringList roots = folders;
    roots.removeDuplicates();
    // Sorting puts a parent before its subfolders, which mapPath() relies on to find the deepest
    // match.
    std::sort(roots.begin(), roots.end());
    m_roots = roots;
}

void BackupFtpDownloader::prepare(const QString& hostPath, bool flag)
{
    FtpDownloader::prepare(hostPath, flag);
    m_succeeded = false;
    const QString backups = FtpWorkBase::backupsDir(false);
    for (int i = 0; i < m_names.size(); ++i) {
        const QString& name = m_names.at(i);
        // A refused name is skipped while the others are still downloaded.
        if (!isPlainComponent(name)) {
            LOG_ERROR() << "[FtpDownloader] refused backup name: " << name.toHtmlEscaped();
            continue;
        }
        // A name without a folder of its own is looked for in the backups folder.
        const QString folder = i < m_folders.size() && !m_folders.at(i).isEmpty() ? m_folders.at(i) : backups;
        // With names "a" and "b" and the single folder "/x", the starting points are "/x/a" and
        // "b" in the backups folder.
        m_pendingFolders << folder + QLatin1Char('/') + name;
    }
    m_startFolders = m_pendingFolders;
}

// onWorkDone() deletes what this returns, so it must name nothing but this job's own part folders.
QStringList BackupFtpDownloader::partialFolders() const
{
    QStringList result;
    const QString prefix = partPrefix();
    // Without a prefix the paths would be the user's real folders, and an empty local folder would
    // resolve against the working directory.
    if (prefix.isEmpty() || m_localDir.isEmpty())
        return result;
    for (const QString& name : m_names) {
        if (!isPlainComponent(name))
            continue;
        const QString path = QDir(m_localDir).absoluteFilePath(prefix + name);
        if (QFileInfo(path).isDir())
            result << path;
    }
    return result;
}

QString BackupFtpDownloader::failureTitle(bool cancelled) const
{
    return cancelled ? tr("Download Cancelled") : tr("Download Error");
}

QString BackupFtpDownloader::failureReport(const QString& error) const
{
    // Both texts go in through one arg() call, so a "%2" inside a backup name is not taken for a
    // placeholder.
    QString text = tr("The download of backup(s) '%1' is incomplete. %2")
                       .arg(m_names.join(QStringLiteral(", ")), error.isEmpty() ? tr("It was cancelled.") : error);
    text += QLatin1Char('\n') + tr("%n file(s) were downloaded before it stopped.", nullptr, m_filesWritten);
    // Lists folders still on disk at this moment; once onWorkDone() has deleted them, this part of
    // the report is left out.
    const QStringList parts = partialFolders();
    if (!parts.isEmpty())
        text += QLatin1Char('\n')
            + tr("The partial copy is deleted; the local backups were not changed:\n%1")
                  .arg(parts.join(QLatin1Char('\n')));
    return text;
}

void BackupFtpDownloader::onWorkDone(const QString& error)
{
    FtpDownloader::onWorkDone(error);
    // onWorkSucceeded() has to run before this, or a complete download would be deleted as
    // partial.
    if (m_succeeded)
        return;
    for (const QString& path : partialFolders()) {
        LOG_INFO() << "[FtpDownloader] deleting the partial copy of a download that did not end well: " << path;
        if (!removeDirRecursively(path))
            LOG_ERROR() << "[FtpDownloader] could not delete the partial copy: " << path;
    }
}

QString BackupFtpDownloader::workLabel()
{
    return tr("Start to download backup files ...");
}

// Removes the remote root and puts the prefix before the first remaining part, the backup's name.
// With root "/b" and prefix "_part_", "/b/b1/x.db" becomes "_part_b1/x.db" in the local folder,
// matching partialFolders().
QString BackupFtpDownloader::mapPath(const QString& remotePath, const QString& fallbackRoot, const QString& prefix)
{
    QString root;
    // There is no break on purpose: the last match wins, so with roots "/b" and "/b/c" a file
    // below "/b/c" is mapped from "/b/c".
    for (const QString& candidate : std::as_const(m_roots)) {
        if (isSameOrBelow(remotePath, candidate))
            root = candidate;
    }
    if (root.isEmpty())
        root = fallbackRoot;
    const QString withSlash = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!remotePath.startsWith(withSlash))
        return QString();
    const QString rel = remotePath.mid(withSlash.size());
    return confinedPath(m_localDir, prefix + rel);
}

QString BackupFtpDownloader::localFilePath(const QString& remotePath)
{
    return mapPath(remotePath, FtpWorkBase::backupsDir(false), QStringLiteral("_part_"));
}

// ---------------------------------------------------------------------------

void CommonFtpDownloader::setDownloadItems(const QStringList& names, const QStringList& folders)
{
    QStringList effective = folders;
    // Without this step the base class would look for names without folders in the backups folder.
    if (effective.isEmpty()) {
        for (int i = 0; i < names.size(); ++i)
            effective << FtpWorkBase::basePath();
    }
    BackupFtpDownloader::setDownloadItems(names, effective);
}

QString CommonFtpDownloader::workLabel()
{
    return m_labelText.isEmpty() ? tr("Start to download files ...") : m_labelText;
}

QString CommonFtpDownloader::localFilePath(const QString& remotePath)
{
    // The empty prefix sends files straight to their final places, and partPrefix() is empty to
    // match, so a failed job deletes no folders.
    return mapPath(remotePath, FtpWorkBase::basePath(), QString());
}

// ---------------------------------------------------------------------------

FtpFileQuery::FtpFileQuery(FtpClient* ftp, QObject* parent)
    : IFtpWorker(parent)
    , m_ftp(ftp)
{
}

void FtpFileQuery::prepare(const QString&, bool)
{
    // totalSteps() counts this list, so it gives the number of folders only until start() empties
    // it.
    m_pendingFolders = m_folders;
    m_listCommands.clear();
    m_results.clear();
    m_listed = 0;
    connect(m_ftp, &FtpClient::listInfo, this, &FtpFileQuery::onListInfo, Qt::UniqueConnection);
}

void FtpFileQuery::start()
{
    for (const QString& folder : std::as_const(m_pendingFolders))
        m_listCommands.insert(m_ftp->list(folder), folder);
    m_pendingFolders.clear();
}

void FtpFileQuery::onWorkCommandFinished(int id)
{
    // Only this job's listings count as steps. Nothing calls start() again from here, which keeps
    // the query one level deep.
    if (m_listCommands.remove(id))
        ++m_listed;
}

void FtpFileQuery::onWorkDone(const QString&)
{
    // The results are kept, so they can be read after the job until the next prepare().
    m_pendingFolders.clear();
    m_listCommands.clear();
    if (m_ftp)
        disconnect(m_ftp, &FtpClient::listInfo, this, &FtpFileQuery::onListInfo);
}

void FtpFileQuery::onListInfo(const UrlInfo& info)
{
    if (!info.valid) {
        LOG_ERROR() << "[FtpFileQuery] got invalid url info";
        return;
    }
    if (info.name.startsWith(QLatin1String("_outdated_"))) {
        LOG_INFO() << "[FtpFileQuery] ignore files starting with '_outdated_': " << info.name;
        return;
    }
    if (isFtpStagingName(info.name)) {
        LOG_INFO() << "[FtpFileQuery] ignore a file being uploaded: " << info.name;
        return;
    }
    const int id = m_ftp ? m_ftp->currentId() : -1;
    if (!m_listCommands.contains(id)) {
        LOG_ERROR() << "[FtpFileQuery] can not find dir by ftp command id: " << id;
        return;
    }
    // Drops "." and ".." as well as names that could not stand as a single path part.
    if (!isPlainComponent(info.name))
        return;
    const QString folder = m_listCommands.value(id);
    Entry entry;
    entry.name = info.name;
    entry.lastModified = info.lastModified;
    entry.lastModified.setTimeSpec(Qt::UTC);
    entry.isDir = info.isDir;
    // A folder gets a key only with its first accepted entry, so an empty folder is absent from
    // the results.
    m_results[folder].append(entry);
    emit listEntryInfo(folder, entry.name, entry.lastModified, entry.isDir);
}
