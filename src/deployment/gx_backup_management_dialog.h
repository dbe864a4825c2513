#pragma once

#include <QDialog>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>

class DeviceConfData;
class FtpDeployer;
class ProgressDialog;
class QComboBox;
class QCheckBox;
class QLineEdit;
class QTemporaryDir;
class QTreeWidget;
class QTreeWidgetItem;
class ZipWorker;

// The backups a controller keeps ("Remote") and those downloaded into a
// local backup folder ("Local"). Every controller operation is a job of the
// device's deployer; each result handler is connected just before its job
// starts and is removed again when the job ends, whatever the outcome.
class GxBackupManagementDialog : public QDialog
{
    Q_OBJECT
public:
    GxBackupManagementDialog(const QString& hostPath, FtpDeployer* deployer, const QString& dataDir,
                             QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~GxBackupManagementDialog() override;

    QString getLocalBackupFolder(bool ask);
    QString confirmStorageType();
    void prepareProgress();
    bool parseListReply(const QByteArray& reply, QString* error);

    static QStringList loadBackupFolders();
    static void saveBackupFolders(QStringList folders);

    QList<QStringList> remoteRows() const { return m_remoteRows; }
    DeviceConfData* deviceConf() const { return m_deviceConf; }
    ProgressDialog* progressDialog() const { return m_progressDialog; }
    // Where the last tools archive was built (tests).
    QString lastZipPath() const { return m_lastZipPath; }

signals:
    void appRestartRequested();

private slots:
    void downloadBackup();
    void uploadBackup();
    void uploadZelTools();
    void restoreBackup();
    void renameBackup();
    void deleteBackup();
    void deleteLocalBackup();
    void onListDoneSucceeded();
    void refreshRemoteData();
    void refreshLocalData();
    void addBackupsSavePath();
    void openBackupsSavePath();
    void onLocalBackupFolderChanged(QString backupFolder);
    void backupRunningApp();
    void onRemoteBackupDone();
    void onRemoteRestoreDone();
    void onRemoteRestoreWorkDone(QString error);
    void cleanupBackup();
    void onClose();
    void handleZipResult(bool success, QString zipFilePath);
    void handleZipTerminated();
    void cancelZelTools();
    void onItemActivated(QTreeWidgetItem* item, int column);
    void onListReply(QByteArray reply);
    void onWebJobAnswered(QString title, QString report);
    void readListWhenIdle();

private:
    void setupUi();
    bool populateBackupFolders(QComboBox* combo);
    bool doDownloadBackup(const QStringList& names, const QStringList& folders);
    bool doDeleteBackup(const QStringList& names, const QStringList& types);
    void doRestoreBackup(const QString& name, const QString& type);
    void zipZelTools();
    // Bookkeeping of the job the dialog started: the handlers of a job that
    // ends without success are removed, so no later job reaches them.
    // With an error title, a failure of the job is shown to the user.
    void beginJob(const QList<QMetaObject::Connection>& handlers, const QString& errorTitle = QString());
    void onJobSucceeded();
    void onJobDone(QString error);
    void dropJobHandlers();
    QList<QTreeWidgetItem*> selectedRemoteRows() const;
    // The names of the rows that are valid backup names; the others are
    // named to the user as skipped.
    QStringList backupNamesOf(const QList<QTreeWidgetItem*>& items);

    FtpDeployer* m_deployer = nullptr;
    QString m_dataDir;
    ProgressDialog* m_progressDialog = nullptr;
    QString m_hostPath;
    QStringList m_downloadingNames;
    QList<QStringList> m_remoteRows;
    DeviceConfData* m_deviceConf = nullptr;
    QString m_storageType;

    QComboBox* m_folderChooser = nullptr;
    QLineEdit* m_backupNameEdit = nullptr;
    QCheckBox* m_historyDbCheck = nullptr;
    QTreeWidget* m_remoteTree = nullptr;
    QTreeWidget* m_localTree = nullptr;

    QList<QMetaObject::Connection> m_jobHandlers;
    bool m_jobRunning = false;
    bool m_jobSucceeded = false;
    QPointer<ZipWorker> m_zipWorker;
    QTemporaryDir* m_zipDir = nullptr;
    QString m_lastZipPath;
    // The archive being built; empty when none is awaited (or it was cancelled).
    QString m_buildingZipPath;
    QString m_jobErrorTitle;
    // A cancelled request was answered by the controller: the list is read
    // again as soon as no job runs.
    bool m_listWanted = false;
};
