/*
 * Turns the chosen local paths into upload commands and, once the session has no work left,
 * reports files that could not be read as a failed job. The path list serves one run only.
 */
#include "backup_ftp_uploader.h"

#include "ftp_deployer.h"
#include "logger.h"

#include <QFileInfo>

void BackupFtpUploader::preparePayloads(const QString&)
{
    m_lastDeployed = QDateTime();
    const QString root = m_remoteDir.isEmpty() ? FtpWorkBase::backupsDir(m_toolsMode) : m_remoteDir;
    for (const QString& path : std::as_const(m_uploadPaths)) {
        const QFileInfo info(path);
        // A folder keeps its own name below the target: "/data/job1" goes to root + "/job1", while
        // a plain file goes straight into root.
        if (info.isDir())
            buildFileUploadCmds(info.absoluteFilePath(), root + QLatin1Char('/') + info.fileName());
        else if (info.isFile())
            buildFileUploadCmds(info.absoluteFilePath(), root);
        else
            LOG_WARN() << "upload file is not supportted: " << path;
    }
    m_uploadPaths.clear();
}

QString BackupFtpUploader::workLabel()
{
    if (m_toolsMode)
        return tr("Start to upload %1 tools ...").arg(QStringLiteral("Zel"));
    return tr("Start to upload backup files ...");
}

bool BackupFtpUploader::onFtpSessionDone()
{
    FtpUploader::onFtpSessionDone();
    // Commands are still waiting, so it is too early to judge whether the upload is complete.
    if (!isIdle())
        return true;
    if (m_unreadable.isEmpty())
        return false;
    // A backup without some of its files must not pass for a complete one.
    LOG_ERROR() << "[BackupFtpUploader] upload incomplete, unreadable files: " << m_unreadable.join(QStringLiteral(", "));
    emit workFinished(false, tr("The upload is incomplete: these files could not be read:\n%1")
                                 .arg(m_unreadable.join(QLatin1Char('\n'))));
    return true;
}
