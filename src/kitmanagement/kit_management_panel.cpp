/*
 * Shows a device's kits in a tree and runs the operations on them, after a preparation chain whose
 * outcome is announced through saxReady. Preparation checks the compiler, completes the data
 * folder with a Java runtime on a worker thread if needed, has the device save its application,
 * downloads it, converts it to .sax and gives the result to the tree model. Each step starts the
 * next from a signal or reply handler, and failures along the chain mostly meet in
 * failPreparation. The ready flag and the reason text are shared with the folder watching, which
 * withdraws readiness when the data folder disappears and restores it or prepares again when it
 * returns.
 */
#include "kit_management_panel.h"
#include "staging.h"

#include "kit_management_delegate.h"
#include "kit_management_tree_model.h"

#include "app_paths.h"
#include "file_utils.h"
#include "item_view_fit.h"
#include "logger.h"
#include "progress_dialog.h"
#include "reporter.h"
#include "sedona_compiler.h"
#include "settings.h"
#include "utils.h"

#include "component_loader.h"
#include "device_config_loader.h"
#include "icomponent.h"
#include "idatagram_listener.h"
#include "isedona_data.h"
#include "isox_commander.h"
#include "manifest/kit_db.h"
#include "sax.h"
#include "sedona_proxy.h"
#include "sox_commander.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileSystemWatcher>
#include <QFileInfo>
#include <QHeaderView>
#include <QMutex>
#include <QProgressDialog>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// One default per tree column, used when no width was stored; the loops that save and restore
// widths run over the same five indexes, so a change in the column count must be made in all three
// places.
const int DefaultWidths[] = {160, 90, 70, 70, 60};

// Returns a reference so that setReplyTimeout can overwrite the value; it is shared by the panels
// of the process and read each time the timer starts, so a timer already running keeps its old
// period.
int& prepareTimeoutMs()
{
    static int ms = 30000;
    return ms;
}

// An empty function means that the real lookup is used; a stored one replaces it for the whole
// process.
std::function<bool()>& javaLookup()
{
    static std::function<bool()> lookup;
    return lookup;
}

// Data folders being completed now: one bundling per folder at a time.
QMutex bundlingMutex;
// Guarded by bundlingMutex: a caller must hold the lock while it reads or changes the set.
QSet<QString>& bundlingFolders()
{
    static QSet<QString> folders;
    return folders;
}
} // namespace

// ---------------------------------------------------------------------------
// BundleDataFolderWorker

BundleDataFolderWorker::BundleDataFolderWorker(const QString& dataFolderPath)
    : m_dataFolder(dataFolderPath)
{
}

// Defined here although defaulted; it does not wait for the thread, so the object must outlive
// run(), which the panel arranges by deleting it only after finished.
BundleDataFolderWorker::~BundleDataFolderWorker() = default;

// Asks the replacement lookup if one is set, otherwise the system; the version found is discarded,
// since only its presence matters here.
bool BundleDataFolderWorker::javaRuntimeFound()
{
    if (javaLookup())
        return javaLookup()();
    QString version;
    return javaRuntimeVersion(version);
}

void BundleDataFolderWorker::setJavaLookupForTesting(std::function<bool()> lookup) { javaLookup() = std::move(lookup); }

// Records the reason in m_failure when the copy fails, so that the creator of the worker can read
// it once the thread has finished; an empty m_failure stands for success.
bool BundleDataFolderWorker::copy(const QString& source, const QString& target)
{
    LOG_INFO() << "copy " << source << " to " << target;
    if (!copyPath(source, target)) {
        m_failure = QStringLiteral("can not copy %1 to %2").arg(source, target);
        LOG_ERROR() << m_failure;
        return false;
    }
    return true;
}

