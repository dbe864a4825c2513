#pragma once

// Kit-management flows: asynchronous chains of file dialogs, SOX file
// transfers, Sedona compiler runs, SOX renames and the restart of the
// controller's application, each behind one window-modal progress dialog.

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "sax.h"
#include "staging.h"

#include <functional>

class IDatagramListener;
class IFileTransfer;
class ISedonaData;
class KitPart;
class QProgressDialog;
class QTimer;

class SedonaProxy;
class SoxCommander;

// What a flow needs of its host: the device, the kits chosen, the data
// folder's compiler, the application model and the hosting widget. A flow
// never deletes its context.
class IDeviceContext
{
public:
    virtual SedonaProxy* sedonaProxy() = 0;
    virtual SoxCommander* commander() = 0;
    virtual QList<KitPart*> kits() = 0;
    virtual QDir binDir() = 0;
    virtual Sax* sax() = 0;
    virtual QWidget* widget() = 0;
    virtual void notifyAppRestarting() = 0;
    virtual void postStatusMessage(const QString& msg, int timeout) = 0;
    // The application the device runs, as read from it (its users and their
    // rights among it); null when the host has not read it.
    virtual Sax* deviceApplication() { return nullptr; }
    // Whether the device holds changes of its application that it has not
    // saved yet (its app.sab is older than what it runs).
    virtual bool hasUnsavedChanges() { return false; }
    // The session through which they were made (this context's own, or
    // another session of the program with the same device): a save of them
    // goes through it. Null without such changes.
    virtual SedonaProxy* unsavedChangesSession() { return hasUnsavedChanges() ? sedonaProxy() : nullptr; }

protected:
    ~IDeviceContext() = default;
};

// The one place where kit management asks the user something: message boxes
// and file choosers. Tests install hooks that answer without a window.
namespace KitManagementUi {
enum FileDialogKind { ExistingDirectory, OpenFile, SaveFile };
using MessageHook = std::function<int(QMessageBox::Icon icon, const QString& title, const QString& text,
                                      QMessageBox::StandardButtons buttons)>;
using FileHook = std::function<QString(FileDialogKind kind, const QString& caption, const QString& dir,
                                       const QString& filter)>;
void setMessageHook(MessageHook hook);
void setFileHook(FileHook hook);
// Modal message box; with a hook, the hook's answer.
// buttonTexts gives some of the buttons texts of their own.
int showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                const QMap<QMessageBox::StandardButton, QString>& buttonTexts = {});
// The same with the text behind "Show Details..." (a hook sees only the
// text; the details are kept for lastDetails).
int showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                const QString& details);
// The details of the last message shown with details.
QString lastDetails();
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);
QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
} // namespace KitManagementUi

// The base of every kit-management operation.
class KitManagementFlow : public QObject
{
    Q_OBJECT

public:
    explicit KitManagementFlow(IDeviceContext* context);
    ~KitManagementFlow() override;

    virtual void run() = 0;

    QProgressDialog* progressDialog() const;
    // The folder this flow stages its files in ("temp/provision/<flow>");
    // empty until the flow prepared it.
    QString provisionDir() const { return m_provisionDir; }

    // The compiler of a "bin" folder.
    static QString compilerPath(const QDir& binDir);
    // Reads the "-ver" output: whether its first "sedonac.options" line names
    // "4ByteBix". found tells whether such a line was there at all.
    static bool parseSedonacOptions(const QString& output, bool* found = nullptr);
    // The cached "-ver" result of a compiler path.
    static bool cachedCompilerOptions(const QString& compilerPath, bool* supports4ByteBix);
    static void storeCompilerOptions(const QString& compilerPath, bool supports4ByteBix);
    static void clearCompilerOptionsCache();
    // Time a flow waits for the controller's answer to a rename, 30 s by default.
    static void setReplyTimeout(int ms);
    // Tests switch the check of app.sab and kits.scode before sending off to
    // see what a controller does with a file it refuses; on by default.
    static void setCheckBeforeSendingForTesting(bool on) { s_checkBeforeSending = on; }

