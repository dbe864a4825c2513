#pragma once

// The widget every kit management view embeds: the kit tree, the
// preparation of the tree from the controller's saved application, and the
// operations (provision, download, upload, backup, restore) as flows that
// reach the device through this panel.

#include "kit_management_flow.h"

#include <QByteArray>
#include <QFrame>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QThread>

#include <functional>

class DeviceConfigLoader;
class IDatagramListener;
class ISedonaData;
class KitManagementDelegate;
class KitManagementTreeModel;
class QProgressDialog;
class QTimer;
class QTreeView;

// Completes a data folder that has no Java runtime from the application's
// own Sedona folder, on a thread of its own.
class BundleDataFolderWorker : public QThread
{
    Q_OBJECT

public:
    explicit BundleDataFolderWorker(const QString& dataFolderPath);
    ~BundleDataFolderWorker() override;

    // What went wrong, empty after a complete run.
    QString failure() const { return m_failure; }

    // Whether a Java runtime is installed (JAVA_HOME, java on PATH, the
    // system default). Tests replace the lookup.
    static bool javaRuntimeFound();
    static void setJavaLookupForTesting(std::function<bool()> lookup);

protected:
    void run() override;

private:
    bool copy(const QString& source, const QString& target);

    const QString m_dataFolder;
    QString m_failure;
};

class KitManagementPanel : public QFrame, public IDeviceContext
{
    Q_OBJECT

public:
    KitManagementPanel(QObject* deviceData, Sax* sax, QWidget* parent = nullptr);
    ~KitManagementPanel() override;

    bool setupUI();
    void initColumnWidths();
    void installKitPart(const KitPart* part);
    bool makeDataFolderJreReady();

    KitManagementTreeModel* model() const { return m_model; }
    QTreeView* view() const { return m_view; }
    bool isDataReady() const { return m_dataReady; }
    // Why the kits can not be changed: the data folder has no compiler.
    // Empty when nothing stands in the way.
    QString unavailableReason() const { return m_unavailableReason; }
    QProgressDialog* progressDialog() const;
    // The newest flow of each kind; null before the first.
    SaveKitTreeFlow* saveKitTreeFlow() const { return m_saveKitTreeFlow; }
    UploadAppFlow* uploadAppFlow() const { return m_uploadAppFlow; }
    // Time the preparation waits for the controller's answer, 30 s by default.
    static void setReplyTimeout(int ms);

    // IDeviceContext
    SedonaProxy* sedonaProxy() override;
    SoxCommander* commander() override;
    QList<KitPart*> kits() override;
    QDir binDir() override;
    Sax* sax() override { return m_sax; }
    Sax* deviceApplication() override { return m_ownsSax ? m_sax : nullptr; }
    QWidget* widget() override { return this; }
    void notifyAppRestarting() override;
    void postStatusMessage(const QString& msg, int timeout) override;
    bool hasUnsavedChanges() override { return unsavedChangesSession() != nullptr; }
    SedonaProxy* unsavedChangesSession() override { return m_unsavedChanges ? m_unsavedChanges() : nullptr; }
    // The host tells whether the device has changes it has not saved yet:
    // the session they were made through (this page's, or another of the
    // program's sessions with the device), or null.
    void setUnsavedChangesQuery(std::function<SedonaProxy*()> query) { m_unsavedChanges = std::move(query); }

signals:
    void appRestarting();
    void updateStatusMessage(const QString& msg, int timeout = 0);
    void incompatibleAppFileUpload(Sax* pSax);
    void schemaUpdateMessage(const QString& msg, bool result);
    void saxReady(bool isOk);

public slots:
    void prepareData();
    void saveKitTree();
    // The command the user gave that this panel carries out, as the reports
    // of its staging name it (Upload App of an application that needs other
    // kits); "Apply" when not set.
    void setCommandName(const QString& command) { m_commandName = command; }
    void downloadApp();
    void uploadApp();
    void restoreDevice();
    void backupDevice();

private slots:
    void doPrepareData();
    void onSabFileDownloaded(const QByteArray& buffer, bool transferCompleted);
    void onSaxFileReady(int exitCode, QProcess::ExitStatus exitStatus);
    void onSaxConversionFailed(QProcess::ProcessError process_error);
    void onDeviceConfigLoaded(bool success);
    void onKitsFolderChanged(const QString& path);
    // The data folder went (deleted, or renamed away): the page says so.
    void checkDataFolderGone();
    // The data folder is there again: the page reads its kits and says
    // what holds now.
    void checkDataFolderBack();

private:
    ISedonaData* deviceData() const;
    QProcess* converterProcess();
    // Reads the session user's component, when its rights are not known.
    void readUserRights();
    // The device's answer to the save: only a confirmed save goes on to
    // the download; a refused one ends the preparation with one box.
    void onAppSaveAnswered(quint8 replyNum, char cmd, const QByteArray& payload, IDatagramListener* listener);
    void onAppSaved();
    void onAppSaveRefused(bool denied);
    void onAppSaveFailed(quint8 replyNum, IDatagramListener* listener);
    void onPrepareTimeout();
    // Ends a failed preparation: progress closed, dataReady false, saxReady(false).
    void failPreparation(int code, const QString& info);
    void removeDownloadedFiles();
    static QString newTempSabPath();
    // Runs `next` once what is staged on the device was read in its session
    // and nothing is left pending (at once when so); a staging that cannot
    // be put right is said and `next` does not run.
    void whenStagingSettled(std::function<void()> next, std::function<void()> otherwise = {});

    QPointer<QObject> m_deviceData;
    QTreeView* m_view = nullptr;
    KitManagementTreeModel* m_model = nullptr;
    KitManagementDelegate* m_delegate = nullptr;
    QProgressDialog* m_progress = nullptr;
    QString m_sabPath;
    Sax* m_sax;
    bool m_ownsSax = false;
    QString m_commandName;
    // The staging left by a cut flow was checked once for this preparation.
    bool m_stagingChecked = false;
    QProcess* m_process = nullptr;
    UploadAppFlow* m_uploadAppFlow = nullptr;
    DownloadAppFlow* m_downloadAppFlow = nullptr;
    SaveKitTreeFlow* m_saveKitTreeFlow = nullptr;
    RestoreFlow* m_restoreFlow = nullptr;
    BackupFlow* m_backupFlow = nullptr;
    DeviceConfigLoader* m_configLoader = nullptr;
    QTimer* m_prepareTimer = nullptr;
    bool m_dataReady = false;
    bool m_dataFolderGone = false;
    // What the page said and whether it was ready as the data folder went.
    QString m_reasonBeforeGone;
    bool m_readyBeforeGone = false;
    QString m_unavailableReason;
    std::function<SedonaProxy*()> m_unsavedChanges;
};
