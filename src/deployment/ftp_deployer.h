#pragma once

// The FTP connection of one device and the jobs that run on it, one at a
// time: graphics deployment, diagnosis, downloads, backup uploads and the
// controller-side backup operations.

#include "ftp_client.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class GraphicsUploadDialog;
class IFtpWorker;
class GxFtpUploader;
class GxFtpDownloader;
class DiagnoseFtpUploader;
class BackupFtpDownloader;
class BackupFtpUploader;
class CommonFtpDownloader;
class RemoteList;
class RemoteBackup;
class RemoteRestore;
class RemoteRename;
class RemoteDelete;

class FtpWorkBase : public QObject
{
    Q_OBJECT
public:
    FtpWorkBase(GraphicsUploadDialog* loginDialog, QObject* parent = nullptr);
    ~FtpWorkBase() override;

    // The remote folder layout, read from the settings on every call.
    static QString webRootPath();
    static QString basePath();
    static QString baseRelativePath();
    static QString backupsDir(bool parentOnly);
    static QDateTime lastDeployed(const QString& hostPath);

    FtpClient* ftp();
    QString commandText() const;
    static QString commandName(int command);

    virtual bool start(const QString& hostPath);

signals:
    void ftpWorkStarted(QString label);
    void ftpWorkDone(QString errorString);
    void ftpWorkDone();
    void ftpWorkSucceeded();
    void maxProgressStepsCalculated(int count);
    void progressStepDone(int index);
    // The file being uploaded: the bytes of it sent to the network so far,
    // of its size. Its step is done once the server has it in place.
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    // The job under way went on to another step, with the text to show now.
    void ftpWorkLabelChanged(QString label);

public slots:
    virtual void abort(QString errorString);
    void abort();

protected slots:
    virtual void onCommandStarted(int id) = 0;
    virtual void onCommandFinished(int id, bool error) = 0;
    virtual void onFtpSessionDone(bool error) = 0;

protected:
    FtpClient* m_ftp = nullptr;
    int m_loginCommandId = -1;
    QPointer<GraphicsUploadDialog> m_loginDialog;
    // Why the last start did not begin a session, when the user is to be
    // told (empty when the user cancelled the login).
    QString m_startError;
};

class FtpDeployer : public FtpWorkBase
{
    Q_OBJECT
public:
    FtpDeployer(GraphicsUploadDialog* loginDialog, QObject* parent = nullptr);
    ~FtpDeployer() override;

    // A job under way, or one whose plan is being made.
    bool isBusy() const { return m_busy || m_preparing; }
    IFtpWorker* currentWorker() const { return m_worker; }
    // Whether the last job that ended was stopped by the user.
    bool wasCancelled() const { return m_cancelled; }

    // Job starters. Each answers whether the job was accepted: false when
    // another job is under way, when the login was cancelled or when there
    // is nothing to do; a refused job emits no signal. A job whose plan is
    // made in the background (a graphics deployment) is accepted at once
    // and goes on when its plan is made: with nothing to do, or when the
    // login is cancelled then, it ends with ftpWorkDone without an error.
    bool deploy(const QString& hostPath, bool fullDeployment);
    bool diagnose(const QString& hostPath);
    bool download(const QString& hostPath, bool flag);
    bool downloadCommon(const QString& localDir, const QStringList& fileNames, const QString& hostPath, bool flag,
                        const QStringList& remoteDirs, const QString& label);
    bool downloadBackup(const QString& localDir, const QStringList& backupNames, const QString& hostPath, bool flag,
                        const QStringList& remoteDirs);
    bool uploadBackup(const QStringList& files, const QString& hostPath, bool flag, const QString& targetDir);
    bool uploadZelToolsBackup(const QString& zipFile, const QString& hostPath, bool flag, const QString& targetDir);
    bool remoteBackup(const QString& name, const QString& hostPath, bool withHistoryDB, bool sdcard);
    bool remoteListBackup(const QString& hostPath);
    bool remoteRestore(const QString& name, const QString& hostPath, bool withHistoryDB, const QString& type);
    bool renameRemoteBackup(const QString& oldName, const QString& newName, const QString& hostPath,
                            const QString& type);
    bool deleteRemoteBackup(const QStringList& names, const QString& hostPath, const QStringList& storageTypes);

    bool start(const QString& hostPath) override;

signals:
    void webReply(QByteArray reply);
    void remoteRestoreDone();
    // A graphics deployment ended without error; the remote paths it sent,
    // the staging files of earlier uploads cut short that it deleted, and
    // the files an earlier deployment did not send that no longer exist.
    void graphicsDeployed(QStringList sentFiles, QStringList deletedLeftovers, QStringList goneFiles);
    // A staging file that an ended upload's report named as left on the
    // controller was deleted once the FTP server answered again.
    void leftoverDeletedAfterJob(QString stagingPath);
    // The controller answered a backup operation's request whose job had
    // ended (cancelled, or not answered in time) after the request was
    // sent; the report says whether it carried it out.
    void webJobAnswered(QString title, QString report);

public:
    using FtpWorkBase::abort;

public slots:
    void abort(QString errorString) override;
    void onDeploymentSucceeded();
    void onDeploymentStarted(QString label);
    void onDeploymentDone(QString error);

protected slots:
    void onCommandStarted(int id) override;
    void onCommandFinished(int id, bool error) override;
    void onFtpSessionDone(bool error) override;

private slots:
    void onWorkFinished(bool succeeded, QString error);
    void onWorkerError(QString error);

private:
    bool refuseWhenBusy();
    bool runWorker(IFtpWorker* worker, const QString& hostPath, bool flag);
    // The job of a prepared worker: its steps, then the login.
    bool startPrepared(const QString& hostPath);
    template <typename T> T* workerOf(QPointer<T>& slot);

    bool m_busy = false;
    bool m_cancelled = false;
    bool m_starting = false;
    // A worker's plan is being made in the background; the job goes on
    // through this connection.
    bool m_preparing = false;
    QMetaObject::Connection m_preparedConnection;
    IFtpWorker* m_worker = nullptr;
    QPointer<GxFtpUploader> m_gxUploader;
    QPointer<GxFtpDownloader> m_gxDownloader;
    QPointer<DiagnoseFtpUploader> m_diagnoseUploader;
    QPointer<BackupFtpDownloader> m_backupDownloader;
    QPointer<BackupFtpUploader> m_backupUploader;
    QPointer<CommonFtpDownloader> m_commonDownloader;
    QPointer<RemoteList> m_remoteList;
    QPointer<RemoteBackup> m_remoteBackup;
    QPointer<RemoteRestore> m_remoteRestore;
    QPointer<RemoteRename> m_remoteRename;
    QPointer<RemoteDelete> m_remoteDelete;
};