    // The remembered folder of a role ("lastBackupFolder", ...), else the
    // device's working folder under "files".
    QString lastFolder(const QString& roleName) const;
    void saveLastFolder(const QString& roleName, const QString& folder);
    // The device's working folder: "files/<project>/<device>" with each part
    // of the device label made a plain folder name.
    static QString deviceWorkingFolder(const QString& deviceLabel);
    // A device as the user knows it: its name and its address.
    static QString deviceLabelOf(SedonaProxy* proxy);
    // The provisioning rights of a user from the user's component as read
    // over the session; -1 while its configuration has not been read.
    static int readProvisioningRights(ISedonaData* data, const QString& user);
    // The flows' "temp" folder, private to the user.
    static QDir flowTempDir();

signals:
    void appRestarting();
    void updateStatusMessage(const QString& msg, int timeout = 0);
    // Every value the flow gives its progress dialog.
    void progressChanged(int value);

protected slots:
    void onAppRestarting();
    void onUpdateStatusMessage(const QString& msg, int timeout);

protected:
    void startTiming();
    // Ends the flow's work; a change noted on the device counts as over,
    // and saves held back by holdSavesWhileStaging go again.
    void finishWork(bool success, const QString& flowName);
    // From the first file sent for a staging (command as the user knows it)
    // until the flow's work ends, no save of the application goes to the
    // device but the staging's own.
    void holdSavesWhileStaging(const QString& command, bool withKits);
    // Until the flow's work ends, a time-out of the device names `what`
    // among the changes that did not reach it.
    void noteDeviceChange(const QString& what);
    // Recreates this flow's provision folder with its "stage" folder.
    void prepareProvisionDir();

    // The dialog's Cancel ends the flow through cancelFlow.
    void createProgressDialog(const QString& label, int minimum, int maximum);
    // The user cancelled: the compiler is stopped, the transfer under way is
    // closed, later answers are ignored (see cancelled), and endCancelled
    // removes what the flow left locally and says what was and was not
    // changed.
    void cancelFlow();
    virtual QString endCancelled();
    bool cancelled() const { return m_cancelled; }
    // The transfer under way, closed on Cancel.
    void setCurrentTransfer(IFileTransfer* transfer);
    void setProgressLabel(const QString& label);
    void setProgressValue(int value);
    int progressMaximum() const;
    // Closes the progress dialog (reset).
    void closeProgress();

    QProcess* compilerProcess();
    QString compilerProgram();
    // Before a road that needs the compiler: when the data folder has none,
    // says so in a box and gives true; nothing else is done.
    bool reportMissingCompiler();
    // Starts the compiler with exactly one argument; the two slots receive
    // finished and errorOccurred.
    template <typename T>
    void runCompiler(const QString& argument, void (T::*done)(int, QProcess::ExitStatus),
                     void (T::*failed)(QProcess::ProcessError))
    {
        QProcess* process = compilerProcess();
        connect(process, &QProcess::finished, static_cast<T*>(this), done);
        connect(process, &QProcess::errorOccurred, static_cast<T*>(this), failed);
        startCompiler(argument);
    }
    void disconnectProcess();
    QString processOutput();
    // The output judged as a failure: "*** FAILED" or a Java stack trace, and
    // for compile steps also "Internal compiler error".
    static bool hasFailureText(const QString& output, bool compileStep);
    static inline bool s_checkBeforeSending = true;
    // The failed slot of every compiler step: log line and closed progress.
    void handleProcessError(QProcess::ProcessError error, const QString& output);

    // The device pieces, with a log line and a closed progress dialog when
    // one of them is gone.
    ISedonaData* deviceData(const char* step);
    SoxCommander* requireCommander(const char* step);
    SedonaProxy* requireProxy(const char* step);