// Copies what the data folder lacks, then swaps in the application's compiler launcher as the last
// step. A failure clears ok, which skips the remaining steps, but files copied before it stay in
// place and a later run passes over the jars and libraries already there.
void BundleDataFolderWorker::run()
{
    {
        // The lock covers only the entry in the set, not the copying, so workers for different
        // folders can run side by side.
        QMutexLocker lock(&bundlingMutex);
        // A second worker for the same folder leaves without removing the entry, because the entry
        // belongs to the worker that is still copying.
        if (bundlingFolders().contains(m_dataFolder)) {
            m_failure = QStringLiteral("the data folder is being completed already");
            return;
        }
        bundlingFolders().insert(m_dataFolder);
    }
    const QDir data(m_dataFolder);
    const QDir app = appSedonaDir();
    const QString dataBin = data.absoluteFilePath(QStringLiteral("bin"));
    const QString dataLib = data.absoluteFilePath(QStringLiteral("lib"));
    QDir().mkpath(dataBin);
    QDir().mkpath(dataLib);
    const QString compiler = sedonaCompilerFileName();
    const QString original = QDir(dataBin).absoluteFilePath(compiler);
    // For a launcher named X the folder may hold X.ORIG, the launcher found there first, and
    // X.new, the copy waiting to take its place.
    const QString kept = original + QStringLiteral(".ORIG");
    const QString staged = original + QStringLiteral(".new");

    // Everything is copied first; the folder's own compiler launcher is
    // replaced only when the copies are complete.
    bool ok = true;
    // A jar that is already in the folder is left as it is, so the folder's own version wins over
    // the application's.
    for (const char* jar : {"sedonac.jar", "sedona.jar"}) {
        const QString name = QString::fromLatin1(jar);
        if (!QFileInfo::exists(QDir(dataLib).absoluteFilePath(name)))
            ok = ok && copy(app.absoluteFilePath(QStringLiteral("lib/") + name), dataLib);
    }
    QDirIterator libs(app.absoluteFilePath(QStringLiteral("bin")), {QStringLiteral("*.so"), QStringLiteral("*.dll")},
                      QDir::Files | QDir::Hidden);
    // Testing ok first ends the loop at the first failed copy, and also skips it entirely if a jar
    // could not be copied.
    while (ok && libs.hasNext()) {
        const QString lib = libs.next();
        if (!QFileInfo::exists(QDir(dataBin).absoluteFilePath(QFileInfo(lib).fileName())))
            ok = copy(lib, dataBin);
    }
    if (ok)
        ok = copy(app.absoluteFilePath(QStringLiteral("bin/jre")), dataBin);
    // QFile::copy does not overwrite, so an X.new left by an interrupted run would make the copy
    // below fail.
    QFile::remove(staged);
    if (ok) {
        LOG_INFO() << "copy " << app.absoluteFilePath(QStringLiteral("bin/") + compiler) << " to " << staged;
        ok = QFile::copy(app.absoluteFilePath(QStringLiteral("bin/") + compiler), staged);
        if (!ok)
            m_failure = QStringLiteral("can not copy the compiler launcher to %1").arg(staged);
    }
    if (ok) {
        // Remembered before the launcher is moved, because the roll-back below has to know whether
        // there was one to bring back.
        const bool hadOriginal = QFileInfo::exists(original);
        // Only the first launcher is preserved. First run: X becomes X.ORIG. Later run: X.ORIG
        // exists, so the current X is removed and X.ORIG stays untouched.
        if (hadOriginal && !QFileInfo::exists(kept)) {
            LOG_INFO() << "rename " << original << " to " << kept;
            ok = QFile::rename(original, kept);
        } else if (hadOriginal) {
            ok = QFile::remove(original);
        }
        // QFile::rename does not replace an existing file either, which is why X had to be moved
        // away first. If this rename fails, X.ORIG goes back to X so that the folder is not left
        // without a launcher.
        if (ok && !QFile::rename(staged, original)) {
            ok = false;
            if (hadOriginal)
                QFile::rename(kept, original);
        }
        if (!ok)
            m_failure = QStringLiteral("can not replace the compiler launcher %1").arg(original);
    }
    // Reached on success as well as failure; after a success X.new has already been renamed and
    // there is nothing to remove.
    if (!ok)
        QFile::remove(staged);
    // The paths after the folder was entered in the set must come through here, or the folder
    // would count as being completed until the program ends; a new early return above would break
    // that.
    QMutexLocker lock(&bundlingMutex);
    bundlingFolders().remove(m_dataFolder);
}

// ---------------------------------------------------------------------------
// KitManagementPanel

KitManagementPanel::KitManagementPanel(QObject* deviceData, Sax* sax, QWidget* parent)
    : QFrame(parent)
    , m_deviceData(deviceData)
    , m_sax(sax)
{
}

// Tears down in order of use: the view before the model and delegate it points to, the flows and
// the converter process before the files, and the Sax last, since the model was given it.
KitManagementPanel::~KitManagementPanel()
{
    LOG_TRACE() << "destructor";
    if (m_view) {
        QSettings settings;
        // The widths have to be read while the model still exists, because the header has no
        // columns without one.
        for (int i = 0; i < 5; ++i)
            settings.setValue(windowStateKey(this, QStringLiteral("KitManagement/KitManagementPanel"),
                                             QStringLiteral("col%1").arg(i)),
                              m_view->columnWidth(i));
        delete m_view;
        m_view = nullptr;
    }
    delete m_model;
    delete m_delegate;
    delete m_progress;
    delete m_uploadAppFlow;
    delete m_downloadAppFlow;
    delete m_saveKitTreeFlow;
    delete m_restoreFlow;
    delete m_backupFlow;
    delete m_configLoader;
    if (m_process) {
        // Disconnected before the kill, so that the end of the process does not call back into a
        // panel that is being destroyed.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            // Blocks for at most one second, giving the process time to end and release the files
            // that are removed next.
            m_process->waitForFinished(1000);
        }
    }
    removeDownloadedFiles();
    // A Sax passed to the constructor belongs to the caller; only one read in onSaxFileReady is
    // deleted here.
    if (m_ownsSax)
        delete m_sax;
}

// Applies to the next start of the preparation timer, in this panel and in others.
void KitManagementPanel::setReplyTimeout(int ms) { prepareTimeoutMs() = ms; }

