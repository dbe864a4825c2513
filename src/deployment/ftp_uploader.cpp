/*
 * Plans which local files go to which remote folder, sends them and accounts for each one.
 * prepare() resets the job and has the subclass fill m_payload; start() takes a copy of the plan
 * and asks the session for the first folder. Each folder's listing comes back to onDirReady(),
 * which queues the uploads, removes the folder from the payload and asks for the next. Command ids
 * tie an open file to its remote path until the answer arrives. Staging files cut short are
 * tracked beside this and kept in the host settings, so that a later job can have them deleted.
 */
#include "ftp_uploader.h"

#include "gx_doc.h"
#include "logger.h"
#include "settings.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {
// The staging files that uploads cut short may have left on the
// controller, by remote path.
const QString kStagingLeftoversKey = QStringLiteral("Graphics/stagingLeftovers");

ImageFilesOfFunction& imageFilesOfFunction()
{
    // Built on first use, so it is ready whatever the order in which other statics are
    // initialised. The reference returned lets setImageFilesOf() replace it.
    static ImageFilesOfFunction function = &GxDoc::imageFilesOf;
    return function;
}
} // namespace

void setImageFilesOf(ImageFilesOfFunction function)
{
    imageFilesOfFunction() = std::move(function);
}

QStringList imageFilesOf(const QString& pagePath)
{
    // Calling an empty std::function would throw, so a missing reader yields no images, as does a
    // path that is not a file.
    if (!imageFilesOfFunction() || !QFileInfo(pagePath).isFile())
        return QStringList();
    return imageFilesOfFunction()(pagePath);
}

ImageFilesOfFunction currentImageFilesOf()
{
    return imageFilesOfFunction();
}

FtpUploader::FtpUploader(FtpClient* ftp, QObject* parent)
    : IFtpWorker(parent)
    , m_ftp(ftp)
{
    if (m_ftp) {
        connect(m_ftp, &FtpClient::leftoverDeleted, this, &FtpUploader::onLeftoverDeleted);
        connect(m_ftp, &FtpClient::commandStarted, this, [this](int id) {
            const auto target = m_uploadTargets.constFind(id);
            QFile* file = m_openUploads.value(id);
            // Listings and other commands start here too. Just ids that upload() has registered,
            // in a running job, become the upload under way, which failureReport() may have to
            // judge later.
            if (!m_jobRunning || target == m_uploadTargets.cend() || !file)
                return;
            m_underWayId = id;
            m_underWayRemote = *target;
            m_underWayLocal = file->fileName();
        });
    }
}

FtpUploader::~FtpUploader()
{
    closeOpenUploads();
}

const QStringList& FtpUploader::ignoreList()
{
    // Names are compared whole and with their case, for files and folders alike; a folder on the
    // list is skipped with everything below it.
    static const QStringList list{QStringLiteral(".gitignore"), QStringLiteral(".DS_Store"), QStringLiteral("_backup"),
                                  QStringLiteral("_dev_js"),    QStringLiteral("coffee"),    QStringLiteral("test_env")};
    return list;
}

// The open files belong to this object. Once the maps are empty, a late answer for one of these
// ids finds no file in onWorkCommandFinished() and changes nothing.
void FtpUploader::closeOpenUploads()
{
    for (QFile* file : std::as_const(m_openUploads)) {
        file->close();
        delete file;
    }
    m_openUploads.clear();
    m_uploadTargets.clear();
}

