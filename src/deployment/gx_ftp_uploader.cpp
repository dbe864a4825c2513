/*
 * Plans on a worker thread which local files go to which remote folder, then lets the base
 * uploader send them, with a device check in between and a closing script run on the controller.
 * The plan arrives in onPlanned, which fills the payload before it announces that the job is
 * prepared. The scripts folder goes first, because the device check waits until it has left the
 * payload. Files that were not put in place are kept in a per-host setting, which the next plan
 * reads back. Full deployments also rename remote files that have no local counterpart.
 */
#include "gx_ftp_uploader.h"

#include "app_paths.h"
#include "file_utils.h"
#include "controller_request.h"
#include "ftp_deployer.h"
#include "gx_page_reader.h"
#include "logger.h"
#include "settings.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The slash is added only where a has none at its end: "/a" and "/a/" joined with "b" both give
// "/a/b". An empty a gives "/b", a path from the root.
QString joinPath(const QString& a, const QString& b)
{
    if (a.endsWith(QLatin1Char('/')))
        return a + b;
    return a + QLatin1Char('/') + b;
}

// Accepts a single path component. cleanupOutDatedFiles joins names from a remote listing to a
// local path and to a rename target, so a separator or ".." in one would point outside the folder
// being compared.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !hasControlCharacters(name);
}

// Leaves out of the plan the planned pages below remoteRoot that are not
// readable pages (a truncated or damaged file): sent, they would replace
// the controller's good copy. They are named in the plan's unreadable list.
void leaveOutDamagedPages(UploadPlan& plan, const QString& remoteRoot, const QString& appPath)
{
    // Entries are erased during the walk, so neither loop advances in its header: each branch
    // either steps on or takes the iterator that erase returns.
    for (auto it = plan.payload.begin(); it != plan.payload.end();) {
        if (!isSameOrBelow(it.key(), remoteRoot)) {
            ++it;
            continue;
        }
        QStringList& files = it.value();
        for (auto file = files.begin(); file != files.end();) {
            if (!file->endsWith(QLatin1String(".gr"), Qt::CaseInsensitive)) {
                ++file;
                continue;
            }
            const GxPageContent page = GxPageReader::readFile(*file, appPath);
            if (page.ok) {
                ++file;
                continue;
            }
            LOG_ERROR() << "[GxFtpUploader] page left out of the deployment:" << *file << page.error;
            // The total has to match the files still in the payload, since checkDevice hands it to
            // the device check. The size is taken before the path leaves the list.
            plan.totalBytes -= QFileInfo(*file).size();
            plan.unreadable << *file;
            file = files.erase(file);
        }
        // A folder left with no file goes out of the payload too, so the uploader does not visit
        // it for nothing.
        it = files.isEmpty() ? plan.payload.erase(it) : std::next(it);
    }
}

// The files that a deployment planned but did not put in place; the next
// one sends them whatever their times.
const QString kUnsentFilesKey = QStringLiteral("Graphics/unsentFiles");

// Adds to the plan the files of `files` below the local folder, each for its
// remote folder below remoteRoot, unless planned already.
void planAlso(UploadPlan& plan, const QStringList& files, const QString& localRoot, const QString& remoteRoot)
{
    const QDir root(localRoot);
    for (const QString& path : files) {
        const QFileInfo info(path);
        // The caller passes the same list for each pair of folders, so files below another root
        // are expected here and are skipped. Files that no longer exist are skipped as well; the
        // caller sorts them out at the end.
        if (!info.isFile() || !isSameOrBelow(path, localRoot))
            continue;
        // With localRoot "/app/public", the file "/app/public/js/a.js" gives "js" and goes to
        // remoteRoot + "/js". A file directly in the root gives ".", which stands for remoteRoot
        // itself.
        const QString relativeDir = root.relativeFilePath(info.absolutePath());
        bool ignored = FtpUploader::ignoreList().contains(info.fileName());
        const QStringList parts = relativeDir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // A folder anywhere on the way down can exclude the file, not just the last one. A ".."
        // part would lead out of the root and is refused too.
        for (const QString& part : parts)
            ignored = ignored || part == QLatin1String("..") || FtpUploader::ignoreList().contains(part);
        if (ignored)
            continue;
        const QString remoteDir =
            relativeDir == QLatin1String(".") ? remoteRoot : joinPath(remoteRoot, relativeDir);
        // operator[] creates the list for a folder not planned yet. The early exit below happens
        // only if the list already holds the file, so no empty folder entry stays behind.
        QStringList& planned = plan.payload[remoteDir];
        if (planned.contains(info.absoluteFilePath()))
            continue;
        planned.append(info.absoluteFilePath());
        plan.totalBytes += info.size();
    }
}

} // namespace