// Gives null when the object is gone or does not implement the interface, so callers test the
// result each time instead of keeping it.
ISedonaData* KitManagementPanel::deviceData() const { return qobject_cast<ISedonaData*>(m_deviceData.data()); }

QProgressDialog* KitManagementPanel::progressDialog() const { return m_progress; }

// Builds the view, the model and the folder watch, and returns false without creating anything
// when there is no device data.
bool KitManagementPanel::setupUI()
{
    ISedonaData* data = deviceData();
    if (!data)
        return false;
    LOG_INFO() << "start to build UI";
    auto* layout = new QVBoxLayout;
    m_view = new QTreeView(this);
    m_view->setAlternatingRowColors(true);
    layout->addWidget(m_view);
    // A child of the page: its questions are the device's.
    m_model = new KitManagementTreeModel(data, this);
    if (KitDB* db = data->kitDB())
        connect(db, &KitDB::kitsFolderChanged, this, &KitManagementPanel::onKitsFolderChanged);
    // The kits folder's watch sees no rename of the data folder above it,
    // nor does a watch of the data folder itself: the folder that holds it
    // is watched for that, both ways (gone, and back).
    const QString dataFolder = data->sedonaDataDir().absolutePath();
    // For /home/u/sedona the holder is /home/u. A root folder is its own parent, so the comparison
    // below leaves it unwatched.
    const QString holder = QFileInfo(dataFolder).absolutePath();
    if (QFileInfo(dataFolder).isDir() && holder != dataFolder) {
        auto* watcher = new QFileSystemWatcher(this);
        // The signal also comes for unrelated changes beside the data folder; comparing the
        // folder's presence with m_dataFolderGone lets only a real change through.
        connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this, watcher, dataFolder] {
            if (QFileInfo(dataFolder).isDir()) {
                if (!m_dataFolderGone)
                    return;
                // A folder made again may get its kits folder only later:
                // the folder itself is watched until it has one.
                if (!watcher->directories().contains(dataFolder))
                    watcher->addPath(dataFolder);
                // Does nothing until the kits folder exists too; a later change inside the data
                // folder brings control here again.
                checkDataFolderBack();
                return;
            }
            if (m_dataFolderGone)
                return;
            // The kits read from it are missing now.
            if (m_model)
                m_model->reloadKitTree();
            checkDataFolderGone();
        });
        watcher->addPath(holder);
    }
    m_view->setModel(m_model);
    // A view does not take ownership of its delegate, and this one has no parent, so the
    // destructor deletes it.
    m_delegate = new KitManagementDelegate;
    m_view->setItemDelegate(m_delegate);
    m_view->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Must come after setModel: the header ignores widths for columns it does not have yet.
    initColumnWidths();
    // The kits' names and versions show whole where the view has room; a cut
    // cell shows its full text as a tool tip.
    showElidedTextInToolTips(m_view);
    connect(m_model, &QAbstractItemModel::modelReset, m_view, [view = m_view] { fitColumnsToContents(view, true); });
    setLayout(layout);
    // Runs once control is back in the event loop, so whoever called this can still connect to
    // saxReady and will not miss the first answer.
    QTimer::singleShot(0, this, &KitManagementPanel::prepareData);
    return true;
}

// A missing or unreadable setting gives 0, and so does a column stored at width 0; both take the
// default, for example 160 for the first column.
void KitManagementPanel::initColumnWidths()
{
    if (!m_view)
        return;
    QSettings settings;
    for (int i = 0; i < 5; ++i) {
        const int width = settings
                              .value(windowStateKey(this, QStringLiteral("KitManagement/KitManagementPanel"),
                                                    QStringLiteral("col%1").arg(i)),
                                     0)
                              .toInt();
        m_view->setColumnWidth(i, width > 0 ? width : DefaultWidths[i]);
    }
}

void KitManagementPanel::installKitPart(const KitPart* part)
{
    if (m_model)
        m_model->installKitPart(part);
}

// True means that preparation may go on at once. False means either that there is no device data
// or that a worker was started, in which case doPrepareData is called when it finishes.
bool KitManagementPanel::makeDataFolderJreReady()
{
    if (BundleDataFolderWorker::javaRuntimeFound())
        return true;
    ISedonaData* data = deviceData();
    if (!data)
        return false;
    const QDir dir = data->sedonaDataDir();
    // Only the presence of the folder is checked, not whether the runtime in it is complete.
    if (dir.exists(QStringLiteral("bin/jre")))
        return true;
    auto* dialog = new ProgressDialog(this, this);
    // No delay, so the dialog is visible from the moment the copying starts.
    dialog->setShowDelay(0);
    const QString label = tr("bundle data folder(%1) with java environment ...").arg(dir.absolutePath());
    LOG_INFO() << label;
    dialog->show(label);
    auto* worker = new BundleDataFolderWorker(dir.absolutePath());
    connect(worker, &QThread::finished, dialog, &ProgressDialog::hide, Qt::QueuedConnection);
    connect(worker, &QThread::finished, dialog, &QObject::deleteLater, Qt::QueuedConnection);
    // Queued to the panel's thread, since it shows a box and continues the preparation; with the
    // panel as context it is dropped if the panel is destroyed first. A failed bundling is
    // reported, but preparation is still attempted.
    connect(
        worker, &QThread::finished, this,
        [this, worker] {
            if (!worker->failure().isEmpty())
                KitManagementUi::showMessage(this, QMessageBox::Warning, tr("Sedona Data Folder"),
                                             tr("The Sedona data folder could not be completed with a Java "
                                                "runtime: %1")
                                                 .arg(worker->failure()));
            doPrepareData();
        },
        Qt::QueuedConnection);
    // Connected after the handler that reads failure(), so that the worker still exists when the
    // handler starts.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater, Qt::QueuedConnection);
    worker->start(QThread::InheritPriority);
    // The caller must not continue by itself, or the preparation would run twice.
    return false;
}