void FtpUploader::prepare(const QString& hostPath, bool flag)
{
    m_payload.clear();
    m_finishedSteps = 0;
    m_bytesFinished = 0;
    m_unreadable.clear();
    m_sent.clear();
    m_sentLocal.clear();
    m_underWayId = -1;
    m_underWayRemote.clear();
    m_underWayLocal.clear();
    m_plannedPaths.clear();
    m_plannedTargets.clear();
    m_deletedLeftovers.clear();
    // Deleted once the server answered again after the last job of this
    // host had ended: said by this job's report.
    if (hostPath == m_deletedAfterJobHost)
        m_deletedLeftovers = m_deletedAfterJob;
    m_deletedAfterJob.clear();
    m_deletedAfterJobHost.clear();
    m_unchangedPaths.clear();
    m_forcedFiles.clear();
    m_stagingPaths.clear();
    m_earlierLeftovers.clear();
    m_begun = false;
    m_leftoversTaken = false;
    m_plannedFiles = 0;
    m_unchangedFiles = 0;
    closeOpenUploads();
    // The mode, the host and the emptied lists must be in place before preparePayloads(), because
    // buildFileUploadCmds() reads m_fullDeployment and adds to m_payload and m_totalBytes.
    m_fullDeployment = flag;
    m_hostPath = hostPath;
    m_totalBytes = 0;
    preparePayloads(hostPath);
    // The session outlives the job, so folders seen by one job need not be walked again by the
    // next.
    if (!m_session) {
        m_session = new FtpMkdirSession(this);
        connect(m_session, &FtpMkdirSession::stagingFilesFound, this, &FtpUploader::onStagingFilesFound);
        // Handled from the event loop, and only by the job that asked for
        // the folder: one cancelled meanwhile sends nothing more.
        connect(m_session, &FtpMkdirSession::dirReady, this, [this](const QString& dir, EntryChildrenInfo children) {
            // Both start() and onWorkDone() raise the serial: a call posted during job 3 finds at
            // least 4 once that job has ended, and is dropped even if another job is running by
            // then.
            const quint64 serial = m_jobSerial;
            QMetaObject::invokeMethod(
                this,
                [this, serial, dir, children] {
                    if (m_jobRunning && serial == m_jobSerial)
                        onDirReady(dir, children);
                },
                Qt::QueuedConnection);
        });
    }
    // A full deployment checks the folders on the server again instead of relying on what earlier
    // jobs saw.
    if (m_fullDeployment)
        m_session->clearDirCache();
}

int FtpUploader::totalSteps()
{
    // The payload loses a folder with each onDirReady(), so this sum shrinks during a job; start()
    // keeps the first value in m_plannedFiles.
    int n = 0;
    for (const QStringList& files : std::as_const(m_payload))
        n += files.size();
    return n;
}

int FtpUploader::finishedSteps()
{
    return m_finishedSteps;
}

QString FtpUploader::workLabel()
{
    return m_fullDeployment ? tr("[FullDeployment] Start to upload ALL files to %1 ...").arg(m_hostPath)
                            : tr("Start to upload modified files to %1 ...").arg(m_hostPath);
}

void FtpUploader::start()
{
    // The qualified name bypasses virtual dispatch, so a subclass that counts extra steps does not
    // change the number of planned files.
    m_plannedFiles = FtpUploader::totalSteps();
    m_begun = true;
    m_jobRunning = true;
    ++m_jobSerial;
    m_plannedPaths.clear();
    m_plannedTargets.clear();
    // The plan is copied because onDirReady() empties the payload while the reports still need
    // every file. For the folder /Graphics, a local img/a.png becomes the target /Graphics/a.png.
    for (auto it = m_payload.cbegin(); it != m_payload.cend(); ++it) {
        m_plannedPaths << it.value();
        for (const QString& file : it.value())
            m_plannedTargets.append({file, it.key() + QLatin1Char('/') + QFileInfo(file).fileName()});
    }
    takeRememberedLeftovers();
    m_session->prepare(m_ftp, nextPayloadDir());
}

void FtpUploader::takeRememberedLeftovers()
{
    if (!m_ftp)
        return;
    m_leftoversTaken = true;
    const QStringList paths = hostSetting(m_hostPath, kStagingLeftoversKey).toStringList();
    for (const QString& path : paths) {
        // Each path accepted here is handed to the client for deletion, so an entry of the stored
        // record must carry a staging name and no control characters.
        if (path.isEmpty() || !isFtpStagingName(QFileInfo(path).fileName()) || hasControlCharacters(path))
            continue;
        m_earlierLeftovers.insert(path);
        // The record holds paths without sizes, hence -1.
        m_ftp->addFoundLeftover(path, -1);
    }
}