    // Waits for the controller's answer to a request with a listener; the
    // time-out ends the flow through onReplyTimeout.
    void startReplyWatch();
    void stopReplyWatch();
    // Whether an answer is still awaited: a reply after the time-out (or a
    // second one) finds none and is to be ignored.
    bool replyAwaited() const;
    virtual void onReplyTimeout();

    // The warning box over the context's widget.
    void warn(const QString& title, const QString& text);
    // A compiler step that failed, in one sentence (text), with the
    // compiler's output behind "Show Details..." and in the log.
    void warnCompilerFailure(const QString& title, const QString& text, const QString& output);
    // The flow's closing report on a transfer, a rename or a Cancel: a
    // warning box shown from the event loop over the window of the context's
    // widget, so that it comes even when the device's pages (and the flow
    // with them) close meanwhile, as after a time-out.
    void report(const QString& title, const QString& text);

    // The files this flow puts on the device under a name the device does
    // not load (".writing"): a put starts, ends (whole or cut short: what
    // the transfer got to is read from it) and is renamed away.
    void putStarted(const QString& remoteName);
    void putEnded(IFileTransfer* transfer, bool whole);
    void putRenamed(const QString& remoteName);
    // The device refused the last put for lack of rights.
    bool putRefused() const { return m_putRefused; }
    // Those files in words, as a sentence; empty when none is there. A file
    // whose rename went unanswered (`maybeRenamed`, to `renamedTo`) is not
    // said to be left: the device may have renamed it after the cut.
    QString leftOnDevice(const QString& maybeRenamed = QString(), const QString& renamedTo = QString()) const;
    // A question over the context's widget: true only for an explicit Yes
    // (a closed box is no). Runs the event loop.
    bool confirm(const QString& title, const QString& text);
    // The device as the user knows it: its name and its address.
    QString deviceLabel() const;
    // The device as the staging records and holds name it (address:port).
    QString deviceKey() const;
    // Once the device timed out while a step was awaited: the text goes into
    // the device's time-out report, beside what else it did not answer.
    void tellTimeoutReport(const QString& text);
    // Records on disk how far the staging got (Staging::recordProgress):
    // before each step, and whole before the restart.
    void recordStaging(const Staging::Plan& plan, int confirmed, bool uncertain, const QString& command);
    // Notes the application sent, for a comparison once the device answers after its restart.
    void noteSentApplication(const QString& sabPath);
    // The provisioning rights (the "prov" of the session's sys::User: 1 for
    // app.sab, 2 for kits.scode) as the device's application gives them;
    // -1 when the application or the user is not known.
    int provisioningRights() const;
    // Runs `next` once the rights are known where they can be: at once when
    // they are known (or there is nothing to read), else after the user's
    // component, known to the session, has had its configuration read;
    // whatever that read gives, `next` runs.
    void afterRightsRead(std::function<void()> next);
    // The kits the device runs, in its order.
    QList<ControllerFiles::ImageKit> deviceKits() const;
    // When the device's application tells that the session's user lacks
    // the rights `needed`: says so (what takes the user and the device) and
    // gives true.
    bool refusedForRights(int needed, const QString& what);
    // Reads the header of the kits image the device runs (its kits.scode),
    // then runs `next` from the event loop, also when it could not be read.
    void readDeviceImage(std::function<void()> next);
    // The device's kits image could not be read: says so and gives true.
    bool refusedForUnreadDeviceImage();
    // Why the device could not start `image` (named by `file`) in place of
    // the kits image it runs, as the sentence to show; empty when it could.
    QString deviceImageRefusal(const QByteArray& image, const QString& file) const;

    IDeviceContext* m_context;
    QPointer<QProgressDialog> m_progress;
    QProcess* m_process = nullptr;
    const int m_unit = 100;
    QElapsedTimer m_timer;
    QString m_provisionDir;
    QTimer* m_replyTimer = nullptr;
    bool m_cancelled = false;
    // The device timed out or closed while an answer was awaited.
    bool m_deviceLost = false;
    // Cancel came while a reply was awaited.
    bool m_unansweredOnCancel = false;
    QPointer<IFileTransfer> m_transfer;
    // The layout of the device's kits image, or why it could not be read.
    ControllerFiles::ScodeLayout m_deviceImage;
    QString m_deviceImageProblem;

private:
    void endDeviceChange();