// IDeviceContext -------------------------------------------------------------

SedonaProxy* KitManagementPanel::sedonaProxy()
{
    ISedonaData* data = deviceData();
    return data ? qobject_cast<SedonaProxy*>(data->sedonaProxy()) : nullptr;
}

SoxCommander* KitManagementPanel::commander()
{
    ISedonaData* data = deviceData();
    return data ? qobject_cast<SoxCommander*>(data->commander()) : nullptr;
}

QList<KitPart*> KitManagementPanel::kits() { return m_model ? m_model->selectedKitParts() : QList<KitPart*>(); }

// The folder may not exist. Without device data the result is a default QDir, which refers to the
// current directory.
QDir KitManagementPanel::binDir()
{
    ISedonaData* data = deviceData();
    if (!data)
        return QDir();
    // Only read: nothing is made in the data folder.
    const QDir dir = data->sedonaDataDir();
    return QDir(dir.absoluteFilePath(QStringLiteral("bin")));
}

void KitManagementPanel::notifyAppRestarting() { emit appRestarting(); }

void KitManagementPanel::postStatusMessage(const QString& msg, int timeout) { emit updateStatusMessage(msg, timeout); }

// Operations ----------------------------------------------------------------

void KitManagementPanel::prepareData()
{
    readUserRights();
    // Without a compiler the device's kits show as they are and nothing that
    // needs the compiler starts.
    ISedonaData* data = deviceData();
    // An empty text means that the compiler is present. It is also empty without device data, in
    // which case the preparation stops at a later step.
    m_unavailableReason = data ? missingSedonaCompilerText(data->sedonaDataDir()) : QString();
    if (!m_unavailableReason.isEmpty()) {
        LOG_INFO() << m_unavailableReason;
        m_dataReady = false;
        // What is staged on the device is read all the same (Restore needs
        // no compiler) before the page says it is as ready as it gets.
        whenStagingSettled([this] { emit saxReady(false); }, [this] { emit saxReady(false); });
        return;
    }
    if (makeDataFolderJreReady())
        doPrepareData();
}

void KitManagementPanel::readUserRights()
{
    // Without the application file (no compiler, or a user who may not save
    // it) the user's rights come from the user's component: it is read now,
    // so that the commands that need rights can refuse before they ask.
    SedonaProxy* proxy = sedonaProxy();
    ISedonaData* data = deviceData();
    // A result of 0 or more means that the rights are known already, so nothing is loaded.
    if (!proxy || !data || proxy->userName().isEmpty()
        || KitManagementFlow::readProvisioningRights(data, proxy->userName()) >= 0)
        return;
    auto* loader = new ComponentLoader(data, this);
    // Either outcome deletes the loader, and being a child of the panel it also goes if the panel
    // closes first.
    connect(loader, &IComponentLoader::dataLoaded, loader, &QObject::deleteLater, Qt::QueuedConnection);
    connect(loader, &IComponentLoader::dataLoadFailed, loader, &QObject::deleteLater, Qt::QueuedConnection);
    loader->load(QStringLiteral("/service/users/") + proxy->userName(), true, false);
}

// Validates the kit selection before anything touches the device; a refused selection never
// reaches the staging check or the flow.
void KitManagementPanel::saveKitTree()
{
    QString message;
    if (m_model && !m_model->isValid(&message)) {
        KitManagementUi::showMessage(this, QMessageBox::Warning, tr("Warning"),
                                     tr("%1\nPlease uninstall any unused kits and try again.\nIf in doubt please "
                                        "contact your support channel.")
                                         .arg(message),
                                     QMessageBox::Ok);
        return;
    }
    whenStagingSettled([this] {
        // The flow of the previous run is kept until the next one starts and is deleted here, so
        // at most one exists; the same holds for the other operations.
        delete m_saveKitTreeFlow;
        m_saveKitTreeFlow = new SaveKitTreeFlow(this);
        if (!m_commandName.isEmpty())
            m_saveKitTreeFlow->setCommand(m_commandName);
        m_saveKitTreeFlow->run();
    });
}

// Starts at once, without waiting for the staging to settle as saving, uploading and restoring do.
void KitManagementPanel::downloadApp()
{
    delete m_downloadAppFlow;
    m_downloadAppFlow = new DownloadAppFlow(this);
    m_downloadAppFlow->run();
}