void FtpUploader::rememberLeftovers()
{
    if (!m_ftp || m_hostPath.isEmpty())
        return;
    const QHash<QString, qint64> all = m_ftp->leftovers();
    QStringList paths;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // The client's list is narrowed to the files this job staged or learned of, so others are
        // not written under this host.
        if (m_stagingPaths.contains(it.key()) || m_earlierLeftovers.contains(it.key()))
            paths << it.key();
    }
    const QStringList before = hostSetting(m_hostPath, kStagingLeftoversKey).toStringList();
    // A job that never got to its folders knows nothing new.
    if (!m_leftoversTaken && paths.isEmpty())
        return;
    // Hash order is arbitrary; sorting lets an unchanged set compare equal to the stored one and
    // spares a write.
    paths.sort();
    if (paths == before)
        return;
    setHostSetting(m_hostPath, kStagingLeftoversKey, paths.isEmpty() ? QVariant(QString()) : QVariant(paths));
}

void FtpUploader::recordStagingNames()
{
    if (!m_ftp || m_hostPath.isEmpty())
        return;
    // Counts on the worst: every upload still open is taken to leave its staging file behind. When
    // the job ends, rememberLeftovers() replaces this with what the client still lists.
    QSet<QString> names;
    for (const QString& target : std::as_const(m_uploadTargets))
        names.insert(ftpStagingPath(target));
    const QHash<QString, qint64> all = m_ftp->leftovers();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (m_stagingPaths.contains(it.key()) || m_earlierLeftovers.contains(it.key()))
            names.insert(it.key());
    }
    QStringList paths(names.cbegin(), names.cend());
    paths.sort();
    if (paths == hostSetting(m_hostPath, kStagingLeftoversKey).toStringList())
        return;
    // Written through at once: the record must outlive a program killed
    // before the job ends.
    setHostSetting(m_hostPath, kStagingLeftoversKey, paths.isEmpty() ? QVariant(QString()) : QVariant(paths));
}

void FtpUploader::onLeftoverDeleted(const QString& stagingPath)
{
    // m_stagingPaths and m_earlierLeftovers are kept after a job until the next prepare(), which
    // is what lets a late deletion be recognised here.
    if (!m_jobRunning) {
        // A file the ended job's report said was left: its deletion is news.
        if ((m_stagingPaths.contains(stagingPath) || m_earlierLeftovers.contains(stagingPath))
            && !m_deletedAfterJob.contains(stagingPath)) {
            m_deletedAfterJob << stagingPath;
            m_deletedAfterJobHost = m_hostPath;
            emit leftoverDeletedAfterJob(stagingPath);
        }
        return;
    }
    // While a job runs, just the files of earlier uploads are noted; the removal of one of its own
    // staging files is not put in the report.
    if (m_earlierLeftovers.contains(stagingPath) && !m_deletedLeftovers.contains(stagingPath))
        m_deletedLeftovers << stagingPath;
}

void FtpUploader::onStagingFilesFound(const QString& dir, const QHash<QString, qint64>& files)
{
    if (!m_ftp)
        return;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // The root already ends in a slash, so a file there becomes /name and not //name.
        const QString path = dir.endsWith(QLatin1Char('/')) ? dir + it.key() : dir + QLatin1Char('/') + it.key();
        if (hasControlCharacters(path))
            continue;
        LOG_INFO() << "[FtpUploader] staging file of an upload cut short found on the controller, to be deleted: " << path;
        // A folder can be listed after this job has staged a file in it; such a file stays the
        // job's own and is not reported as an earlier one.
        if (!m_stagingPaths.contains(path))
            m_earlierLeftovers.insert(path);
        m_ftp->addFoundLeftover(path, it.value());
    }
}

bool FtpUploader::isIdle()
{
    return m_payload.isEmpty();
}