GxFtpUploader::GxFtpUploader(FtpClient* ftp, QObject* parent)
    : FtpUploader(ftp, parent)
{
}

// Requests still pending from an earlier job are cancelled before the base class prepares the new
// one, so that a late answer is not taken for an answer to this job.
void GxFtpUploader::prepare(const QString& hostPath, bool flag)
{
    if (m_deviceChecker)
        m_deviceChecker->cancel();
    if (m_postDeployment)
        m_postDeployment->cancel();
    FtpUploader::prepare(hostPath, flag);
}

// Returns before there is a plan: it gathers paths and settings, starts the worker and leaves the
// rest to onPlanned. Callers must wait for prepared() before they use the payload.
void GxFtpUploader::preparePayloads(const QString& hostPath)
{
    stopPlanning();
    m_leftOut.clear();
    m_goneFiles.clear();
    // Armed once per job; checkDevice clears it again.
    m_needDeviceCheck = true;
    // Taken before any file is looked at, because updateLastDeployed records this time and not the
    // end of the job. With a plan made at 10:00 and an upload that ends at 10:05, a page saved at
    // 10:02 is still newer than the recorded time and goes with the next changed deployment.
    m_plannedAt = QDateTime::currentDateTime();
    m_lastDeployed = FtpWorkBase::lastDeployed(hostPath);
    const QString base = FtpWorkBase::basePath();
    m_scriptsDir = joinPath(base, QStringLiteral("scripts"));
    // Everything the settings say is read here; the worker only reads files.
    const QDir app = appDir();
    const UploadRules rules{m_fullDeployment, m_lastDeployed};
    const QString scripts = app.filePath(QStringLiteral("grweb/scripts"));
    const QString scriptsDir = m_scriptsDir;
    const QString publicDir = app.filePath(QStringLiteral("grweb/public"));
    const QString thirdParties = app.filePath(QStringLiteral("grweb/3rd_parties"));
    const QString sdcard = joinPath(FtpWorkBase::webRootPath(), QStringLiteral("sdcard"));
    const QString graphics = app.filePath(QStringLiteral("graphics"));
    const QString pages = graphicsDir(hostPath).absolutePath();
    const QString pagesDir = joinPath(base, QStringLiteral("app/grdata"));
    const QString appPath = app.absolutePath();
    const QString patches = app.filePath(QStringLiteral("grweb/patches"));
    const ImageFilesOfFunction imagesOf = currentImageFilesOf();
    // Files an earlier deployment did not put in place go with this one,
    // whatever their folder and times (a full one sends the rest anyway).
    QStringList unsent = hostSetting(hostPath, kUnsentFilesKey).toStringList();
    // A cleared setting is stored as an empty string, which reads back as a list with one empty
    // entry; that entry is no file.
    unsent.removeAll(QString());
    m_planning = new QFutureWatcher<UploadPlan>(this);
    // Connected before setFuture, so that even a very quick plan cannot finish unnoticed.
    connect(m_planning, &QFutureWatcherBase::finished, this, &GxFtpUploader::onPlanned);
    // The paths, rules and unsent files reach the worker as copies, so the members may change, or
    // another plan may start, while it runs.
    m_planning->setFuture(QtConcurrent::run([=] {
        UploadPlan plan;
        // Each planUploads is followed by planAlso for the same two folders: the rules choose
        // first, then planAlso adds the unsent files they passed over and skips those already in
        // the list.
        planUploads(plan, rules, scripts, scriptsDir);
        planAlso(plan, unsent, scripts, scriptsDir);
        planUploads(plan, rules, publicDir, base);
        planAlso(plan, unsent, publicDir, base);
        planUploads(plan, rules, thirdParties, sdcard);
        planAlso(plan, unsent, thirdParties, sdcard);
        const QStringList images = usedImageFilesBelow(QDir(pages), imagesOf);
        planUploads(plan, rules, graphics, joinPath(base, QStringLiteral("app/graphics")), images);
        // Not only the images the pages use now: every file of the folder
        // that an earlier deployment planned and did not send.
        planAlso(plan, unsent, graphics, joinPath(base, QStringLiteral("app/graphics")));
        planUploads(plan, rules, pages, pagesDir);
        planAlso(plan, unsent, pages, pagesDir);
        // Has to follow both page steps, so that pages carried over from an earlier deployment are
        // checked as well.
        leaveOutDamagedPages(plan, pagesDir, appPath);
        planUploads(plan, rules, patches, joinPath(base, QStringLiteral("patches")));
        planAlso(plan, unsent, patches, joinPath(base, QStringLiteral("patches")));
        // The files not sent before that this plan cannot take (gone from
        // the folders, or no longer deployed): the deployment says so.
        QSet<QString> planned;
        for (const QStringList& files : std::as_const(plan.payload))
            planned.unite(QSet<QString>(files.cbegin(), files.cend()));
        // Each unsent file ends in one of three ways: it is planned or already listed as
        // unreadable, it exists but belongs to no deployed folder (leftOut), or it has disappeared
        // (gone).
        for (const QString& file : unsent) {
            if (planned.contains(QFileInfo(file).absoluteFilePath()) || plan.unreadable.contains(file))
                continue;
            if (QFileInfo::exists(file))
                plan.leftOut << file;
            else
                plan.gone << file;
        }
        return plan;
    }));
}

