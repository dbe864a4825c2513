#pragma once

#include "ftp_mkdir_session.h"
#include "ftp_worker.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

class QFile;

// The images a graphics page uses (absolute paths, no duplicates): the
// graphics model's reading of the page unless a test sets another function;
// with none set, pages name no image.
using ImageFilesOfFunction = std::function<QStringList(const QString& pagePath)>;
void setImageFilesOf(ImageFilesOfFunction function);
QStringList imageFilesOf(const QString& pagePath);
// The function imageFilesOf uses now, for a worker thread to take along.
ImageFilesOfFunction currentImageFilesOf();

// The files of an upload by remote folder, with their size in all; made from
// plain inputs on any thread.
struct UploadPlan
{
    QHash<QString, QStringList> payload;
    qint64 totalBytes = 0;
    // Files left out because they could not be read (absolute paths).
    QStringList unreadable;
    // Files an earlier upload did not send that the plan could not take:
    // outside the folders planned, or gone.
    QStringList leftOut;
    QStringList gone;
};

// Which files an upload takes: all of them (a full one), or those changed
// since the last deployment (all when there was none).
struct UploadRules
{
    bool fullDeployment = false;
    QDateTime lastDeployed;
};

// Adds to the plan the files below localPath (or the file itself) for the
// remote folder, subfolders to subfolders, leaving out the ignored names;
// with onlyFiles, only those (absolute paths).
void planUploads(UploadPlan& plan, const UploadRules& rules, const QString& localPath, const QString& remoteDir,
                 const QStringList& onlyFiles = QStringList());
// The images the pages below the folder use, by the function (see
// imageFilesOf) for each page.
QStringList usedImageFilesBelow(const QDir& dir, const ImageFilesOfFunction& imagesOf);

// The base of every uploading job: a payload of remote folders with local
// files, change detection, one upload per file and a step after the last
// folder.
class FtpUploader : public IFtpWorker
{
    Q_OBJECT
public:
    FtpUploader(FtpClient* ftp, QObject* parent = nullptr);
    ~FtpUploader() override;

    void prepare(const QString& hostPath, bool flag) override;
    int totalSteps() override;
    int finishedSteps() override;
    QString workLabel() override;
    void start() override;
    bool isIdle() override;
    void onWorkCommandFinished(int id) override;
    bool onFtpSessionDone() override;
    void onWorkSucceeded() override;
    void onWorkDone(const QString& error) override;
    QString failureReport(const QString& error) const override;

    virtual void preparePayloads(const QString& hostPath) = 0;
    virtual void doPostDeployment() = 0;
    virtual void cleanupOutDatedFiles(const QString& dir, EntryChildrenInfo children) = 0;
    virtual void updateLastDeployed() = 0;
    virtual QString nextPayloadDir();

    static const QStringList& ignoreList();

    qint64 totalBytes() const { return m_totalBytes; }
    // The bytes of the planned files the job is done with (sent, left alone
    // as unchanged, or not readable): with the bytes the server took of the
    // file under way, how far the job is.
    qint64 bytesFinished() const { return m_bytesFinished; }
    // The remote paths of the files sent by the job, in order.
    QStringList sentFiles() const { return m_sent; }
    // The staging files of earlier uploads cut short that the job had
    // deleted from the controller, in order.
    QStringList deletedLeftovers() const { return m_deletedLeftovers; }
    // Staging files of earlier uploads that a job deleted, in words; empty
    // when there are none.
    static QString deletedLeftoverNote(const QStringList& deleted);
    QHash<QString, QStringList> payload() const { return m_payload; }
    FtpMkdirSession* session() const { return m_session; }

signals:
    // A staging file that the report of an ended job of this worker named as
    // left on the controller was deleted from it (the server answered again).
    void leftoverDeletedAfterJob(const QString& stagingPath);

public slots:
    virtual void onDirReady(const QString& dir, EntryChildrenInfo childrenInfos);
    void onStagingFilesFound(const QString& dir, const QHash<QString, qint64>& files);

protected:
    void buildFileUploadCmds(const QString& localPath, const QString& remoteDir,
                             const QStringList& onlyFiles = QStringList());
    QStringList usedImageFiles(const QDir& dir);
    int uploadFilesIn(const QString& remoteDir, EntryChildrenInfo children);
    void upload(const QString& localFile, const QString& remoteDir);
    void closeOpenUploads();
    // "The deployment", "The upload": the job as its reports name it.
    virtual QString jobTitle() const;
    // What a stopped job left on the controller, for its report.
    virtual QString incompleteNote() const;
    // How the report of a job that the user stopped says so.
    virtual QString cancelText() const;