    // The put under way and what the last one got to.
    QString m_putName;
    qint64 m_putSent = 0;
    qint64 m_putTotal = 0;
    bool m_putRefused = false;
    // Files sent whole and not renamed yet, then the one cut short.
    QStringList m_putWhole;
    QString m_putCut;

    QPointer<SedonaProxy> m_changeProxy;
    quint64 m_changeKey = 0;
    // The device whose saves this flow holds back; empty when none.
    QString m_heldDevice;
    void releaseSaves();

    void startCompiler(const QString& argument);
};

// Saves app.sab, kits.scode and the session file of the controller into one folder.
class BackupFlow : public KitManagementFlow
{
    Q_OBJECT

public:
    explicit BackupFlow(IDeviceContext* context);
    ~BackupFlow() override;

    void run() override;
    QDir backupFolder() const { return m_backupFolder; }

private slots:
    void onSabDownloadDone(const QByteArray& buffer, bool completed);
    void onScodeDownloadDone(const QByteArray& buffer, bool completed);
    void onSaveAnswered(quint8 replyNum, char cmd, const QByteArray& payload, IDatagramListener* listener);
    void onSaveFailed(quint8 replyNum, IDatagramListener* listener);
    void onSessionDownloadDone(const QByteArray& buffer, bool completed);
    void onSessionDownloadTerminated();

private:
    // Downloads go to a partial name and are moved into place at the end.
    QString partialPath(const QString& name) const;
    bool startGet(const QString& name, void (BackupFlow::*done)(const QByteArray&, bool));
    // A transfer that ended short: a folder that took nothing, else the device.
    void failDownload(const QString& name, const QByteArray& received);
    // notRestored: files of the older backup that stay aside.
    void failLocalWrite(const QString& problem, const QStringList& notRestored = {});
    void removePartials();
    QString endCancelled() override;
    // The user chose to have the device save its changes first.
    void saveThenBackUp();
    void startBackup();
    void failSave(const QString& reason);
    // A staging on the device holds the save back: said, and no backup.
    void failSaveHeld(const QString& held);
    // Says that no backup was made, and why.
    void reportNotMade(const QString& text);
    void onReplyTimeout() override;

    QDir m_backupFolder;
    bool m_saveFirst = false;
    // The session through which the device's unsaved changes were made,
    // which saves them when the user chooses to save first.
    QPointer<SedonaProxy> m_changedIn;
    // The user chose to back up what the device has saved, without its
    // changes since.
    bool m_unsavedLeftOut = false;
    int m_total = 0;
    int m_maximum;
    bool m_sessionMissing = false;
};

// Saves the controller's app.sab under a file name the user picks.
class DownloadAppFlow : public KitManagementFlow
{
    Q_OBJECT

public:
    explicit DownloadAppFlow(IDeviceContext* context);
    ~DownloadAppFlow() override;

    void run() override;

private slots:
    void onSabDownloadDone(const QByteArray& buffer, bool completed);

private:
    void failLocalWrite(const QString& problem);
    QString endCancelled() override;

    QString m_file;
    // The device has no app.sab.
    bool m_missing = false;
};

// Replaces the controller's application with a .sab file built for its kits.
class UploadAppFlow : public KitManagementFlow
{
    Q_OBJECT

public:
    explicit UploadAppFlow(IDeviceContext* context);
    ~UploadAppFlow() override;