// Takes over the worker's result on the uploader's side and sets the job's members from it. Files
// that can no longer be sent are struck from the setting here, so the reports of this job are the
// last to name them.
void GxFtpUploader::onPlanned()
{
    if (!m_planning)
        return;
    // takeResult moves the plan out and leaves the future without a result, so it may be called
    // just once per plan.
    UploadPlan plan = m_planning->future().takeResult();
    // The watcher is still emitting finished at this point, so it must not be deleted directly.
    m_planning->deleteLater();
    m_planning = nullptr;
    m_payload = std::move(plan.payload);
    m_totalBytes = plan.totalBytes;
    m_unreadable = plan.unreadable;
    m_leftOut = plan.leftOut;
    m_goneFiles = plan.gone;
    const QStringList unsent = hostSetting(m_hostPath, kUnsentFilesKey).toStringList();
    // Uses the list as the earlier deployment stored it, read before it is shortened below.
    if (!m_fullDeployment)
        m_forcedFiles = QSet<QString>(unsent.cbegin(), unsent.cend());
    if (!m_leftOut.isEmpty() || !m_goneFiles.isEmpty()) {
        // Said by this job's report, once: nothing is left to send of them.
        if (!m_leftOut.isEmpty())
            LOG_WARN() << "[GxFtpUploader] files not sent before and no longer deployable: "
                       << m_leftOut.join(QStringLiteral(", "));
        if (!m_goneFiles.isEmpty())
            LOG_INFO() << "[GxFtpUploader] files not sent before and gone since: "
                       << m_goneFiles.join(QStringLiteral(", "));
        // The other unsent files stay recorded until recordFilesNotPlaced replaces the list, so a
        // job that stops before it begins does not lose them.
        QStringList kept = unsent;
        for (const QString& file : m_leftOut + m_goneFiles)
            kept.removeAll(file);
        kept.removeAll(QString());
        setHostSetting(m_hostPath, kUnsentFilesKey, kept.isEmpty() ? QVariant(QString()) : QVariant(kept));
    }
    // Comes last, since whoever receives it may read the payload and the totals at once.
    emit prepared();
}

// Empty when every planned page could be read; the callers use that as their test. The %n is the
// number of files sent, not of those left out.
QString GxFtpUploader::unreadableReport() const
{
    if (m_unreadable.isEmpty())
        return QString();
    return tr("The deployment is incomplete: these files could not be read and were not sent; the controller keeps "
              "its own copies of them:\n%1\n%n other file(s) were sent.",
              nullptr, int(m_sent.size()))
        .arg(m_unreadable.join(QLatin1Char('\n')));
}

// Names at most ten files: with 13 left out, the text lists ten and ends with "... and 3 more".
// The number in the first sentence is still the full 13.
QString GxFtpUploader::leftOutReport() const
{
    if (m_leftOut.isEmpty())
        return QString();
    QStringList shown = m_leftOut.mid(0, 10);
    if (m_leftOut.size() > shown.size())
        shown << tr("... and %n more", nullptr, int(m_leftOut.size() - shown.size()));
    return tr("%n file(s) that an earlier deployment did not send were not sent now either: they are no longer in "
              "the folders that are deployed. The controller keeps its own copies of them, if it has any:",
              nullptr, int(m_leftOut.size()))
        + QLatin1Char('\n') + shown.join(QLatin1Char('\n'));
}