void FtpUploader::onWorkCommandFinished(int id)
{
    // Ids of listings and other commands are not in the map and give null. Taking the entry out
    // makes this method the one that must delete the file.
    QFile* file = m_openUploads.take(id);
    if (!file)
        return;
    const QString target = m_uploadTargets.take(id);
    // Answered: known to be in place, or known to have failed.
    if (id == m_underWayId) {
        m_underWayId = -1;
        m_underWayRemote.clear();
        m_underWayLocal.clear();
    }
    // The command succeeds only once the file is in place under its name.
    if (m_ftp && !m_ftp->currentCommandFailed()) {
        m_sent << target;
        m_sentLocal.insert(file->fileName());
    }
    // Steps and bytes count failed uploads as well, since they measure how far the job is; m_sent
    // holds the successes. The size has to be read before the file is deleted.
    m_bytesFinished += file->size();
    file->close();
    delete file;
    ++m_finishedSteps;
}

bool FtpUploader::onFtpSessionDone()
{
    LOG_INFO() << "[FtpUploader] ftp session done: " << m_openUploads.size();
    // Folders still in the payload mean that the connection went quiet between two of them, so the
    // closing step has to wait.
    if (m_payload.isEmpty()) {
        LOG_INFO() << "[FtpUploader] run post deployment actions ...";
        doPostDeployment();
    }
    // True tells onDirReady() that the end of the job is taken care of, so it does not emit
    // workFinished itself.
    return true;
}

void FtpUploader::onWorkSucceeded()
{
    // Done on success alone: were the time moved after a failed job, changed files that were not
    // sent would look older than the last deployment and be passed over.
    updateLastDeployed();
}

QString FtpUploader::jobTitle() const
{
    return tr("The upload");
}

QString FtpUploader::incompleteNote() const
{
    const QString leftovers = leftoverNote();
    return leftovers.isEmpty() ? tr("No file on the controller was left partly written.") : leftovers;
}

QString FtpUploader::cancelText() const
{
    return tr("It was cancelled.");
}

QString FtpUploader::deletedLeftoverNote(const QStringList& deleted)
{
    if (deleted.isEmpty())
        return QString();
    return tr("%n file(s) cut short by an earlier upload were found on the controller under a staging name and "
              "deleted:",
              nullptr, int(deleted.size()))
        + QLatin1Char('\n') + deleted.join(QLatin1Char('\n'));
}

QString FtpUploader::leftoverNote() const
{
    if (!m_ftp)
        return QString();
    const QHash<QString, qint64> all = m_ftp->leftovers();
    QStringList lines;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // The job's own files are tested first, because the byte count means something for them;
        // for a remembered file it may be the -1 given in takeRememberedLeftovers().
        if (m_stagingPaths.contains(it.key())) {
            // What left this computer; the server may hold less of it.
            lines << tr("%1 (%2 bytes sent to the network)").arg(it.key(), QString::number(it.value()));
        } else if (m_earlierLeftovers.contains(it.key())) {
            lines << tr("%1 (left by an earlier upload)").arg(it.key());
        }
    }
    if (lines.isEmpty())
        return QString();
    lines.sort();
    return tr("%n file(s) cut short may be left on the controller under a staging name, which the controller does "
              "not use; each is deleted as soon as the FTP server answers:",
              nullptr, int(lines.size()))
        + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

QStringList FtpUploader::filesNotPlaced() const
{
    QStringList result;
    for (const QString& path : m_plannedPaths) {
        if (!m_sentLocal.contains(path) && !m_unchangedPaths.contains(path))
            result << path;
    }
    // One local file may be planned for several remote folders and would otherwise be named once
    // for each.
    result.removeDuplicates();
    return result;
}