void KitManagementPanel::uploadApp()
{
    whenStagingSettled([this] {
        delete m_uploadAppFlow;
        m_uploadAppFlow = new UploadAppFlow(this);
        // Connected before run(), so that a signal sent while the flow starts is passed on as
        // well.
        connect(m_uploadAppFlow, &UploadAppFlow::incompatibleAppFileUpload, this,
                &KitManagementPanel::incompatibleAppFileUpload);
        m_uploadAppFlow->run();
    });
}

void KitManagementPanel::restoreDevice()
{
    whenStagingSettled([this] {
        delete m_restoreFlow;
        m_restoreFlow = new RestoreFlow(this);
        m_restoreFlow->run();
    });
}

// Runs next at once, before returning, if there is no proxy, the staging is settled or no recovery
// could be started. Otherwise it returns first, and one of the callbacks follows when the recovery
// finishes; with no otherwise given, a failed recovery simply ends the operation.
void KitManagementPanel::whenStagingSettled(std::function<void()> next, std::function<void()> otherwise)
{
    SedonaProxy* proxy = sedonaProxy();
    bool joined = false;
    // The condition covers both tests, so a recovery is started only with a proxy whose staging is
    // unsettled; joined tells whether it was already running.
    StagingRecovery* recovery = proxy && !Staging::isSettled(proxy) ? StagingRecovery::start(proxy, &joined) : nullptr;
    if (!recovery) {
        next();
        return;
    }
    connect(recovery, &StagingRecovery::finished, this,
            [this, next, otherwise, joined](const QString& title, const QString& report, bool putRight) {
        // A recovery started elsewhere (as the device opened) says its own report.
        if (!report.isEmpty() && !joined)
            KitManagementUi::showMessage(this, putRight ? QMessageBox::Information : QMessageBox::Warning, title,
                                         report, QMessageBox::Ok);
        if (putRight)
            next();
        else if (otherwise)
            otherwise();
    }, Qt::QueuedConnection);
}

void KitManagementPanel::backupDevice()
{
    delete m_backupFlow;
    m_backupFlow = new BackupFlow(this);
    m_backupFlow->run();
}

// The tree is reloaded before the check, so it already shows the kits as missing when the page
// reports the folder as gone.
void KitManagementPanel::onKitsFolderChanged(const QString& path)
{
    postStatusMessage(tr("Sedona data folder(%1) has been changed, will reload data now.").arg(path), 5000);
    if (m_model)
        m_model->reloadKitTree();
    checkDataFolderGone();
}

// Looks at the kits folder rather than the data folder, so losing either one counts; the flag
// makes a second call do nothing until checkDataFolderBack clears it.
void KitManagementPanel::checkDataFolderGone()
{
    ISedonaData* data = deviceData();
    if (m_dataFolderGone || !data || QFileInfo(data->sedonaDataDir().filePath(QStringLiteral("kits"))).isDir())
        return;
    // The data folder was deleted or moved while the page was open: no kit
    // can be found or applied, and the page says why (once).
    m_dataFolderGone = true;
    const QString gone = tr("The data folder %1 that %2 was opened with no longer exists, so its kits cannot be managed.")
                             .arg(QDir::toNativeSeparators(data->sedonaDataDir().absolutePath()),
                                  KitManagementFlow::deviceLabelOf(sedonaProxy()));
    LOG_WARN() << gone;
    // The gone folder comes first; what was said of the folder itself (its
    // compiler) is no longer what stands in the way, what was said of the
    // device or the user still holds.
    const QString earlier = m_unavailableReason;
    // Saved before being overwritten, so that checkDataFolderBack can restore the page without
    // another download.
    m_reasonBeforeGone = earlier;
    m_readyBeforeGone = m_dataReady;
    m_unavailableReason = gone;
    // With no earlier reason, or only the compiler text, the message is the single gone line. An
    // earlier refusal by the device follows it on a second line.
    if (!earlier.isEmpty() && earlier != missingSedonaCompilerText(data->sedonaDataDir()))
        m_unavailableReason += QLatin1Char('\n') + earlier;
    m_dataReady = false;
    emit saxReady(false);
}

void KitManagementPanel::checkDataFolderBack()
{
    ISedonaData* data = deviceData();
    if (!m_dataFolderGone || !data || !QFileInfo(data->sedonaDataDir().filePath(QStringLiteral("kits"))).isDir())
        return;
    // The data folder is there again (renamed back, or put back): its kits
    // are read and watched again, the tree shows them, and the line says
    // what holds now.
    m_dataFolderGone = false;
    LOG_INFO() << "the data folder" << QDir::toNativeSeparators(data->sedonaDataDir().absolutePath()) << "of"
               << KitManagementFlow::deviceLabelOf(sedonaProxy()) << "is there again";
    if (KitDB* db = data->kitDB())
        db->onKitsFolderChanged(QFileInfo(db->kitsFolderPath()).absoluteFilePath());
    else if (m_model)
        m_model->reloadKitTree();
    // Set again during the reload, which means that the folder went once more; the reason and the
    // signal have then been given already.
    if (m_dataFolderGone)
        return;
    // Prepared before it went, and its compiler is still there: the page is
    // as it was. Otherwise it prepares itself again, which says what stands
    // in the way now (the compiler it has not, for one).
    if (m_readyBeforeGone && missingSedonaCompilerText(data->sedonaDataDir()).isEmpty()) {
        m_unavailableReason = m_reasonBeforeGone;
        m_dataReady = true;
        emit saxReady(true);
        return;
    }
    prepareData();
}