// Gone files alone do not turn a finished deployment into a failed one in doPostDeployment; this
// text is added where another report is already being given.
QString GxFtpUploader::goneFilesNote(const QStringList& gone)
{
    if (gone.isEmpty())
        return QString();
    QStringList shown = gone.mid(0, 10);
    if (gone.size() > shown.size())
        shown << tr("... and %n more", nullptr, int(gone.size() - shown.size()));
    return tr("%n file(s) that an earlier deployment did not send no longer exist here, so they were not sent:",
              nullptr, int(gone.size()))
        + QLatin1Char('\n') + shown.join(QLatin1Char('\n'));
}

// onPlanned has already struck these files from the setting, so a failed job must name them as
// well, or the user would not hear of them again.
QString GxFtpUploader::failureReport(const QString& error) const
{
    QString report = FtpUploader::failureReport(error);
    for (const QString& note : {leftOutReport(), goneFilesNote(m_goneFiles)}) {
        if (!note.isEmpty())
            report += QLatin1Char('\n') + note;
    }
    return report;
}

QString GxFtpUploader::jobTitle() const
{
    return tr("The deployment");
}

QString GxFtpUploader::incompleteNote() const
{
    const QString leftovers = leftoverNote();
    if (!leftovers.isEmpty())
        return leftovers + QLatin1Char('\n') + tr("The next Deploy sends the files that were not sent.");
    return tr("No file on the controller was left partly written; the next Deploy sends the files that were not "
              "sent.");
}

// m_begun is cleared on the first call, so a second call for the same job changes nothing. A job
// that never began leaves the list of the earlier deployment as it was.
void GxFtpUploader::recordFilesNotPlaced()
{
    if (!m_begun)
        return;
    m_begun = false;
    const QStringList files = filesNotPlaced();
    if (files.isEmpty()) {
        // Everything is in place, so the old list is cleared, but the setting is written only if
        // it still named a file.
        QStringList earlier = hostSetting(m_hostPath, kUnsentFilesKey).toStringList();
        earlier.removeAll(QString());
        if (!earlier.isEmpty())
            setHostSetting(m_hostPath, kUnsentFilesKey, QString());
        return;
    }
    LOG_INFO() << "[GxFtpUploader] files left for the next deployment: " << files.size();
    setHostSetting(m_hostPath, kUnsentFilesKey, files);
}

// An empty result means that there is nothing to complain of: no file was left out and none was
// unreadable.
QString GxFtpUploader::idleReason() const
{
    const QString leftOut = leftOutReport();
    if (leftOut.isEmpty())
        return unreadableReport();
    return tr("The deployment is incomplete: no other file had to be sent.") + QLatin1Char('\n') + leftOut;
}

void GxFtpUploader::stopPlanning()
{
    // A plan still being made is left to its worker; nobody takes it.
    if (!m_planning)
        return;
    // Deletion is deferred, so the watcher could still deliver finished; without the disconnect,
    // onPlanned would run for a plan that was given up.
    disconnect(m_planning, nullptr, this, nullptr);
    m_planning->deleteLater();
    m_planning = nullptr;
}

// Puts the scripts folder ahead of the base class's order, because both the device check and the
// closing step run scripts from it on the controller. The match is exact: subfolders of it get no
// precedence.
QString GxFtpUploader::nextPayloadDir()
{
    if (m_payload.contains(m_scriptsDir))
        return m_scriptsDir;
    return FtpUploader::nextPayloadDir();
}

// Holds back the first folder that comes up once the scripts folder has left the payload, and
// checks the device before going on. If the plan had no scripts to send, that is the very first
// folder.
void GxFtpUploader::onDirReady(const QString& dir, EntryChildrenInfo childrenInfos)
{
    if (m_needDeviceCheck && !m_payload.contains(m_scriptsDir)) {
        checkDevice(dir, childrenInfos);
        return;
    }
    FtpUploader::onDirReady(dir, childrenInfos);
}