// Has to be built before onWorkDone() clears the payload, which is the sole source of the plan for
// a job that stopped before start().
QString FtpUploader::failureReport(const QString& error) const
{
    const int sent = int(m_sent.size());
    // A job that stopped before it began (at the login) still has its plan.
    QList<QPair<QString, QString>> planned = m_plannedTargets;
    if (planned.isEmpty()) {
        for (auto it = m_payload.cbegin(); it != m_payload.cend(); ++it) {
            for (const QString& file : it.value())
                planned.append({file, it.key() + QLatin1Char('/') + QFileInfo(file).fileName()});
        }
    }
    // The upload under way when the job stopped may have put its file in
    // place before the server could say so: it is not said to be not sent.
    // One cut before all its bytes left (or before it was asked to be
    // stored) is not in place.
    bool underWay = m_underWayId >= 0 && !m_underWayLocal.isEmpty() && !m_sentLocal.contains(m_underWayLocal);
    if (underWay) {
        const QHash<QString, qint64> cut = m_ftp ? m_ftp->leftovers() : QHash<QString, qint64>();
        const auto staged = cut.constFind(ftpStagingPath(m_underWayRemote));
        // For a local file of 5000 bytes, a staging entry of 5000 means that all of it left and it
        // may be in place; an entry of 3000, or none, means it is not, and it is listed as not
        // sent.
        underWay = staged != cut.cend() && *staged >= QFileInfo(m_underWayLocal).size();
    }
    QStringList notSent;
    for (const auto& [local, remote] : std::as_const(planned)) {
        if (underWay && local == m_underWayLocal && remote == m_underWayRemote)
            continue;
        if (!m_sentLocal.contains(local) && !m_unchangedPaths.contains(local) && !notSent.contains(remote))
            notSent << remote;
    }
    QString text = tr("%1 is incomplete.").arg(jobTitle()) + QLatin1Char(' ') + (error.isEmpty() ? cancelText() : error);
    // Before start() nothing was transferred, so there is nothing to say about the controller's
    // state.
    if (m_begun)
        text += QLatin1Char('\n') + incompleteNote();
    const QString deleted = deletedLeftoverNote(m_deletedLeftovers);
    if (!deleted.isEmpty())
        text += QLatin1Char('\n') + deleted;
    // Long lists are cut: with 14 files sent, ten are named, followed by a line for the 4 others.
    const int shown = 10;
    text += QLatin1Char('\n') + tr("%n file(s) were sent before it stopped", nullptr, sent);
    if (sent > 0)
        text += QStringLiteral(":\n") + m_sent.mid(0, shown).join(QLatin1Char('\n'));
    if (sent > shown)
        text += QLatin1Char('\n') + tr("... and %n more", nullptr, sent - shown);
    if (underWay)
        text += QLatin1Char('\n')
            + tr("%1 was being sent when it stopped: it may be in place on the controller, the server did not say.")
                  .arg(m_underWayRemote);
    // Files left alone as unchanged were not sent and need not be.
    if (!notSent.isEmpty()) {
        text += QLatin1Char('\n') + tr("%n file(s) were not sent:", nullptr, int(notSent.size())) + QLatin1Char('\n')
            + notSent.mid(0, shown).join(QLatin1Char('\n'));
        if (notSent.size() > shown)
            text += QLatin1Char('\n') + tr("... and %n more", nullptr, int(notSent.size()) - shown);
    }
    return text;
}

void FtpUploader::onWorkDone(const QString&)
{
    // Cleared first, so that from here on onLeftoverDeleted() treats a deletion as news after the
    // job, and folder calls already posted are dropped.
    m_jobRunning = false;
    ++m_jobSerial;
    rememberLeftovers();
    // An empty payload is also what isIdle() reports as idle.
    m_payload.clear();
    m_finishedSteps = 0;
    closeOpenUploads();
    if (m_session)
        m_session->cancel();
}

QString FtpUploader::nextPayloadDir()
{
    if (m_payload.isEmpty())
        return QString();
    // The first key in hash order, which is not the order of adding. The folder stays in the
    // payload until onDirReady() removes it, so asking twice gives the same answer.
    return m_payload.constBegin().key();
}

