#pragma once

#include "ftp_client.h"
#include "ftp_worker.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QStringList>

// Copies remote folder trees to local folders: lists each folder, descends
// into sub-folders and fetches every file whose local copy is missing or
// older. Remote names that are not one plain path component are never
// turned into local paths.
class FtpDownloader : public IFtpWorker
{
    Q_OBJECT
public:
    FtpDownloader(FtpClient* ftp, QObject* parent = nullptr);

    void prepare(const QString& hostPath, bool flag) override;
    int totalSteps() override { return 100; }
    int finishedSteps() override;
    QString workLabel() override;
    void start() override;
    bool isIdle() override;
    void onWorkCommandFinished(int id) override;
    bool onFtpSessionDone() override;
    void onWorkSucceeded() override {}
    void onWorkDone(const QString& error) override;

    virtual void backupLocalFile(const QString& localPath);
    virtual QString localFilePath(const QString& remotePath) = 0;
    virtual bool needDownload(const QString& localPath, const QDateTime& lastModified);
    virtual int listCommandWeight() { return 20; }
    // Whether a starting folder that the server does not have counts as an
    // empty one (else the job fails).
    virtual bool missingStartFolderIsEmpty() const { return false; }

public slots:
    void onListInfo(const UrlInfo& info);
    void onProgress(qint64 done, qint64 total);

protected:
    void writeFileContent(int id);
    // localPath made from `relative` inside `root`, or empty when it would
    // leave the root.
    static QString confinedPath(const QString& root, const QString& relative);

    QPointer<FtpClient> m_ftp;
    bool m_forceDownload = false;
    QString m_hostPath;
    QStringList m_pendingFolders;
    QHash<int, QString> m_listCommands;
    QHash<QString, QString> m_pendingFiles;
    QHash<int, QString> m_getCommands;
    float m_progressValue = 0;
    // Folders given as starting points (a starting point may name a file).
    QStringList m_startFolders;
    QString m_writeError;
    // Files written into their local place by this job.
    int m_filesWritten = 0;
};

class GxFtpDownloader : public FtpDownloader
{
    Q_OBJECT
public:
    using FtpDownloader::FtpDownloader;
    void prepare(const QString& hostPath, bool flag) override;
    QString workLabel() override;
    QString localFilePath(const QString& remotePath) override;
    bool needDownload(const QString& localPath, const QDateTime& lastModified) override;
    void backupLocalFile(const QString& localPath) override;
    // A controller without pages or without imported images has not made
    // those folders yet.
    bool missingStartFolderIsEmpty() const override { return true; }
    QString failureTitle(bool cancelled) const override
    {
        return cancelled ? tr("Download Cancelled") : tr("Download Error");
    }

private:
    QDateTime m_lastDeployedAt;
};

class BackupFtpDownloader : public FtpDownloader
{
    Q_OBJECT
public:
    using FtpDownloader::FtpDownloader;
    void prepare(const QString& hostPath, bool flag) override;
    QString workLabel() override;
    QString localFilePath(const QString& remotePath) override;
    virtual void setLocalDir(const QString& dir) { m_localDir = dir; }
    virtual void setDownloadItems(const QStringList& names, const QStringList& folders);
    void onWorkSucceeded() override { m_succeeded = true; }
    // A download that ends without success leaves no partial copy behind.
    void onWorkDone(const QString& error) override;
    QString failureReport(const QString& error) const override;
    QString failureTitle(bool cancelled) const override;

protected:
    // The prefix of the folders that a download fills before they take
    // the backups' names; empty when files go to their places directly.
    virtual QString partPrefix() const { return QStringLiteral("_part_"); }
    // The partial copies of this job's backups that are on disk.
    QStringList partialFolders() const;

    QString mapPath(const QString& remotePath, const QString& fallbackRoot, const QString& prefix);
    QStringList m_names;
    QStringList m_folders;
    QString m_localDir;
    QStringList m_roots;
    bool m_succeeded = false;
};

class CommonFtpDownloader : public BackupFtpDownloader
{
    Q_OBJECT
public:
    using BackupFtpDownloader::BackupFtpDownloader;
    QString workLabel() override;
    QString localFilePath(const QString& remotePath) override;
    void setDownloadItems(const QStringList& names, const QStringList& folders) override;
    virtual void setLabel(const QString& text) { m_labelText = text; }
    QString failureReport(const QString& error) const override { return error; }
    QString failureTitle(bool cancelled) const override { return IFtpWorker::failureTitle(cancelled); }

protected:
    QString partPrefix() const override { return QString(); }

private:
    QString m_labelText;
};

// Lists remote folders one level deep under the download listing rules and
// reports every entry.
class FtpFileQuery : public IFtpWorker
{
    Q_OBJECT
public:
    struct Entry
    {
        QString name;
        QDateTime lastModified;
        bool isDir = false;
    };

    FtpFileQuery(FtpClient* ftp, QObject* parent = nullptr);

    void setFolders(const QStringList& folders) { m_folders = folders; }
    QHash<QString, QList<Entry>> results() const { return m_results; }

    void prepare(const QString& hostPath, bool flag) override;
    int totalSteps() override { return m_pendingFolders.size(); }
    int finishedSteps() override { return m_listed; }
    QString workLabel() override { return tr("Start to list files ..."); }
    void start() override;
    bool isIdle() override { return m_pendingFolders.isEmpty(); }
    void onWorkCommandFinished(int id) override;
    bool onFtpSessionDone() override { return false; }
    void onWorkSucceeded() override {}
    void onWorkDone(const QString& error) override;

signals:
    void listEntryInfo(QString dirPath, QString name, QDateTime lastModified, bool isDir);

public slots:
    void onListInfo(const UrlInfo& info);

private:
    QPointer<FtpClient> m_ftp;
    QStringList m_folders;
    QStringList m_pendingFolders;
    QHash<int, QString> m_listCommands;
    QHash<QString, QList<Entry>> m_results;
    int m_listed = 0;
};