void GxFtpUploader::checkDevice(const QString& dir, EntryChildrenInfo children)
{
    LOG_INFO() << "[FtpUploader] start checking device";
    // One checker serves all jobs, so its signals are connected once. The queued connections make
    // the handlers run after checkDevice has returned, when m_needDeviceCheck is already false.
    if (!m_deviceChecker) {
        m_deviceChecker = new DeviceChecker(this);
        connect(m_deviceChecker, &DeviceChecker::deviceOk, this, &GxFtpUploader::onDeviceOk, Qt::QueuedConnection);
        connect(
            m_deviceChecker, &DeviceChecker::deviceError, this,
            [this](const QString& error) { emit workerError(tr("The device check stopped it: %1").arg(error)); },
            Qt::QueuedConnection);
    }
    emit workLabelChanged(tr("Checking the device %1 before the deployment: its free space and SD card (%2) ...")
                              .arg(m_hostPath, QStringLiteral("os_info.php")));
    // The folder and its listing are parked in the checker, which hands them back with deviceOk,
    // so that the upload resumes exactly where it was held.
    m_deviceChecker->setPendingDir(dir, children);
    m_deviceChecker->check(joinPath(FtpWorkBase::baseRelativePath(), QStringLiteral("scripts")), m_hostPath,
                           m_totalBytes, m_fullDeployment);
    m_needDeviceCheck = false;
}

void GxFtpUploader::onDeviceOk(const QString& dir, EntryChildrenInfo children)
{
    // A verdict that comes after its job ended belongs to none.
    if (!m_jobRunning)
        return;
    // Puts back the job's own label, which checkDevice had replaced. The call below then reaches
    // the base class, as the check is no longer needed.
    emit workLabelChanged(workLabel());
    onDirReady(dir, children);
}

// The two web requests are asked about first, since during them the job is waiting for an answer
// and the base class's text would not say for which one.
QString GxFtpUploader::cancelText() const
{
    if (m_deviceChecker && m_deviceChecker->isPending())
        return tr("It was cancelled during the device check, before the controller's web server answered %1.")
            .arg(QStringLiteral("os_info.php"));
    if (m_postDeployment && m_postDeployment->isPending())
        return tr("It was cancelled after the files were sent, before the controller's web server answered %1.")
            .arg(QStringLiteral("deployment.php"));
    return FtpUploader::cancelText();
}

// On a full deployment, renames remote files that have no counterpart in the local folder they are
// deployed from. They get the prefix "_outdated_" and stay in their folder; nothing is deleted.
void GxFtpUploader::cleanupOutDatedFiles(const QString& dir, EntryChildrenInfo children)
{
    LOG_DEBUG() << "dir: " << dir;
    for (auto it = children.cbegin(); it != children.cend(); ++it)
        LOG_DEBUG() << "name: " << joinPath(dir, it.key());
    if (!m_fullDeployment)
        return;

    struct Row
    {
        QString remotePrefix;
        QString localDir;
        // When set, files other than .php are left alone, as the folder may hold files that did
        // not come from the local one.
        bool phpOnly;
    };
    const QString base = FtpWorkBase::basePath();
    const QDir app = appDir();
    const QString pages = graphicsDir(m_hostPath).absolutePath();
    // The patches have their own row ahead of the base path's, so that the
    // files just sent there are measured against the folder they came from.
    const QList<Row> rows{
        {joinPath(base, QStringLiteral("app/grdata")), pages, false},
        {joinPath(base, QStringLiteral("scripts")), app.filePath(QStringLiteral("grweb/scripts")), true},
        {joinPath(base, QStringLiteral("app/graphics")), app.filePath(QStringLiteral("graphics")), true},
        {joinPath(base, QStringLiteral("patches")), app.filePath(QStringLiteral("grweb/patches")), true},
        {base, app.filePath(QStringLiteral("grweb/public")), true},
    };
    const Row* row = nullptr;
    // The first match wins, so the row of the base path must stay last: it also contains the other
    // folders and would compare them with the wrong local one.
    for (const Row& candidate : rows) {
        if (isSameOrBelow(dir, candidate.remotePrefix)) {
            row = &candidate;
            break;
        }
    }
    if (!row)
        return;
    // Without the local folder every remote file would look outdated and be renamed.
    if (!QFileInfo(row->localDir).isDir())
        return;
    // For the prefix "/w/app/grdata" and the folder "/w/app/grdata/sub", this is "/sub"; cleanPath
    // then removes the double slash made by the join. For the prefix itself it is empty, and the
    // mirror is the local folder.
    const QString below = dir.mid(row->remotePrefix.size());
    const QString mirror = QDir::cleanPath(row->localDir + QLatin1Char('/') + below);
    LOG_DEBUG() << "localDir: " << mirror;
    const QString configDir = joinPath(base, QStringLiteral("app/config"));
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        const QString& name = it.key();
        if (!isPlainName(name))
            continue;
        if (row->phpOnly && !name.endsWith(QLatin1String(".php")))
            continue;
        const QString remote = joinPath(dir, name);
        // Whatever lies in app/config is kept even though the local folder lacks it. The
        // comparison ignores case, so a differently written folder name is covered too.
        if (row->remotePrefix == base && isSameOrBelow(remote, configDir, Qt::CaseInsensitive))
            continue;
        if (QFileInfo::exists(mirror + QLatin1Char('/') + name))
            continue;
        LOG_DEBUG() << "rename: " << remote;
        m_ftp->rename(remote, joinPath(dir, QStringLiteral("_outdated_") + name));
    }
}

