#pragma once

#include "ftp_uploader.h"

// Sends local backups (backup mode) or the tools archive (tools mode) to the
// controller and ends the job once every file is sent.
class BackupFtpUploader : public FtpUploader
{
    Q_OBJECT
public:
    using FtpUploader::FtpUploader;

    void setUploadPaths(const QStringList& paths) { m_uploadPaths = paths; }
    void setRemoteDir(const QString& dir) { m_remoteDir = dir; }
    void setToolsMode(bool on) { m_toolsMode = on; }

    void preparePayloads(const QString& hostPath) override;
    QString workLabel() override;
    bool onFtpSessionDone() override;
    void doPostDeployment() override {}
    void cleanupOutDatedFiles(const QString&, EntryChildrenInfo) override {}
    void updateLastDeployed() override {}

private:
    QStringList m_uploadPaths;
    bool m_toolsMode = false;
    QString m_remoteDir;
};
