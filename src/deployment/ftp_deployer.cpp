/*
 * Runs one deployment, download, backup or remote job at a time over a single FtpClient shared by
 * all workers. Each public job method refuses when another job is under way, sets up its worker
 * (made on first use and then kept) and hands it to runWorker, which has it prepare a plan, now or
 * later. With a plan that has steps, start asks for the login; the worker begins once the login
 * command finishes, or at once if the client is already logged in. Client and worker signals then
 * drive the job to its end, ftpWorkDone, whose handler clears the busy state before the next job
 * can be accepted.
 */
#include "ftp_deployer.h"
#include "asking.h"

#include "backup_ftp_uploader.h"
#include "diagnose_ftp_uploader.h"
#include "ftp_downloader.h"
#include "ftp_worker.h"
#include "graphics_deploy_paths.h"
#include "graphics_upload_dialog.h"
#include "gx_ftp_uploader.h"
#include "logger.h"
#include "remote_backup.h"
#include "settings.h"

#include <QPointer>
#include <QDir>
#include <QSettings>
#include <QTimer>

namespace {
// Indexed by the FtpClient::Command value, so the order must match that enum entry for entry: Put
// is 9 there and "Put" is at index 9 here. A command added in the middle of the enum needs its
// name at the same place.
const char* const kCommandNames[] = {"None", "SetTransferMode", "SetProxy", "ConnectToHost", "Login",
                                     "Close", "List", "Cd", "Get", "Put", "Remove", "Mkdir", "Rmdir",
                                     "Rename", "RawCommand"};
} // namespace

FtpWorkBase::FtpWorkBase(GraphicsUploadDialog* loginDialog, QObject* parent)
    : QObject(parent)
    , m_loginDialog(loginDialog)
{
    // The overload without arguments is passed on as the QString one with an empty text, so code
    // that listens only to the latter, as FtpDeployer does, also hears of this ending.
    connect(this, qOverload<>(&FtpWorkBase::ftpWorkDone), this, [this] { emit ftpWorkDone(QString()); });
}

FtpWorkBase::~FtpWorkBase()
{
    // The abort comes first, so that dropped commands are not reported to an object being
    // destroyed. The client is taken out of the parent's children because ~QObject would otherwise
    // delete it at once; deleteLater lets it outlive a signal of its own that may still be on the
    // call stack.
    if (m_ftp) {
        m_ftp->abort();
        m_ftp->deleteLater();
        m_ftp->setParent(nullptr);
    }
}

QString FtpWorkBase::webRootPath()
{
    return GraphicsDeployPaths::webRootPath();
}

QString FtpWorkBase::basePath()
{
    return GraphicsDeployPaths::basePath();
}

QString FtpWorkBase::baseRelativePath()
{
    return GraphicsDeployPaths::baseRelativePath();
}

QString FtpWorkBase::backupsDir(bool parentOnly)
{
    const QString base = basePath();
    // cleanPath resolves the ".." as text: with a base of "/a/b" the result is "/a/zel-backups",
    // or "/a" with parentOnly.
    return QDir::cleanPath(base + (parentOnly ? QStringLiteral("/..") : QStringLiteral("/../zel-backups")));
}