// Preparation ---------------------------------------------------------------

QString KitManagementPanel::newTempSabPath()
{
    const QDir temp = KitManagementFlow::flowTempDir();
    return temp.absoluteFilePath(
        QStringLiteral("app_%1.sab").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss_zzz"))));
}

// Created once and reused for later conversions; merging the channels puts error text into the
// same output that the failure messages quote.
QProcess* KitManagementPanel::converterProcess()
{
    if (!m_process) {
        m_process = new QProcess(this);
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    }
    return m_process;
}

// Uses the application already in memory if there is one, otherwise starts the save, download and
// conversion. It can be entered again after a staging recovery, so the steps up to the save must
// bear repeating.
void KitManagementPanel::doPrepareData()
{
    // Taken for a Sax from the constructor and for one read by an earlier preparation, so
    // preparing again does not ask the device a second time.
    if (m_sax) {
        bool ok = false;
        const QString plan = m_model ? m_model->applyData(m_sax, m_deviceData.data(), &ok) : QString();
        // Ready even if ok is false: the result of applying the data travels separately in
        // schemaUpdateMessage.
        m_dataReady = true;
        emit schemaUpdateMessage(plan, ok);
        emit saxReady(true);
        return;
    }
    delete m_progress;
    // The empty button text gives a dialog without a cancel button, and it appears only if the
    // work lasts longer than about half a second.
    m_progress = new QProgressDialog(tr("Save current app ..."), QString(), 1, 100, this, Qt::CustomizeWindowHint);
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(500);
    // Moved on from reply handlers: only through setProgressWithoutEvents,
    // as setValue would run an event loop in them.
    LOG_INFO() << "start to save sedona app before managing kits ...";
    SedonaProxy* proxy = sedonaProxy();
    if (!proxy) {
        LOG_WARN() << "failed to save app, can not get SedonaData";
        failPreparation(0, QString());
        return;
    }
    // What is staged on the device is read, and a staging cut short is put
    // right, before the save, which would move its app.sab over app.sab.bak.
    if (!m_stagingChecked && !Staging::isSettled(proxy) && !Staging::isUnderWay(proxy->toString())) {
        // Set before waiting, since both callbacks enter this method again; otherwise a staging
        // that could not be put right would be tried over and over.
        m_stagingChecked = true;
        whenStagingSettled([this] { doPrepareData(); }, [this] { doPrepareData(); });
        return;
    }
    // Not while a staging holds saves back (one not put right, or a flow
    // under way): the page works without the device's latest application.
    const QString held = proxy->saveHeldText();
    if (!held.isEmpty()) {
        LOG_WARN() << held;
        // The progress is finished before the message box opens, so that the two do not stand in
        // each other's way; the other failure paths keep this order.
        failPreparation(0, QString());
        KitManagementUi::showMessage(this, QMessageBox::Information, tr("Save"), held, QMessageBox::Ok);
        return;
    }
    // Made and connected once; later starts only restart the period, so a timeout is delivered a
    // single time.
    if (!m_prepareTimer) {
        m_prepareTimer = new QTimer(this);
        m_prepareTimer->setSingleShot(true);
        connect(m_prepareTimer, &QTimer::timeout, this, &KitManagementPanel::onPrepareTimeout);
    }
    m_prepareTimer->start(prepareTimeoutMs());
    // Sent once the device is read to hold no staged files (found, they are
    // put right and the page works without the device's latest application).
    const QPointer<SedonaProxy> session(proxy);
    proxy->onSaveApp(new GeneralDatagramListener<KitManagementPanel>(this, nullptr, &KitManagementPanel::onAppSaveAnswered,
                                                                     &KitManagementPanel::onAppSaveFailed),
                     SedonaProxy::whenWithheld(this, [this, session](const QString& withheld) {
                         LOG_WARN() << withheld;
                         failPreparation(0, QString());
                         // A device that stopped answering: this page closes with
                         // it, its time-out report stays and says it.
                         if (session && !session->connection() && session->addToTimeoutReport(withheld))
                             return;
                         KitManagementUi::showMessage(this, QMessageBox::Information, tr("Save"), withheld,
                                                      QMessageBox::Ok);
                     }));
}

// Common end of a failed preparation. Code 0 leaves the Reporter out, for callers that show their
// own message or only log; a reason text must be set before the call, since saxReady is sent from
// here.
void KitManagementPanel::failPreparation(int code, const QString& info)
{
    if (m_prepareTimer)
        m_prepareTimer->stop();
    if (code)
        Reporter::instance().setError(code, info, true);
    if (m_progress)
        setProgressWithoutEvents(m_progress, 100);
    m_dataReady = false;
    removeDownloadedFiles();
    emit saxReady(false);
}

// Covers the wait for the save and for the transfer; the timer is stopped before the conversion
// begins.
void KitManagementPanel::onPrepareTimeout()
{
    LOG_ERROR() << "the controller did not answer while preparing the kit data";
    // Keeps results of the converter from reaching the panel after the preparation was given up.
    if (m_process)
        m_process->disconnect(this);
    failPreparation(0, QString());
}

void KitManagementPanel::onAppSaveAnswered(quint8, char cmd, const QByteArray&, IDatagramListener*)
{
    if (cmd == 'I') {
        onAppSaved();
        return;
    }
    LOG_ERROR() << "the controller answered the save of its application with" << cmd;
    // Queued, because the refusal opens a message box, whose event loop must not run inside the
    // reply handler.
    QMetaObject::invokeMethod(this, [this] { onAppSaveRefused(false); }, Qt::QueuedConnection);
}

void KitManagementPanel::onAppSaveFailed(quint8, IDatagramListener*)
{
    // A refusal for lack of rights is said here, once, with what it means
    // for this page, not as the session's general "no right" box.
    const bool denied = Reporter::instance().withdraw(Reporter::AccessDenied, QString());
    QMetaObject::invokeMethod(this, [this, denied] { onAppSaveRefused(denied); }, Qt::QueuedConnection);
}

// The reason is stored before failPreparation, whose signal makes listeners look at the page's
// state, and the box comes last, when that state is final.
void KitManagementPanel::onAppSaveRefused(bool denied)
{
    SedonaProxy* proxy = sedonaProxy();
    const QString device = KitManagementFlow::deviceLabelOf(proxy);
    // The proxy may have gone while the call was queued, which leaves the user name empty.
    const QString user = proxy ? proxy->userName() : QString();
    LOG_WARN() << "the device" << device << "refused to save its application for the user" << user;
    if (!denied) {
        m_unavailableReason = tr("%1 did not save its application: Kit Management could not read it.").arg(device);
        failPreparation(0, QString());
        KitManagementUi::showMessage(this, QMessageBox::Warning, tr("Save"),
                                     tr("%1 refused to save its application, so Kit Management could not read it."
                                        "\n\nThe device was not changed.")
                                         .arg(device),
                                     QMessageBox::Ok);
        return;
    }
    m_unavailableReason = tr("The user %1 has no right to save the application on %2: Kit Management could not read "
                             "it and cannot change the device's kits.")
                              .arg(user, device);
    failPreparation(0, QString());
    KitManagementUi::showMessage(this, QMessageBox::Warning, tr("Not Allowed"),
                                 tr("%1 refused to save its application: the user %2 has no right to save the "
                                    "application on this device, so Kit Management could not read it.\n\nThe device "
                                    "was not changed. The kits it runs are shown; to apply kits, upload or restore "
                                    "an application, log in as a user with that right.")
                                     .arg(device, user),
                                 QMessageBox::Ok);
}

void KitManagementPanel::onAppSaved()
{
    LOG_INFO() << "sedona app is saved.";
    if (m_progress) {
        setProgressWithoutEvents(m_progress, 25);
        m_progress->setLabelText(tr("Download latest app file ..."));
    }
    // Must precede the new path: the files are found through m_sabPath, so those of an earlier run
    // would otherwise be left behind.
    removeDownloadedFiles();
    m_sabPath = newTempSabPath();
    SoxCommander* soxCommander = commander();
    if (!deviceData() || !soxCommander) {
        LOG_ERROR() << "can not get SedonaData instance, abort.";
        failPreparation(0, QString());
        return;
    }
    if (m_prepareTimer)
        m_prepareTimer->start(prepareTimeoutMs());
    IFileTransfer* transfer = soxCommander->createFileTransfer(m_sabPath, QStringLiteral("app.sab"));
    // Connected before get(), so that a transfer that ends early is still noticed.
    connect(transfer, &IFileTransfer::transferDone, this, &KitManagementPanel::onSabFileDownloaded);
    LOG_INFO() << "start to download sab file to " << m_sabPath << "...";
    transfer->get();
}

void KitManagementPanel::onSabFileDownloaded(const QByteArray&, bool transferCompleted)
{
    if (m_prepareTimer)
        m_prepareTimer->stop();
    // A transfer reported as complete is not enough; the file must also be on the disk, because
    // the converter reads it from there.
    if (!transferCompleted || !QFileInfo::exists(m_sabPath)) {
        LOG_ERROR() << "transfer is not complete yet";
        failPreparation(0, QString());
        KitManagementUi::showMessage(this, QMessageBox::Warning, tr("transfer incomplete"),
                                     tr("failed download %1 file!").arg(QStringLiteral("app.sab")), QMessageBox::Ok);
        return;
    }
    LOG_INFO() << "sab file is downloaded to" << m_sabPath;
    if (m_progress) {
        setProgressWithoutEvents(m_progress, 50);
        m_progress->setLabelText(tr("Convert .sab to .sax file ..."));
    }
    const QString program = sedonaCompilerPath(binDir());
    const QStringList arguments{m_sabPath};
    QProcess* process = converterProcess();
    // A crash raises errorOccurred as well as finished, while a program that cannot be started
    // raises only errorOccurred. The handler that runs first disconnects both, so the outcome is
    // handled once and the reused process collects no duplicate connections.
    connect(process, &QProcess::finished, this, &KitManagementPanel::onSaxFileReady);
    connect(process, &QProcess::errorOccurred, this, &KitManagementPanel::onSaxConversionFailed);
    LOG_INFO() << "start to convert sab to sax: " << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    process->start(program, arguments, QIODevice::ReadWrite);
}

void KitManagementPanel::onSaxFileReady(int exitCode, QProcess::ExitStatus exitStatus)
{
    m_process->disconnect(this);
    QString saxPath = m_sabPath;
    // The last letter is exchanged, turning name.sab into name.sax, the place where the
    // converter's result is expected.
    saxPath[saxPath.size() - 1] = QLatin1Char('x');
    if (exitStatus == QProcess::CrashExit) {
        LOG_ERROR() << "command crashed with exitCode: " << exitCode;
        failPreparation(Reporter::ConvertSaxFailed, QStringLiteral("exitCode: %1").arg(exitCode));
        return;
    }
    // Read before the checks, so that the converter's own words can go into the error message.
    const QString output = QString::fromLatin1(m_process->readAll());
    if (m_sax && m_ownsSax) {
        LOG_INFO() << "sax instance already exist, release it";
        delete m_sax;
        m_sax = nullptr;
    }
    // The presence of the .sax file decides, not the exit code, which is consulted only for a
    // crash.
    if (!QFileInfo::exists(saxPath)) {
        const QString message = QStringLiteral("Failed to convert sax file: %1, error: %2").arg(saxPath, output);
        LOG_ERROR() << message;
        failPreparation(Reporter::ConvertSaxFailed, message);
        return;
    }
    Sax* sax = Sax::fromFile(saxPath);
    // The application files hold the controller's configuration: they are
    // not kept once read.
    removeDownloadedFiles();
    if (!sax) {
        const QString message = QStringLiteral("Failed to convert sax file: %1").arg(saxPath);
        LOG_ERROR() << message;
        failPreparation(Reporter::ConvertSaxFailed, message);
        return;
    }
    m_sax = sax;
    // From now on the destructor has to delete the Sax.
    m_ownsSax = true;
    if (m_model)
        m_model->applyData(m_sax, m_deviceData.data(), nullptr);
    ISedonaData* data = deviceData();
    // Without device data there is no configuration to fetch: the progress is completed, but the
    // page is reported as not ready.
    if (!data || data->hasDeviceConfig()) {
        if (m_progress) {
            m_progress->setLabelText(tr("Completed!"));
            setProgressWithoutEvents(m_progress, 100);
        }
        m_dataReady = data != nullptr;
        emit saxReady(m_dataReady);
        return;
    }
    if (m_progress) {
        m_progress->setLabelText(tr("Download device config ..."));
        setProgressWithoutEvents(m_progress, 75);
    }
    // Created and connected once, then reused, so onDeviceConfigLoaded is called once for each
    // load.
    if (!m_configLoader) {
        m_configLoader = new DeviceConfigLoader(data, this);
        connect(m_configLoader, &DeviceConfigLoader::dataLoaded, this, &KitManagementPanel::onDeviceConfigLoaded);
    }
    // A loader that cannot start is treated like a failed download, so the preparation still ends
    // with a saxReady.
    if (!m_configLoader->start())
        onDeviceConfigLoaded(false);
}

// Last step of the chain. On failure the tree already shows the application's data, but the page
// stays not ready.
void KitManagementPanel::onDeviceConfigLoaded(bool success)
{
    if (!success) {
        LOG_ERROR() << "Failed to download device config";
        failPreparation(Reporter::DeviceConfigDownloadFailed, QStringLiteral("Failed to download device config"));
        return;
    }
    if (m_progress) {
        m_progress->setLabelText(tr("Completed!"));
        setProgressWithoutEvents(m_progress, 100);
    }
    m_dataReady = true;
    emit saxReady(true);
}

void KitManagementPanel::onSaxConversionFailed(QProcess::ProcessError process_error)
{
    // Comes first, so that a finished signal following a crash does not run onSaxFileReady for the
    // same failure.
    m_process->disconnect(this);
    LOG_ERROR() << "failed to execute command, error code: " << int(process_error) << " error output: "
                << QString::fromLatin1(m_process->readAll());
    failPreparation(Reporter::ConvertSaxFailed, tr("process error code: %1").arg(int(process_error)));
}

// May be called repeatedly: the path is kept after the removal, and removing a file that is no
// longer there merely returns false. The empty check also protects the index below, which needs at
// least one character.
void KitManagementPanel::removeDownloadedFiles()
{
    if (m_sabPath.isEmpty())
        return;
    QString saxPath = m_sabPath;
    saxPath[saxPath.size() - 1] = QLatin1Char('x');
    QFile::remove(m_sabPath);
    QFile::remove(saxPath);
}
