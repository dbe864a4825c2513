#pragma once

#include "ftp_uploader.h"

#include <QPointer>

class DeviceChecker;
template <typename T> class QFutureWatcher;
class PostDeployment;

// The graphics deployment: the web application, shared libraries, used
// widget images and the device's pages, with the deployment scripts first,
// the device check before the other folders and the post-deployment call
// after them. Its plan (the folders scanned, the pages read for the images
// they use) is made on a worker thread: prepare() returns at once and
// prepared() follows.
class GxFtpUploader : public FtpUploader
{
    Q_OBJECT
public:
    GxFtpUploader(FtpClient* ftp, QObject* parent = nullptr);

    void prepare(const QString& hostPath, bool flag) override;
    void preparePayloads(const QString& hostPath) override;
    void doPostDeployment() override;
    void cleanupOutDatedFiles(const QString& dir, EntryChildrenInfo children) override;
    void updateLastDeployed() override;
    QString nextPayloadDir() override;
    void onWorkDone(const QString& error) override;
    bool isPreparing() const override { return m_planning != nullptr; }
    QString idleReason() const override;
    QString failureReport(const QString& error) const override;

    void checkDevice(const QString& dir, EntryChildrenInfo children);

public slots:
    void onDirReady(const QString& dir, EntryChildrenInfo childrenInfos) override;

protected:
    QString jobTitle() const override;
    QString incompleteNote() const override;
    QString cancelText() const override;

private:
    void onPlanned();
    void onDeviceOk(const QString& dir, EntryChildrenInfo children);
    // The files of the job that could not be read, in words; empty when
    // there are none.
    QString unreadableReport() const;
    // The files an earlier deployment did not send that this one could not
    // take, in words; empty when there are none.
    QString leftOutReport() const;

public:
    // The files recorded as not sent that no longer exist (dropped from the
    // record by this job's plan), and them in words (empty when none).
    QStringList goneFiles() const { return m_goneFiles; }
    static QString goneFilesNote(const QStringList& gone);

private:
    // Drops a plan still being made.
    void stopPlanning();
    // Keeps, for the next deployment, the files this one did not put in
    // place on the controller.
    void recordFilesNotPlaced();

    QString m_scriptsDir;
    QFutureWatcher<UploadPlan>* m_planning = nullptr;
    QPointer<PostDeployment> m_postDeployment;
    QPointer<DeviceChecker> m_deviceChecker;
    bool m_needDeviceCheck = true;
    QDateTime m_plannedAt;
    // Files recorded as not sent that the plan could not take.
    QStringList m_leftOut;
    QStringList m_goneFiles;
};