QDateTime FtpWorkBase::lastDeployed(const QString& hostPath)
{
    const QString text = hostSetting(hostPath, QStringLiteral("Graphics/lastDeployed")).toString();
    // An invalid QDateTime stands for "no deployment recorded"; a stored text that does not parse
    // gives the same result.
    if (text.isEmpty())
        return QDateTime();
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

FtpClient* FtpWorkBase::ftp()
{
    // Created on first use. Callers fetch the client through here instead of holding the pointer,
    // since it is made anew whenever m_ftp is empty.
    if (!m_ftp) {
        m_ftp = new FtpClient(this);
        connect(m_ftp, &FtpClient::commandStarted, this, &FtpWorkBase::onCommandStarted);
        connect(m_ftp, &FtpClient::commandFinished, this, &FtpWorkBase::onCommandFinished);
        connect(m_ftp, &FtpClient::done, this, &FtpWorkBase::onFtpSessionDone);
        connect(m_ftp, &FtpClient::dataTransferProgress, this, [this](qint64 done, qint64 total) {
            // Only the progress of a Put is passed on, since listeners take the numbers as those
            // of an upload.
            if (m_ftp->currentCommand() == FtpClient::Put)
                emit uploadProgress(done, total);
        });
    }
    return m_ftp;
}

QString FtpWorkBase::commandName(int command)
{
    // The table has 15 entries, so 0 to 14 are valid; 15 or -1 gives the fallback text instead of
    // reading outside the array.
    if (command < 0 || command >= int(sizeof(kCommandNames) / sizeof(kCommandNames[0])))
        return QStringLiteral("invalid command");
    return QString::fromLatin1(kCommandNames[command]);
}

QString FtpWorkBase::commandText() const
{
    if (!m_ftp)
        return QStringLiteral("(invalid command, -1)");
    return QStringLiteral("(%1, %2)").arg(commandName(m_ftp->currentCommand()), QString::number(m_ftp->currentId()));
}

bool FtpWorkBase::start(const QString& hostPath)
{
    // A false result has two meanings, told apart by m_startError: it holds a text when no host is
    // set and stays empty when the login was not completed. It is cleared here so that an earlier
    // attempt's text is not reported again.
    m_startError.clear();
    FtpClient* client = ftp();
    // No login command is queued on this path, so none will finish later to set the worker going;
    // FtpDeployer::start covers this by starting the worker itself.
    if (client->state() == FtpClient::LoggedIn)
        return true;
    const QString host = hostSetting(hostPath, QStringLiteral("host")).toString().trimmed();
    if (host.isEmpty()) {
        m_startError = tr("No FTP host is set for this device. Set the device's host address and try again.");
        return false;
    }
    // The job may be dropped while the user logs in (its device closes).
    QPointer<FtpWorkBase> self(this);
    // The order of the tests matters: after the box closes, self is checked before the member
    // m_loginDialog is read again, because this object may be gone by then.
    if (!m_loginDialog || Ask::exec(this, m_loginDialog) != QDialog::Accepted || !self || !m_loginDialog)
        return false;
    // Looked up again: the client is not held across the login box.
    client = ftp();
    // A client that still has its connection gets only a new login. Both commands are merely
    // queued here, so the returned login id is stored before its commandFinished can arrive.
    if (client->state() == FtpClient::Unconnected)
        client->connectToHost(host, m_loginDialog->port());
    m_loginCommandId = client->login(m_loginDialog->userName(), m_loginDialog->password());
    return true;
}

void FtpWorkBase::abort(QString errorString)
{
    // The client drops its commands without reporting them, so no done signal follows; the end has
    // to be announced here.
    if (m_ftp)
        m_ftp->abort();
    emit ftpWorkDone(errorString);
}

void FtpWorkBase::abort()
{
    abort(QString());
}

// ---------------------------------------------------------------------------

FtpDeployer::FtpDeployer(GraphicsUploadDialog* loginDialog, QObject* parent)
    : FtpWorkBase(loginDialog, parent)
{
    connect(this, &FtpWorkBase::ftpWorkSucceeded, this, &FtpDeployer::onDeploymentSucceeded);
    connect(this, &FtpWorkBase::ftpWorkStarted, this, &FtpDeployer::onDeploymentStarted);
    // Connected in the constructor, ahead of outside listeners. Qt calls slots in the order of
    // connection, so m_busy is already false when those listeners hear ftpWorkDone.
    connect(this, qOverload<QString>(&FtpWorkBase::ftpWorkDone), this, &FtpDeployer::onDeploymentDone);
}

FtpDeployer::~FtpDeployer()
{
    for (QObject* child : children()) {
        if (qobject_cast<IFtpWorker*>(child)) {
            // Cuts the worker's signals to this object first, so that nothing it still emits
            // reaches a deployer that is half destroyed.
            child->disconnect(this);
            child->deleteLater();
        }
    }
}

template <typename T> T* FtpDeployer::workerOf(QPointer<T>& slot)
{
    // The worker stays in its slot for later jobs and keeps its settings, so each job method has
    // to set everything its job depends on. A slot emptied by the worker's destruction is filled
    // again here.
    if (!slot)
        slot = new T(ftp(), this);
    return slot;
}

bool FtpDeployer::refuseWhenBusy()
{
    // The flags cover successive stages: m_preparing while a plan is awaited, m_starting while the
    // login box runs its event loop, and m_busy from ftpWorkStarted to ftpWorkDone.
    if (m_busy || m_starting || m_preparing) {
        LOG_ERROR() << "[FtpDeployer] there is a work not done, can not start a new deployment";
        return true;
    }
    return false;
}

bool FtpDeployer::deploy(const QString& hostPath, bool fullDeployment)
{
    if (refuseWhenBusy())
        return false;
    return runWorker(workerOf(m_gxUploader), hostPath, fullDeployment);
}

bool FtpDeployer::diagnose(const QString& hostPath)
{
    if (refuseWhenBusy())
        return false;
    return runWorker(workerOf(m_diagnoseUploader), hostPath, true);
}

bool FtpDeployer::download(const QString& hostPath, bool flag)
{
    if (refuseWhenBusy())
        return false;
    return runWorker(workerOf(m_gxDownloader), hostPath, flag);
}

bool FtpDeployer::downloadCommon(const QString& localDir, const QStringList& fileNames, const QString& hostPath,
                                 bool flag, const QStringList& remoteDirs, const QString& label)
{
    if (refuseWhenBusy())
        return false;
    CommonFtpDownloader* worker = workerOf(m_commonDownloader);
    worker->setDownloadItems(fileNames, remoteDirs);
    worker->setLocalDir(localDir);
    worker->setLabel(label);
    return runWorker(worker, hostPath, flag);
}

bool FtpDeployer::downloadBackup(const QString& localDir, const QStringList& backupNames, const QString& hostPath,
                                 bool flag, const QStringList& remoteDirs)
{
    if (refuseWhenBusy())
        return false;
    BackupFtpDownloader* worker = workerOf(m_backupDownloader);
    worker->setDownloadItems(backupNames, remoteDirs);
    worker->setLocalDir(localDir);
    return runWorker(worker, hostPath, flag);
}

bool FtpDeployer::uploadBackup(const QStringList& files, const QString& hostPath, bool flag, const QString& targetDir)
{
    if (refuseWhenBusy())
        return false;
    BackupFtpUploader* worker = workerOf(m_backupUploader);
    // The same uploader serves uploadZelToolsBackup, so the mode is set both ways; otherwise the
    // last job's mode would carry over.
    worker->setToolsMode(false);
    worker->setUploadPaths(files);
    worker->setRemoteDir(targetDir);
    return runWorker(worker, hostPath, flag);
}

bool FtpDeployer::uploadZelToolsBackup(const QString& zipFile, const QString& hostPath, bool flag,
                                       const QString& targetDir)
{
    if (refuseWhenBusy())
        return false;
    BackupFtpUploader* worker = workerOf(m_backupUploader);
    worker->setToolsMode(true);
    worker->setUploadPaths(QStringList{zipFile});
    worker->setRemoteDir(targetDir);
    return runWorker(worker, hostPath, flag);
}

bool FtpDeployer::remoteBackup(const QString& name, const QString& hostPath, bool withHistoryDB, bool sdcard)
{
    if (refuseWhenBusy())
        return false;
    RemoteBackup* worker = workerOf(m_remoteBackup);
    worker->setName(name);
    worker->setBackupHistoryDB(withHistoryDB);
    worker->setType(sdcard ? QStringLiteral("sdcard") : QStringLiteral("flash"));
    return runWorker(worker, hostPath, true);
}

bool FtpDeployer::remoteListBackup(const QString& hostPath)
{
    if (refuseWhenBusy())
        return false;
    // The relay to webReply is connected only when the worker is created. Connecting it on every
    // call would deliver each reply several times.
    if (!m_remoteList) {
        workerOf(m_remoteList);
        connect(m_remoteList, &RemoteList::remoteListReply, this, &FtpDeployer::webReply);
    }
    return runWorker(m_remoteList, hostPath, true);
}

bool FtpDeployer::remoteRestore(const QString& name, const QString& hostPath, bool withHistoryDB, const QString& type)
{
    if (refuseWhenBusy())
        return false;
    if (!m_remoteRestore) {
        workerOf(m_remoteRestore);
        connect(m_remoteRestore, &RemoteRestore::remoteRestoreDone, this, &FtpDeployer::remoteRestoreDone);
    }
    RemoteRestore* worker = m_remoteRestore;
    worker->setName(name);
    worker->setWithHistoryDB(withHistoryDB);
    worker->setType(type);
    // The worker is reused, so this runs for every restore to keep confirmation state of an
    // earlier one out of this job.
    worker->resetConfirmation();
    return runWorker(worker, hostPath, true);
}

bool FtpDeployer::renameRemoteBackup(const QString& oldName, const QString& newName, const QString& hostPath,
                                     const QString& type)
{
    if (refuseWhenBusy())
        return false;
    RemoteRename* worker = workerOf(m_remoteRename);
    worker->setNames(oldName, newName, type);
    return runWorker(worker, hostPath, true);
}

bool FtpDeployer::deleteRemoteBackup(const QStringList& names, const QString& hostPath,
                                     const QStringList& storageTypes)
{
    if (refuseWhenBusy())
        return false;
    // A comma would split a name in two in the controller's joined lists.
    for (const QString& name : names) {
        // One such name refuses the whole request before the worker is touched: with "a" and
        // "b,c", neither is deleted.
        if (name.contains(QLatin1Char(','))) {
            LOG_ERROR() << "[FtpDeployer] refused backup name holding a comma: " << name;
            return false;
        }
    }
    RemoteDelete* worker = workerOf(m_remoteDelete);
    worker->setBackups(names, storageTypes);
    return runWorker(worker, hostPath, true);
}

bool FtpDeployer::runWorker(IFtpWorker* worker, const QString& hostPath, bool flag)
{
    // Set before anything is connected or prepared, because the slots below ignore any sender
    // other than m_worker.
    m_worker = worker;
    // Workers are reused, so UniqueConnection keeps a second job from doubling every report. It
    // does not work for lambdas, which is why the prepared connection further down is kept in a
    // member and cut by hand.
    connect(worker, &IFtpWorker::workerError, this, &FtpDeployer::onWorkerError, Qt::UniqueConnection);
    connect(worker, &IFtpWorker::workLabelChanged, this, &FtpWorkBase::ftpWorkLabelChanged, Qt::UniqueConnection);
    connect(worker, &IFtpWorker::workFinished, this, &FtpDeployer::onWorkFinished, Qt::UniqueConnection);
    if (auto* uploader = qobject_cast<FtpUploader*>(worker))
        connect(uploader, &FtpUploader::leftoverDeletedAfterJob, this, &FtpDeployer::leftoverDeletedAfterJob,
                Qt::UniqueConnection);
    if (auto* web = qobject_cast<RemoteOperation*>(worker))
        connect(web, &RemoteOperation::sentRequestAnswered, this, &FtpDeployer::webJobAnswered, Qt::UniqueConnection);
    worker->prepare(hostPath, flag);
    // A plan that is ready at once gives the caller the real outcome of the start. Otherwise the
    // job counts as accepted, true is returned, and a failure to begin can only be told through
    // ftpWorkDone.
    if (!worker->isPreparing())
        return startPrepared(hostPath);
    // The plan comes back to this thread; the job goes on from there.
    m_preparing = true;
    disconnect(m_preparedConnection);
    m_preparedConnection = connect(worker, &IFtpWorker::prepared, this, [this, worker, hostPath] {
        disconnect(m_preparedConnection);
        m_preparing = false;
        if (worker != m_worker)
            return;
        // Accepted already: a job that does not begin now ends here, once.
        QPointer<FtpDeployer> self(this);
        bool ended = false;
        // startPrepared can return false with or without having emitted ftpWorkDone: a missing
        // host emits it, while zero steps or a declined login does not. Watching the signal lets
        // the code below report the end exactly once.
        const QMetaObject::Connection endSeen =
            connect(this, qOverload<QString>(&FtpWorkBase::ftpWorkDone), this, [&ended] { ended = true; });
        const bool started = startPrepared(hostPath);
        if (!self)
            return;
        // The watcher writes to a local variable by reference, so it must be cut before this
        // function returns. If the deployer is gone, the connection went with it.
        disconnect(endSeen);
        if (started || ended)
            return;
        const QString reason = worker->idleReason();
        // A graphics deployment with nothing to send has put everything in
        // place already: it finished, and its report says so.
        if (reason.isEmpty() && m_gxUploader && worker == m_gxUploader.data())
            emit graphicsDeployed(QStringList(), m_gxUploader->deletedLeftovers(), m_gxUploader->goneFiles());
        emit ftpWorkDone(reason);
    });
    return true;
}

bool FtpDeployer::startPrepared(const QString& hostPath)
{
    // Asked only after the plan is ready. Zero means there is nothing to do and no login is
    // requested; a negative count still starts the job, but announces no maximum for the progress.
    const int steps = m_worker->totalSteps();
    if (steps == 0)
        return false;
    if (steps > 0)
        emit maxProgressStepsCalculated(steps);
    return start(hostPath);
}

bool FtpDeployer::start(const QString& hostPath)
{
    // Makes refuseWhenBusy turn away jobs requested while the login box is open, when m_busy is
    // not yet set.
    m_starting = true;
    // The login box runs an event loop: the deployer may go with its device.
    QPointer<FtpDeployer> self(this);
    const bool ok = FtpWorkBase::start(hostPath);
    if (!self)
        return false;
    m_starting = false;
    if (!ok) {
        // When the login was not completed there is no error to show, so ftpWorkDone is not
        // emitted and the worker is told directly that its job is over.
        if (!m_startError.isEmpty()) {
            // The job ends before it began; its listeners report why (and
            // the worker is told through onDeploymentDone).
            emit ftpWorkDone(m_startError);
        } else if (m_worker) {
            m_worker->onWorkDone(QString());
        }
        return false;
    }
    // With a session already open no login command will finish, so the worker starts here;
    // otherwise onCommandFinished starts it when the login succeeds.
    if (ftp()->state() == FtpClient::LoggedIn)
        m_worker->start();
    // m_busy is turned on through this signal, by onDeploymentStarted.
    emit ftpWorkStarted(m_worker->workLabel());
    return true;
}

void FtpDeployer::abort(QString errorString)
{
    if (m_ftp)
        m_ftp->abort();
    // A job the user cancels may have done part of its work: its report
    // says what.
    if (errorString.isEmpty() && m_busy && m_worker) {
        // An empty text marks a cancel by the user. The error paths in this class pass a text
        // already made by failureReport, so they do not come through here and do not set
        // m_cancelled.
        m_cancelled = true;
        errorString = m_worker->failureReport(QString());
    }
    // Only a job under way ends: a second abort, or one without a job, has
    // nothing to report.
    if (!m_busy)
        return;
    emit ftpWorkDone(errorString);
}

void FtpDeployer::onDeploymentSucceeded()
{
    if (m_worker)
        m_worker->onWorkSucceeded();
}

void FtpDeployer::onDeploymentStarted(QString)
{
    m_busy = true;
    m_cancelled = false;
}

void FtpDeployer::onWorkerError(QString error)
{
    // A worker's own error ends its job with the job's report: what it had
    // done and had not.
    if (sender() != m_worker || !m_busy)
        return;
    abort(m_worker->failureReport(error));
}

void FtpDeployer::onDeploymentDone(QString error)
{
    // Cleared before the worker is told, so its job no longer counts as under way while it winds
    // up. The login id is reset because an abort drops a queued login without reporting it; client
    // ids start at 1, so -1 matches none.
    m_busy = false;
    m_loginCommandId = -1;
    if (m_worker)
        m_worker->onWorkDone(error);
    LOG_INFO() << "[FtpDeployer] all done: " << error;
}

void FtpDeployer::onCommandStarted(int)
{
}

void FtpDeployer::onCommandFinished(int id, bool error)
{
    if (!m_worker)
        return;
    if (!error) {
        LOG_INFO() << "command: " << commandText() << " finished";
        // The id singles out this job's login among all finished commands, and resetting it
        // ensures that the worker is started only once for it.
        if (id == m_loginCommandId && !m_worker->isIdle()) {
            m_loginCommandId = -1;
            m_worker->start();
        }
    } else {
        // A failed command is only logged here. The client drops the rest of its queue and emits
        // done(true), and onFtpSessionDone then ends the job.
        LOG_WARN() << "command:" << commandText() << "error: " << (m_ftp ? m_ftp->errorString() : QStringLiteral("invalid ftp pointer"));
    }
    // Called for failed commands too, and the id alone does not tell the worker which it was; the
    // client's currentCommandFailed does while this signal is being delivered.
    m_worker->onWorkCommandFinished(id);
    const int k = m_worker->finishedSteps();
    if (k > 0)
        emit progressStepDone(k);
}

void FtpDeployer::onFtpSessionDone(bool error)
{
    // A report that arrives after its job ended belongs to no job.
    if (!m_busy || !m_worker)
        return;
    if (error) {
        const QString text = m_ftp ? m_ftp->errorString() : QString();
        LOG_WARN() << "[FtpDeployer] ftp session error: " << text;
        abort(m_worker->failureReport(text));
        return;
    }
    // True keeps the job open although the client's queue is empty: neither success nor an end is
    // reported now, and the end must come from a later signal.
    if (m_worker->onFtpSessionDone())
        return;
    // Success goes out before the end, so the worker's onWorkSucceeded runs ahead of its
    // onWorkDone.
    emit ftpWorkSucceeded();
    emit ftpWorkDone(QString());
}

void FtpDeployer::onWorkFinished(bool succeeded, QString error)
{
    if (sender() != m_worker || !m_busy)
        return;
    // The lists are read and sent before ftpWorkDone leads to the worker's onWorkDone. A job that
    // succeeded but carries an error text skips this report, yet still counts as succeeded below.
    if (succeeded && error.isEmpty() && m_gxUploader && m_worker == m_gxUploader.data())
        emit graphicsDeployed(m_gxUploader->sentFiles(), m_gxUploader->deletedLeftovers(), m_gxUploader->goneFiles());
    if (succeeded)
        emit ftpWorkSucceeded();
    emit ftpWorkDone(error);
}