// Asks the controller to run its closing script; the job ends when the answer arrives and not when
// this method returns.
void GxFtpUploader::doPostDeployment()
{
    if (!m_postDeployment) {
        m_postDeployment = new PostDeployment(this);
        // Connected once for all jobs: the lambda reads the members when the answer comes, so it
        // reports on the job that is current then.
        connect(m_postDeployment, &PostDeployment::postDeploymentDone, this, [this](const QString& error) {
            // Files that could not be read were not sent, nor files that an
            // earlier deployment promised and this one could not take: the
            // controller does not have what the user deployed.
            if (!m_unreadable.isEmpty() || !m_leftOut.isEmpty()) {
                if (!m_unreadable.isEmpty())
                    LOG_ERROR() << "[GxFtpUploader] deployment incomplete, unreadable files: "
                                << m_unreadable.join(QStringLiteral(", "));
                QString text = unreadableReport();
                if (!m_leftOut.isEmpty()) {
                    // With left-out files alone, unreadableReport is empty, so the text needs an
                    // opening sentence of its own.
                    if (text.isEmpty())
                        text = tr("The deployment is incomplete: %n file(s) were sent.", nullptr, int(m_sent.size()));
                    text += QLatin1Char('\n') + leftOutReport();
                }
                if (!m_goneFiles.isEmpty())
                    text += QLatin1Char('\n') + goneFilesNote(m_goneFiles);
                if (!error.isEmpty())
                    text += QLatin1Char('\n') + error;
                emit workFinished(false, text);
                return;
            }
            emit workFinished(true, error);
        });
    }
    // A second call while the script is still running must not start it again.
    if (m_postDeployment->isPending())
        return;
    emit workLabelChanged(tr("Finishing the deployment to %1: the controller runs %2 ...")
                              .arg(m_hostPath, QStringLiteral("deployment.php")));
    m_postDeployment->run(joinPath(FtpWorkBase::baseRelativePath(), QStringLiteral("scripts")), m_hostPath);
}

void GxFtpUploader::updateLastDeployed()
{
    if (!m_unreadable.isEmpty()) {
        // Files left out would never be sent by a later changed deployment.
        LOG_WARN() << "[FtpUploader] deployment time not recorded, files not sent: " << m_unreadable.join(QStringLiteral(", "));
        return;
    }
    const QDateTime planned = m_plannedAt.isValid() ? m_plannedAt : QDateTime::currentDateTime();
    // Gives the stored text its UTC offset, such as "10:00:00.000+02:00". A plain local time would
    // be written without one and would mean another moment after a change of time zone or daylight
    // saving.
    const QDateTime stamp = planned.toOffsetFromUtc(planned.offsetFromUtc());
    m_lastDeployed = planned;
    // Kept to the millisecond, the resolution the files' times have here: a
    // page saved in the same second as a deployment is not sent again.
    setHostSetting(m_hostPath, QStringLiteral("Graphics/lastDeployed"), stamp.toString(Qt::ISODateWithMs));
}

// The unsent files are recorded first, while the state of the job is still there, and the base
// class ends the job last. Planning and web requests are stopped in between, so none of them can
// report into a later job.
void GxFtpUploader::onWorkDone(const QString& error)
{
    recordFilesNotPlaced();
    stopPlanning();
    if (m_deviceChecker)
        m_deviceChecker->cancel();
    if (m_postDeployment)
        m_postDeployment->cancel();
    FtpUploader::onWorkDone(error);
}
