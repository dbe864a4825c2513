#include "gx_ftp_uploader.h"

#include "app_paths.h"
#include "file_utils.h"
#include "controller_request.h"
#include "ftp_deployer.h"
#include "logger.h"
#include "settings.h"

#include <QFileInfo>

namespace {

QString joinPath(const QString& a, const QString& b)
{
    if (a.endsWith(QLatin1Char('/')))
        return a + b;
    return a + QLatin1Char('/') + b;
}

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !hasControlCharacters(name);
}

} // namespace

GxFtpUploader::GxFtpUploader(FtpClient* ftp, QObject* parent)
    : FtpUploader(ftp, parent)
{
}

void GxFtpUploader::prepare(const QString& hostPath, bool flag)
{
    if (m_deviceChecker)
        m_deviceChecker->cancel();
    if (m_postDeployment)
        m_postDeployment->cancel();
    FtpUploader::prepare(hostPath, flag);
}

void GxFtpUploader::preparePayloads(const QString& hostPath)
{
    m_needDeviceCheck = true;
    m_plannedAt = QDateTime::currentDateTime();
    m_lastDeployed = FtpWorkBase::lastDeployed(hostPath);
    const QString base = FtpWorkBase::basePath();
    m_scriptsDir = joinPath(base, QStringLiteral("scripts"));
    const QDir app = appDir();
    buildFileUploadCmds(app.filePath(QStringLiteral("grweb/scripts")), m_scriptsDir);
    buildFileUploadCmds(app.filePath(QStringLiteral("grweb/public")), base);
    buildFileUploadCmds(app.filePath(QStringLiteral("grweb/3rd_parties")),
                        joinPath(FtpWorkBase::webRootPath(), QStringLiteral("sdcard")));
    const QDir pages = graphicsDir(hostPath);
    const QStringList images = usedImageFiles(pages);
    buildFileUploadCmds(app.filePath(QStringLiteral("graphics")), joinPath(base, QStringLiteral("app/graphics")), images);
    buildFileUploadCmds(pages.absolutePath(), joinPath(base, QStringLiteral("app/grdata")));
    buildFileUploadCmds(app.filePath(QStringLiteral("grweb/patches")), joinPath(base, QStringLiteral("patches")));
}

QString GxFtpUploader::nextPayloadDir()
{
    if (m_payload.contains(m_scriptsDir))
        return m_scriptsDir;
    return FtpUploader::nextPayloadDir();
}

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
    if (!m_deviceChecker) {
        m_deviceChecker = new DeviceChecker(this);
        connect(m_deviceChecker, &DeviceChecker::deviceOk, this, &GxFtpUploader::onDirReady, Qt::QueuedConnection);
        connect(m_deviceChecker, &DeviceChecker::deviceError, this, &IFtpWorker::workerError, Qt::QueuedConnection);
    }
    m_deviceChecker->setPendingDir(dir, children);
    m_deviceChecker->check(joinPath(FtpWorkBase::baseRelativePath(), QStringLiteral("scripts")), m_hostPath,
                           m_totalBytes, m_fullDeployment);
    m_needDeviceCheck = false;
}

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
    for (const Row& candidate : rows) {
        if (isSameOrBelow(dir, candidate.remotePrefix)) {
            row = &candidate;
            break;
        }
    }
    if (!row)
        return;
    if (!QFileInfo(row->localDir).isDir())
        return;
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
        if (row->remotePrefix == base && isSameOrBelow(remote, configDir, Qt::CaseInsensitive))
            continue;
        if (QFileInfo::exists(mirror + QLatin1Char('/') + name))
            continue;
        LOG_DEBUG() << "rename: " << remote;
        m_ftp->rename(remote, joinPath(dir, QStringLiteral("_outdated_") + name));
    }
}

void GxFtpUploader::doPostDeployment()
{
    if (!m_postDeployment) {
        m_postDeployment = new PostDeployment(this);
        connect(m_postDeployment, &PostDeployment::postDeploymentDone, this, [this](const QString& error) {
            // Files that could not be read were not sent: the controller
            // does not have what the user deployed.
            if (!m_unreadable.isEmpty()) {
                LOG_ERROR() << "[GxFtpUploader] deployment incomplete, unreadable files: "
                            << m_unreadable.join(QStringLiteral(", "));
                QString text = tr("The deployment is incomplete: these files could not be read:\n%1")
                                   .arg(m_unreadable.join(QLatin1Char('\n')));
                if (!error.isEmpty())
                    text += QLatin1Char('\n') + error;
                emit workFinished(false, text);
                return;
            }
            emit workFinished(true, error);
        });
    }
    if (m_postDeployment->isPending())
        return;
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
    const QDateTime stamp = planned.toOffsetFromUtc(planned.offsetFromUtc());
    m_lastDeployed = planned;
    // Kept to the millisecond, the resolution the files' times have here: a
    // page saved in the same second as a deployment is not sent again.
    setHostSetting(m_hostPath, QStringLiteral("Graphics/lastDeployed"), stamp.toString(Qt::ISODateWithMs));
}

void GxFtpUploader::onWorkDone(const QString& error)
{
    if (m_deviceChecker)
        m_deviceChecker->cancel();
    if (m_postDeployment)
        m_postDeployment->cancel();
    FtpUploader::onWorkDone(error);
}