namespace {

void planFile(UploadPlan& plan, const UploadRules& rules, const QString& filePath, const QString& remoteDir,
              const QStringList& onlyFiles)
{
    const QFileInfo info(filePath);
    if (FtpUploader::ignoreList().contains(info.fileName()))
        return;
    const QString absolute = info.absoluteFilePath();
    bool add = false;
    // A list of wanted files replaces the date test altogether. Without one, a file changed at
    // 10:05 after a deployment at 10:00 is taken, and one changed at exactly 10:00 is not.
    if (!onlyFiles.isEmpty())
        add = onlyFiles.contains(absolute);
    else
        add = rules.fullDeployment || rules.lastDeployed.isNull() || rules.lastDeployed < info.lastModified();
    if (!add)
        return;
    plan.payload[remoteDir].append(absolute);
    plan.totalBytes += info.size();
}

} // namespace

// Recurses with the remote path growing alongside the local one: below /Graphics, the subfolder
// img/icons goes to /Graphics/img/icons. A folder without files to send gets no payload entry and
// so is not created.
void planUploads(UploadPlan& plan, const UploadRules& rules, const QString& localPath, const QString& remoteDir,
                 const QStringList& onlyFiles)
{
    const QFileInfo info(localPath);
    if (info.isFile()) {
        planFile(plan, rules, localPath, remoteDir, onlyFiles);
        return;
    }
    QDir dir(localPath);
    if (!dir.exists())
        return;
    // The System filter also brings in entries that are neither file nor folder, such as sockets
    // or broken links on Unix, so that they are logged instead of silently missed.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (FtpUploader::ignoreList().contains(entry.fileName()))
            continue;
        // Following a linked folder could lead outside the tree or round in a circle. Links to
        // files pass, since isFile() looks at their target.
        if (entry.isSymLink() && entry.isDir()) {
            LOG_WARN() << "[FtpUploader] can not handle entry: " << entry.absoluteFilePath();
            continue;
        }
        if (entry.isFile())
            planFile(plan, rules, entry.absoluteFilePath(), remoteDir, onlyFiles);
        else if (entry.isDir())
            planUploads(plan, rules, entry.absoluteFilePath(), remoteDir + QLatin1Char('/') + entry.fileName(), onlyFiles);
        else
            LOG_WARN() << "[FtpUploader] can not handle entry: " << entry.absoluteFilePath();
    }
}

// Takes the reader as an argument and touches no shared state of its own, so a worker thread can
// run it with a copy from currentImageFilesOf().
QStringList usedImageFilesBelow(const QDir& dir, const ImageFilesOfFunction& imagesOf)
{
    QStringList result;
    const QFileInfoList pages =
        dir.entryInfoList(QStringList{QStringLiteral("*.gr")}, QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QFileInfo& page : pages) {
        if (imagesOf && !FtpUploader::ignoreList().contains(page.fileName()))
            result << imagesOf(page.absoluteFilePath());
    }
    const QFileInfoList subDirs = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& sub : subDirs) {
        // Linked folders are left out here too, which keeps the recursion finite.
        if (!FtpUploader::ignoreList().contains(sub.fileName()) && !sub.isSymLink())
            result << usedImageFilesBelow(QDir(sub.absoluteFilePath()), imagesOf);
    }
    result.removeDuplicates();
    return result;
}

void FtpUploader::buildFileUploadCmds(const QString& localPath, const QString& remoteDir, const QStringList& onlyFiles)
{
    UploadPlan plan;
    // The payload is moved into the plan and back, so several calls during one preparation add to
    // the same folders and the same total.
    plan.payload = std::move(m_payload);
    plan.totalBytes = m_totalBytes;
    planUploads(plan, UploadRules{m_fullDeployment, m_lastDeployed}, localPath, remoteDir, onlyFiles);
    m_payload = std::move(plan.payload);
    m_totalBytes = plan.totalBytes;
}

QStringList FtpUploader::usedImageFiles(const QDir& dir)
{
    return usedImageFilesBelow(dir, currentImageFilesOf());
}