    // The staging files of this job's uploads cut short that may still be
    // on the controller, with the bytes sent to each; empty when there are
    // none.
    QString leftoverNote() const;
    // The planned local files that the job did not put in place on the
    // controller (neither sent whole nor left alone as unchanged).
    QStringList filesNotPlaced() const;
    // The staging files of this host that may still be on the controller
    // are kept in its host entry from one job (and one run) to the next.
    void takeRememberedLeftovers();
    void rememberLeftovers();
    // Writes into the host entry, before the uploads just queued begin, the
    // staging names that they and the known leftovers may leave behind:
    // a program killed in the middle leaves the record for its next run.
    void recordStagingNames();
    void onLeftoverDeleted(const QString& stagingPath);

    QPointer<FtpClient> m_ftp;
    bool m_fullDeployment = false;
    QString m_hostPath;
    QDateTime m_lastDeployed;
    QHash<QString, QStringList> m_payload;
    qint64 m_totalBytes = 0;
    QHash<int, QFile*> m_openUploads;
    // The remote path of each upload under way, by command id.
    QHash<int, QString> m_uploadTargets;
    // The staging paths of the uploads of this job.
    QSet<QString> m_stagingPaths;
    // Staging files on the controller that this job did not make: found
    // in its folders' listings, or left by an earlier job on this host.
    QSet<QString> m_earlierLeftovers;
    // Files of the payload when the job started, and those left alone as
    // unchanged.
    int m_plannedFiles = 0;
    int m_unchangedFiles = 0;
    FtpMkdirSession* m_session = nullptr;
    int m_finishedSteps = 0;
    qint64 m_bytesFinished = 0;
    // Files that could not be opened in this job.
    QStringList m_unreadable;
    // The remote paths of the files the server took (each in place under
    // its own name), and their local paths.
    QStringList m_sent;
    QSet<QString> m_sentLocal;
    // The upload the connection works on now (its command id, remote and
    // local path): when the job stops before it is answered, whether the
    // file is in place is not known.
    int m_underWayId = -1;
    QString m_underWayRemote;
    QString m_underWayLocal;
    // The local paths of the files when the job started, and of those left
    // alone as unchanged.
    QStringList m_plannedPaths;
    // The remote path of each planned local file, in the order planned.
    QList<QPair<QString, QString>> m_plannedTargets;
    QStringList m_deletedLeftovers;
    // Staging files a report of this worker named as left on the controller
    // that were deleted after that job had ended (the server answered again
    // later), for the host they were on: the next job's report says so.
    QStringList m_deletedAfterJob;
    QString m_deletedAfterJobHost;
    QSet<QString> m_unchangedPaths;
    // Files a changed job sends whatever the controller's copy looks like.
    QSet<QString> m_forcedFiles;
    // The job got as far as its first folder (the login was done).
    bool m_begun = false;
    // The job took the staging files remembered for its host.
    bool m_leftoversTaken = false;
    // A job of this worker is under way (from start to its end), and which
    // one: a folder listed for a job that has ended is dropped.
    bool m_jobRunning = false;
    quint64 m_jobSerial = 0;

};