    void run() override;

private:
    // run() with the user's rights as known as they can be.
    void runKnowingRights();

public:
    QString stagedPath() const { return m_stagedPath; }

signals:
    // The model lives only while the signal is delivered.
    void incompatibleAppFileUpload(Sax* pSax);

private slots:
    void onConvertSaxDone(int exitCode, QProcess::ExitStatus exitStatus);
    void onConvertSaxFailed(QProcess::ProcessError process_error);
    void onExtractSaxDone(int exitCode, QProcess::ExitStatus exitStatus);
    void onExtractSaxFailed(QProcess::ProcessError process_error);
    void onSabUploadDone(const QByteArray& buffer, bool completed);

private:
    // A chosen .sax goes through the compiler first.
    void convertSax();
    // Checks the application file's bytes (problem: why they could not be
    // read) and goes on with them.
    void uploadBytes(const QByteArray& bytes, QString problem);
    void doSchemaValidation();
    void validateSchema(const QString& saxPath);
    void uploadSabFile();
    void onRenameResponded(quint8 replyNum, char cmd, const QByteArray& payload, IDatagramListener* listener);
    void onRenameError(quint8 replyNum, IDatagramListener* listener);
    void restartApp();
    void onReplyTimeout() override;
    QString endCancelled() override;
    // What stands when the rename went unanswered, after `what` (which
    // takes the device, the old and the new name).
    QString unansweredRename(const QString& what);
    void notePendingRename();
    Staging::Plan m_plan;

    QString m_stagedPath;
    QString m_chosenPath; // the file the user chose
    int m_total = 0;
    int m_maximum;
    // The rename is awaited: a reply after the time-out belongs to no flow.
};

// Puts a backup back on the controller; also the upload, rename and restart
// chain of the provisioning flow.
class RestoreFlow : public KitManagementFlow
{
    Q_OBJECT

public:
    explicit RestoreFlow(IDeviceContext* context);
    ~RestoreFlow() override;

    void run() override;

private:
    // run() with the user's rights as known as they can be.
    void runKnowingRights();
    // Once the device's kits image is read: checks the backup's against
    // it, asks and starts.
    void confirmAndStart();

public:
    bool validateScodeCompatibility(const QString& path);
    // Why the controller would refuse the backup's kits.scode or app.sab,
    // as the message to show; empty when both are sound.
    QString checkBackupFiles();
    QDir sourceFolder() const { return m_sourceFolder; }
    // The command the user gave, as the reports name it ("Restore",
    // "Apply", "Upload App").
    void setCommand(const QString& command) { m_command = command; }

protected:
    virtual void onCompleted();
    void uploadScodeWriting();

protected slots:
    void onScodeUploadDone(const QByteArray& buffer, bool completed);
    void onSabUploadDone(const QByteArray& buffer, bool completed);
    bool onSessionUploadDone(const QByteArray& buffer, bool completed);
    void onTransferProgress(int percent);
    void onSessionTransferDone(const QByteArray& buffer, bool completed);

protected:
    // Stages what was sent in the order of the staging plan (see staging.h),
    // one step at a time, each on the device's answer to the one before;
    // then restarts the application.
    void startStaging();
    void runStagingStep();
    void restartApp();
    void onStepResponded(quint8 replyNum, char cmd, const QByteArray& payload, IDatagramListener* listener);
    void onStepError(quint8 replyNum, IDatagramListener* listener);
    void onReplyTimeout() override;
    void failUpload(const QString& remoteName);
    void failStep(const QString& detail);
    // What a flow that stopped has changed on the device: the files it
    // staged there and what the device starts next.
    virtual QString deviceChanges() const;
    // A sent file in the user's words ("kits.scode of the backup in ...").
    virtual QString sentFileInWords(const QString& remoteName) const;
    QString endCancelled() override;
    bool putFile(const QString& localName, const QString& remoteName,
                 void (RestoreFlow::*done)(const QByteArray&, bool), bool withProgress);
    // Once staging began and stopped short: the device is asked to put its
    // staging right when it answers (at once when it still does).
    void leaveStagingToRecovery(bool answering);