void FtpUploader::onDirReady(const QString& dir, EntryChildrenInfo childrenInfos)
{
    LOG_INFO() << QStringLiteral("[FtpUploader] dir %1 is created").arg(dir);
    // The uploads must be queued before the folder leaves the payload, because uploadFilesIn()
    // looks its files up by this key. The session hands back the path as it was asked for, so the
    // spelling matches.
    const int c = uploadFilesIn(dir, childrenInfos);
    LOG_INFO() << "[FtpUploader]" << c << "files need to upload to " << dir;
    cleanupOutDatedFiles(dir, childrenInfos);
    m_payload.remove(dir);
    if (!m_payload.isEmpty()) {
        const QString next = nextPayloadDir();
        LOG_INFO() << "[FtpUploader] the next dir to prepare:" << next;
        m_session->prepare(m_ftp, next);
        return;
    }
    // Ending now would make onWorkDone() close files that the client is still reading.
    if (m_ftp && (m_ftp->hasPendingCommands() || m_ftp->currentCommand() != FtpClient::None)) {
        // The last files are still on their way: the job ends when they are.
        LOG_INFO() << "[FtpUploader] payload queue is empty; the job ends after the pending ftp commands";
        return;
    }
    LOG_INFO() << "[FtpUploader] payload queue is empty, try to close ftp session...";
    // No command is left to end the job through the connection (the last
    // files were sent already or could not be read): the job ends here.
    if (!onFtpSessionDone())
        emit workFinished(true, QString());
}

int FtpUploader::uploadFilesIn(const QString& remoteDir, EntryChildrenInfo children)
{
    int count = 0;
    const QStringList files = m_payload.value(remoteDir);
    for (const QString& path : files) {
        const QFileInfo info(path);
        bool send = m_fullDeployment || m_forcedFiles.contains(path);
        if (!send) {
            auto found = children.cend();
            for (auto it = children.cbegin(); it != children.cend(); ++it) {
                // Case is ignored, so Logo.PNG on the controller counts as the copy of logo.png.
                // The listing keeps the case of its keys, which rules out a direct lookup.
                if (it.key().compare(info.fileName(), Qt::CaseInsensitive) == 0) {
                    found = it;
                    break;
                }
            }
            if (found == children.cend())
                send = true;
            else if (found->size != info.size())
                send = true;
            else
                send = m_lastDeployed.isNull() || m_lastDeployed < info.lastModified();
        }
        if (!send) {
            // A file left alone counts as done, so that progress can still reach the planned
            // total.
            ++m_finishedSteps;
            m_bytesFinished += info.size();
            ++m_unchangedFiles;
            m_unchangedPaths.insert(path);
            continue;
        }
        upload(path, remoteDir);
        ++count;
    }
    // The uploads go once the event loop turns: their names are on record
    // before.
    if (count > 0)
        recordStagingNames();
    return count;
}

void FtpUploader::upload(const QString& localFile, const QString& remoteDir)
{
    // The file must stay open while the client reads from it. Ownership passes to m_openUploads,
    // and it is deleted when its command is answered or in closeOpenUploads().
    auto* file = new QFile(localFile);
    if (!file->open(QIODevice::ReadOnly)) {
        LOG_WARN() << "[FtpUploader] failed to open file: " << localFile;
        m_unreadable << localFile;
        m_bytesFinished += QFileInfo(localFile).size();
        delete file;
        return;
    }
    const QString remote = remoteDir + QLatin1Char('/') + QFileInfo(localFile).fileName();
    const int id = m_ftp->putReplacing(file, remote);
    // The client writes under this staging name first; noting it now lets a listing or a leftover
    // be recognised as this job's own.
    m_stagingPaths.insert(ftpStagingPath(remote));
    m_openUploads.insert(id, file);
    m_uploadTargets.insert(id, remote);
    LOG_INFO() << QStringLiteral("[FtpUploader] uploading %2 to %3 ...").arg(localFile, remote);
}