    QDir m_sourceFolder;
    int m_total = 0;
    const int m_unitsPerPercent = 18;
    int m_maximum;
    QString m_flowName = QStringLiteral("RestoreFlow");
    // The command as the user knows it.
    QString m_command;
    bool m_sessionUploaded = false;
    Staging::Plan m_plan;
    bool m_staging = false;
    int m_stagingBase = 0;
    // Steps of the plan the device confirmed.
    int m_confirmed = 0;
    // The device did not answer the step after them.
    bool m_stepUnanswered = false;
};

// Builds kits.scode and app.sab for the chosen kit set and provisions them.
class SaveKitTreeFlow : public RestoreFlow
{
    Q_OBJECT

public:
    explicit SaveKitTreeFlow(IDeviceContext* context);
    ~SaveKitTreeFlow() override;

    void run() override;

private:
    // run() with the user's rights as known as they can be.
    void runKnowingRights();
    // Once the device's kits image is read: asks and builds.
    void confirmAndBuild();

public:

    // The kits.xml text for the kits and block index size.
    static QByteArray kitsXml(const QList<KitPart*>& kits, int blockIndexSize, QString* error = nullptr);
    // The largest kits.scode a controller takes for the block index size.
    static qint64 scodeSizeLimit(int blockIndexSize);
    static bool needs4ByteBix(const QList<KitPart*>& kits);
    int blockIndexSize() const { return m_blockIndexSize; }

protected:
    void onCompleted() override;
    // Also names the kit changes that were not made.
    QString deviceChanges() const override;
    QString sentFileInWords(const QString& remoteName) const override;

private slots:
    void onSedonacDetected(int exitCode, QProcess::ExitStatus exitStatus);
    void onSedonacDetectFailed(QProcess::ProcessError process_error);
    void onScodeCompiled(int exitCode, QProcess::ExitStatus exitStatus);
    void onScodeCompilationFailed(QProcess::ProcessError process_error);
    void onSabCompiled(int exitCode, QProcess::ExitStatus exitStatus);
    void onSabCompilationFailed(QProcess::ProcessError process_error);

private:
    // Kits left unchecked that components of the application still use:
    // says which components, and false. The compiler would refuse the
    // application without them.
    bool checkKitsInUse();
    // Every checked kit has its kit file in the data folder, or the flow says which do not.
    bool checkKitFiles();
    // The checked kits' files that hold a manifest and no code.
    QStringList kitFilesWithoutCode() const;
    void checkCompatibility();
    bool decideBixSize(bool compilerSupports4ByteBix);
    QString generateKitsXmlFile(int blockIndexSize);
    bool buildScode();
    bool buildSab();
    bool needs4ByteBix() const;
    // The checked kits against those the device runs, in words.
    QStringList plannedKitChanges() const;

    int m_blockIndexSize = 0;
    // Taken when the user said Yes: the device may be gone when it is said.
    QStringList m_kitChanges;
};

// Converts one .sab file to .sax or any other file to .sab.
class SabSaxConvertFlow : public KitManagementFlow
{
    Q_OBJECT

public:
    SabSaxConvertFlow(const QString& filePath, IDeviceContext* context);
    ~SabSaxConvertFlow() override;

    void run() override;
    // The file the compiler writes for the input.
    static QString expectedOutputPath(const QString& inputPath);

signals:
    void fileConverted(const QString& dstFilePath);

private slots:
    void onConversionDone(int exitCode, QProcess::ExitStatus exitStatus);
    void onConversionFailed(QProcess::ProcessError process_error);

private:
    void convertSabSax(const QString& path);
    // The output files the compiler may write for the input: by the name up
    // to the first dot, then by the whole base name.
    QStringList outputCandidates() const;
    // Whether the file was written by this conversion: it did not exist
    // before, or its time or size changed since.
    bool isNewOutput(const QString& path) const;

    QString m_filePath;
    // Time and size of each candidate output that existed before the run.
    QHash<QString, QPair<QDateTime, qint64>> m_oldOutputs;
};
